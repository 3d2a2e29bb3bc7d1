// The beam in the program's main window, in-process under Wine on real
// Winsock: the selection exported and pushed to Debian's obex_tcp, which
// must receive the file whole; scripted receivers of our own for the error
// paths (a refused CONNECT gets no PUT, a receiver that closes during the
// data, one that never answers); no device in range and nobody listening,
// 10 tries 200 ms apart on the program's clock; Cancel on the real progress
// window while searching and connecting; the error boxes as shown; every
// path closing the socket and cleaning up Winsock, and the command deleting
// the temporary file.
#include <gtest/gtest.h>

#include "app/exchange/tests/beam_support.h"

#include <commctrl.h>

#include <atomic>
#include <thread>

#include "app/exchange/beam.h"
#include "app/exchange/export_text.h"
#include "app/shell/file_locations.h"
#include "app/shell/progress_window.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/platform.h"
#include "res/resource.h"
#include "tests/support/testdir.h"

namespace {

using Strings = std::vector<std::string>;

class Beam : public ::testing::Test {
 protected:
  void SetUp() override {
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    home.rec.Clear();
    BeamAnswerTimeoutMs = 1500;
  }
  void TearDown() override {
    BeamAnswerTimeoutMs = 30000;
    IrdaRemoveDevices(nullptr);
    ClockClearFake();
    FileDelete(FileLocations.szTempFile.c_str());
  }
  // Notes in the root, all selected.
  void SelectNotes(const std::vector<std::pair<std::string, std::string>> &notes) {
    std::vector<uint32_t> ids;
    for (auto &n : notes) ids.push_back(PutNote(kRootFolderID, n.first, n.second));
    FillItemsList(kRootFolderID);
    SelectRows(ids);
  }
  // What the export of the selection writes (the folder question answered
  // with `answer`): what the receiver must get.
  std::string Export(int answer = kAnswerNo) {
    ListRows rows;
    GetListRows(&MainList, &rows);
    WideString path = dir.File("expected.txt");
    home.rec.answers = {answer};
    EXPECT_TRUE(ExportItemsToFile(&Tree, rows, path.c_str(), false));
    std::string bytes;
    ReadAll(path, &bytes);
    home.rec.Clear();
    return bytes;
  }
  // The next message box read and closed with OK.
  void ExpectBox(BoxShown *box, HWND *owner) {
    ScriptDialogs({[box, owner](HWND dlg) {
      *box = ReadMessageBox(dlg);
      *owner = GetWindow(dlg, GW_OWNER);
      SendMessageW(dlg, WM_COMMAND, IDOK, 0);
    }});
  }
  // Where no box is expected: one that comes anyway is closed (so that the
  // test goes on) and its text kept for NoBox.
  void GuardAgainstBoxes() {
    stray = BoxShown{};
    ExpectBox(&stray, &strayOwner);
  }
  std::string NoBox() {
    ClearDialogScript();
    return WideToUtf8(stray.text.c_str(), stray.text.size());
  }
  // Nothing of Winsock was left started (the test's own Winsock users are
  // gone by now): a clean-up with nothing to clean fails.
  static bool WinsockLeftStarted() { return WSACleanup() == 0; }
  // The progress calls, with the repeats of the send stage's pumping folded.
  Strings Stages() const {
    Strings out;
    for (const std::string &p : home.rec.progress)
      if (out.empty() || p != out.back()) out.push_back(p);
    return out;
  }

  ProgramHome home;
  TestDir dir;
  BoxShown stray;
  HWND strayOwner = nullptr;
  HWND main = nullptr;
};

const Strings kStagesToSend = {
    "start 100 Exporting notes | Writing notes to file cancel",
    "update 0 Writing notes to file",
    "update 25 Search for device",
    "update 50 Connecting to device",
    "start 100 Exporting notes | Sending file to device",
    "update 75 Sending file to device",
};

// A text of every 8-bit character but NUL, with line breaks, n bytes long.
std::string Body(size_t n) {
  std::string s;
  for (size_t i = 0; s.size() < n; i++) s += (i % 61 == 60) ? '\r' : (i % 61 == 0 && i) ? '\n' : (char)(1 + i % 255);
  return s.substr(0, n);
}

TEST_F(Beam, ArrivesWholeAtObexTcp) {
  struct Case {
    const char *what;
    std::function<void()> select;
    int answer;
  } cases[] = {
      {"one short note", [&] { SelectNotes({{"Shopping", "Shopping\r\nmilk, bread"}}); }, kAnswerNo},
      {"notes of many packets, every 8-bit character",
       [&] { SelectNotes({{"Long", Body(20000)}, {"Caf\xC3\xA9", "Caf\xE9 au lait"}, {"Empty", "\x01"}}); },
       kAnswerNo},
      {"a folder with its contents",
       [&] {
         uint32_t f = PutFolder(kRootFolderID, "Trip");
         PutNote(f, "Tickets", "Tickets\r\nseat 12A");
         PutNote(PutFolder(f, "Hotels"), "Lisbon", Body(3000));
         FillItemsList(kRootFolderID);
         SelectRows({f});
       },
       kAnswerYes},
  };
  int n = 0;
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.select();
    std::string expected = Export(c.answer);
    ObexTcpReceiver receiver(dir.Sub(("obex" + std::to_string(n++)).c_str()));
    std::string why;
    ASSERT_TRUE(receiver.Start(&why)) << why;
    ASSERT_TRUE(AddTestDevice(receiver.Port()));
    home.rec.answers = {c.answer};
    GuardAgainstBoxes();
    SendMessageW(main, WM_COMMAND, IDM_BEAM, 0);
    EXPECT_EQ(NoBox(), "");

    std::string received;
    ASSERT_TRUE(receiver.Received("vr_notes.txt", &received)) << receiver.Log();
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected) << "the received file differs from the export";
    EXPECT_EQ(home.rec.Errors(), "");
    Strings stages = Stages();
    ASSERT_GE(stages.size(), kStagesToSend.size() + 2);
    EXPECT_EQ(Strings(stages.begin(), stages.begin() + kStagesToSend.size()), kStagesToSend);
    EXPECT_EQ(Strings(stages.end() - 3, stages.end()),
              (Strings{"update 75 ", "update 100 Finish", "end after 0"}));
    EXPECT_FALSE(PathExists(FileLocations.szTempFile.c_str())) << "the command deletes the temporary file";
    // The beam closes the connection without a DISCONNECT: obex_tcp takes
    // that as the end of the session and stops.
    EXPECT_TRUE(receiver.Ended());
    EXPECT_NE(receiver.Log().find("Wrote vr_notes.txt (" + std::to_string(expected.size()) + " bytes)"),
              std::string::npos)
        << receiver.Log();
    home.rec.Clear();
    DeselectAll(&MainList);
  }
  EXPECT_FALSE(WinsockLeftStarted());
}

TEST_F(Beam, ScriptedReceiversOnTheErrorPaths) {
  struct Case {
    const char *what;
    ScriptedPeer::Script script;
    const wchar_t *box;
    bool result;       // BeamSelectedItems: the name packet was accepted
    int afterRefusal;  // bytes the receiver got after its refusal (-2: not checked)
  };
  int extra = -2;
  std::atomic<bool> cancelHidden{false};
  Case cases[] = {
      {"CONNECT answered with Forbidden: no PUT follows",
       [&](SOCKET s) {
         if (ReadRequest(s).size() != 7) return;
         SendAnswer(s, 0xC3);
         extra = ReadUntilClosed(s);
       },
       L"recv failed. Error: 0", false, 0},
      {"the name refused",
       [&](SOCKET s) {
         ReadRequest(s);
         SendAnswer(s, 0xA0, 0x400);
         ReadRequest(s);
         SendAnswer(s, 0xCD);
         extra = ReadUntilClosed(s);
       },
       L"recv failed. Error: 0", false, 0},
      {"the receiver closes during the data",
       [&](SOCKET s) {
         ReadRequest(s);
         SendAnswer(s, 0xA0, 0x400);
         ReadRequest(s);
         SendAnswer(s, 0x90);
         ReadRequest(s);  // the first data packet, then gone without a word
       },
       L"recv failed. Error: 10054", true, -2},
      {"a receiver that never answers",
       [&](SOCKET s) {
         ReadRequest(s);
         // The transfer has started: the window has no Cancel any more.
         HWND cancel = GetDlgItem(ProgressState.hWnd, IDCANCEL);
         cancelHidden = cancel && !IsWindowVisible(cancel);
         extra = ReadUntilClosed(s);
       },
       L"recv failed. Error: 10060", false, 0},
  };
  UseRealProgressWindow(&home.rec);
  SelectNotes({{"Long", Body(5000)}});
  for (Case &c : cases) {
    SCOPED_TRACE(c.what);
    extra = -2;
    bool result;
    {
      ScriptedPeer peer(c.script);
      ASSERT_TRUE(AddTestDevice(peer.Port()));
      BoxShown box;
      HWND owner = nullptr;
      ExpectBox(&box, &owner);
      result = BeamSelectedItems();
      EXPECT_EQ(PendingDialogSteps(), 0u) << "no box was shown";
      EXPECT_EQ(box.text, c.box);
      EXPECT_EQ(box.caption, L"Error");
      EXPECT_EQ(box.icon, (UINT)MB_ICONEXCLAMATION);
      EXPECT_EQ(owner, main);
      ClearDialogScript();
    }
    EXPECT_EQ(result, c.result);
    if (c.afterRefusal != -2) {
      EXPECT_EQ(extra, c.afterRefusal) << "the beam closed its socket (and sent nothing more)";
    }
    EXPECT_FALSE(ProgressState.hWnd) << "the progress window is closed";
    EXPECT_EQ(home.rec.Errors(), "");
    EXPECT_FALSE(WinsockLeftStarted());
  }
  EXPECT_TRUE(cancelHidden);
}

TEST_F(Beam, NoDeviceInRangeTenSearches200MsApart) {
  SelectNotes({{"Note", "text"}});
  ClockSetFake(46000.0, 1000000);
  GuardAgainstBoxes();
  EXPECT_FALSE(BeamSelectedItems());
  EXPECT_EQ(NoBox(), "");
  EXPECT_EQ(ClockTicks() - 1000000, 10u * 200u);
  EXPECT_EQ(home.rec.Errors(), "Device discovery failed!");
  int searches = 0;
  for (const std::string &p : home.rec.progress) searches += p == "update 25 Search for device";
  EXPECT_EQ(searches, 10);
  EXPECT_EQ(home.rec.progress.back(), "end after 0");
  EXPECT_FALSE(WinsockLeftStarted());
}

TEST_F(Beam, NobodyListeningTenConnects200MsApart) {
  u_short port;
  {
    ScriptedPeer gone([](SOCKET) {});
    port = gone.Port();
  }
  ASSERT_TRUE(AddTestDevice(port));
  SelectNotes({{"Note", "text"}});
  ClockSetFake(46000.0, 1000000);
  BoxShown box;
  HWND owner;
  ExpectBox(&box, &owner);
  EXPECT_FALSE(BeamSelectedItems());
  EXPECT_EQ(ClockTicks() - 1000000, 10u * 200u);
  EXPECT_EQ(box.text, L"connect failed. Error: 10061");
  EXPECT_EQ(box.caption, L"Error");
  int connects = 0;
  for (const std::string &p : home.rec.progress) connects += p == "update 50 Connecting to device";
  EXPECT_EQ(connects, 10);
  EXPECT_FALSE(WinsockLeftStarted());
}

TEST_F(Beam, CancelWhileSearchingOrConnecting) {
  UseRealProgressWindow(&home.rec);
  SelectNotes({{"Note", "text"}});
  u_short closedPort;
  {
    ScriptedPeer gone([](SOCKET) {});
    closedPort = gone.Port();
  }
  for (const wchar_t *stage : {L"Search for device", L"Connecting to device"}) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(stage, wcslen(stage)));
    if (!wcscmp(stage, L"Connecting to device")) {
      ASSERT_TRUE(AddTestDevice(closedPort));
    }
    home.rec.Clear();
    // A tap on Cancel once the window shows the stage.
    std::atomic<bool> done{false}, tapped{false};
    std::thread tapper([&] {
      while (!done) {
        HWND dlg = ProgressState.hWnd;
        wchar_t info[64] = L"";
        if (dlg) InternalGetWindowText(GetDlgItem(dlg, IDC_PROGRESS_INFO), info, 64);
        if (!wcscmp(info, stage) && IsWindowVisible(GetDlgItem(dlg, IDCANCEL))) {
          PostMessageW(GetDlgItem(dlg, IDCANCEL), BM_CLICK, 0, 0);
          tapped = true;
          return;
        }
        Sleep(20);
      }
    });
    GuardAgainstBoxes();
    SendMessageW(main, WM_COMMAND, IDM_BEAM, 0);
    done = true;
    tapper.join();
    EXPECT_TRUE(tapped);
    EXPECT_EQ(NoBox(), "") << "cancelled quietly";
    EXPECT_EQ(home.rec.Errors(), "");
    int tries = 0;
    for (const std::string &p : home.rec.progress) tries += p == "update 25 Search for device" || p == "update 50 Connecting to device";
    EXPECT_LT(tries, 12) << "stopped before the tenth try";
    EXPECT_FALSE(ProgressState.hWnd);
    EXPECT_FALSE(PathExists(FileLocations.szTempFile.c_str()));
    EXPECT_FALSE(WinsockLeftStarted());
  }
}

TEST_F(Beam, NothingSelectedOrTheQuestionCancelled) {
  PutNote(kRootFolderID, "Note", "text");
  uint32_t f = PutFolder(kRootFolderID, "Folder");
  FillItemsList(kRootFolderID);
  DeselectAll(&MainList);
  SendMessageW(main, WM_COMMAND, IDM_BEAM, 0);
  EXPECT_EQ(home.rec.Errors(), "No item was selected!");
  EXPECT_TRUE(home.rec.progress.empty());

  // Cancel in the export's question ends the beam before any socket.
  home.rec.Clear();
  SelectRows({f});
  home.rec.answers = {kAnswerCancel};
  EXPECT_FALSE(BeamSelectedItems());
  EXPECT_EQ(home.rec.questions.size(), 1u);
  EXPECT_EQ(home.rec.progress,
            (Strings{"start 100 Exporting notes | Writing notes to file cancel", "update 0 Writing notes to file",
                     "end after 0"}));
  EXPECT_FALSE(WinsockLeftStarted());
}

}  // namespace
