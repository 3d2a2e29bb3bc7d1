// Support for the beam's tests and screenshots (see beam_support.h).
#include "app/exchange/tests/beam_support.h"

#include <cstdio>

#include "app/shell/progress_window.h"
#include "tests/support/testdir.h"

bool AddTestDevice(u_short port) {
  IrdaRemoveDevices(nullptr);
  return IrdaAddDevice({L"Desk PC", kTestDeviceId, L"127.0.0.1", port, kTestLsapSel});
}

// ---------------------------------------------------------------------------
// obex_tcp

namespace {

// The Unix path of a Windows path (Wine's own conversion).
std::string UnixPath(const std::wstring &path) {
  typedef char *(CDECL * ToUnix)(const WCHAR *);
  static ToUnix toUnix = (ToUnix)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (!toUnix) return "";
  char *unix = toUnix(path.c_str());
  if (!unix) return "";
  std::string s = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return s;
}

std::string ReadText(const std::wstring &path) {
  std::string bytes;
  ReadAll(path, &bytes);
  return bytes;
}

// Starts a Unix program through Wine. Wine does not follow a Unix
// program's end, so what it does is seen in the files it writes.
bool RunUnix(const std::string &commandLine) {
  std::wstring cmd(commandLine.begin(), commandLine.end());
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi;
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace

ObexTcpReceiver::ObexTcpReceiver(const std::wstring &folder) : folder_(folder), unixFolder_(UnixPath(folder)) {
  while (!unixFolder_.empty() && unixFolder_.back() == '/') unixFolder_.pop_back();
}

ObexTcpReceiver::~ObexTcpReceiver() { Stop(); }

bool ObexTcpReceiver::RunScript(const char *verb) {
  std::string cmd = "Z:\\bin\\sh \"" VELMORIN_OBEX_RECEIVER_SCRIPT "\" " + std::string(verb) + " \"" + unixFolder_ + "\"";
  if (!strcmp(verb, "start")) cmd += " \"" VELMORIN_OBEX_PORT_SHIM "\"";
  return RunUnix(cmd);
}

bool ObexTcpReceiver::Start(std::string *why) {
  if (unixFolder_.empty()) {
    *why = "no Unix path for the receiver's folder";
    return false;
  }
  if (!RunScript("start")) {
    *why = "cannot run " VELMORIN_OBEX_RECEIVER_SCRIPT;
    return false;
  }
  started_ = true;
  for (int i = 0; i < 200; i++) {
    std::string port = ReadText(folder_ + L"port");
    if (!port.empty() && port.back() == '\n') {
      port_ = (u_short)atoi(port.c_str());
      return port_ != 0;
    }
    Sleep(50);
  }
  *why = "obex_tcp did not listen within 10 seconds: " + Log();
  return false;
}

bool ObexTcpReceiver::Ended() {
  if (!started_ || !RunScript("wait")) return !started_;
  for (int i = 0; i < 240 && started_; i++) {
    if (GetFileAttributesW((folder_ + L"pid").c_str()) == INVALID_FILE_ATTRIBUTES)
      started_ = false;
    else
      Sleep(50);
  }
  return !started_;
}

void ObexTcpReceiver::Stop() {
  if (started_) RunScript("stop");
  started_ = false;
}

bool ObexTcpReceiver::Received(const char *name, std::string *bytes) const {
  std::wstring path = folder_ + L"rx\\" + std::wstring(name, name + strlen(name));
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  return ReadAll(path, bytes);
}

std::string ObexTcpReceiver::Log() const { return ReadText(folder_ + L"log"); }

// ---------------------------------------------------------------------------
// Scripted peers

ScriptedPeer::ScriptedPeer(Script script) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (::bind(listener_, (sockaddr *)&a, sizeof a) || ::listen(listener_, 1) ||
      ::getsockname(listener_, (sockaddr *)&a, &len))
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, script] {
    SOCKET s = ::accept(listener_, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    // A beam that never closed its end fails the test instead of hanging it.
    DWORD timeout = 15000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
    script(s);
    ::closesocket(s);
  });
}

ScriptedPeer::~ScriptedPeer() {
  Join();
  WSACleanup();
}

void ScriptedPeer::Join() {
  if (listener_ != INVALID_SOCKET) {
    // A beam that never connected leaves accept waiting: closing ends it.
    ::closesocket(listener_);
    listener_ = INVALID_SOCKET;
  }
  if (thread_.joinable()) thread_.join();
}

static bool RecvExact(SOCKET s, char *buf, int len) {
  while (len > 0) {
    int n = ::recv(s, buf, len, 0);
    if (n <= 0) return false;
    buf += n;
    len -= n;
  }
  return true;
}

std::string ReadRequest(SOCKET s) {
  char head[3];
  if (!RecvExact(s, head, 3)) return "";
  int len = (unsigned char)head[1] << 8 | (unsigned char)head[2];
  std::string req(head, 3);
  if (len > 3) {
    req.resize(len);
    if (!RecvExact(s, &req[3], len - 3)) return "";
  }
  return req;
}

bool SendAnswer(SOCKET s, unsigned code, unsigned maxPacket) {
  char a[7] = {(char)code, 0, 3, 0x10, 0, (char)(maxPacket >> 8), (char)maxPacket};
  int len = maxPacket ? 7 : 3;
  a[2] = (char)len;
  return ::send(s, a, len, 0) == len;
}

int ReadUntilClosed(SOCKET s) {
  int total = 0;
  char buf[512];
  for (;;) {
    int n = ::recv(s, buf, sizeof buf, 0);
    if (n == 0) return total;
    if (n < 0) return -1;
    total += n;
  }
}

// ---------------------------------------------------------------------------
// The real progress window behind the recorder

namespace {

ReportHooks g_Recorder;

void RealStart(void *ctx, uint32_t total, const WideChar *title, const WideChar *info, bool bCancelShown,
               bool bDeferred) {
  g_Recorder.ProgressStart(ctx, total, title, info, bCancelShown, bDeferred);
  StartProgress(total, title, info, bCancelShown, bDeferred);
}
void RealStep(void *ctx, bool bPump) {
  g_Recorder.ProgressStep(ctx, bPump);
  StepProgress(bPump);
}
void RealUpdate(void *ctx, int percent, const WideChar *info, bool bPump) {
  g_Recorder.ProgressUpdate(ctx, percent, info, bPump);
  UpdateProgress(percent, info, bPump);
}
bool RealCancelled(void *) { return ProgressState.bCancelled; }
void RealEnd(void *ctx) {
  g_Recorder.ProgressEnd(ctx);
  EndProgress();
}

}  // namespace

void UseRealProgressWindow(ReportRecorder *rec) {
  rec->Install();
  if (CurrentReportHooks()->ProgressStart == RealStart) return;
  g_Recorder = *CurrentReportHooks();
  ReportHooks h = g_Recorder;
  h.ProgressStart = RealStart;
  h.ProgressStep = RealStep;
  h.ProgressUpdate = RealUpdate;
  h.ProgressCancelled = RealCancelled;
  h.ProgressEnd = RealEnd;
  SetReportHooks(&h);
}

// ---------------------------------------------------------------------------
// Message boxes

BoxShown ReadMessageBox(HWND box) {
  BoxShown b;
  wchar_t buf[512];
  GetWindowTextW(box, buf, 512);
  b.caption = buf;
  GetDlgItemTextW(box, 0xFFFF, buf, 512);  // the message box's text
  b.text = buf;
  // The icon sits in the one static control of the icon kind.
  HICON icon = nullptr;
  for (HWND c = GetWindow(box, GW_CHILD); c && !icon; c = GetWindow(c, GW_HWNDNEXT))
    if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) icon = (HICON)SendMessageW(c, STM_GETICON, 0, 0);
  struct {
    LPCWSTR id;
    UINT style;
  } icons[] = {{IDI_HAND, MB_ICONERROR},
               {IDI_EXCLAMATION, MB_ICONEXCLAMATION},
               {IDI_QUESTION, MB_ICONQUESTION},
               {IDI_ASTERISK, MB_ICONINFORMATION}};
  for (auto &i : icons)
    if (icon && icon == LoadIconW(nullptr, i.id)) b.icon = i.style;
  return b;
}
