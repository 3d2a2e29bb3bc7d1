// The power state and kernel I/O control of the layer (see ce_power.h).
#include "platform/ce/ce_power.h"

#include <cwchar>

#include "platform/ce/ce_shell.h"

namespace {

// The order matters when several bits are set, because StateName returns the first match:
// 0x00030000 (on and off) is named "on".
const struct {
  const wchar_t *name;
  DWORD flag;
} kStates[] = {{L"on", POWER_STATE_ON},
               {L"off", POWER_STATE_OFF},
               {L"suspend", POWER_STATE_SUSPEND},
               {L"passwordlocked", POWER_STATE_PASSWORD}};

const wchar_t *StateName(DWORD flags) {
  // A locked device is on as well: the lock names the state.
  if (flags & POWER_STATE_PASSWORD) return L"passwordlocked";
  for (const auto &s : kStates)
    if (flags & s.flag) return s.name;
  return L"";
}

}  // namespace

// The flags start as on and the result of the read is not checked, so a missing value reports
// "on". They are handed out before the buffer is looked at, so a caller whose buffer is too small
// still gets them. "suspend" needs dwBufChars of at least 8, counting the terminator.
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags) {
  DWORD flags = POWER_STATE_ON, size = sizeof flags;
  RegGetValueW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, CE_POWER_STATE_VALUE, RRF_RT_REG_DWORD, nullptr, &flags, &size);
  if (pdwFlags) *pdwFlags = flags;
  if (!pBuffer) return ERROR_SUCCESS;
  const wchar_t *name = StateName(flags);
  if (wcslen(name) + 1 > dwBufChars) return ERROR_INSUFFICIENT_BUFFER;
  wcscpy(pBuffer, name);
  return ERROR_SUCCESS;
}

DWORD SetSystemPowerState(LPCWSTR pwsSystemState, DWORD StateFlags, DWORD Options) {
  DWORD flags = 0;
  if (pwsSystemState) {
    for (const auto &s : kStates)
      if (_wcsicmp(pwsSystemState, s.name) == 0) flags = s.flag;
  } else {
    // One known flag is enough to accept the whole word: POWER_STATE_SUSPEND | POWER_FORCE is
    // stored as 0x00201000, while POWER_STATE_IDLE alone matches nothing, leaves flags at 0 and is
    // refused below.
    for (const auto &s : kStates)
      if (StateFlags & s.flag) flags = StateFlags;
  }
  if (!flags) return ERROR_INVALID_PARAMETER;
  HKEY k;
  LONG r = RegCreateKeyExW(HKEY_LOCAL_MACHINE, CE_LAYER_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr);
  if (r != ERROR_SUCCESS) return (DWORD)r;
  r = RegSetValueExW(k, CE_POWER_STATE_VALUE, 0, REG_DWORD, (const BYTE *)&flags, sizeof flags);
  RegCloseKey(k);
  return (DWORD)r;
}

BOOL KernelIoControl(DWORD, LPVOID, DWORD, LPVOID, DWORD, LPDWORD) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}
