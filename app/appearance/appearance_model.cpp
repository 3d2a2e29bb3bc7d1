// Item appearance, the portable half (see appearance_model.h).
#include "app/appearance/appearance_model.h"

#include <cstring>

#include "app/tree/item_list_model.h"
#include "platform/platform.h"
#include "sync/partner.h"

// ---------------------------------------------------------------------------
// The user icon table

namespace {

// Turns stored icon values, style bits and colours into what the item list and the icon and font
// dialog show, and writes a choice back to the items. ListUserIcons builds a name-sorted table,
// and PickItemIcon hands out positions in it, so a position is good only while the table keeps its
// order. For the dialog, SummariseAppearance condenses the selection, ChoiceFromSummary makes the
// editable copy, and ApplyAppearance compares the two to decide what to write. The grid and
// palette functions are plain arithmetic on their arguments.
constexpr size_t kIcoSuffix = 4;  // ".ico"

// Upper-cases a copy of the last four characters, so "0001a.Ico" passes. The length test comes
// first because the unsigned subtraction would wrap for a shorter name.
bool EndsWithIco(const WideString &name) {
  if (name.size() < kIcoSuffix) return false;
  WideString tail = name.substr(name.size() - kIcoSuffix);
  WideUpperInPlace(tail.data(), tail.size());
  return tail == WSTR(".ICO");
}

// Compares two names ignoring case: < 0, 0 or > 0.
int CompareNoCase(const WideChar *a, const WideChar *b) {
  // Needs terminated names. The terminator takes part in the comparison as 0, so a name that is
  // the beginning of another sorts before it.
  for (;; a++, b++) {
    WideChar x = WideCharUpper(*a), y = WideCharUpper(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

}  // namespace

// Only the first four characters count: "0042 star.ico" gives 42. On false, *number is left as it
// was.
bool UserIconNumber(const WideString &fileName, uint32_t *number) {
  if (fileName.size() < 4) return false;  // more than three characters, four of them digits
  uint32_t n = 0;
  for (int i = 0; i < 4; i++) {
    WideChar c = fileName[i];
    if (c < '0' || c > '9') return false;
    // For "0123" n runs 0, 1, 12, 123.
    n = n * 10 + (uint32_t)(c - '0');
  }
  *number = n;  // four digits: always 0..9999
  return true;
}

void SortUserIcons(std::vector<UserIconEntry> *table) {
  std::vector<UserIconEntry> &t = *table;
  // Written as i + 1 < size because size() - 1 would wrap on an empty table.
  for (size_t i = 0; i + 1 < t.size(); i++)
    for (size_t j = i + 1; j < t.size(); j++)
      if (CompareNoCase(t[i].szName, t[j].szName) > 0) std::swap(t[i], t[j]);
}

std::vector<UserIconEntry> ListUserIcons(const WideString &folder) {
  std::vector<UserIconEntry> table;
  std::vector<FolderEntry> files;
  if (!PathExists(folder.c_str()) || !FolderList(folder.c_str(), &files)) return table;
  for (const FolderEntry &f : files) {
    uint32_t number;
    // UserIconNumber runs last and sets number only when it succeeds, so number is read below only
    // after it has a value.
    if (f.bFolder || !EndsWithIco(f.szName) || !UserIconNumber(f.szName, &number)) continue;
    UserIconEntry e;
    e.dwNumber = number;
    WideCopy(e.szName, kUserIconNameChars + 1, f.szName.substr(0, f.szName.size() - kIcoSuffix));
    table.push_back(e);
  }
  // The sort sees the cut names, digits included. As each starts with four digits, name order is
  // also number order, and files sharing a number end up side by side.
  SortUserIcons(&table);
  return table;
}

// When two files share a number, the name that sorts first wins: of "0005a" and "0005b", number 5
// finds "0005a".
int FindUserIcon(const std::vector<UserIconEntry> &table, uint32_t number) {
  for (size_t i = 0; i < table.size(); i++)
    if (table[i].dwNumber == number) return (int)i;
  return -1;
}

IconPick PickItemIcon(const std::vector<UserIconEntry> &table, uint32_t iconValue, bool bFolder) {
  const int plain = bFolder ? (int)ICON_FOLDER : (int)ICON_NOTE;
  if (iconValue >= kUserIconBase) {
    // The caller's test against kUserIconBase keeps this unsigned subtraction from wrapping. 1007
    // looks up number 7, 10999 looks up 9999, and 11000 is past the largest number and counts as
    // not found.
    int user = iconValue - kUserIconBase <= kUserIconMax ? FindUserIcon(table, iconValue - kUserIconBase) : -1;
    return user >= 0 ? IconPick{plain, user} : IconPick{plain, -1};
  }
  return IconPick{iconValue < (uint32_t)kBuiltInIconCount ? (int)iconValue : plain, -1};
}

WideString UserIconFailureText(const WideString &names, int failures) {
  if (failures <= 0) return WideString();
  // The names end with a line feed, so the text goes on directly after %s. Two or three failures
  // are all named; from four on the list is incomplete and "and others" is added.
  if (failures == 1) return FormatText("Icon file\n%swas not read correctly!", names.c_str());
  if (failures <= 3) return FormatText("Icon files\n%swere not read correctly!", names.c_str());
  return FormatText("Icon files\n%sand others\nwere not read correctly!", names.c_str());
}

// ---------------------------------------------------------------------------
// The dialog's model

void SummariseAppearance(const ListRows &rows, AppearanceSummary *out) {
  *out = AppearanceSummary();
  // Holds pointers to the rows' items, not copies. Null items, and rows beyond the end of
  // Selected, count as not selected.
  std::vector<const ItemSummary *> sel;
  for (size_t i = 0; i < rows.Items.size(); i++)
    if (i < rows.Selected.size() && rows.Selected[i] && rows.Items[i]) sel.push_back(rows.Items[i]);
  out->dwCount = (uint32_t)sel.size();
  if (sel.empty()) return;
  if (sel.size() == 1 && rows.iFocused >= 0 && (size_t)rows.iFocused < rows.Items.size() &&
      rows.Items[rows.iFocused] && rows.Selected[rows.iFocused])
    sel[0] = rows.Items[rows.iFocused];
  const ItemSummary &first = *sel[0];
  out->dwIcon = first.dwIcon;
  // dwTitleFont holds the 5-6-5 colour in its low 16 bits and the style bits above: 0x0005F800 is
  // style 5 (bold and underline) with colour 0xF800.
  out->dwColor = first.dwTitleFont & 0xFFFF;
  for (int b = 0; b < kStyleButtons; b++) out->abStyle[b] = TitleStyleOf(first.dwTitleFont) >> b & 1;
  for (const ItemSummary *item : sel) {
    if (item->dwIcon != out->dwIcon) out->dwIcon = kNoValue;
    // A colour has 16 bits and can't equal kNoValue, so once two items differ the result stays
    // kNoValue for the rest of the loop.
    if ((item->dwTitleFont & 0xFFFF) != out->dwColor) out->dwColor = kNoValue;
    for (int b = 0; b < kStyleButtons; b++)
      if ((uint8_t)(TitleStyleOf(item->dwTitleFont) >> b & 1) != out->abStyle[b] && out->abStyle[b] != STYLE_MIXED)
        out->abStyle[b] = STYLE_MIXED;
  }
  // These are the first item's values whatever the count; ApplyAppearance uses dwID only when one
  // item is selected.
  out->dwID = first.dwID;
  out->dwTitleFont = first.dwTitleFont;
  out->wSyncState = first.wSyncState;
}

// Starting out equal to the summary matters: for several items, ApplyAppearance takes any
// difference between the two as a change by the user.
AppearanceChoice ChoiceFromSummary(const AppearanceSummary &s) {
  AppearanceChoice c;
  c.dwIcon = s.dwIcon;
  memcpy(c.abStyle, s.abStyle, sizeof c.abStyle);
  c.dwColor = s.dwColor;
  return c;
}

// Never returns STYLE_MIXED, so a mixed button that was pressed once can't get back to mixed.
uint8_t ToggleStyle(uint8_t state) { return state == STYLE_SET ? STYLE_CLEAR : STYLE_SET; }

namespace {

// The stored values of an item (the list's copy when it cannot be read).
void StoredAppearance(NoteDatabase *db, const ItemSummary &item, uint32_t *icon, uint32_t *font, uint16_t *state) {
  // Both branches set all three outputs, so callers may pass uninitialised variables.
  ItemRecord rec;
  if (LookUpItem(db, item.dwID, &rec)) {
    *icon = rec.dwIcon;
    *font = rec.dwTitleFont;
    *state = rec.wSyncState;
  } else {
    *icon = item.dwIcon;
    *font = item.dwTitleFont;
    *state = item.wSyncState;
  }
}

// Writes the changed state with the icon and/or title font; the list entry
// takes the new values whether or not the write succeeded.
void WriteAppearance(NoteDatabase *db, ItemSummary *item, bool bIcon, uint32_t icon, bool bFont, uint32_t font,
                     uint16_t state, bool bSaveIndexes) {
  ItemRecord rec;
  // Starts from a cleared record, because only the ID, the sync state and the two appearance
  // fields are filled in; the mask names the ones to write.
  ClearRecord(&rec);
  rec.dwID = item->dwID;
  rec.wSyncState = MarkItemChanged(state);
  rec.dwIcon = icon;
  rec.dwTitleFont = font;
  FieldMask mask = MakeFieldMask({F_SYNC_STATE});
  if (bIcon) mask.abField[F_ICON] = 1;
  if (bFont) mask.abField[F_TITLE_FONT] = 1;
  WriteRecordInfo(db, IDX_SLOTS, &rec, mask, bSaveIndexes ? (uint32_t)WRF_SAVE_INDEXES : 0u);
  // The state is always written and copied back, while icon and font are copied only when their
  // flag is set. A caller may therefore pass a meaningless icon with bIcon false.
  item->wSyncState = rec.wSyncState;
  if (bIcon) item->dwIcon = icon;
  if (bFont) item->dwTitleFont = font;
}

// Collects the buttons in one state as style bits. For states {set, mixed, clear, set} STYLE_SET
// gives 9 and STYLE_CLEAR gives 4; the mixed button is in neither.
uint32_t SetButtons(const AppearanceChoice &c, uint8_t state) {
  uint32_t bits = 0;
  for (int b = 0; b < kStyleButtons; b++)
    if (c.abStyle[b] == state) bits |= 1u << b;
  return bits;
}

}  // namespace

int ApplyAppearance(ItemTree *t, ListRows *rows, const AppearanceSummary &s, const AppearanceChoice &c) {
  if (s.dwCount == 0 || !t->pDb) return 2;
  const uint32_t setBits = SetButtons(c, STYLE_SET), clearBits = SetButtons(c, STYLE_CLEAR);
  if (s.dwCount == 1) {
    ItemSummary *item = nullptr;
    // Finds the item by the ID taken when the summary was made; the selection flags are not looked
    // at again.
    for (ItemSummary *candidate : rows->Items)
      if (candidate && candidate->dwID == s.dwID) item = candidate;
    if (!item) return 2;
    uint32_t icon, font;
    uint16_t state;
    StoredAppearance(t->pDb, *item, &icon, &font, &state);
    const uint32_t color = c.dwColor == kNoValue ? (font & 0xFFFF) : c.dwColor;
    // The buttons give the whole style here, since the summary of one item has no mixed button.
    // The colour falls back to the stored one when none was chosen.
    const uint32_t newFont = setBits << 16 | color;
    const bool bIcon = c.dwIcon != kNoValue && c.dwIcon != icon;
    const bool bFont = newFont != font;
    if (!bIcon && !bFont) return 2;
    WriteAppearance(t->pDb, item, bIcon, c.dwIcon, bFont, newFont, state, true);
    MarkPathChanged(t);
    return 1;
  }

  // Several items have no single stored value to compare with, so the summary is the reference.
  // With differing icons it holds kNoValue, and any icon picked then counts as a change.
  const bool bIcon = c.dwIcon != kNoValue && c.dwIcon != s.dwIcon;
  bool bStyles = false;
  for (int b = 0; b < kStyleButtons; b++) bStyles = bStyles || c.abStyle[b] != s.abStyle[b];
  const bool bColor = c.dwColor != kNoValue && c.dwColor != s.dwColor;
  if (!bIcon && !bStyles && !bColor) return 2;
  for (size_t i = 0; i < rows->Items.size(); i++) {
    ItemSummary *item = rows->Items[i];
    // Every selected item is written and marked changed from here on, even one that already has
    // the chosen values.
    if (!item || i >= rows->Selected.size() || !rows->Selected[i]) continue;
    uint32_t icon, font;
    uint16_t state;
    StoredAppearance(t->pDb, *item, &icon, &font, &state);
    uint32_t style = TitleStyleOf(font);
    // Stored style 6 with setBits 1 and clearBits 4 gives (6 | 1) & ~4 = 3. A bit in neither mask,
    // from a mixed button, keeps the item's own value.
    if (bStyles) style = (style | setBits) & ~clearBits;
    const uint32_t color = bColor ? c.dwColor : (font & 0xFFFF);
    WriteAppearance(t->pDb, item, bIcon, bIcon ? c.dwIcon : icon, bStyles || bColor, style << 16 | color, state,
                    false);
  }
  MarkPathChanged(t);
  // The writes in the loop were told not to save the indexes, so this call must follow them.
  SaveIndexes(t->pDb);
  return 1;
}

// ---------------------------------------------------------------------------
// The icon grid

IconGrid MakeIconGrid(int width, int entries) {
  IconGrid g;
  g.iColumns = width / kGridCellWidth;
  // Keeps the divisions here and in GridCellRect from dividing by zero when the grid is narrower
  // than a cell.
  if (g.iColumns < 1) g.iColumns = 1;
  g.iEntries = entries < 0 ? 0 : entries;
  // Rounds up so that a partly filled last row counts: 10 entries in 3 columns give 12 / 3 = 4
  // rows, 116 pixels high.
  g.iRows = (g.iEntries + g.iColumns - 1) / g.iColumns;
  g.iHeight = g.iRows * kGridCellHeight;
  return g;
}

// Does not check i. With 3 columns, entry 7 is in column 1 of row 2, at left 28 and top 58.
void GridCellRect(const IconGrid &g, int i, int *left, int *top) {
  *left = (i % g.iColumns) * kGridCellWidth;
  *top = (i / g.iColumns) * kGridCellHeight;
}

int GridEntryAt(const IconGrid &g, int x, int y) {
  if (g.iEntries == 0) return -1;
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  int column = x / kGridCellWidth;
  // The strip right of the last column belongs to that column: with 3 columns, x = 90 gives column
  // 3, held to 2.
  if (column >= g.iColumns) column = g.iColumns - 1;
  long i = (long)(y / kGridCellHeight) * g.iColumns + column;
  return i >= g.iEntries ? g.iEntries - 1 : (int)i;
}

int RoundScrollPosition(int pos, int max) {
  if (max < 0) max = 0;
  if (pos < 0) pos = 0;
  if (pos > max) pos = max;
  // Integer division after adding 2 rounds up: 7 becomes 9 / 3 * 3 = 9, while 6 stays 8 / 3 * 3 =
  // 6.
  return (pos + 2) / 3 * 3;
}

// ---------------------------------------------------------------------------
// The palette

const uint32_t PaletteColours[kPaletteColours] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x969696,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

int PaletteCellAt(int x, int y) {
  // Must come before the division, which truncates towards zero and would put a point in the
  // border into column or row 0.
  if (x < kPaletteBorder || y < kPaletteBorder) return -1;
  int column = (x - kPaletteBorder) / kPaletteCell, row = (y - kPaletteBorder) / kPaletteCell;
  if (column >= kPaletteColumns) return -1;
  long i = (long)row * kPaletteColumns + column;
  return i > kPaletteColours - 1 ? kPaletteColours - 1 : (int)i;
}

// Drops the low bits of each part: 0xFF9900 gives 31, 38 and 0, packed as 0xFCC0.
uint16_t Rgb24To565(uint32_t rgb) {
  uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
  return (uint16_t)((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

// Scales so that the largest part value becomes 255. The way back is not always exact: red 0x99 is
// stored as 19 and returns as 156, or 0x9C.
uint32_t Rgb565To24(uint16_t c) {
  uint32_t r = (c >> 11 & 0x1F) * 255 / 31, g = (c >> 5 & 0x3F) * 255 / 63, b = (c & 0x1F) * 255 / 31;
  return r << 16 | g << 8 | b;
}

// Compares in 5-6-5 form because converting back to 24 bits can miss the palette's value. The wide
// parameter lets kNoValue arrive whole and match nothing.
int PaletteIndexOf565(uint32_t c565) {
  for (int i = 0; i < kPaletteColours; i++)
    if (Rgb24To565(PaletteColours[i]) == c565) return i;
  return -1;
}
