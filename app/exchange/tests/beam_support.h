// Support for the beam's tests and screenshots under Wine: Debian's
// obex_tcp started as the receiving device, scripted receivers of our own
// on a thread, the device entry of our layer for either, the real progress
// window behind the recording reporter, and what a message box shows.
#pragma once

#include "platform/ce/ce_irda.h"

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

#include "platform/report_recorder.h"

// The device in range that the tests beam to: 127.0.0.1 on `port`.
constexpr DWORD kTestDeviceId = 0x0BEA0001;
constexpr DWORD kTestLsapSel = 3;
bool AddTestDevice(u_short port);

// Debian's obex_tcp in server mode, in a folder of its own (it writes what
// it receives into its current folder), listening on a port the system
// picks (a preloaded helper moves it off the fixed OBEX port 650), bounded
// to a minute of life. Start waits until it listens.
class ObexTcpReceiver {
 public:
  // `folder`: an empty folder (Windows path, ending with '\').
  explicit ObexTcpReceiver(const std::wstring &folder);
  ~ObexTcpReceiver();  // stops it when still running
  bool Start(std::string *why);
  u_short Port() const { return port_; }
  // The file obex_tcp wrote under `name`, and what it printed.
  bool Received(const char *name, std::string *bytes) const;
  std::string Log() const;
  // Waits (10 seconds at most) until it ended by itself, as it does when
  // the sender closes the connection; true when it did.
  bool Ended();
  void Stop();

 private:
  bool RunScript(const char *verb);
  std::wstring folder_;
  std::string unixFolder_;
  u_short port_ = 0;
  bool started_ = false;
};

// One receiver of our own on a thread: it accepts one connection on the
// loopback address and runs `script` on it.
class ScriptedPeer {
 public:
  typedef std::function<void(SOCKET s)> Script;
  explicit ScriptedPeer(Script script);
  ~ScriptedPeer();  // waits for the script to end
  u_short Port() const { return port_; }
  void Join();

 private:
  SOCKET listener_ = INVALID_SOCKET;
  u_short port_ = 0;
  std::thread thread_;
};

// Building blocks of the scripts: one whole OBEX request (by its length;
// empty when the stream ended or failed), an answer, and reading until the
// beam closes (the number of bytes that came meanwhile, -1 on a reset).
std::string ReadRequest(SOCKET s);
bool SendAnswer(SOCKET s, unsigned code, unsigned maxPacket = 0);
int ReadUntilClosed(SOCKET s);

// The recorder keeps the errors and the questions, but the progress window
// is the program's own (the beam's Cancel and its stages can be seen and
// tapped). The recorder still logs every progress call.
void UseRealProgressWindow(ReportRecorder *rec);

// What a message box shows: caption, text and which of the four icons.
struct BoxShown {
  std::wstring caption, text;
  UINT icon = 0;  // MB_ICONERROR, MB_ICONEXCLAMATION, MB_ICONQUESTION, MB_ICONINFORMATION or 0
};
BoxShown ReadMessageBox(HWND box);
