// Our stand-in for the handheld's power manager and kernel I/O control on
// desktop Win32. The device's power state is a value of the layer that
// tests can set and read back: the value "PowerState" (DWORD, the
// POWER_STATE_* flags; missing means on) of the layer's key CE_LAYER_KEY. Switching it changes nothing else on the desktop.
#pragma once

#include <windows.h>

#define CE_POWER_STATE_VALUE L"PowerState"

enum : DWORD {
  POWER_STATE_ON = 0x00010000,
  POWER_STATE_OFF = 0x00020000,
  POWER_STATE_CRITICAL = 0x00040000,
  POWER_STATE_BOOT = 0x00080000,
  POWER_STATE_IDLE = 0x00100000,
  POWER_STATE_SUSPEND = 0x00200000,
  POWER_STATE_RESET = 0x00800000,
  POWER_STATE_PASSWORD = 0x10000000,  // on, locked by a password
};
enum : DWORD { POWER_FORCE = 0x00001000 };

// The state's name ("on", "off", "suspend", "passwordlocked", or "" for a
// state of no known flag) into pBuffer (dwBufChars characters, may be null)
// and its flags into *pdwFlags. Returns ERROR_SUCCESS, or
// ERROR_INSUFFICIENT_BUFFER when the name does not fit (the flags are set
// all the same).
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags);
// Switches to the state named by pwsSystemState, or when that is null to
// the state of StateFlags (one of on, off, suspend, password-locked; other
// bits are kept with it). Options (POWER_FORCE) change nothing here.
// Returns ERROR_SUCCESS, or ERROR_INVALID_PARAMETER for an unknown name or
// no state, or the registry's error.
DWORD SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options);

// The kernel's I/O control: no code is served on the desktop. Returns FALSE
// with ERROR_NOT_SUPPORTED and leaves the output untouched.
BOOL KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize, LPVOID lpOutBuf, DWORD nOutBufSize,
                     LPDWORD lpBytesReturned);
