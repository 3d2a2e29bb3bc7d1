// beam_screens OUTDIR: saves the beam as a user sees it, in portrait and in
// landscape, as PNG files in OUTDIR: the export's question over the first
// stage, each stage of the progress window ("Writing notes to file",
// "Search for device", "Connecting to device", "Sending file to device",
// "Finish") and the error boxes (no device in range, nobody listening, a
// refused CONNECT, a receiver that closes during the data). The program's
// own message boxes and progress window are used; the receiving device is a
// scripted receiver of ours on a thread.
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/exchange/beam.h"
#include "app/exchange/tests/beam_support.h"
#include "app/shell/progress_window.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/report.h"
#include "res/resource.h"

namespace {

ScreenFolder *g_Screens;
HWND g_Main;
std::wstring g_Turn;
uint32_t g_Trip, g_Note;
ReportHooks g_Program;  // the program's own hooks, which the capture wraps

// Each stage once per orientation, as soon as the window shows it.
const std::map<std::wstring, std::wstring> kStages = {
    {L"Writing notes to file", L"beam_1_writing"},  {L"Search for device", L"beam_2_searching"},
    {L"Connecting to device", L"beam_3_connecting"}, {L"Sending file to device", L"beam_4_sending"},
    {L"Finish", L"beam_5_finish"},
};
std::map<std::wstring, bool> g_Taken;

void CaptureStage(void *ctx, int percent, const WideChar *info, bool bPump) {
  g_Program.ProgressUpdate(ctx, percent, info, bPump);
  if (!info || !kStages.count(info) || g_Taken[info] || !ProgressState.hWnd) return;
  g_Taken[info] = true;
  Pump(150);
  g_Screens->SaveWithPopup(g_Main, ProgressState.hWnd, kStages.at(info) + L"_" + g_Turn);
}

// A receiver that takes everything (CONNECT, name, data).
void Accepting(SOCKET s) {
  if (ReadRequest(s).empty()) return;
  SendAnswer(s, 0xA0, 0x400);
  for (;;) {
    std::string req = ReadRequest(s);
    if (req.empty()) return;
    bool last = (unsigned char)req[0] == 0x82;
    SendAnswer(s, last ? 0xA0 : 0x90);
    if (last) break;
  }
  ReadUntilClosed(s);
}

// The beam with the next message box saved as `name` and closed with
// `button`.
void BeamWithBox(const std::wstring &name, int button = IDOK) {
  ScriptDialogs({[name, button](HWND dlg) {
    Pump(150);
    g_Screens->SaveWithPopup(g_Main, dlg, name + L"_" + g_Turn);
    SendMessageW(dlg, WM_COMMAND, button, 0);
  }});
  SendMessageW(g_Main, WM_COMMAND, IDM_BEAM, 0);
  ClearDialogScript();
}

void Screens(HWND main, const std::wstring &turn) {
  g_Main = main;
  g_Turn = turn;
  g_Taken.clear();
  FillItemsList(kRootFolderID);

  // A folder with its contents to a receiver that takes it: the question,
  // then every stage.
  {
    ScriptedPeer peer(Accepting);
    AddTestDevice(peer.Port());
    SelectItem(&MainList, g_Trip, true);
    BeamWithBox(L"beam_1_question", IDYES);
  }

  // The error boxes, each over the main list with a note selected.
  SelectItem(&MainList, g_Note, true);
  IrdaRemoveDevices(nullptr);
  BeamWithBox(L"beam_error_no_device");
  u_short closed;
  {
    ScriptedPeer gone([](SOCKET) {});
    closed = gone.Port();
  }
  AddTestDevice(closed);
  BeamWithBox(L"beam_error_connect");
  {
    ScriptedPeer refusing([](SOCKET s) {
      ReadRequest(s);
      SendAnswer(s, 0xC3);
      ReadUntilClosed(s);
    });
    AddTestDevice(refusing.Port());
    BeamWithBox(L"beam_error_refused");
  }
  {
    ScriptedPeer leaving([](SOCKET s) {
      ReadRequest(s);
      SendAnswer(s, 0xA0, 0x400);
      ReadRequest(s);
      SendAnswer(s, 0x90);
      ReadRequest(s);
    });
    AddTestDevice(leaving.Port());
    BeamWithBox(L"beam_error_closed");
  }
  IrdaRemoveDevices(nullptr);
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
  ScreenScript script;
  script.setUp = [](HWND) {
    g_Trip = PutFolder(kRootFolderID, "Trip to Lisbon");
    PutNote(g_Trip, "Tickets", "Tickets\r\nseat 12A, 7:40");
    PutNote(g_Trip, "Hotels", "Hotels\r\nby the river");
    g_Note = PutNote(kRootFolderID, "Shopping", "Shopping\r\nmilk, bread, coffee");
    PutNote(kRootFolderID, "Ideas", "Ideas\r\na quieter office");
    // The program's own boxes and progress window, with the stages caught.
    InstallMainReportHooks();
    g_Program = *CurrentReportHooks();
    ReportHooks h = g_Program;
    h.ProgressUpdate = CaptureStage;
    SetReportHooks(&h);
  };
  script.shoot = [](ScreenFolder &screens, HWND main, const std::wstring &turn) {
    g_Screens = &screens;
    Screens(main, turn);
  };
  return RunScreenScript(argc, argv, script);
}
