// The infrared beam (see beam.h). The OBEX packets and the reading of the
// answers are the portable object push (obex_push.h); here are the stages,
// the IrDA socket calls and what the user sees.
#include "app/exchange/beam.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/exchange/export_text.h"
#include "app/exchange/obex_push.h"
#include "app/shell/file_locations.h"
#include "app/shell/shell_state.h"
#include "app/tree/item_list.h"
#include "platform/ce/ce_irda.h"
#include "platform/platform.h"
#include "platform/report.h"
#include "store/busy_state.h"

uint32_t BeamAnswerTimeoutMs = 30000;

namespace {

constexpr int kAttempts = 10;       // device searches, and connects
constexpr uint32_t kRetryMs = 200;  // between two of them
constexpr int kReceiveChunk = 256;  // bytes one receive takes at most
const WideChar kTitle[] = L"Exporting notes";
const WideChar kObjectName[] = L"vr_notes.txt";

enum : int { kStageExport = 0, kStageSearch = 25, kStageConnect = 50, kStageSend = 75, kStageFinish = 100 };

// "<step>. Error: <code>" captioned "Error" with the exclamation icon,
// owned by the active window or else the main window.
void ShowSocketError(const char *step, int error) {
  WideString text = FormatText("%hs. Error: %d", step, error);
  ShowMessageBox(text.c_str(), L"Error", MB_OK | MB_ICONEXCLAMATION);
}

// What one beam holds open: the progress window, Winsock, the socket.
struct BeamRun {
  SOCKET s = INVALID_SOCKET;

  // Ends the beam: the progress window closes, then the error (when there
  // is one) is shown, then the socket closes and Winsock is cleaned up.
  // `error` is taken before anything here can change the last error.
  bool End(const char *step = nullptr, int error = 0, const WideChar *report = nullptr) {
    ProgressEnd();
    if (step) ShowSocketError(step, error);
    if (report) ReportError(report);
    if (s != INVALID_SOCKET) IrDA::closesocket(s);
    s = INVALID_SOCKET;
    WSACleanup();
    return false;
  }
};

// The pause between two tries, then the progress window's own messages, so
// that a tap on Cancel is seen. False when the user cancelled.
bool PauseUnlessCancelled(int stage) {
  SleepMs(kRetryMs);
  ProgressUpdate(stage, nullptr, true);
  return !ProgressCancelled();
}

// The object push over the IrDA socket. The last error is kept at the
// failing call; a receiver that closed the connection counts as a reset
// one (the receive itself leaves no error behind).
struct SocketLink {
  SOCKET s;
  int error;

  static bool Send(void *ctx, const uint8_t *data, size_t len) {
    SocketLink *l = (SocketLink *)ctx;
    while (len > 0) {
      int n = IrDA::send(l->s, (const char *)data, (int)std::min<size_t>(len, 0x10000), 0);
      if (n == SOCKET_ERROR) {
        l->error = WSAGetLastError();
        return false;
      }
      data += n;
      len -= (size_t)n;
    }
    return true;
  }
  static int64_t Receive(void *ctx, uint8_t *buf, size_t cap) {
    SocketLink *l = (SocketLink *)ctx;
    int n = IrDA::recv(l->s, (char *)buf, (int)std::min<size_t>(cap, kReceiveChunk), 0);
    if (n == SOCKET_ERROR) {
      l->error = WSAGetLastError();
      return -1;
    }
    if (n == 0) l->error = WSAECONNRESET;
    return n;
  }
  // Keeps the progress window painted while the packets go out.
  static void AfterPacket(void *, uint64_t, uint64_t) { ProgressUpdate(kStageSend, nullptr, true); }
};

}  // namespace

bool BeamSelectedItems() {
  ListRows rows;
  GetListRows(&MainList, &rows);
  const WideChar *tempFile = FileLocations.szTempFile.c_str();

  ProgressStart(100, kTitle, L"Writing notes to file", true, false);
  ProgressUpdate(kStageExport, L"Writing notes to file", true);
  if (!ExportItemsToFile(&Tree, rows, tempFile, false)) {
    ProgressEnd();
    return false;
  }

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) {
    ProgressEnd();
    ReportError(L"Error: WSAStartup");
    return false;
  }
  BeamRun run;
  run.s = IrDA::socket(AF_IRDA, SOCK_STREAM, 0);
  if (run.s == INVALID_SOCKET) return run.End("socket failed", WSAGetLastError());

  // Discovery: the first device in range.
  char listBuf[256];
  DEVICELIST *list = (DEVICELIST *)listBuf;
  for (int attempt = 1;; attempt++) {
    ProgressUpdate(kStageSearch, L"Search for device", true);
    list->numDevice = 0;
    int len = sizeof listBuf;
    if (IrDA::getsockopt(run.s, SOL_IRLMP, IRLMP_ENUMDEVICES, listBuf, &len) == SOCKET_ERROR)
      return run.End("getsockopt failed", WSAGetLastError());
    if (list->numDevice > 0) break;
    if (!PauseUnlessCancelled(kStageSearch)) return run.End();
    if (attempt == kAttempts) return run.End(nullptr, 0, L"Device discovery failed!");
  }

  // Its OBEX service.
  IAS_QUERY query = {};
  memcpy(query.irdaDeviceID, list->Device[0].irdaDeviceID, sizeof query.irdaDeviceID);
  strcpy(query.irdaClassName, "OBEX");
  strcpy(query.irdaAttribName, "IrDA:TinyTP:LsapSel");
  int queryLen = sizeof query;
  if (IrDA::getsockopt(run.s, SOL_IRLMP, IRLMP_IAS_QUERY, (char *)&query, &queryLen) == SOCKET_ERROR)
    return run.End("getsockopt failed", WSAGetLastError());
  SOCKADDR_IRDA addr = {};
  addr.irdaAddressFamily = AF_IRDA;
  memcpy(addr.irdaDeviceID, query.irdaDeviceID, sizeof addr.irdaDeviceID);
  snprintf(addr.irdaServiceName, sizeof addr.irdaServiceName, "LSAP-SEL%d", (int)query.irdaAttribute.irdaAttribInt);

  for (int attempt = 1;; attempt++) {
    ProgressUpdate(kStageConnect, L"Connecting to device", true);
    if (IrDA::connect(run.s, (const sockaddr *)&addr, sizeof addr) == 0) break;
    int error = WSAGetLastError();
    if (!PauseUnlessCancelled(kStageConnect)) return run.End();
    if (attempt == kAttempts) return run.End("connect failed", error);
  }
  DWORD timeout = BeamAnswerTimeoutMs;
  IrDA::setsockopt(run.s, SOL_SOCKET, SO_RCVTIMEO, (const char *)&timeout, sizeof timeout);
  IrDA::setsockopt(run.s, SOL_SOCKET, SO_SNDTIMEO, (const char *)&timeout, sizeof timeout);

  // The transfer cannot be cancelled: the window shows it without Cancel.
  ProgressStart(100, kTitle, L"Sending file to device", false, false);
  ProgressUpdate(kStageSend, L"Sending file to device", true);
  SocketLink socketLink{run.s, 0};
  ObexLink link{&socketLink, SocketLink::Send, SocketLink::Receive, SocketLink::AfterPacket};
  ObexPushResult res;
  if (!ObexPushFile(&link, kObjectName, tempFile, &res)) {
    if (res.eFailure == ObexFailure::File) {
      WideString text = FormatText("Cannot read file %s!", tempFile);
      run.End(nullptr, 0, text.c_str());
    } else {
      run.End(res.eFailure == ObexFailure::Send ? "send failed" : "recv failed", socketLink.error);
    }
    return res.bNameAccepted;
  }
  ProgressUpdate(kStageFinish, L"Finish", true);
  run.End();
  return true;
}

void OnBeam(HWND, UINT, UINT, HWND) {
  if (DatabaseBusy || !Tree.pDb || !IsDatabaseOpen(Tree.pDb)) return;
  if (!MainList.hList || ListView_GetSelectedCount(MainList.hList) == 0) {
    ReportError(L"No item was selected!");
    return;
  }
  BeamSelectedItems();
  FileDelete(FileLocations.szTempFile.c_str());
}
