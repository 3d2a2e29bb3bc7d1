// Item appearance in the program's main window, in-process under Wine: user
// icons read at start-up from real icon files (through the layer's image
// decoder), the start-up messages, icons drawn in the item list, and the
// icon and font dialog driven as a user would (taps on the grid and the
// palette, the style buttons, OK and Cancel) with the records checked in
// the files.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "app/appearance/icon_font_dialog.h"
#include "app/appearance/item_icons.h"
#include "app/shell/shell_state.h"
#include "app/shell/tests/gui_support.h"
#include "app/tree/item_list.h"
#include "app/tree/tests/tree_gui_support.h"
#include "platform/ce/ce_storage.h"
#include "res/resource.h"
#include "store/checker.h"

namespace {

constexpr uint16_t kChanged = 0x0101;

// Puts a real icon file into the home's icons folder under `name`.
void PutIcon(ProgramHome &home, const char *source, const char *name) {
  std::string bytes;
  ASSERT_TRUE(ReadAll(WideString(VELMORIN_TEST_ICONS) + L"\\" + Utf8ToWide(source), &bytes)) << source;
  ASSERT_TRUE(WriteAll(home.File("icons") + L"\\" + Utf8ToWide(name), bytes));
}

bool IsRed(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) < 60 && GetBValue(c) < 60; }
bool IsBlue(COLORREF c) { return GetBValue(c) > 200 && GetRValue(c) < 60 && GetGValue(c) < 60; }

// What DrawItemIcon draws for a value, on white.
std::vector<COLORREF> Drawn(uint32_t value, bool folder) {
  Canvas24 c;
  std::vector<COLORREF> px;
  if (!CreateCanvas(&c, 16, 16)) return px;
  FillCanvas(&c, RGB(255, 255, 255));
  GdiFlush();
  DrawItemIcon(c.hDC, 0, 0, value, folder);
  GdiFlush();
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) px.push_back(CanvasPixel(&c, x, y));
  FreeCanvas(&c);
  return px;
}

int UserIndex(const char *name) {
  for (size_t i = 0; i < UserIcons.Table.size(); i++)
    if (WideToUtf8(UserIcons.Table[i].szName) == name) return (int)i;
  return -1;
}

class AppearanceGui : public ::testing::Test {
 protected:
  void Start() {
    main = StartMainWindow();
    ASSERT_TRUE(main);
    ASSERT_TRUE(IsDatabaseOpen(&WorkDb));
  }
  void Command(UINT id) { SendMessageW(main, WM_COMMAND, id, 0); }
  // The dialog over the selected rows; `steps` run in it.
  int RunDialog(std::function<void(HWND)> step) {
    ScriptDialogs({step});
    ListRows rows;
    GetListRows(&MainList, &rows);
    int r = IconFontDialog(main, &Tree, &rows);
    EXPECT_EQ(PendingDialogSteps(), 0u);
    RepaintList(&MainList);
    return r;
  }
  static void Tap(HWND dlg, int id, int x, int y) {
    SendMessageW(GetDlgItem(dlg, id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  }
  // The palette cell's centre.
  static void TapPalette(HWND dlg, int cell) {
    Tap(dlg, IDC_AP_PALETTE, kPaletteBorder + (cell % 8) * 16 + 8, kPaletteBorder + (cell / 8) * 16 + 8);
  }
  static void Click(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::string Problems() {
    SaveIndexes(&WorkDb);
    CheckReport report;
    CheckDatabase(CurrentDbFolder.c_str(), &report);
    std::string all;
    for (const std::string &p : report.problems) all += p + "\n";
    return all;
  }

  ProgramHome home;
  HWND main = nullptr;
};

TEST_F(AppearanceGui, UserIconsFromRealFilesAtStartUp) {
  PutIcon(home, "disc_4bit.ico", "0012flower.ico");
  PutIcon(home, "disc_8bit.ico", "0003ramp.ico");
  PutIcon(home, "disc_24bit.ico", "0024true.ico");
  PutIcon(home, "three_sizes.ico", "0040Three.ico");
  PutIcon(home, "debian_bugcatcher.ico", "0031debian.ico");
  PutIcon(home, "disc_4bit.ico", "12flower.ico");  // ignored: not four digits
  PutIcon(home, "disc_4bit.ico", "abcd.ico");
  PutIcon(home, "disc_32bit.ico", "0050wide.ico");  // refused: 32 bits
  PutIcon(home, "disc_png.ico", "0051png.ico");     // refused: PNG
  Start();
  EXPECT_EQ(home.rec.Errors(), "Icon files\n0050wide.ico\n0051png.ico\nwere not read correctly!");
  ASSERT_EQ(UserIcons.Table.size(), 7u);
  for (const char *name : {"0003ramp", "0012flower", "0024true", "0040Three"}) {
    SCOPED_TRACE(name);
    int i = UserIndex(name);
    ASSERT_GE(i, 0);
    // Picture block: red middle; mask block: the corner transparent, the
    // middle not.
    EXPECT_TRUE(IsRed(CanvasPixel(&UserIcons.Strip, i * 16 + 8, 8)));
    EXPECT_EQ(CanvasPixel(&UserIcons.Strip, i * 16, 16), RGB(255, 255, 255));
    EXPECT_EQ(CanvasPixel(&UserIcons.Strip, i * 16 + 8, 16 + 8), RGB(0, 0, 0));
  }
  // The blue square of the 4- and 24-bit discs at (3, 3).
  EXPECT_TRUE(IsBlue(CanvasPixel(&UserIcons.Strip, UserIndex("0012flower") * 16 + 3, 3)));
  EXPECT_TRUE(IsBlue(CanvasPixel(&UserIcons.Strip, UserIndex("0024true") * 16 + 3, 3)));
  // The files that could not be read: blue cells without transparency.
  int wide = UserIndex("0050wide");
  EXPECT_EQ(CanvasPixel(&UserIcons.Strip, wide * 16 + 5, 5), RGB(0, 0, 255));
  EXPECT_EQ(CanvasPixel(&UserIcons.Strip, wide * 16 + 5, 16 + 5), RGB(0, 0, 0));
  // Debian's icon is read (its picture differs from an unread cell).
  int deb = UserIndex("0031debian");
  bool allBlue = true;
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) allBlue = allBlue && CanvasPixel(&UserIcons.Strip, deb * 16 + x, y) == RGB(0, 0, 255);
  EXPECT_FALSE(allBlue);
}

TEST_F(AppearanceGui, StartUpMessageNamesOneOrThreeAndOthers) {
  PutIcon(home, "only_32x32.ico", "0001big.ico");
  Start();
  EXPECT_EQ(home.rec.Errors(), "Icon file\n0001big.ico\nwas not read correctly!");
  StopMainWindow();
  home.rec.Clear();
  for (const char *name : {"0002a.ico", "0003b.ico", "0004c.ico"}) PutIcon(home, "disc_png.ico", name);
  Start();
  EXPECT_EQ(home.rec.Errors(),
            "Icon files\n0001big.ico\n0002a.ico\n0003b.ico\nand others\nwere not read correctly!");
}

TEST_F(AppearanceGui, ListsDrawUserIconsAndTheirPlainIconOnceRemoved) {
  PutIcon(home, "disc_4bit.ico", "0012flower.ico");
  Start();
  uint32_t folder = PutFolder(kRootFolderID, "Garden");
  TestItem note;
  note.parent = folder;
  note.folder = false;
  note.title = "Roses";
  note.icon = 1012;
  uint32_t roses = PutItem(note);
  ASSERT_NE(roses, 0u);
  std::vector<COLORREF> user = Drawn(1012, false);
  EXPECT_TRUE(IsRed(user[8 * 16 + 8]));
  EXPECT_EQ(user[0], RGB(255, 255, 255));  // transparent corner
  EXPECT_EQ(Drawn(1013, false), Drawn(0, false));
  EXPECT_EQ(Drawn(1013, true), Drawn(1, true));

  // The item list's row shows it.
  FillItemsList(folder);
  SetForegroundWindow(main);
  UpdateWindow(MainList.hList);
  Pump(100);
  RECT row;
  ASSERT_TRUE(ListView_GetItemRect(MainList.hList, 0, &row, LVIR_BOUNDS));
  HDC dc = GetDC(MainList.hList);
  COLORREF middle = GetPixel(dc, row.left + 8, row.top + 1 + 8);
  ReleaseDC(MainList.hList, dc);
  EXPECT_TRUE(IsRed(middle)) << std::hex << middle;

  // Without the file, the item shows the plain note icon.
  StopMainWindow();
  DeleteFileW((home.File("icons") + L"\\0012flower.ico").c_str());
  Start();
  EXPECT_TRUE(UserIcons.Table.empty());
  EXPECT_EQ(Drawn(1012, false), Drawn(0, false));
  EXPECT_EQ(ReadRec(roses).dwIcon, 1012u);
}

TEST_F(AppearanceGui, DialogBoldRedForOneItem) {
  PutIcon(home, "disc_4bit.ico", "0012flower.ico");
  Start();
  uint32_t folder = PutFolder(kRootFolderID, "Work");
  uint32_t a = PutNote(folder, "Plan");
  FillItemsList(folder);
  SelectRows({a});
  int r = RunDialog([&](HWND dlg) {
    IconFontState *st = IconFontDialogState(dlg);
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_AP_ICON_LABEL)), L"Icon:");
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_AP_FONT_LABEL)), L"Title Font:");
    EXPECT_EQ(st->nIconItems, kBuiltInIconCount + 1);
    EXPECT_EQ(st->iSelected, 0);  // the note icon
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_AP_PALETTE)));
    Click(dlg, IDC_AP_BOLD);
    Click(dlg, IDC_AP_COLOUR);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_AP_PALETTE)));
    TapPalette(dlg, 16);  // red
    EXPECT_EQ(st->Choice.dwColor, 0xF800u);
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, IDC_AP_PALETTE)));
    Click(dlg, IDC_AP_ITALIC);  // any other action hides the palette
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, IDC_AP_PALETTE)));
    Click(dlg, IDC_AP_ITALIC);
    EXPECT_EQ(st->Choice.abStyle[1], STYLE_CLEAR);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  ItemRecord rec = ReadRec(a);
  EXPECT_EQ(rec.dwTitleFont, 0x0001F800u);
  EXPECT_EQ(rec.wSyncState, kChanged);
  EXPECT_EQ(FindItem(&MainList, a)->dwTitleFont, 0x0001F800u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(AppearanceGui, DialogGridTapsScrollingAndUserIcon) {
  PutIcon(home, "disc_4bit.ico", "0012flower.ico");
  Start();
  uint32_t a = PutNote(kRootFolderID, "Plan");
  FillItemsList(kRootFolderID);
  SelectRows({a});
  int r = RunDialog([&](HWND dlg) {
    IconFontState *st = IconFontDialogState(dlg);
    HWND scroll = GetDlgItem(dlg, IDC_AP_GRID_SCROLL);
    EXPECT_EQ(st->iScrollPos, 0);
    SendMessageW(dlg, WM_VSCROLL, SB_LINEDOWN, (LPARAM)scroll);
    EXPECT_EQ(st->iScrollPos, 15);  // 14 rounded up to a multiple of 3
    SendMessageW(dlg, WM_VSCROLL, SB_LINEDOWN, (LPARAM)scroll);
    EXPECT_EQ(st->iScrollPos, 30);  // 29, rounded up
    SendMessageW(dlg, WM_VSCROLL, SB_PAGEDOWN, (LPARAM)scroll);
    EXPECT_EQ(st->iScrollPos % 3, 0);
    EXPECT_GT(st->iScrollPos, 30);
    SendMessageW(dlg, WM_VSCROLL, SB_TOP, (LPARAM)scroll);
    EXPECT_EQ(st->iScrollPos, 0);
    // A tap on the second cell of the first row: built-in icon 1.
    Tap(dlg, IDC_AP_GRID, 28 + 10, 10);
    EXPECT_EQ(st->iSelected, 1);
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_AP_ICON_LABEL)), L"Icon:");
    // A tap far below the last cell selects the last entry: the user icon.
    SendMessageW(dlg, WM_VSCROLL, SB_BOTTOM, (LPARAM)scroll);
    RECT grid;
    GetClientRect(GetDlgItem(dlg, IDC_AP_GRID), &grid);
    Tap(dlg, IDC_AP_GRID, grid.right - 2, grid.bottom - 2);
    EXPECT_EQ(st->iSelected, st->nIconItems - 1);
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_AP_ICON_LABEL)), L"User Icon: 0012flower");
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ReadRec(a).dwIcon, 1012u);
  EXPECT_EQ(ReadRec(a).dwTitleFont, 0u);

  // Opened again: the user icon is the selected entry; Cancel saves nothing.
  r = RunDialog([&](HWND dlg) {
    IconFontState *st = IconFontDialogState(dlg);
    EXPECT_EQ(st->iSelected, st->nIconItems - 1);
    EXPECT_EQ(ControlText(GetDlgItem(dlg, IDC_AP_ICON_LABEL)), L"User Icon: 0012flower");
    EXPECT_GT(st->iScrollPos, 0);  // scrolled to the selection
    Click(dlg, IDC_AP_BOLD);
    Click(dlg, IDCANCEL);
  });
  EXPECT_EQ(r, 2);
  EXPECT_EQ(ReadRec(a).dwTitleFont, 0u);
}

TEST_F(AppearanceGui, DialogMixedBoldAcrossTwoItems) {
  Start();
  TestItem bold;
  bold.parent = kRootFolderID;
  bold.folder = false;
  bold.title = "Bold one";
  bold.titleFont = 1u << 16;
  uint32_t a = PutItem(bold);
  uint32_t b = PutNote(kRootFolderID, "Plain one");
  uint32_t c = PutNote(kRootFolderID, "Not selected");
  FillItemsList(kRootFolderID);
  SelectRows({a, b});
  int r = RunDialog([&](HWND dlg) {
    IconFontState *st = IconFontDialogState(dlg);
    EXPECT_EQ(st->Summary.dwCount, 2u);
    EXPECT_EQ(st->Choice.abStyle[0], STYLE_MIXED);
    EXPECT_EQ(st->iSelected, 0);  // both carry the note icon
    Click(dlg, IDC_AP_COLOUR);
    TapPalette(dlg, 11);  // green 008000
    Click(dlg, IDOK);
  });
  EXPECT_EQ(r, 1);
  uint16_t green = Rgb24To565(0x008000);
  EXPECT_EQ(ReadRec(a).dwTitleFont, 1u << 16 | green);
  EXPECT_EQ(ReadRec(b).dwTitleFont, (uint32_t)green);
  EXPECT_EQ(ReadRec(c).dwTitleFont, 0u);
  EXPECT_EQ(ReadRec(a).wSyncState, kChanged);
  EXPECT_EQ(ReadRec(c).wSyncState, 0x0202);

  // The mixed button pressed once sets bold on both.
  SelectRows({a, b});
  r = RunDialog([&](HWND dlg) {
    Click(dlg, IDC_AP_BOLD);
    EXPECT_EQ(IconFontDialogState(dlg)->Choice.abStyle[0], STYLE_SET);
    Click(dlg, IDOK);
  });
  EXPECT_EQ(ReadRec(b).dwTitleFont, 1u << 16 | green);
  EXPECT_EQ(Problems(), "");
}

TEST_F(AppearanceGui, ContextMenuCommandOpensTheDialog) {
  Start();
  uint32_t a = PutNote(kRootFolderID, "Plan");
  FillItemsList(kRootFolderID);
  SelectRows({a});
  ScriptDialogs({[](HWND dlg) {
    EXPECT_TRUE(IconFontDialogState(dlg) != nullptr);
    SendMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  }});
  Command(IDM_ICON_FONT);
  EXPECT_EQ(PendingDialogSteps(), 0u);
}

// The layer's decoder on its own: a picture larger than the maximum size
// shrinks to fit it, keeping its shape; bytes that are no picture give no
// bitmap.
struct Feed {
  const std::vector<uint8_t> *bytes;
  size_t at;
};
DWORD CALLBACK FeedBytes(LPSTR buffer, DWORD max, LPARAM lParam) {
  Feed *f = (Feed *)lParam;
  size_t n = f->bytes->size() - f->at < max ? f->bytes->size() - f->at : max;
  memcpy(buffer, f->bytes->data() + f->at, n);
  f->at += n;
  return (DWORD)n;
}

HRESULT Decode(const std::vector<uint8_t> &file, int maxSide, HBITMAP *out) {
  HMODULE lib = LoadLibraryW(CE_DECODER_LIBRARY);
  auto decode = lib ? (DecompressImageIndirectFn)(void *)GetProcAddress(lib, CE_DECODER_FUNCTION) : nullptr;
  if (!decode) return E_NOTIMPL;
  BYTE buffer[4096];
  Feed feed{&file, 0};
  DecompressImageInfo info = {};
  info.dwSize = sizeof info;
  info.pbBuffer = buffer;
  info.dwBufferMax = sizeof buffer;
  info.phBM = out;
  info.iBitDepth = 24;
  info.lParam = (LPARAM)&feed;
  info.iScale = 100;
  info.iMaxWidth = info.iMaxHeight = maxSide;
  info.pfnGetData = FeedBytes;
  info.crTransparentOverride = (COLORREF)-1;
  return decode(&info);
}

TEST(ImageDecoder, ShrinksToTheMaximumAndRefusesWhatIsNoPicture) {
  // A 24-bit bitmap file of 400 x 100 pixels.
  const int w = 400, h = 100, stride = w * 3;
  std::vector<uint8_t> file(54 + (size_t)stride * h, 0x40);
  BITMAPFILEHEADER fh = {0x4D42, (DWORD)file.size(), 0, 0, 54};
  BITMAPINFOHEADER ih = {sizeof ih, w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  memcpy(file.data(), &fh, sizeof fh);
  memcpy(file.data() + 14, &ih, sizeof ih);
  HBITMAP bmp = nullptr;
  ASSERT_EQ(Decode(file, 200, &bmp), S_OK);
  ASSERT_TRUE(bmp);
  BITMAP info;
  ASSERT_TRUE(GetObjectW(bmp, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 200);
  EXPECT_EQ(info.bmHeight, 50);
  EXPECT_EQ(info.bmBitsPixel, 24);
  DeleteObject(bmp);
  ASSERT_EQ(Decode(file, 1500, &bmp), S_OK);
  ASSERT_TRUE(GetObjectW(bmp, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 400);
  DeleteObject(bmp);

  std::vector<uint8_t> junk(300, 0x5A);
  bmp = (HBITMAP)1;
  EXPECT_TRUE(FAILED(Decode(junk, 1500, &bmp)));
  EXPECT_EQ(bmp, nullptr);
}

}  // namespace
