// IrDA sockets on Winsock TCP (see ce_irda.h). An IrDA socket is a handle
// the layer keeps in a table: a real socket that is never connected itself,
// so that the handle stays unique while it is open, and the TCP connection
// that connect made, which carries the data. A failed connect leaves no
// half-connected socket behind: every attempt makes a fresh one.
#include "platform/ce/ce_irda.h"

#include <ws2tcpip.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct IrdaSocket {
  SOCKET tcp = INVALID_SOCKET;  // the connection, once connect succeeded
  // Socket options set on the IrDA socket, applied to each connection.
  struct Option {
    int level, name;
    std::string value;
  };
  std::vector<Option> options;
};

std::mutex g_Lock;
std::map<SOCKET, IrdaSocket> g_Sockets;

// The connection of an IrDA socket (INVALID_SOCKET when not connected), or
// `s` itself when it is no IrDA socket; *isIrda tells which.
SOCKET Carrier(SOCKET s, bool *isIrda) {
  std::lock_guard<std::mutex> lock(g_Lock);
  auto it = g_Sockets.find(s);
  *isIrda = it != g_Sockets.end();
  return *isIrda ? it->second.tcp : s;
}

std::wstring ReadString(HKEY key, const wchar_t *name) {
  wchar_t buf[256];
  DWORD size = sizeof buf;
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS) return L"";
  return buf;
}

bool ReadDword(HKEY key, const wchar_t *name, DWORD *out) {
  DWORD size = sizeof *out;
  return RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, out, &size) == ERROR_SUCCESS;
}

bool FindDevice(const u_char id[4], IrdaDeviceEntry *out) {
  DWORD want = (DWORD)id[0] | (DWORD)id[1] << 8 | (DWORD)id[2] << 16 | (DWORD)id[3] << 24;
  for (const IrdaDeviceEntry &e : IrdaDevicesInRange())
    if (e.dwDeviceID == want) {
      *out = e;
      return true;
    }
  return false;
}

void PutDeviceId(DWORD id, u_char out[4]) {
  for (int i = 0; i < 4; i++) out[i] = (u_char)(id >> (8 * i));
}

int Fail(int error) {
  WSASetLastError(error);
  return SOCKET_ERROR;
}

int EnumDevices(char *optval, int *optlen) {
  const int head = offsetof(DEVICELIST, Device);
  if (!optval || !optlen || *optlen < head) return Fail(WSAEFAULT);
  DEVICELIST *list = (DEVICELIST *)optval;
  ULONG count = 0;
  for (const IrdaDeviceEntry &e : IrdaDevicesInRange()) {
    if (head + (int)sizeof(IRDA_DEVICE_INFO) * (int)(count + 1) > *optlen) break;
    IRDA_DEVICE_INFO *d = &list->Device[count++];
    memset(d, 0, sizeof *d);
    PutDeviceId(e.dwDeviceID, d->irdaDeviceID);
    size_t n = 0;
    for (; n < e.szName.size() && n + 1 < sizeof d->irdaDeviceName; n++)
      d->irdaDeviceName[n] = e.szName[n] < 0x80 ? (char)e.szName[n] : '?';
    d->irdaDeviceHints1 = LM_HB1_Computer | LM_HB_Extension;
    d->irdaDeviceHints2 = e.dwLsapSel ? 0x20 : 0;  // the IrOBEX hint bit
    d->irdaCharSet = LmCharSetASCII;
  }
  list->numDevice = count;
  *optlen = head + (int)sizeof(IRDA_DEVICE_INFO) * (int)count;
  return 0;
}

int QueryIas(char *optval, int *optlen) {
  if (!optval || !optlen || *optlen < (int)sizeof(IAS_QUERY)) return Fail(WSAEFAULT);
  IAS_QUERY *q = (IAS_QUERY *)optval;
  IrdaDeviceEntry e;
  if (!FindDevice(q->irdaDeviceID, &e)) return Fail(WSAETIMEDOUT);
  memset(&q->irdaAttribute, 0, sizeof q->irdaAttribute);
  if (strncmp(q->irdaClassName, "OBEX", sizeof q->irdaClassName) || !e.dwLsapSel) {
    q->irdaAttribType = IAS_ATTRIB_NO_CLASS;
  } else if (strncmp(q->irdaAttribName, "IrDA:TinyTP:LsapSel", sizeof q->irdaAttribName)) {
    q->irdaAttribType = IAS_ATTRIB_NO_ATTRIB;
  } else {
    q->irdaAttribType = IAS_ATTRIB_INT;
    q->irdaAttribute.irdaAttribInt = (LONG)e.dwLsapSel;
  }
  *optlen = sizeof(IAS_QUERY);
  return 0;
}

// One TCP connection attempt to `ai`, bounded by the layer's time-out; the
// connected socket (blocking) or INVALID_SOCKET with the error set.
SOCKET ConnectTcp(const addrinfoW *ai) {
  SOCKET s = ::socket(ai->ai_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  int error = 0;
  if (::connect(s, ai->ai_addr, (int)ai->ai_addrlen) == SOCKET_ERROR) {
    error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval tv = {(long)(kIrdaConnectTimeoutMs / 1000), (long)(kIrdaConnectTimeoutMs % 1000) * 1000};
      int ready = ::select(0, nullptr, &writable, &failed, &tv);
      if (ready == 0) {
        error = WSAETIMEDOUT;
      } else if (ready < 0) {
        error = WSAGetLastError();
      } else {
        int soError = 0, len = sizeof soError;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, (char *)&soError, &len);
        error = FD_ISSET(s, &failed) && !soError ? WSAECONNREFUSED : soError;
      }
    }
  }
  if (error) {
    ::closesocket(s);
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  nonBlocking = 0;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  return s;
}

int ConnectIrda(SOCKET s, const SOCKADDR_IRDA *addr) {
  IrdaDeviceEntry e;
  if (!FindDevice(addr->irdaDeviceID, &e)) return Fail(WSAETIMEDOUT);
  char service[sizeof addr->irdaServiceName + 1] = {};
  memcpy(service, addr->irdaServiceName, sizeof addr->irdaServiceName);
  unsigned sel = 0;
  char tail = 0;
  if (sscanf(service, "LSAP-SEL%u%c", &sel, &tail) != 1 || !e.dwLsapSel || sel != e.dwLsapSel)
    return Fail(WSAECONNREFUSED);
  wchar_t port[16];
  swprintf(port, 16, L"%lu", e.dwPort ? e.dwPort : kIrdaDefaultPort);
  addrinfoW hints = {};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfoW *found = nullptr;
  if (GetAddrInfoW(e.szHost.c_str(), port, &hints, &found) != 0) return Fail(WSAEHOSTUNREACH);
  SOCKET tcp = INVALID_SOCKET;
  int error = WSAECONNREFUSED;
  for (const addrinfoW *ai = found; ai && tcp == INVALID_SOCKET; ai = ai->ai_next) {
    tcp = ConnectTcp(ai);
    if (tcp == INVALID_SOCKET) error = WSAGetLastError();
  }
  FreeAddrInfoW(found);
  if (tcp == INVALID_SOCKET) return Fail(error);

  std::lock_guard<std::mutex> lock(g_Lock);
  IrdaSocket &state = g_Sockets[s];
  if (state.tcp != INVALID_SOCKET) {
    ::closesocket(tcp);
    return Fail(WSAEISCONN);
  }
  for (const IrdaSocket::Option &o : state.options)
    ::setsockopt(tcp, o.level, o.name, o.value.data(), (int)o.value.size());
  state.tcp = tcp;
  return 0;
}

}  // namespace

namespace IrDA {

SOCKET socket(int af, int type, int protocol) {
  if (af != AF_IRDA) return ::socket(af, type, protocol);
  if (type != SOCK_STREAM) {
    WSASetLastError(WSAESOCKTNOSUPPORT);
    return INVALID_SOCKET;
  }
  SOCKET handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return handle;
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Sockets[handle] = IrdaSocket{};
  return handle;
}

int connect(SOCKET s, const sockaddr *name, int namelen) {
  bool irda;
  SOCKET carrier = Carrier(s, &irda);
  if (!irda) return ::connect(s, name, namelen);
  if (!name || namelen < (int)sizeof(SOCKADDR_IRDA) || name->sa_family != AF_IRDA) return Fail(WSAEFAULT);
  if (carrier != INVALID_SOCKET) return Fail(WSAEISCONN);
  return ConnectIrda(s, (const SOCKADDR_IRDA *)name);
}

int getsockopt(SOCKET s, int level, int optname, char *optval, int *optlen) {
  bool irda;
  SOCKET carrier = Carrier(s, &irda);
  if (!irda) return ::getsockopt(s, level, optname, optval, optlen);
  if (level == SOL_IRLMP) {
    if (optname == IRLMP_ENUMDEVICES) return EnumDevices(optval, optlen);
    if (optname == IRLMP_IAS_QUERY) return QueryIas(optval, optlen);
    return Fail(WSAENOPROTOOPT);
  }
  return ::getsockopt(carrier != INVALID_SOCKET ? carrier : s, level, optname, optval, optlen);
}

int setsockopt(SOCKET s, int level, int optname, const char *optval, int optlen) {
  bool irda;
  SOCKET carrier = Carrier(s, &irda);
  if (!irda) return ::setsockopt(s, level, optname, optval, optlen);
  if (level == SOL_IRLMP) return Fail(WSAENOPROTOOPT);
  if (!optval || optlen < 0) return Fail(WSAEFAULT);
  if (carrier != INVALID_SOCKET && ::setsockopt(carrier, level, optname, optval, optlen) == SOCKET_ERROR)
    return SOCKET_ERROR;
  std::lock_guard<std::mutex> lock(g_Lock);
  g_Sockets[s].options.push_back({level, optname, std::string(optval, optlen)});
  return 0;
}

int send(SOCKET s, const char *buf, int len, int flags) {
  bool irda;
  SOCKET carrier = Carrier(s, &irda);
  if (irda && carrier == INVALID_SOCKET) return Fail(WSAENOTCONN);
  return ::send(carrier, buf, len, flags);
}

int recv(SOCKET s, char *buf, int len, int flags) {
  bool irda;
  SOCKET carrier = Carrier(s, &irda);
  if (irda && carrier == INVALID_SOCKET) return Fail(WSAENOTCONN);
  return ::recv(carrier, buf, len, flags);
}

int closesocket(SOCKET s) {
  SOCKET carrier = INVALID_SOCKET;
  {
    std::lock_guard<std::mutex> lock(g_Lock);
    auto it = g_Sockets.find(s);
    if (it != g_Sockets.end()) {
      carrier = it->second.tcp;
      g_Sockets.erase(it);
    }
  }
  if (carrier != INVALID_SOCKET) ::closesocket(carrier);
  return ::closesocket(s);
}

}  // namespace IrDA

bool IrdaAddDevice(const IrdaDeviceEntry &entry) {
  std::wstring path = std::wstring(CE_IRDA_KEY) + L"\\" + entry.szName;
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  DWORD port = entry.dwPort ? entry.dwPort : kIrdaDefaultPort;
  bool ok =
      RegSetValueExW(key, L"DeviceID", 0, REG_DWORD, (const BYTE *)&entry.dwDeviceID, sizeof(DWORD)) == 0 &&
      RegSetValueExW(key, L"Host", 0, REG_SZ, (const BYTE *)entry.szHost.c_str(),
                     (DWORD)((entry.szHost.size() + 1) * sizeof(wchar_t))) == 0 &&
      RegSetValueExW(key, L"Port", 0, REG_DWORD, (const BYTE *)&port, sizeof(DWORD)) == 0;
  if (ok && entry.dwLsapSel)
    ok = RegSetValueExW(key, L"LsapSel", 0, REG_DWORD, (const BYTE *)&entry.dwLsapSel, sizeof(DWORD)) == 0;
  else if (ok)
    RegDeleteValueW(key, L"LsapSel");
  RegCloseKey(key);
  return ok;
}

void IrdaRemoveDevices(const wchar_t *name) {
  std::wstring path = CE_IRDA_KEY;
  if (name) path += std::wstring(L"\\") + name;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path.c_str());
}

std::vector<IrdaDeviceEntry> IrdaDevicesInRange() {
  std::vector<IrdaDeviceEntry> out;
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, CE_IRDA_KEY, 0, KEY_READ, &root) != ERROR_SUCCESS) return out;
  for (DWORD i = 0;; i++) {
    wchar_t name[256];
    DWORD len = 256;
    if (RegEnumKeyExW(root, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY key;
    if (RegOpenKeyExW(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    IrdaDeviceEntry e{name, 0, ReadString(key, L"Host"), kIrdaDefaultPort, 0};
    bool hasId = ReadDword(key, L"DeviceID", &e.dwDeviceID);
    ReadDword(key, L"Port", &e.dwPort);
    ReadDword(key, L"LsapSel", &e.dwLsapSel);
    RegCloseKey(key);
    if (hasId && !e.szHost.empty()) out.push_back(e);
  }
  RegCloseKey(root);
  return out;
}
