// Item appearance, the portable half: the table of user icons (icon files
// whose names begin with four digits, in the icons\ folder), which picture an
// icon value draws, the start-up message about unreadable icon files, and
// the icon and font dialog's model: the selection's summary, the grid of
// icons with its scrolling, the 40-colour palette and what OK writes. The
// dialog (icon_font_dialog.h) and `vrdb set` both save through
// ApplyAppearance.
#pragma once

#include <cstdint>
#include <vector>

#include "app/tree/item_model.h"
#include "platform/text.h"
#include "res/art/art_layout.h"

// ---------------------------------------------------------------------------
// Icon values and the user icon table

constexpr uint32_t kUserIconBase = 1000;   // dwIcon 1000 + n is user icon n
constexpr uint32_t kUserIconMax = 9999;    // the largest user icon number
constexpr int kUserIconNameChars = 30;

struct UserIconEntry {
  uint32_t dwNumber;                           // 0..9999, from the file name's first four digits
  WideChar szName[kUserIconNameChars + 1];     // the file name without ".ico", cut to 30 characters
};

// The number of an icon file's name: true when the name has more than three
// characters and the first four are digits.
bool UserIconNumber(const WideString &fileName, uint32_t *number);
// The table of the icon files in `folder` (ending with the separator): every
// file "*.ico" whose name gives a number, sorted by name ignoring case (an
// exchange sort). Empty when the folder does not exist.
std::vector<UserIconEntry> ListUserIcons(const WideString &folder);
// Exchange sort by name, ignoring case.
void SortUserIcons(std::vector<UserIconEntry> *table);
// The index of the first entry of `number` in table order, or -1.
int FindUserIcon(const std::vector<UserIconEntry> &table, uint32_t number);

// What an item's icon value draws: a built-in cell (iUser -1) or a user icon
// (iUser = its table index). A value of 1000 or more whose number is not in
// the table, and a value beyond the built-in strip, draws the plain folder
// or note icon.
struct IconPick {
  int iBuiltIn;  // built-in cell when iUser < 0
  int iUser;
};
IconPick PickItemIcon(const std::vector<UserIconEntry> &table, uint32_t iconValue, bool bFolder);

// The start-up message about unreadable icon files: `names` holds the first
// three file names (each followed by a line feed), `failures` how many files
// failed. Empty when none did.
WideString UserIconFailureText(const WideString &names, int failures);

// ---------------------------------------------------------------------------
// The dialog's model

enum : uint8_t { STYLE_CLEAR = 0, STYLE_SET = 1, STYLE_MIXED = 2 };
constexpr int kStyleButtons = 4;  // bold, italic, underline, strike-out: style bits 1, 2, 4, 8
constexpr uint32_t kNoValue = 0xFFFFFFFF;  // mixed (summary) or not chosen (dialog)

// What the dialog starts from: the selected rows of the item list.
struct AppearanceSummary {
  uint32_t dwCount = 0;        // selected items
  uint32_t dwIcon = kNoValue;  // the first item's icon, or kNoValue when they differ
  uint32_t dwColor = kNoValue; // its 5-6-5 colour, or kNoValue when they differ
  uint8_t abStyle[kStyleButtons] = {};  // each style set, clear or mixed
  // One item: its values.
  uint32_t dwID = 0;
  uint32_t dwTitleFont = 0;
  uint16_t wSyncState = 0;
};
// The summary of the selected rows (one row: the focused one when it is
// selected).
void SummariseAppearance(const ListRows &rows, AppearanceSummary *out);

// What the user chose in the dialog.
struct AppearanceChoice {
  uint32_t dwIcon = kNoValue;           // the selected grid entry's value; kNoValue: none selected
  uint8_t abStyle[kStyleButtons] = {};  // the buttons' states
  uint32_t dwColor = kNoValue;          // 5-6-5; kNoValue: no colour chosen (a mixed summary untouched)
};
// The choice that starts the dialog: the summary's values.
AppearanceChoice ChoiceFromSummary(const AppearanceSummary &s);
// A style button pressed: set becomes clear, clear or mixed becomes set.
uint8_t ToggleStyle(uint8_t state);

// OK: writes what changed into the selected items (stored values count, not
// the list's copies), marks them changed for both partners and the folders
// of the navigation path, and updates the rows' items. One item: icon, and
// style with colour as one dwTitleFont, each written when it differs (the
// write saves the indexes). Several: the icon when it differs from the
// summary, the styles when a button does (mixed buttons keep each item's
// bit), the colour when it differs; the indexes are saved once at the end.
// A failed write is not reported; the row shows the new values anyway.
// Returns 1 when something was saved, 2 when nothing changed.
int ApplyAppearance(ItemTree *t, ListRows *rows, const AppearanceSummary &s, const AppearanceChoice &c);

// ---------------------------------------------------------------------------
// The icon grid

constexpr int kGridCellWidth = 28;
constexpr int kGridCellHeight = 29;
constexpr int kGridIconMargin = 6;
constexpr int kGridLineStep = 14;  // pixels a scroll-bar arrow moves

struct IconGrid {
  int iColumns;     // as many as fit the grid's width (at least 1)
  int iEntries;
  int iRows;
  int iHeight;      // pixels of all rows
};
IconGrid MakeIconGrid(int width, int entries);
// The cell of entry i (grid coordinates, before scrolling).
void GridCellRect(const IconGrid &g, int i, int *left, int *top);
// The entry under (x, y) in grid coordinates: the last entry when the point
// lies beyond it; -1 when there are no entries.
int GridEntryAt(const IconGrid &g, int x, int y);
// A scroll position rounded up to a multiple of 3 and held within 0..max.
int RoundScrollPosition(int pos, int max);

// ---------------------------------------------------------------------------
// The palette: 40 colours in 5 rows of 8 (red, green, blue as 0xRRGGBB).

constexpr int kPaletteColours = 40;
constexpr int kPaletteColumns = 8;
constexpr int kPaletteRows = 5;
constexpr int kPaletteCell = 16;
constexpr int kPaletteBorder = 4;
extern const uint32_t PaletteColours[kPaletteColours];
// The palette cell under (x, y) in the palette's coordinates (index capped
// at 39), or -1 when the point is off the cells.
int PaletteCellAt(int x, int y);
// The palette cell of a 5-6-5 colour, or -1 when it is none of the 40.
int PaletteIndexOf565(uint32_t c565);
uint16_t Rgb24To565(uint32_t rgb);
uint32_t Rgb565To24(uint16_t c565);
