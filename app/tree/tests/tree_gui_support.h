// Support for the in-process tests and screenshots of the item tree in the
// main window: writing items straight into the working database, reading
// them back, and reading what the item list shows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "app/tree/item_list.h"
#include "store/notedb.h"

struct TestItem {
  uint32_t parent;
  bool folder;
  std::string title;          // UTF-8
  std::string body;           // 8-bit body without its NUL ("" gives the title)
  uint32_t attrs = 0;
  uint32_t titleFont = 0;     // style << 16 | 5-6-5 colour
  uint16_t state = 0x0202;    // both partners Sync
  double modified = 0;        // 0: the clock's now
  uint32_t icon = 0xFFFFFFFF; // default: folder or note icon
};
// Appends the item at the end of its folder in the working database;
// returns its id (0 on failure).
uint32_t PutItem(const TestItem &item);
uint32_t PutFolder(uint32_t parent, const std::string &title);
uint32_t PutNote(uint32_t parent, const std::string &title, const std::string &body = "text", uint32_t attrs = 0);

// The record of id without its body (dwID 0 when it does not exist).
ItemRecord ReadRec(uint32_t id);
std::string RecTitle(uint32_t id);
std::string RecBody(uint32_t id);  // "<missing>" when gone
bool RecExists(uint32_t id);
// Children of a folder in position order.
std::vector<uint32_t> ChildrenByPosition(uint32_t folder);

// The titles of MainList's rows in row order, and the ids.
std::vector<std::string> RowTitles();
std::vector<uint32_t> RowIds();
// Rows that are selected, by id in row order.
std::vector<uint32_t> SelectedIds();
// Selects exactly these ids (by the list control, as taps would), the
// first one focused.
void SelectRows(const std::vector<uint32_t> &ids);
// The preview box's text (UTF-8).
std::string PreviewText();
// The folder path box's entries (UTF-8) and its selected entry.
std::vector<std::string> PathBoxEntries();
std::string PathBoxSelection();

// A tap-and-hold on row `row` of the main list: the gesture notification
// the shell sends, at the row's centre. The context menu opens (modally).
void TapAndHoldRow(int row);
// Clicks a header item (a header tap).
void TapHeader(int column);
