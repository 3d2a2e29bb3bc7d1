// The item model (see item_model.h).
#include "app/tree/item_model.h"

#include <cstring>

#include "platform/report.h"
#include "res/resource.h"
#include "sync/partner.h"

// Holds the main window's tree and the loaded note, and answers questions about the hierarchy by
// reading database records. Single items are found through IDX_SLOTS and a folder's children
// through IDX_PARENT; a find places the index for the read or write that follows it, so the two
// stay paired. SetCurrentFolder walks parent ids upward to fill the path. Going up, marking
// changes and finding a replacement for a vanished folder then work from that stored copy, which
// can lag behind the database until the path is rebuilt.
ItemTree Tree;
ItemRecord CurNoteInfo;

// Indexed by the ATTR_ROW_ constants, so the rows must stay in the order of that enum.
const AttributeRow AttributeTable[kAttributeRows] = {
    {ATTR_ANCHOR, IDM_ATTR_ANCHOR, 0, 14},
    {ATTR_ENCRYPTED, IDM_ATTR_SECURITY, 15, 29},
    {ATTR_RED, IDM_ATTR_RED_FLAG, 32, 43},
    {ATTR_YELLOW, IDM_ATTR_YELLOW_FLAG, 46, 57},
    {ATTR_GREEN, IDM_ATTR_GREEN_FLAG, 60, 71},
    {ATTR_EVENT, IDM_ATTR_EVENT, 72, 86},
    {ATTR_REMINDER, 0, 87, 101},
};

bool HasAttributeRow(uint32_t attrs, int row) {
  if (row < 0 || row >= kAttributeRows) return false;
  uint32_t mask = AttributeTable[row].dwMask;
  return (attrs & mask) == mask;
}

void SummaryFromRecord(const ItemRecord &rec, ItemSummary *out) {
  // This clears next and prev too, so filling an item that is already linked into a chain would
  // cut its links.
  memset(out, 0, sizeof *out);
  out->dwID = rec.dwID;
  out->dwParentID = rec.dwParentID;
  out->bFolder = rec.bFolder;
  // The length is bounded first, so a title that fills its array without a terminator is not read
  // past the end.
  WideCopy(out->szTitle, kTitleChars, WideString(rec.szTitle, WideLenBounded(rec.szTitle, kTitleChars)));
  out->dtCreated = rec.dtCreated;
  out->dtModified = rec.dtModified;
  out->dwPosition = (int32_t)rec.dwPosition;
  out->dwAttributes = rec.dwAttributes;
  out->wSyncState = rec.wSyncState;
  out->dtEventDate = rec.dtEventDate;
  out->dtEventStart = rec.dtEventStart;
  out->dtEventEnd = rec.dtEventEnd;
  out->dtRemindTime = rec.dtRemindTime;
  out->dwTitleFont = rec.dwTitleFont;
  out->dwIcon = rec.dwIcon;
}

void InitItemTree(ItemTree *t, NoteDatabase *db) {
  memset(t, 0, sizeof *t);
  t->pDb = db;
}

// ---------------------------------------------------------------------------
// Reading

static FieldMask HeadMask() {
  FieldMask m = FieldMaskAll();
  // Without the body, a caller that only wants the fields has no note buffer to free.
  m.abField[F_NOTE_BUF] = 0;
  return m;
}

bool LookUpItem(NoteDatabase *db, uint32_t id, ItemRecord *rec, bool bWithBody) {
  ClearRecord(rec);
  // Zero is also what a failed find gives, so an id of 0 would otherwise compare equal to a miss.
  if (id == 0 || FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return false;
  return ReadRecordInfo(db, IDX_SLOTS, rec, bWithBody ? FieldMaskAll() : HeadMask());
}

bool ReadItemSummary(NoteDatabase *db, uint32_t id, ItemSummary *out) {
  ItemRecord rec;
  if (!LookUpItem(db, id, &rec)) return false;
  SummaryFromRecord(rec, out);
  return true;
}

bool ListChildIDs(NoteDatabase *db, uint32_t folder, std::vector<uint32_t> *out) {
  out->clear();
  // NextWithKey continues from where the index was left, so the ids are all gathered before a
  // caller does anything with them.
  for (uint32_t id = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, folder); id;
       id = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, folder))
    if (id != folder) out->push_back(id);  // a record that names itself is no child
  return true;
}

bool ReadFolderItems(NoteDatabase *db, uint32_t folder, std::vector<ItemSummary> *out) {
  // One look at the files for the whole folder: the listing is of one state
  // and takes the lock once.
  DbLockScope listing(db);
  std::vector<uint32_t> ids;
  ListChildIDs(db, folder, &ids);
  out->assign(ids.size(), ItemSummary{});
  // The children's slots lie anywhere in the files: at a million records
  // each read waited on memory for its record unless asked for ahead.
  for (size_t i = 0; i < ids.size(); i++) {
    PrefetchRecords(db, ids.data(), ids.size(), i, false);
    if (!ReadItemSummary(db, ids[i], &(*out)[i])) {
      // Keeps just the summaries read so far: if the third of five children fails, i is 2 and two
      // remain.
      out->resize(i);
      return false;
    }
  }
  return true;
}

// The folder of an item, or 0 when it cannot be read.
static uint32_t ParentOf(NoteDatabase *db, uint32_t id) {
  ItemRecord rec;
  ClearRecord(&rec);
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, id) != id) return 0;
  if (!ReadRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_PARENT_ID}))) return 0;
  return rec.dwParentID;
}

// ---------------------------------------------------------------------------
// Rules

bool IsInsideFolder(NoteDatabase *db, uint32_t id, uint32_t folder, bool includeSelf) {
  if (includeSelf && id == folder) return true;
  if (id == kRootFolderID) return false;
  uint32_t parent = ParentOf(db, id);
  // A chain longer than the records can only be a loop in damaged data.
  for (uint64_t steps = 0; parent != 0 && steps <= db->dwRecNum; steps++) {
    // Tested before the end of the chain, so that asking about the root succeeds. For a note in
    // folder 5 below the root, the walk meets 5 first and then the root, and either one matches.
    if (parent == folder) return true;
    if (parent == kNoParentID || parent == kRootFolderID) return false;
    parent = ParentOf(db, parent);
  }
  return false;
}

void BuildNavigationPath(ItemTree *t) {
  if (t->dwCurFolder == 0) return;
  ItemSummary found[kMaxPathEntries];
  uint32_t count = 0;
  // Goes from the current folder outward. The limit on entries also ends the walk when damaged
  // parent ids form a loop.
  for (uint32_t id = t->dwCurFolder; count < kMaxPathEntries;) {
    ItemRecord rec;
    ClearRecord(&rec);
    if (FindRecord(t->pDb, IDX_SLOTS, FindOp::ById, id) != id ||
        !ReadRecordInfo(t->pDb, IDX_SLOTS, &rec, MakeFieldMask({F_PARENT_ID, F_TITLE}))) {
      ReportErrorF("FillTopCombo: cannot find record %u", id);
      break;
    }
    ItemSummary &e = found[count++];
    memset(&e, 0, sizeof e);
    e.dwID = id;
    e.dwParentID = rec.dwParentID;
    WideCopy(e.szTitle, kTitleChars, WideString(rec.szTitle, WideLenBounded(rec.szTitle, kTitleChars)));
    // Checked after the entry is stored, so the root itself is part of the path.
    if (id == kRootFolderID) break;
    id = rec.dwParentID;
  }
  t->Path.dwCount = count;
  // The walk found the innermost folder first, so the order is turned round here: with three
  // folders, found[2] becomes Entries[0] and the current folder comes last.
  for (uint32_t i = 0; i < count; i++) t->Path.Entries[i] = found[count - 1 - i];
}

void SetCurrentFolder(ItemTree *t, uint32_t folder) {
  t->dwCurFolder = folder;
  // BuildNavigationPath returns early for folder 0 and leaves the path alone, so the old one has
  // to be dropped here.
  t->Path.dwCount = 0;
  BuildNavigationPath(t);
}

std::vector<uint32_t> NavigationPathIds(const ItemTree *t) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < t->Path.dwCount && i < kMaxPathEntries; i++) ids.push_back(t->Path.Entries[i].dwID);
  return ids;
}

void MarkPathChanged(ItemTree *t) {
  std::vector<uint32_t> ids = NavigationPathIds(t);
  MarkAncestorsChanged(t->pDb, ids.data(), ids.size(), t->dwCurFolder);
}

bool GoUp(const ItemTree *t, ListTarget *out) {
  if (t->dwCurFolder == 0 || t->dwCurFolder == kRootFolderID) return false;
  for (uint32_t i = 0; i < t->Path.dwCount && i < kMaxPathEntries; i++) {
    if (t->Path.Entries[i].dwID != t->dwCurFolder) continue;
    // Taken from the path entry without a database read, so this is the parent as it was when the
    // path was built.
    out->dwFolder = t->Path.Entries[i].dwParentID;
    out->dwSelectID = t->dwCurFolder;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Folders that went away

bool FolderExists(NoteDatabase *db, uint32_t id) {
  ItemRecord rec;
  return LookUpItem(db, id, &rec) && rec.bFolder;
}

void ReportFolderGone(const WideChar *title) {
  if (title && title[0])
    ReportErrorF("Folder '%s' no longer exists!", title);
  else
    ReportError(WSTR("The folder no longer exists!"));
}

// The index of id on the path, or the path's length when it is not there.
static uint32_t PathIndexOf(const ItemTree *t, uint32_t id) {
  uint32_t count = t->Path.dwCount < kMaxPathEntries ? t->Path.dwCount : kMaxPathEntries;
  for (uint32_t i = 0; i < count; i++)
    if (t->Path.Entries[i].dwID == id) return i;
  // This value lets ExistingFolderFor start at the innermost entry when the id is not on the path.
  return count;
}

uint32_t ExistingFolderFor(const ItemTree *t, uint32_t folder) {
  if (FolderExists(t->pDb, folder)) return folder;
  // The index is tested and then lowered, so the search starts one above the folder. On a path of
  // four, a missing folder at index 2 tries 1 and then 0; one not on the path starts at 3.
  for (uint32_t i = PathIndexOf(t, folder); i-- > 0;)
    if (FolderExists(t->pDb, t->Path.Entries[i].dwID)) return t->Path.Entries[i].dwID;
  return kRootFolderID;
}

bool CurrentFolderExists(const ItemTree *t) {
  if (t->dwCurFolder == 0 || FolderExists(t->pDb, t->dwCurFolder)) return true;
  uint32_t i = PathIndexOf(t, t->dwCurFolder);
  ReportFolderGone(i < t->Path.dwCount ? t->Path.Entries[i].szTitle : nullptr);
  return false;
}

void RememberSelection(ItemTree *t, uint32_t id) {
  if (t->dwCurFolder == 0 || FindRecord(t->pDb, IDX_SLOTS, FindOp::ById, t->dwCurFolder) != t->dwCurFolder) return;
  ItemRecord rec;
  // The rest of the record stays blank, so the write mask must name only the field set here; a
  // wider one would overwrite the folder's other fields with blanks.
  ClearRecord(&rec);
  rec.dwID = t->dwCurFolder;
  rec.dwLastSelID = id;
  WriteRecordInfo(t->pDb, IDX_SLOTS, &rec, MakeFieldMask({F_LAST_SEL_ID}), 0);
}

int32_t AppendPosition(NoteDatabase *db, uint32_t folder) {
  std::vector<uint32_t> ids;
  ListChildIDs(db, folder, &ids);
  bool any = false;
  int32_t highest = 0;
  for (uint32_t id : ids) {
    ItemRecord rec;
    // An unreadable child is passed over and does not affect the result.
    if (!LookUpItem(db, id, &rec)) continue;
    int32_t pos = (int32_t)rec.dwPosition;
    // The flag is needed because positions can be negative: with -300 and -200 the highest is -200
    // and the result -100, where starting from 0 would give 100.
    if (!any || pos > highest) highest = pos;
    any = true;
  }
  // Added as unsigned because signed overflow is undefined in C++.
  return any ? (int32_t)((uint32_t)highest + 100u) : 0;
}

uint32_t UpdateBasketIcon(NoteDatabase *db) {
  // One child is enough to count as full, so the search stops at the first.
  uint32_t icon = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, kBasketID) ? ICON_BASKET_FULL : ICON_BASKET_EMPTY;
  ItemRecord rec;
  ClearRecord(&rec);
  const FieldMask mask = MakeFieldMask({F_ICON});
  if (FindRecord(db, IDX_SLOTS, FindOp::ById, kBasketID) != kBasketID || !ReadRecordInfo(db, IDX_SLOTS, &rec, mask))
    return 0;
  // An icon that is already right causes no write.
  if (rec.dwIcon != icon) {
    rec.dwIcon = icon;
    WriteRecordInfo(db, IDX_SLOTS, &rec, mask, 0);
  }
  return icon;
}
