// Our layer's IrDA sockets under Wine, on real Winsock: the device list and
// the IAS query answered from the layer's registry entries, connect to an
// entry's TCP address through "LSAP-SEL<n>", data both ways, the errors of
// the real calls, and a connection that a failed attempt does not spoil.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ce/ce_irda.h"

namespace {

// A TCP listener on the loopback address with a port the system picks.
struct Listener {
  SOCKET s = INVALID_SOCKET;
  u_short port = 0;
  Listener() {
    s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (::bind(s, (sockaddr *)&a, sizeof a) || ::listen(s, 4) || ::getsockname(s, (sockaddr *)&a, &len)) return;
    port = ntohs(a.sin_port);
  }
  ~Listener() { Close(); }
  void Close() {
    if (s != INVALID_SOCKET) ::closesocket(s);
    s = INVALID_SOCKET;
  }
  SOCKET Accept() { return ::accept(s, nullptr, nullptr); }
};

class IrdaLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &wsa), 0);
    IrdaRemoveDevices(nullptr);
    s = IrDA::socket(AF_IRDA, SOCK_STREAM, 0);
    ASSERT_NE(s, INVALID_SOCKET);
  }
  void TearDown() override {
    if (s != INVALID_SOCKET) IrDA::closesocket(s);
    IrdaRemoveDevices(nullptr);
    WSACleanup();
  }
  // The device list read into a buffer of `size` bytes; -1 on error.
  int Enum(std::string *buf, int size = 256) {
    buf->assign(size, '\x55');
    int len = size;
    if (IrDA::getsockopt(s, SOL_IRLMP, IRLMP_ENUMDEVICES, &(*buf)[0], &len) == SOCKET_ERROR) return -1;
    return (int)((DEVICELIST *)&(*buf)[0])->numDevice;
  }
  IAS_QUERY Query(DWORD id, const char *cls, const char *attr, int *rc) {
    IAS_QUERY q = {};
    for (int i = 0; i < 4; i++) q.irdaDeviceID[i] = (u_char)(id >> (8 * i));
    strcpy(q.irdaClassName, cls);
    strcpy(q.irdaAttribName, attr);
    int len = sizeof q;
    *rc = IrDA::getsockopt(s, SOL_IRLMP, IRLMP_IAS_QUERY, (char *)&q, &len);
    return q;
  }
  int Connect(DWORD id, const char *service) {
    SOCKADDR_IRDA a = {};
    a.irdaAddressFamily = AF_IRDA;
    for (int i = 0; i < 4; i++) a.irdaDeviceID[i] = (u_char)(id >> (8 * i));
    strcpy(a.irdaServiceName, service);
    return IrDA::connect(s, (sockaddr *)&a, sizeof a);
  }
  SOCKET s = INVALID_SOCKET;
};

TEST_F(IrdaLayer, DeviceListFromTheEntries) {
  std::string buf;
  EXPECT_EQ(Enum(&buf), 0) << "no key: an empty list, not an error";
  ASSERT_TRUE(IrdaAddDevice({L"Desk PC", 0x11223344, L"127.0.0.1", 650, 3}));
  ASSERT_TRUE(IrdaAddDevice({L"A very long device name indeed", 0x0A0B0C0D, L"localhost", 0, 0}));
  // An entry without a host is no device.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, CE_IRDA_KEY L"\\Half", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr), 0);
  DWORD id = 5;
  RegSetValueExW(key, L"DeviceID", 0, REG_DWORD, (const BYTE *)&id, 4);
  RegCloseKey(key);

  ASSERT_EQ(Enum(&buf), 2);
  const DEVICELIST *list = (const DEVICELIST *)buf.data();
  const IRDA_DEVICE_INFO *byName[2] = {};
  for (int i = 0; i < 2; i++) byName[list->Device[i].irdaDeviceName[0] == 'D' ? 0 : 1] = &list->Device[i];
  ASSERT_TRUE(byName[0] && byName[1]);
  EXPECT_STREQ(byName[0]->irdaDeviceName, "Desk PC");
  EXPECT_EQ(memcmp(byName[0]->irdaDeviceID, "\x44\x33\x22\x11", 4), 0);
  EXPECT_EQ(byName[0]->irdaDeviceHints2, 0x20) << "offers OBEX";
  EXPECT_STREQ(byName[1]->irdaDeviceName, "A very long device na") << "21 characters and the terminator";
  EXPECT_EQ(byName[1]->irdaDeviceHints2, 0);

  // A buffer with room for one entry gets one; one without room for the
  // count is refused.
  EXPECT_EQ(Enum(&buf, offsetof(DEVICELIST, Device) + sizeof(IRDA_DEVICE_INFO)), 1);
  EXPECT_EQ(Enum(&buf, 3), -1);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
}

TEST_F(IrdaLayer, IasQueryAnswersTheObexService) {
  ASSERT_TRUE(IrdaAddDevice({L"Desk PC", 0x11223344, L"127.0.0.1", 650, 7}));
  ASSERT_TRUE(IrdaAddDevice({L"Printer", 0x99, L"127.0.0.1", 650, 0}));
  struct {
    const char *what;
    DWORD id;
    const char *cls, *attr;
    int rc, error;
    ULONG type;
    LONG value;
  } cases[] = {
      {"the OBEX service's selector", 0x11223344, "OBEX", "IrDA:TinyTP:LsapSel", 0, 0, IAS_ATTRIB_INT, 7},
      {"another class", 0x11223344, "IrLPT", "IrDA:TinyTP:LsapSel", 0, 0, IAS_ATTRIB_NO_CLASS, 0},
      {"another attribute", 0x11223344, "OBEX", "Parameters", 0, 0, IAS_ATTRIB_NO_ATTRIB, 0},
      {"a device without OBEX", 0x99, "OBEX", "IrDA:TinyTP:LsapSel", 0, 0, IAS_ATTRIB_NO_CLASS, 0},
      {"a device not in range", 0x12345678, "OBEX", "IrDA:TinyTP:LsapSel", SOCKET_ERROR, WSAETIMEDOUT, 0, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    int rc;
    IAS_QUERY q = Query(c.id, c.cls, c.attr, &rc);
    ASSERT_EQ(rc, c.rc);
    if (rc) {
      EXPECT_EQ(WSAGetLastError(), c.error);
      continue;
    }
    EXPECT_EQ(q.irdaAttribType, c.type);
    EXPECT_EQ(q.irdaAttribute.irdaAttribInt, c.value);
  }
}

TEST_F(IrdaLayer, ConnectReachesTheEntrysTcpAddress) {
  Listener peer;
  ASSERT_NE(peer.port, 0);
  ASSERT_TRUE(IrdaAddDevice({L"Desk PC", 0x11223344, L"127.0.0.1", peer.port, 5}));
  // A service name that is not the device's OBEX selector, a device not in
  // range: refused, and the socket can still connect afterwards.
  EXPECT_EQ(Connect(0x11223344, "LSAP-SEL6"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(Connect(0x11223344, "OBEX"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(Connect(0x42, "LSAP-SEL5"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);

  // An answer time-out set before connecting holds for the connection.
  DWORD timeout = 300;
  ASSERT_EQ(IrDA::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout), 0);
  ASSERT_EQ(Connect(0x11223344, "LSAP-SEL5"), 0) << WSAGetLastError();
  SOCKET remote = peer.Accept();
  ASSERT_NE(remote, INVALID_SOCKET);
  EXPECT_EQ(Connect(0x11223344, "LSAP-SEL5"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEISCONN);

  ASSERT_EQ(IrDA::send(s, "\x80\x00\x07", 3, 0), 3);
  char buf[8] = {};
  ASSERT_EQ(::recv(remote, buf, sizeof buf, 0), 3);
  EXPECT_EQ(memcmp(buf, "\x80\x00\x07", 3), 0);
  EXPECT_EQ(IrDA::recv(s, buf, sizeof buf, 0), SOCKET_ERROR) << "nothing sent back yet";
  EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
  ASSERT_EQ(::send(remote, "\xA0\x00\x03", 3, 0), 3);
  EXPECT_EQ(IrDA::recv(s, buf, sizeof buf, 0), 3);

  // Closing the IrDA socket ends the connection.
  ASSERT_EQ(IrDA::closesocket(s), 0);
  s = INVALID_SOCKET;
  EXPECT_EQ(::recv(remote, buf, sizeof buf, 0), 0);
  ::closesocket(remote);
}

TEST_F(IrdaLayer, NobodyListeningIsAFailedConnect) {
  u_short port;
  {
    Listener gone;
    port = gone.port;
  }
  ASSERT_TRUE(IrdaAddDevice({L"Desk PC", 1, L"127.0.0.1", port, 1}));
  EXPECT_EQ(Connect(1, "LSAP-SEL1"), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  EXPECT_EQ(IrDA::send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTCONN);
  // Another try once a receiver listens there works on the same socket.
  Listener later;
  ASSERT_TRUE(IrdaAddDevice({L"Desk PC", 1, L"localhost", later.port, 1}));
  EXPECT_EQ(Connect(1, "LSAP-SEL1"), 0) << WSAGetLastError();
}

TEST_F(IrdaLayer, OnlyStreamSocketsAndOtherFamiliesPassThrough) {
  EXPECT_EQ(IrDA::socket(AF_IRDA, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAESOCKTNOSUPPORT);
  SOCKET tcp = IrDA::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(tcp, INVALID_SOCKET);
  int len = 256;
  char buf[256];
  EXPECT_EQ(IrDA::getsockopt(tcp, SOL_IRLMP, IRLMP_ENUMDEVICES, buf, &len), SOCKET_ERROR)
      << "a TCP socket has no IrLMP options";
  IrDA::closesocket(tcp);
}

}  // namespace
