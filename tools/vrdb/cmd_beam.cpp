// vrdb beam: the program's beam without the program. The items are exported
// exactly as the Beam command exports them and pushed with the same OBEX
// object push, under the name "vr_notes.txt", over TCP to an OBEX receiver
// on a desktop (Debian's obex_tcp listens on port 650, the default).
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdio>
#include <cstring>
#include <string>

#include "app/exchange/export_text.h"
#include "app/exchange/obex_push.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "store/notedb.h"
#include "tools/vrdb/vrdb.h"

namespace {

constexpr const char *kDefaultPort = "650";
constexpr int kAnswerTimeoutSeconds = 30;

#ifdef _WIN32
typedef SOCKET Socket;
const Socket kNoSocket = INVALID_SOCKET;
int LastError() { return WSAGetLastError(); }
std::string ErrorText(int error) { return "error " + std::to_string(error); }
void CloseSocket(Socket s) { closesocket(s); }
#else
typedef int Socket;
const Socket kNoSocket = -1;
int LastError() { return errno; }
std::string ErrorText(int error) { return strerror(error); }
void CloseSocket(Socket s) { close(s); }
#endif

// "HOST", "HOST:PORT" or "[V6ADDRESS]:PORT".
bool SplitHostPort(const std::string &to, std::string *host, std::string *port) {
  *port = kDefaultPort;
  if (!to.empty() && to[0] == '[') {
    size_t close = to.find(']');
    if (close == std::string::npos) return false;
    *host = to.substr(1, close - 1);
    if (close + 1 < to.size()) {
      if (to[close + 1] != ':') return false;
      *port = to.substr(close + 2);
    }
  } else {
    size_t colon = to.find(':');
    *host = to.substr(0, colon);
    if (colon != std::string::npos) *port = to.substr(colon + 1);
  }
  if (host->empty() || port->empty() || port->find_first_not_of("0123456789") != std::string::npos) return false;
  return atoi(port->c_str()) > 0 && atoi(port->c_str()) < 65536;
}

Socket Connect(const std::string &host, const std::string &port, std::string *why) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
#ifdef _WIN32
    *why = "cannot find the host: " + ErrorText(rc);
#else
    *why = std::string("cannot find the host: ") + gai_strerror(rc);
#endif
    return kNoSocket;
  }
  Socket s = kNoSocket;
  int error = 0;
  for (addrinfo *ai = found; ai && s == kNoSocket; ai = ai->ai_next) {
    s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == kNoSocket) {
      error = LastError();
      continue;
    }
    if (connect(s, ai->ai_addr, (int)ai->ai_addrlen) != 0) {
      error = LastError();
      CloseSocket(s);
      s = kNoSocket;
    }
  }
  freeaddrinfo(found);
  if (s == kNoSocket) {
    *why = "cannot connect: " + ErrorText(error);
    return s;
  }
  // A receiver that connected and never answers must not hold vrdb for good.
#ifdef _WIN32
  DWORD timeout = kAnswerTimeoutSeconds * 1000;
#else
  timeval timeout = {kAnswerTimeoutSeconds, 0};
#endif
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, (const char *)&timeout, sizeof timeout);
  return s;
}

struct TcpLink {
  Socket s;
  int error;
  static bool Send(void *ctx, const uint8_t *data, size_t len) {
    TcpLink *l = (TcpLink *)ctx;
    while (len > 0) {
      int n = (int)send(l->s, (const char *)data, (int)(len > 65536 ? 65536 : len), 0);
      if (n <= 0) {
        l->error = LastError();
        return false;
      }
      data += n;
      len -= (size_t)n;
    }
    return true;
  }
  static int64_t Receive(void *ctx, uint8_t *buf, size_t cap) {
    TcpLink *l = (TcpLink *)ctx;
    int n = (int)recv(l->s, (char *)buf, (int)(cap > 65536 ? 65536 : cap), 0);
    if (n < 0) l->error = LastError();
    return n;
  }
};

std::string Failure(const ObexPushResult &r, int error) {
  static const char *const kStages[] = {"CONNECT", "the name packet", "a data packet"};
  const char *stage = kStages[(int)r.eStage];
  char answer[80];
  switch (r.eFailure) {
    case ObexFailure::Send: return std::string("sending ") + stage + " failed: " + ErrorText(error);
    case ObexFailure::Receive: return std::string("no answer to ") + stage + ": " + ErrorText(error);
    case ObexFailure::Closed: return std::string("the receiver closed the connection after ") + stage;
    case ObexFailure::Malformed: return std::string("the receiver's answer to ") + stage + " is malformed";
    case ObexFailure::Answer:
      snprintf(answer, sizeof answer, "the receiver answered %s with 0x%02X", stage, r.bAnswer);
      return answer;
    case ObexFailure::File: return "cannot read the exported file";
    case ObexFailure::None: break;
  }
  return "";
}

int CmdBeam(const VrdbArgs &a) {
  const char *usage = "beam DIR ID... --to HOST[:PORT] [--contents]";
  std::string host, port;
  if (a.words.size() < 2 || !SplitHostPort(a.Value("to"), &host, &port)) return UsageError(usage);
  NoteDatabase db;
  if (!OpenExistingDb(&db, a.words[0])) return 1;
  Selection sel;
  if (!LoadSelection(&db, a.words, 1, &sel)) return 1;
  ScriptAnswer(a.Has("contents") ? kAnswerYes : kAnswerNo);
  WideString file = TempFolder() + FormatText("vrdb_beam_%08x.txt", RandomU32());
  if (!ExportItemsToFile(&sel.tree, sel.rows, file.c_str(), false)) {
    FileDelete(file.c_str());
    return 1;
  }
  CloseDatabase(&db);

#ifdef _WIN32
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    FileDelete(file.c_str());
    return Fail("cannot start Winsock");
  }
#endif
  std::string why;
  Socket s = Connect(host, port, &why);
  int rc = 0;
  if (s == kNoSocket) {
    rc = Fail("%s:%s: %s", host.c_str(), port.c_str(), why.c_str());
  } else {
    TcpLink tcp{s, 0};
    ObexLink link{&tcp, TcpLink::Send, TcpLink::Receive, nullptr};
    ObexPushResult res;
    if (ObexPushFile(&link, WSTR("vr_notes.txt"), file.c_str(), &res))
      printf("sent vr_notes.txt (%llu bytes) to %s:%s\n", (unsigned long long)res.qwBytesSent, host.c_str(),
             port.c_str());
    else
      rc = Fail("%s:%s: %s", host.c_str(), port.c_str(), Failure(res, tcp.error).c_str());
    CloseSocket(s);
  }
#ifdef _WIN32
  WSACleanup();
#endif
  FileDelete(file.c_str());
  return rc;
}

const char *const kBeamOptions[] = {"to", nullptr};

}  // namespace

const VrdbCommand kBeamCommands[] = {
    {"beam", "beam DIR ID... --to HOST[:PORT] [--contents]",
     "send items as the program's beam does, over OBEX on TCP (port 650 by default)", CmdBeam, kBeamOptions},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};
