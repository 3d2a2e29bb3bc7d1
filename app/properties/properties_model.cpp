// The properties views, the portable half (see properties_model.h).
#include "app/properties/properties_model.h"

#include <cstring>
#include <unordered_set>

#include "app/events/event_text.h"

// Builds what the two properties pages show, as plain data and text with no drawing. For the item
// page, PrepareItemPage gathers a state from the database once, and LayoutItemPage can then be run
// on it for each window size, getting its strings from ItemPageTexts and giving back a list of
// placed elements. For the database page, DatabasePropertiesText measures the files and records
// and formats them into one text. An item state that could not be filled keeps bReady false, and
// its layout is empty.
WideString PartnerStateText(uint32_t partner, uint16_t wSyncState) {
  const char *state;
  switch (GetPartnerState(partner, wSyncState)) {
    case SYNC_NEW: state = "New"; break;
    case SYNC_CHANGED: state = "Changed"; break;
    case SYNC_CHILDREN_CHANGED: state = "Children Changed"; break;
    default: state = "Sync"; break;
  }
  // Any partner number but 1 is shown as P2.
  return FormatText("P%u: %hs", partner == 1 ? 1u : 2u, state);
}

// Adds to the counts without clearing them, so a caller can sum several folders into one
// SubtreeCounts. The starting folder itself is not counted. When a read fails it returns false and
// leaves what was counted so far.
bool CountSubtree(NoteDatabase *db, uint32_t folder, SubtreeCounts *counts) {
  // Each folder's children are read in one pass of the by-parent index (the
  // cursor only steps on), and the folders among them wait on a stack, so
  // that no cursor has to be found again after a descent.
  std::vector<uint32_t> pending{folder};
  // Ends the walk even if parents form a ring. With A holding B and B holding A, a walk from A
  // counts B, then A, and stops because A is already entered: 2 folders.
  std::unordered_set<uint32_t> entered{folder};
  const FieldMask mask = MakeFieldMask({F_FOLDER});
  DbLockScope walk(db);  // the folder lock once for the whole walk, not per read
  while (!pending.empty()) {
    uint32_t parent = pending.back();
    pending.pop_back();
    for (uint32_t child = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, parent); child;
         child = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, parent)) {
      ItemRecord rec;
      ClearRecord(&rec);
      // Takes no id: it reads the record the by-parent cursor stands on, so it has to come before
      // the next FindRecord on that index.
      if (!ReadRecordInfo(db, IDX_PARENT, &rec, mask)) return false;
      if (!rec.bFolder) {
        counts->dwNotes++;
        continue;
      }
      counts->dwFolders++;
      if (entered.insert(child).second) pending.push_back(child);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The item page

std::vector<const ItemSummary *> SelectedItems(const ListRows &rows) {
  std::vector<const ItemSummary *> out;
  // Stops at the shorter of the two lists and skips null items. The result holds the pointers from
  // the rows, not copies of the items.
  for (size_t i = 0; i < rows.Items.size() && i < rows.Selected.size(); i++)
    if (rows.Selected[i] && rows.Items[i]) out.push_back(rows.Items[i]);
  return out;
}

// With two or more items selected the page describes the selection. Otherwise it describes curID,
// even if the one selected item is another. If curID is 0 or the lookup fails, bReady stays false
// from the memset.
void PrepareItemPage(NoteDatabase *db, uint32_t curID, const std::vector<const ItemSummary *> &selected,
                     ItemPageState *st) {
  memset(st, 0, sizeof *st);
  if (curID == 0) return;
  st->dwSelected = (uint32_t)selected.size();
  st->bMultiple = selected.size() > 1;
  if (st->bMultiple) {
    for (int r = 0; r < kAttributeRows; r++) {
      // Starts true and is narrowed by each item, so one item without the attribute clears it.
      st->abAllHave[r] = true;
      for (const ItemSummary *item : selected) st->abAllHave[r] = st->abAllHave[r] && HasAttributeRow(item->dwAttributes, r);
    }
    // The counts add up over the selected folders. The selected items themselves are not in them:
    // two folders of 3 notes each and one loose note give 6 notes.
    for (const ItemSummary *item : selected)
      if (item->bFolder) CountSubtree(db, item->dwID, &st->Counts);
    st->bReady = true;
    return;
  }
  if (!LookUpItem(db, curID, &st->Rec)) return;
  if (st->Rec.bFolder) CountSubtree(db, curID, &st->Counts);
  st->bReady = true;
}

static WideString ContainsText(const SubtreeCounts &c) {
  return FormatText("Folders: %u; Notes: %u", c.dwFolders, c.dwNotes);
}

void ItemPageTexts(const ItemPageState &st, ItemPageContent *out) {
  out->Fields.clear();
  out->szSync[0].clear();
  out->szSync[1].clear();
  // Entry 5 (event) gives its place to entry 6 (event with a reminder).
  bool reminder = st.bMultiple ? st.abAllHave[ATTR_ROW_REMINDER]
                               : HasAttributeRow(st.Rec.dwAttributes, ATTR_ROW_REMINDER);
  for (int i = 0; i < 6; i++) {
    int row = i == ATTR_ROW_EVENT && reminder ? ATTR_ROW_REMINDER : i;
    // The row actually shown is kept, so that the painter takes the reminder's picture and not the
    // event's.
    out->aAttrRows[i] = row;
    out->abAttrSet[i] = st.bMultiple ? st.abAllHave[row] : HasAttributeRow(st.Rec.dwAttributes, row);
  }
  if (st.bMultiple) {
    out->szTitle = FormatText("%u Selected Items", st.dwSelected);
    out->Fields.push_back({WSTR("Contains:"), ContainsText(st.Counts)});
    return;
  }
  const ItemRecord &r = st.Rec;
  // The bounded length stops at kTitleChars, so a title that fills its array with no terminator is
  // not read past the end.
  out->szTitle.assign(r.szTitle, WideLenBounded(r.szTitle, kTitleChars));
  out->Fields.push_back({WSTR("ID:"), FormatText("%X", r.dwID)});
  out->Fields.push_back({WSTR("Type:"), r.bFolder ? WSTR("Folder") : WSTR("Note")});
  if (r.bFolder) out->Fields.push_back({WSTR("Contains:"), ContainsText(st.Counts)});
  out->Fields.push_back({WSTR("Created:"), FormatDateTime(r.dtCreated, true, true)});
  out->Fields.push_back({WSTR("Modified:"), FormatDateTime(r.dtModified, true, true)});
  out->szSync[0] = PartnerStateText(1, r.wSyncState);
  out->szSync[1] = PartnerStateText(2, r.wSyncState);
}

// A square window counts as portrait. LayoutItemPage makes the same H < W test to choose its
// columns, so the two must change together.
ItemPageMetrics ItemPageMetricsFor(int W, int H) {
  if (H < W) return {60, 8, 24, 18};
  return {80, 10, 26, 20};
}

namespace {

// Appends elements in the order of the calls, and the painter depends on that order: it sets the
// first text in the title font.
struct PagePen {
  int W;
  std::vector<ItemPageElement> *out;

  void Text(int x, int y, const WideString &text) {
    ItemPageElement e{PAGE_TEXT, x, y, W - kPageLeft, y + kPageTextHeight, text, 0, false};
    out->push_back(e);
  }
  void Separator(int y) {
    ItemPageElement e{PAGE_SEPARATOR, kPageLeft, y, W - kPageLeft, y + kPageSeparatorHeight, WideString(), 0, false};
    out->push_back(e);
  }
  void Pictures(int x, int y, const ItemPageContent &c) {
    for (int i = 0; i < 6; i++) {
      // Right and bottom stay 0, as the painter takes a picture's width from its sprite columns
      // and its height from the strip.
      ItemPageElement e{PAGE_PICTURE, x + i * kPagePictureStep, y, 0, 0, WideString(), c.aAttrRows[i],
                        c.abAttrSet[i]};
      out->push_back(e);
    }
  }
};

// Matches on the label's text, so the labels in LayoutItemPage must be spelled as in
// ItemPageTexts. The pointer is into c.Fields and lasts only while that list is unchanged.
const ItemPageField *FieldOf(const ItemPageContent &c, const WideChar *label) {
  for (const ItemPageField &f : c.Fields)
    if (WideEqual(f.szLabel, label)) return &f;
  return nullptr;
}

}  // namespace

void LayoutItemPage(const ItemPageState &st, int W, int H, std::vector<ItemPageElement> *out) {
  out->clear();
  if (!st.bReady) return;
  ItemPageContent c;
  ItemPageTexts(st, &c);
  const ItemPageMetrics m = ItemPageMetricsFor(W, H);
  const bool landscape = H < W;
  const int s = m.iSection, l = m.iLine, g = m.iGap;
  const int valueX = kPageLeft + m.iValueColumn;
  PagePen pen{W, out};
  auto field = [&](int y, const WideChar *label) {
    const ItemPageField *f = FieldOf(c, label);
    // A missing field draws neither label nor value, but the rows below keep their places. A note
    // has no "Contains:" field, so its page shows a blank line there.
    if (!f) return;
    pen.Text(kPageLeft, y, label);
    pen.Text(valueX, y, f->szValue);
  };

  if (st.bMultiple) {
    pen.Text(36, 1, c.szTitle);
    pen.Separator(s + 1);
    int y1 = s + 1 + g;
    field(y1, WSTR("Contains:"));
    pen.Separator(y1 + s);
    pen.Text(kPageLeft, y1 + s + g, WSTR("Attributes:"));
    pen.Pictures(valueX, y1 + s + g, c);
    return;
  }

  ItemPageElement icon{PAGE_ICON, kPageLeft, 1, kPageLeft + 16, 17, WideString(), 0, false};
  out->push_back(icon);
  pen.Text(36, 1, c.szTitle);
  pen.Separator(s + 1);
  const int y1 = s + 1 + g;
  field(y1, WSTR("ID:"));
  field(y1 + l, WSTR("Type:"));
  field(y1 + 2 * l, WSTR("Contains:"));
  pen.Separator(y1 + 2 * l + s);
  const int y2 = y1 + 2 * l + s + g;
  field(y2, WSTR("Created:"));
  field(y2 + l, WSTR("Modified:"));
  // In landscape the attributes and sync states stand in a right-hand column, starting at the same
  // heights y1 and y2 as the sections on the left. Portrait stacks them below instead, each after
  // its own separator.
  if (landscape) {
    pen.Text(kPageRightColumn, y1, WSTR("Attributes:"));
    pen.Pictures(kPageRightColumn, y1 + l, c);
    pen.Text(kPageRightColumn, y2, WSTR("Sync:"));
    pen.Text(kPageRightColumn, y2 + l, c.szSync[0]);
    pen.Text(kPageRightColumn, y2 + 2 * l, c.szSync[1]);
    return;
  }
  pen.Separator(y2 + l + s);
  const int y3 = y2 + l + s + g;
  pen.Text(kPageLeft, y3, WSTR("Attributes:"));
  pen.Pictures(valueX, y3, c);
  pen.Separator(y3 + s);
  pen.Text(kPageLeft, y3 + s + g, WSTR("Sync:"));
  pen.Text(valueX, y3 + s + g, c.szSync[0]);
  pen.Text(valueX, y3 + s + g + l, c.szSync[1]);
}

// ---------------------------------------------------------------------------
// The database page

bool MeasureDatabase(NoteDatabase *db, DatabaseFigures *out) {
  memset(out, 0, sizeof *out);
  if (!IsDatabaseOpen(db)) return false;
  DbLockScope scope(db);  // sizes, free space and records from one look at the files
  if (!scope.bLocked || !EnsureFreeLists(db)) return false;
  for (int f = 0; f < DB_FILE_COUNT; f++) {
    int64_t size = DbFileSize(db, f);
    // A size below zero is left out, since the cast to unsigned would turn it into a huge number.
    if (size > 0) out->qwSize += (uint64_t)size;
  }
  for (const FreeBlobItem &b : db->FreeBlobs) out->qwFree += b.dwSize;
  // Free space is the free blob pieces plus the free table slots, each slot counted as one whole
  // record.
  out->qwFree += (uint64_t)db->FreeSlots.size() * kRecordSize;

  // Every record of the table, in slot order (the first slot may be free).
  const FieldMask mask = MakeFieldMask({F_FOLDER});
  uint32_t id = FindRecord(db, IDX_SLOTS, FindOp::First, 0);
  // An id of 0 with the cursor at 0 or above means the index has a position but no record there,
  // so one step on finds the first record. With a negative cursor the loop below does not run.
  if (!id && db->Indexes[IDX_SLOTS].lCursor >= 0) id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0);
  for (; id; id = FindRecord(db, IDX_SLOTS, FindOp::Next, 0)) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (!ReadRecordInfo(db, IDX_SLOTS, &rec, mask)) return false;
    (rec.bFolder ? out->dwFolders : out->dwNotes)++;
  }
  return true;
}

static WideString PartnerLines(int partner, const WideString &name, uint32_t dwDeskID, double dtLastSync) {
  // A time of 0 stands for no sync yet and is shown as dashes instead of a date.
  WideString last = dtLastSync == 0 ? WideString(WSTR("---")) : FormatDateTime(dtLastSync, true, true);
  return FormatText("Synchronizing with Partner %d\r\nName = %s\r\nDesktop Database ID: %X\r\nLast Sync: %s\r\n",
                    partner, name.c_str(), dwDeskID, last.c_str());
}

WideString FormatDatabaseProperties(const WideChar *szFolder, uint32_t dwRecNum, const DbFileHeader &header,
                                    const DatabaseFigures &fig, const PartnerInfo &partners) {
  // The size texts count in 32 bits, as the files' offsets do.
  auto size = [](uint64_t n) { return FormatSize(n > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)n); };
  WideString t = WSTR("Database Address:\r\n");
  t += szFolder;
  t += WSTR("\r\n\r\n");
  t += FormatText("Database Size: %s\r\n", size(fig.qwSize).c_str());
  t += FormatText("Empty Database Size: %s\r\n", size(fig.qwFree).c_str());
  // The advice to optimize appears only when the free space is above the threshold, not when it
  // equals it.
  if (fig.qwFree > kOptimizeThreshold) t += WideString(PROPERTIES_OPTIMIZE) + WSTR("\r\n");
  t += FormatText("\r\nRecord Count: %u\r\n", dwRecNum);
  t += FormatText("Contains: %u folders, %u notes\r\n", fig.dwFolders, fig.dwNotes);
  t += FormatText("\r\nDatabase ID: %X\r\n", header.dwDatabaseID);
  t += WSTR("\r\n");
  t += PartnerLines(1, partners.szPartner1Name, header.dwPartner1DbID, header.dtPartner1LastSync);
  t += WSTR("\r\n");
  t += PartnerLines(2, partners.szPartner2Name, header.dwPartner2DbID, header.dtPartner2LastSync);
  return t;
}

WideString DatabasePropertiesText(NoteDatabase *db, const PartnerInfo &partners) {
  DatabaseFigures fig;
  // Empty text is returned only if the database is not open. If measuring fails while it is open,
  // the page still shows the folder, header and partners, with whatever figures were reached.
  if (!MeasureDatabase(db, &fig) && !IsDatabaseOpen(db)) return WideString();
  return FormatDatabaseProperties(db->szFolder, db->dwRecNum, db->Header, fig, partners);
}
