// Our stand-in for the handheld's infrared sockets on desktop Win32: IrDA
// sockets carried by real Winsock TCP.
//
// The devices "in range" are the entries of the layer's registry key
// HKEY_LOCAL_MACHINE\SOFTWARE\Orlenvik\DeviceLayer\IrDA, one subkey per
// device, named as the device calls itself (up to 21 characters are shown):
//   "DeviceID"  DWORD   the device's 4-byte id (irdaDeviceID holds it
//                       least significant byte first)
//   "Host"      string  where its OBEX receiver runs: a host name or address
//   "Port"      DWORD   that receiver's TCP port (650, the OBEX port, when
//                       missing)
//   "LsapSel"   DWORD   the LSAP selector of the device's OBEX service, which
//                       the IAS query for class "OBEX", attribute
//                       "IrDA:TinyTP:LsapSel" answers; missing or 0: the
//                       device offers no OBEX service
// A subkey without "DeviceID" or "Host" is no device.
//
// The calls keep the names, arguments and error codes of Winsock's IrDA
// sockets, in the namespace IrDA so that they sit beside the real ones:
// - socket(AF_IRDA, SOCK_STREAM, 0) gives an IrDA socket (other families
//   go to Winsock unchanged);
// - getsockopt(s, SOL_IRLMP, IRLMP_ENUMDEVICES) fills a DEVICELIST with as
//   many entries as fit (none in range: an empty list, not an error);
//   IRLMP_IAS_QUERY answers from the entry of the device id (an id not in
//   range: WSAETIMEDOUT, as when the link cannot be made);
// - connect with a SOCKADDR_IRDA whose service name is "LSAP-SEL<n>"
//   connects to the TCP address of the device with that id, when n is its
//   OBEX service's selector (else WSAECONNREFUSED); nobody listening there
//   is a failed connect (WSAECONNREFUSED), a host that does not answer
//   within kIrdaConnectTimeoutMs fails with WSAETIMEDOUT;
// - send, recv, setsockopt, closesocket work on the connection.
#pragma once

#include <winsock2.h>
#include <af_irda.h>

#include <string>
#include <vector>

#include "platform/ce/ce_shell.h"

#define CE_IRDA_KEY CE_LAYER_KEY L"\\IrDA"

constexpr DWORD kIrdaDefaultPort = 650;
constexpr DWORD kIrdaConnectTimeoutMs = 3000;

namespace IrDA {
SOCKET socket(int af, int type, int protocol);
int connect(SOCKET s, const sockaddr *name, int namelen);
int getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen);
int setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen);
int send(SOCKET s, const char *buf, int len, int flags);
int recv(SOCKET s, char *buf, int len, int flags);
int closesocket(SOCKET s);
}  // namespace IrDA

// A device entry of the layer's key.
struct IrdaDeviceEntry {
  std::wstring szName;
  DWORD dwDeviceID;
  std::wstring szHost;
  DWORD dwPort;      // 0: the OBEX port
  DWORD dwLsapSel;   // 0: no OBEX service
};
// Writes (or replaces) an entry; false when the registry refuses.
bool IrdaAddDevice(const IrdaDeviceEntry &entry);
// Removes one entry, or with nullptr every entry.
void IrdaRemoveDevices(const wchar_t *name);
// The devices in range, in the order the registry lists them.
std::vector<IrdaDeviceEntry> IrdaDevicesInRange();
