// The properties dialogs in-process under Wine, on the program's working
// database: the item page's counts for one item and a selection and its
// attribute pictures where the page puts them in both orientations (read
// back from the screen), the database page's text (counts, sizes, free
// space around 1000000 bytes, partners) and its text box's place.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>

#include "app/properties/properties_model.h"
#include "app/properties/properties_views.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "res/resource.h"
#include "sync/partner.h"
#include "tests/support/dbops.h"

namespace {

class PropertiesGui : public ::testing::Test {
 protected:
  void SetUp() override {
    main = StartMainWindow();
    ASSERT_TRUE(main) << home.rec.Errors();
    home.rec.Clear();
  }
  // Runs `look` on the dialog that `command` opens; the dialog then ends
  // with `endWith`.
  void OnDialog(UINT command, std::function<void(HWND)> look, UINT endWith = IDOK) {
    ScriptDialogs({[look, endWith](HWND dlg) {
      Pump(100);
      look(dlg);
      SendMessageW(dlg, WM_COMMAND, endWith, 0);
    }});
    SendMessageW(main, WM_COMMAND, command, 0);
    EXPECT_EQ(PendingDialogSteps(), 0u);
    ClearDialogScript();
  }

  ProgramHome home;
  HWND main = nullptr;
};

// The most saturated colour of a 16 x 16 picture drawn at (x, y) of the
// dialog's client area, as the screen shows it.
COLORREF PictureColour(HWND dlg, int x, int y) {
  UpdateWindow(dlg);
  POINT at = {x, y};
  ClientToScreen(dlg, &at);
  HDC screen = GetDC(nullptr);
  COLORREF best = RGB(0, 0, 0);
  int bestSpread = -1;
  for (int dy = 0; dy < 16; dy++)
    for (int dx = 0; dx < 16; dx++) {
      COLORREF c = GetPixel(screen, at.x + dx, at.y + dy);
      int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
      int spread = std::max({r, g, b}) - std::min({r, g, b});
      if (spread > bestSpread) bestSpread = spread, best = c;
    }
  ReleaseDC(nullptr, screen);
  return best;
}
bool IsRed(COLORREF c) { return GetRValue(c) > 180 && GetGValue(c) < 80 && GetBValue(c) < 80; }
bool IsGrey(COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  return std::max({r, g, b}) - std::min({r, g, b}) < 16;
}

TEST_F(PropertiesGui, ItemPageCountsAndPicturesInBothOrientations) {
  // A folder with two notes and one subfolder holding three notes.
  uint32_t top = PutFolder(kRootFolderID, "Top");
  PutNote(top, "a");
  PutNote(top, "b");
  uint32_t sub = PutFolder(top, "Sub");
  for (const char *t : {"c", "d", "e"}) PutNote(sub, t);
  uint32_t n1 = PutNote(kRootFolderID, "n1", "t", ATTR_RED);
  uint32_t n2 = PutNote(kRootFolderID, "n2", "t", ATTR_RED | ATTR_GREEN);
  FillItemsList(kRootFolderID);

  SelectRows({top});
  OnDialog(IDM_ITEM_PROPERTIES, [&](HWND dlg) {
    EXPECT_EQ(ControlText(dlg), L"Properties");
    const ItemPageState *st = ItemPageStateOf(dlg);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->bReady);
    EXPECT_FALSE(st->bMultiple);
    EXPECT_EQ(st->Rec.dwID, top);
    EXPECT_EQ(st->Counts.dwFolders, 1u);
    EXPECT_EQ(st->Counts.dwNotes, 5u);
  });

  // Two notes and the folder: three items; only the folder's content counts.
  SelectRows({n1, top, n2});
  OnDialog(IDM_ITEM_PROPERTIES, [&](HWND dlg) {
    const ItemPageState *st = ItemPageStateOf(dlg);
    ASSERT_TRUE(st);
    EXPECT_TRUE(st->bMultiple);
    EXPECT_EQ(st->dwSelected, 3u);
    EXPECT_EQ(st->Counts.dwFolders, 1u);
    EXPECT_EQ(st->Counts.dwNotes, 5u);
  });

  // The red flag of n1 drawn set, the yellow one grey, where the page puts
  // them; turned to landscape, in the right-hand column. Command 2 ends it.
  SelectRows({n1});
  OnDialog(
      IDM_ITEM_PROPERTIES,
      [&](HWND dlg) {
        RECT rc;
        GetClientRect(dlg, &rc);
        ASSERT_GT(rc.bottom, rc.right);
        // Portrait: the pictures on the "Attributes:" line from x 90, 18 apart.
        EXPECT_TRUE(IsRed(PictureColour(dlg, 90 + 2 * 18, 169)));
        EXPECT_TRUE(IsGrey(PictureColour(dlg, 90 + 3 * 18, 169)));
        SetDeviceOrientation(true);
        Pump(200);
        GetClientRect(dlg, &rc);
        ASSERT_LT(rc.bottom, rc.right);
        EXPECT_TRUE(IsRed(PictureColour(dlg, 194 + 2 * 18, 33 + 18)));
        EXPECT_TRUE(IsGrey(PictureColour(dlg, 194 + 3 * 18, 33 + 18)));
        // Nothing red where the portrait page had it.
        EXPECT_FALSE(IsRed(PictureColour(dlg, 90 + 2 * 18, 169)));
        SetDeviceOrientation(false);
      },
      IDCANCEL);

  // Without a current item the page stays empty.
  DeselectAll(&MainList);
  MainList.dwCurID = 0;
  OnDialog(IDM_ITEM_PROPERTIES, [&](HWND dlg) { EXPECT_FALSE(ItemPageStateOf(dlg)->bReady); });
  EXPECT_TRUE(home.rec.errors.empty()) << home.rec.Errors();
}

// The text box's text.
std::string TextOf(HWND dlg) {
  HWND box = GetDlgItem(dlg, IDC_DB_PROPERTIES_TEXT);
  int n = GetWindowTextLengthW(box);
  std::wstring s(n + 1, 0);
  GetWindowTextW(box, &s[0], n + 1);
  s.resize(n);
  return WideToUtf8(WideString(s.begin(), s.end()));
}
bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(PropertiesGui, DatabasePageOnARealDatabase) {
  // Notes whose blocks make exactly 1000000 free bytes once deleted with
  // their slots: 3898 blocks of 256 bytes and 4 slots of 528; then more.
  uint32_t folder = PutFolder(kRootFolderID, "F");
  std::vector<uint32_t> freed;
  for (uint32_t units : {974u, 974u, 974u, 976u})
    freed.push_back(PutNote(folder, "big", std::string(units * 256 - 8 - 1, 'x')));
  uint32_t later = PutNote(folder, "later", "small");
  Partners.szPartner1Name = L"OFFICE-PC";
  Partners.szPartner2Name = L"";
  ASSERT_TRUE(RecordPartnerSync(&WorkDb, 1, 0xBEEF));

  std::string text;
  auto look = [&](HWND dlg) { text = TextOf(dlg); };
  OnDialog(IDM_DB_PROPERTIES, look);
  DatabaseFigures fig;
  ASSERT_TRUE(MeasureDatabase(&WorkDb, &fig));
  uint64_t files = 0;
  for (const wchar_t *n : {L"vr_tab.dat", L"vr_blb.dat", L"vr_ind.dat"}) {
    WIN32_FILE_ATTRIBUTE_DATA fa;
    ASSERT_TRUE(GetFileAttributesExW((WorkDb.szFolder + std::wstring(n)).c_str(), GetFileExInfoStandard, &fa));
    files += fa.nFileSizeLow;
  }
  EXPECT_TRUE(Has(text, "Database Address:\r\n" + WideToUtf8(WorkDb.szFolder, WideLen(WorkDb.szFolder)) + "\r\n"))
      << text;
  EXPECT_TRUE(Has(text, "Database Size: " + WideToUtf8(FormatSize((uint32_t)files)) + "\r\n")) << text;
  EXPECT_TRUE(Has(text, "Empty Database Size: 0 Bytes\r\n\r\nRecord Count: 8\r\nContains: 3 folders, 5 notes\r\n"))
      << text;
  EXPECT_TRUE(Has(text, "Name = OFFICE-PC\r\nDesktop Database ID: BEEF\r\nLast Sync: ")) << text;
  EXPECT_FALSE(Has(text, "Partner 1\r\nName = OFFICE-PC\r\nDesktop Database ID: BEEF\r\nLast Sync: ---")) << text;
  EXPECT_TRUE(Has(text, "Synchronizing with Partner 2\r\nName = \r\nDesktop Database ID: 0\r\nLast Sync: ---\r\n"))
      << text;

  // 1000000 free bytes exactly: no recommendation.
  for (uint32_t id : freed) ASSERT_TRUE(DeleteItem(&WorkDb, id, true));
  ASSERT_TRUE(MeasureDatabase(&WorkDb, &fig));
  ASSERT_EQ(fig.qwFree, 1000000u);
  OnDialog(IDM_DB_PROPERTIES, look);
  EXPECT_TRUE(Has(text, "Empty Database Size: 976.56 Kb\r\n\r\nRecord Count: 4\r\n")) << text;
  EXPECT_FALSE(Has(text, "Optimization recommended!")) << text;
  // One more deleted note: above it.
  ASSERT_TRUE(DeleteItem(&WorkDb, later, true));
  OnDialog(IDM_DB_PROPERTIES, look);
  EXPECT_TRUE(Has(text, "Empty Database Size: 977.32 Kb\r\nOptimization recommended!\r\n\r\nRecord Count: 3\r\n"))
      << text;
}

TEST_F(PropertiesGui, DatabasePageFillsTheScreenWithTheCaretAtTheEnd) {
  for (bool landscape : {false, true}) {
    SetDeviceOrientation(landscape);
    Pump(100);
    OnDialog(IDM_DB_PROPERTIES, [&](HWND dlg) {
      HWND box = GetDlgItem(dlg, IDC_DB_PROPERTIES_TEXT);
      RECT client, window, inBox = ChildRect(box);
      GetClientRect(dlg, &client);
      GetWindowRect(dlg, &window);
      EXPECT_EQ(inBox.left, -1);
      EXPECT_EQ(inBox.top, -1);
      EXPECT_EQ(inBox.right - inBox.left, client.right + 2);
      int height = window.bottom - window.top - 26 - (landscape ? 26 : 0) + 1;
      EXPECT_EQ(inBox.bottom - inBox.top, height) << landscape;
      DWORD from = 0, to = 0;
      SendMessageW(box, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
      EXPECT_EQ((int)from, GetWindowTextLengthW(box));
      EXPECT_EQ(from, to);
    });
  }
  SetDeviceOrientation(false);
}

}  // namespace
