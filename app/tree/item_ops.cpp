// Item operations (see item_ops.h).
#include "app/tree/item_ops.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "app/editor/note_text.h"
#include "platform/report.h"
#include "sync/partner.h"

// Turns the item list's selection and the clipboards into record writes that keep the tree, the
// positions and the partner states in step. Move, copy and delete share one path: rows become
// depth 0 entries, CountItemsForClipAction checks them and spreads them into a flat list with
// their contents, and the caller then works through that list. Questions are asked while counting,
// before the first write. Moves and copies need parents listed first, deletes need them last, and
// the count delivers the order its action asks for. Reordering and attribute changes write the
// rows' own records and update the list items to match.
ItemClipboard ItemClip;

namespace {

// Two partner states share one 16-bit word, one in each byte, so New goes into both.
constexpr uint16_t kStateNew = (uint16_t)(SYNC_NEW | SYNC_NEW << 8);

// The body of a new record: the text and its NUL, malloc'd for the store.
bool SetBody(ItemRecord *rec, const std::string &body) {
  rec->dwNoteLen = (uint32_t)body.size() + 1;
  rec->pcNoteBuf = (char *)malloc(rec->dwNoteLen);
  if (!rec->pcNoteBuf) return false;
  memcpy(rec->pcNoteBuf, body.c_str(), rec->dwNoteLen);
  return true;
}

// The length is bounded by the array, so a title that fills all of szTitle without a terminator is
// not read past its end.
WideString TitleOf(const ItemRecord &rec) { return WideString(rec.szTitle, WideLenBounded(rec.szTitle, kTitleChars)); }

}  // namespace

// ---------------------------------------------------------------------------
// New notes and folders

uint32_t WriteNewItem(ItemTree *t, bool bFolder, const WideChar *title, const std::string &body) {
  // A folder that went away would hide the new item for good.
  if (!CurrentFolderExists(t)) return 0;
  NoteDatabase *db = t->pDb;
  ItemRecord rec;
  ClearRecord(&rec);
  // The new item goes into the folder that was just found to exist. The fields not set from here
  // on keep what ClearRecord gave them.
  rec.dwParentID = t->dwCurFolder;
  rec.bFolder = bFolder ? 1 : 0;
  rec.dtCreated = rec.dtModified = ClockNow();
  rec.dwPosition = (uint32_t)AppendPosition(db, t->dwCurFolder);
  rec.wSyncState = kStateNew;
  rec.dwIcon = bFolder ? ICON_FOLDER : ICON_NOTE;
  WideCopy(rec.szTitle, kTitleChars, title);
  // The order matters: folder 0 is turned down before a body is allocated, and nothing is written
  // unless the body could be built. All three failures end in the same message.
  bool ok = t->dwCurFolder != 0 && SetBody(&rec, body) &&
            WriteRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll(), WRF_NEW | WRF_SAVE_INDEXES | WRF_FREE_BODY);
  FreeRecordBody(&rec);
  if (!ok) {
    ReportError(WSTR("AddNote failed: cannot add note!"));
    return 0;
  }
  // Only an item added directly to the basket refreshes the icon here; an add to a folder inside
  // the basket does not.
  if (t->dwCurFolder == kBasketID) UpdateBasketIcon(db);
  MarkPathChanged(t);
  return rec.dwID;
}

// A failed status is reported and gives false, and AddNote then falls back to its placeholder
// note. Title and body may be used only after true.
bool ClipboardNoteText(const ClipboardText &clip, WideChar *title, std::string *body) {
  switch (clip.iStatus) {
    case CLIPTEXT_OK: break;
    case CLIPTEXT_CANNOT_OPEN: ReportError(WSTR("OpenClipboard failed!")); return false;
    case CLIPTEXT_CANNOT_GET: ReportError(WSTR("GetClipboardData failed!")); return false;
    default: ReportError(WSTR("Clipboard contains no data!")); return false;
  }
  const WideChar *text = clip.szText.c_str();
  size_t len = WideLen(text);  // the clipboard's text ends at its terminator
  while (len > 0 && *text < 0x20) text++, len--;
  // Text made up of nothing but control characters, such as a few line breaks, has been skipped
  // entirely by now and yields no note.
  if (len == 0) return false;
  // The NUL counts towards the limit: 64999 characters fit whole, while 65000 would need 65001
  // bytes and are cut to 64999. This relies on one byte for each character in the 8-bit text.
  if (len + 1 <= kClipNoteMaxBytes) {
    *body = WideToCp1252(text, len);
  } else {
    *body = WideToCp1252(text, kClipNoteMaxBytes - 1);
    ReportErrorF("The note has been truncated to %s!", FormatSize(kClipNoteMaxBytes).c_str());
  }
  *body = NormalizeLineBreaks(std::move(*body));
  // The title is made from the wide text and not from the converted body, so neither the 8-bit
  // conversion nor the cut affects what it is made from.
  MakeNoteTitle(text, len, title);
  return true;
}

uint32_t AddNote(ItemTree *t, int mode, const ClipboardText *clip) {
  WideChar title[kTitleChars];
  std::string body;
  if (mode == ADD_FOLDER) {
    WideCopy(title, kTitleChars, WSTR("New Folder"));
    body = "New Folder";
  } else if (mode == ADD_NOTE_FROM_CLIPBOARD && clip && ClipboardNoteText(*clip, title, &body)) {
    // title and body from the clipboard
  } else {
    WideCopy(title, kTitleChars, NOTE_NO_TITLE);
    body = "???";
  }
  return WriteNewItem(t, mode == ADD_FOLDER, title, body);
}

// ---------------------------------------------------------------------------
// Selection and clipboard

void CollectSelection(const ListRows &rows, std::vector<ClipEntry> *entries, uint32_t *pBeforeID, uint32_t *pAfterID) {
  entries->clear();
  *pBeforeID = *pAfterID = 0;
  // -1 means no selected row was seen, which keeps both neighbour ids at 0 below.
  int first = -1, last = -1;
  for (size_t i = 0; i < rows.Items.size(); i++) {
    // Selected may be shorter than Items; rows past its end count as not selected.
    if (i >= rows.Selected.size() || !rows.Selected[i]) continue;
    if (first < 0) first = (int)i;
    last = (int)i;
    const ItemSummary *item = rows.Items[i];
    // A selected row without an item gives no entry, yet it still counts for first and last.
    if (item) entries->push_back(ClipEntry{item->dwID, 0, item->dwParentID, 0, item->bFolder, 0});
  }
  // With rows 2 and 4 of 0 to 5 selected, the neighbours are rows 1 and 5; the unselected row 3
  // between them is not considered. A selection starting at row 0 has no row before it, hence the
  // test for more than 0.
  if (first > 0 && rows.Items[first - 1]) *pBeforeID = rows.Items[first - 1]->dwID;
  if (last >= 0 && (size_t)last + 1 < rows.Items.size() && rows.Items[last + 1]) *pAfterID = rows.Items[last + 1]->dwID;
}

bool CopySelectedItems(const ListRows &rows, bool bCut, ItemClipboard *clip) {
  clip->Items.clear();
  // The flag stays false until all rows are copied, so a copy that stops halfway is not taken for
  // a cut.
  clip->bCut = false;
  for (size_t i = 0; i < rows.Items.size(); i++) {
    if (i >= rows.Selected.size() || !rows.Selected[i]) continue;
    const ItemSummary *item = rows.Items[i];
    if (!item) {
      ReportError(WSTR("CopySelectedItems: Cannot find item!"));
      return false;
    }
    ItemSummary copy;
    // Fields that are not copied below stay zero. Pasting must therefore take them from the
    // database and not from the clipboard.
    memset(&copy, 0, sizeof copy);
    copy.dwID = item->dwID;
    copy.dwParentID = item->dwParentID;
    copy.bFolder = item->bFolder;
    memcpy(copy.szTitle, item->szTitle, sizeof copy.szTitle);
    clip->Items.push_back(copy);
  }
  clip->bCut = bCut;
  return true;
}

bool PasteClipboard(ItemTree *t, ItemClipboard *clip, ItemOpResult *res) {
  *res = ItemOpResult{};
  if (clip->Items.empty()) {
    ReportError(WSTR("No notes to paste!"));
    return false;
  }
  // Compares the folder noted when the first item was cut, without reading the database.
  if (clip->bCut && clip->Items[0].dwParentID == t->dwCurFolder) {
    ReportError(WSTR("Cannot cut and paste notes to the same folder!"));
    return false;
  }
  if (!CurrentFolderExists(t)) return false;
  std::vector<ClipEntry> entries;
  // The clipboard may be older than the data, so each id is looked up again, and the parent and
  // folder flag come from the stored record.
  for (const ItemSummary &item : clip->Items) {
    ItemRecord rec;
    if (LookUpItem(t->pDb, item.dwID, &rec))
      entries.push_back(ClipEntry{item.dwID, 0, rec.dwParentID, 0, rec.bFolder, 0});
  }
  if (entries.empty()) return false;
  // Both calls return the first new id, or 0 for refused or failed; a refused item's id comes back
  // through res.
  uint32_t first = clip->bCut ? MoveItems(t->pDb, t->dwCurFolder, entries, &res->dwRefusedID)
                              : PasteItems(t->pDb, t->dwCurFolder, entries, &res->dwRefusedID);
  if (!first) return false;
  // The moved items have new ids, so the ids in the clipboard no longer stand for a pending cut.
  // Clearing the flag also makes CanMoveCutItems false.
  clip->bCut = false;
  res->dwSelectID = first;
  MarkPathChanged(t);
  return true;
}

bool CurrentFolderInBasket(const ItemTree *t) {
  // The last argument makes the basket itself count as well as the folders inside it.
  return t->dwCurFolder != 0 && IsInsideFolder(t->pDb, t->dwCurFolder, kBasketID, true);
}

bool DeleteSelection(ItemTree *t, const ListRows &rows, bool bMoveToBasket, ItemOpResult *res) {
  *res = ItemOpResult{};
  bool forGood = !bMoveToBasket;
  if (CurrentFolderInBasket(t)) {
    if (AskQuestion(WSTR("Delete selected item(s) from the Basket?"), kAskYesNo | kAskIconQuestion) != kAnswerYes) {
      // Lets the caller tell a No from a refusal or failure, which return false as well.
      res->bDeclined = true;
      return false;
    }
    // Inside the basket bMoveToBasket has no effect, since the items are already there.
    forGood = true;
  }
  std::vector<ClipEntry> entries;
  uint32_t before, after;
  // The neighbours are noted while the rows still show the state before the delete; afterwards one
  // of them can take the selection.
  CollectSelection(rows, &entries, &before, &after);
  if (entries.empty()) return false;
  // MoveItems returns an id, so it is compared with 0 to give the same yes or no as DeleteItems.
  bool ok = forGood ? DeleteItems(t->pDb, entries, &res->dwRefusedID)
                    : MoveItems(t->pDb, kBasketID, entries, &res->dwRefusedID) != 0;
  if (ok) res->dwSelectID = before ? before : after;
  return ok;
}

bool ShowRefusedItem(const ItemTree *t, uint32_t id, ListTarget *out) {
  ItemRecord rec;
  // If the item is gone, out is left untouched.
  if (!LookUpItem(t->pDb, id, &rec)) return false;
  out->dwFolder = rec.dwParentID;
  out->dwSelectID = id;
  return true;
}

// ---------------------------------------------------------------------------
// Counting and checking

// Whether CheckItemForAction has something to say about the item.
static bool ItemNeedsWord(const ItemRecord &item, int action, bool bCheckAnchor) {
  bool anchored = bCheckAnchor && (item.dwAttributes & ATTR_ANCHOR);
  // Kept apart from the asking so that the walk can find out under the folder lock whether a
  // message is due, and release the lock first. Copying and counting have nothing to ask.
  return (action == CLIP_MOVE || action == CLIP_DELETE) && (anchored || IsSystemItem(item.dwID));
}

uint32_t CheckItemForAction(const ItemRecord &item, int action, bool bCheckAnchor) {
  if (!ItemNeedsWord(item, action, bCheckAnchor)) return 0;
  WideString title = TitleOf(item);
  // The anchor comes before the system test, and a Yes to moving an anchored item does not end the
  // checks: an anchored system folder is still refused below.
  if (bCheckAnchor && (item.dwAttributes & ATTR_ANCHOR)) {
    if (action == CLIP_DELETE) {
      AskQuestion(FormatText("Item '%s' is anchored and cannot be deleted!", title.c_str()).c_str(),
                  kAskOk | kAskIconExclamation);
      return item.dwID;
    }
    if (action == CLIP_MOVE &&
        AskQuestion(FormatText("Move anchored item '%s'?", title.c_str()).c_str(), kAskYesNo | kAskIconQuestion) !=
            kAnswerYes)
      return item.dwID;
  }
  if (IsSystemItem(item.dwID)) {
    if (action == CLIP_MOVE) {
      AskQuestion(FormatText("Folder '%s' cannot be moved!", title.c_str()).c_str(), kAskOk | kAskIconExclamation);
      return item.dwID;
    }
    if (action == CLIP_DELETE) {
      AskQuestion(FormatText("Folder '%s' cannot be deleted!", title.c_str()).c_str(), kAskOk | kAskIconExclamation);
      return item.dwID;
    }
  }
  return 0;
}

// Walks each selected entry depth first with its own stack and checks every item as its record is
// read. The callers write only after this returns, so a refusal deep inside a folder leaves the
// database as it was.
int64_t CountItemsForClipAction(NoteDatabase *db, uint32_t target, int action, const std::vector<ClipEntry> &entries,
                                std::vector<ClipEntry> *out, uint32_t *pRefusedID) {
  if (out) out->clear();
  if (pRefusedID) *pRefusedID = 0;
  if (entries.empty()) return 0;
  const bool checks = action == CLIP_MOVE || action == CLIP_DELETE;
  // Anchors do not hold back items already inside the basket. The first entry decides this for the
  // whole selection.
  const bool anchors = checks && !IsInsideFolder(db, entries[0].dwID, kBasketID, false);
  const bool listing = out && action != CLIP_COUNT;
  // The walk reads under one hold of the folder lock rather than one per
  // item; it lets go before anything is asked or reported, so that no
  // message on the screen keeps another program waiting.
  std::optional<DbLockScope> walk(std::in_place, db);
  // Ends the walk: the lock is released before the caller goes on, and the partial list is emptied
  // so that it cannot be acted on. An id of 0 means there is no item to show.
  auto refuse = [&](uint32_t id) -> int64_t {
    walk.reset();
    if (pRefusedID) *pRefusedID = id;
    if (out) out->clear();
    return -1;
  };
  auto check = [&](const ItemRecord &item) -> uint32_t {
    if (!checks || !ItemNeedsWord(item, action, anchors)) return 0;
    // The hold is given up only when there is something to say. If the user then agrees, the walk
    // goes on without taking it again.
    walk.reset();
    return CheckItemForAction(item, action, anchors);
  };

  int64_t total = 0;
  std::vector<ClipEntry> subtree;  // one selected entry and its contents, pre-order
  std::vector<ClipEntry> stack;    // folder contents still to visit
  std::vector<uint32_t> kids;
  for (const ClipEntry &sel : entries) {
    ItemRecord rec;
    if (!LookUpItem(db, sel.dwID, &rec)) {
      walk.reset();
      ReportErrorF("CountItemsForClipAction: cannot find record %X !", sel.dwID);
      return refuse(0);
    }
    if (uint32_t refused = check(rec)) return refuse(refused);
    // If folder A contains B, pasting A into B would make A its own ancestor. Target 0, as passed
    // by DeleteItems, does not matter here because deletes skip this test.
    if ((action == CLIP_MOVE || action == CLIP_COPY) && rec.bFolder && IsInsideFolder(db, target, sel.dwID, true)) {
      walk.reset();
      ReportErrorF("Folder '%s' cannot be moved to itself!", TitleOf(rec).c_str());
      return refuse(sel.dwID);
    }
    subtree.clear();
    subtree.push_back(ClipEntry{sel.dwID, 0, rec.dwParentID, 0, rec.bFolder, 0});
    total++;
    stack.clear();
    // Children are pushed in reverse so that they come off the stack in list order: 5, 7, 9 go on
    // as 9, 7, 5 and 5 is visited first. Their folder flag stays 0 until their record is read.
    auto pushChildren = [&](uint32_t folder, uint32_t depth) {
      ListChildIDs(db, folder, &kids);
      for (size_t k = kids.size(); k-- > 0;) stack.push_back(ClipEntry{kids[k], 0, folder, 0, 0, depth});
    };
    if (rec.bFolder) pushChildren(sel.dwID, 1);
    while (!stack.empty()) {
      ClipEntry e = stack.back();
      stack.pop_back();
      ItemRecord child;
      if (!LookUpItem(db, e.dwID, &child)) {
        walk.reset();
        ReportErrorF("CountItemsForClipAction: cannot find record %X !", e.dwID);
        return refuse(0);
      }
      // More items than records can only come from a loop in damaged data.
      if (++total > (int64_t)db->dwRecNum) return refuse(0);
      if (uint32_t refused = check(child)) return refuse(refused);
      // The flag was unknown when the entry was pushed, so it must be filled in before the entry
      // is listed.
      e.bFolder = child.bFolder;
      if (listing) subtree.push_back(e);
      if (child.bFolder) pushChildren(e.dwID, e.dwDepth + 1);
    }
    if (!listing) continue;
    if (action != CLIP_DELETE) {
      out->insert(out->end(), subtree.begin(), subtree.end());
      continue;
    }
    // Post-order from the pre-order: a folder follows everything inside it.
    std::vector<size_t> open;
    // open holds the folders on the path to the current item. Take A at depth 0, B at 1, C at 2
    // and D at 1: on reaching D, C and B are put out because their depth is at least 1, while A
    // stays open. The result is C, B, D, A.
    for (size_t i = 0; i < subtree.size(); i++) {
      while (!open.empty() && subtree[open.back()].dwDepth >= subtree[i].dwDepth) {
        out->push_back(subtree[open.back()]);
        open.pop_back();
      }
      open.push_back(i);
    }
    // What is still open is the path to the last item; it goes out deepest first and ends with the
    // selected entry.
    while (!open.empty()) {
      out->push_back(subtree[open.back()]);
      open.pop_back();
    }
  }
  return total;
}

// ---------------------------------------------------------------------------
// Move, copy, delete

// New ids for every entry (distinct from each other and from the database)
// and the new folders: target for the selected items, else the new id of the
// nearest earlier entry one level up.
static void AssignNewIDs(NoteDatabase *db, uint32_t target, std::vector<ClipEntry> *all) {
  std::unordered_set<uint32_t> taken;
  taken.reserve(all->size() * 2);
  std::vector<uint32_t> levels;  // the latest new id at each depth
  // Needs the list in pre-order. For depths 0, 1, 2, 1 the fourth entry takes levels[0] as its
  // parent, the new id of the first. A list with contents before their folder would read levels
  // that are not there yet.
  for (ClipEntry &e : *all) {
    uint32_t id;
    do id = NewItemID(db);
    while (!taken.insert(id).second);
    e.dwNewID = id;
    e.dwNewParentID = e.dwDepth == 0 ? target : levels[e.dwDepth - 1];
    // Drops the deeper levels of a branch that has ended, so a later entry cannot be hung under a
    // folder from that branch.
    levels.resize(e.dwDepth + 1);
    levels[e.dwDepth] = id;
  }
}

// Works in two passes over the same list: first parents, states and positions are written under
// the old ids, then the ids themselves are changed. The first pass must finish first because it
// finds the records by their old ids.
uint32_t MoveItems(NoteDatabase *db, uint32_t target, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID) {
  const int32_t base = AppendPosition(db, target);
  std::vector<ClipEntry> all;
  if (CountItemsForClipAction(db, target, CLIP_MOVE, entries, &all, pRefusedID) < 0 || all.empty()) return 0;
  // The writes take the folder lock once (after the questions, so that no
  // question on the screen keeps another program waiting).
  DbLockScope batch(db);
  AssignNewIDs(db, target, &all);
  // Only the selected items get a new position; contents keep theirs and so stay in order within
  // their folder.
  const FieldMask topMask = MakeFieldMask({F_PARENT_ID, F_POSITION, F_SYNC_STATE});
  const FieldMask innerMask = MakeFieldMask({F_PARENT_ID, F_SYNC_STATE});
  uint32_t position = (uint32_t)base;
  for (const ClipEntry &e : all) {
    ItemRecord rec;
    ClearRecord(&rec);
    rec.dwID = e.dwID;
    rec.dwParentID = e.dwNewParentID;
    rec.wSyncState = kStateNew;
    rec.dwPosition = position;
    if (!WriteRecordInfo(db, IDX_SLOTS, &rec, e.dwDepth == 0 ? topMask : innerMask, 0)) {
      // Saves the indexes for the records already written before giving up.
      SaveIndexes(db);
      return 0;
    }
    // Positions are 100 apart: with a base of 300 the selected items get 300, 400, 500.
    if (e.dwDepth == 0) position += 100;
  }
  for (const ClipEntry &e : all) {
    if (!WriteRecordNewID(db, e.dwID, e.dwNewID, e.dwNewParentID)) {
      ReportError(WSTR("MoveItems: cannot write record!"));
      SaveIndexes(db);
      return 0;
    }
  }
  SaveIndexes(db);
  UpdateBasketIcon(db);
  // The first entry in pre-order is the first selected item itself.
  return all[0].dwNewID;
}

uint32_t PasteItems(NoteDatabase *db, uint32_t target, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID) {
  const int32_t base = AppendPosition(db, target);
  std::vector<ClipEntry> all;
  int64_t total = CountItemsForClipAction(db, target, CLIP_COPY, entries, &all, pRefusedID);
  if (total < 0 || all.empty()) return 0;
  // The writes take the folder lock once, and the new records go to the
  // files together.
  DbAppendBatch batch(db);
  // Folders come before their contents in this list, so stopping at any point leaves no copy whose
  // copied folder is still to be made.
  AssignNewIDs(db, target, &all);
  ProgressStart((uint32_t)total, WSTR("Pasting notes"), WSTR(""), true, true);
  uint32_t first = 0;
  uint32_t position = (uint32_t)base;
  std::vector<char> body, scratch;  // a copy's body, taken from where the store keeps the original
  for (const ClipEntry &e : all) {
    ItemRecord rec;
    const char *src = nullptr;
    if (!LookUpItem(db, e.dwID, &rec) || !PeekRecordBody(db, &rec, &scratch, &src)) {
      ReportError(WSTR("PasteItems: Cannot read src record!"));
      break;
    }
    // Copies the body out of the store's or the scratch memory, so that the record being written
    // has a buffer of its own.
    body.assign(src, src + rec.dwNoteLen);
    // The vector owns this memory, which is why the write below does not pass WRF_FREE_BODY as
    // WriteNewItem does.
    rec.pcNoteBuf = body.data();
    // The remaining fields, such as title, dates and attributes, go over from the original
    // unchanged, as does the position of items inside a copied folder.
    rec.dwID = e.dwNewID;
    rec.dwParentID = e.dwNewParentID;
    rec.wSyncState = kStateNew;
    if (e.dwDepth == 0) {
      rec.dwPosition = position;
      position += 100;
    }
    bool added = WriteRecordInfo(db, IDX_SLOTS, &rec, FieldMaskAll(), WRF_NEW);
    if (!added) {
      ReportError(WSTR("PasteItems: Cannot add record!"));
      break;
    }
    if (!first) first = e.dwNewID;
    ProgressStep(true);
    // Cancel and the errors above leave the loop by break and not by return, because the flush,
    // the index save and the end of the progress display must still run.
    if (ProgressCancelled()) break;
  }
  // The records collected by the batch must be written out before the indexes are saved. If that
  // fails, the caller is told that nothing was pasted.
  if (!batch.Flush()) {
    ReportError(WSTR("PasteItems: Cannot add record!"));
    first = 0;
  }
  SaveIndexes(db);
  ProgressEnd();
  UpdateBasketIcon(db);
  return first;
}

bool DeleteItems(NoteDatabase *db, const std::vector<ClipEntry> &entries, uint32_t *pRefusedID) {
  std::vector<ClipEntry> all;
  int64_t total = CountItemsForClipAction(db, 0, CLIP_DELETE, entries, &all, pRefusedID);
  if (total < 0) return false;
  DbLockScope batch(db);  // the deletes take the folder lock once
  ProgressStart((uint32_t)total, WSTR("Deleting notes"), WSTR(""), true, true);
  bool ok = true;
  // DeleteRecord takes no id and works on the record that FindRecord has just found, so nothing
  // may come between the two. An entry that is no longer there counts as done.
  for (const ClipEntry &e : all) {
    // A folder goes only after everything inside it, so a failed delete
    // must stop the walk: its folder would otherwise lose a child.
    if (FindRecord(db, IDX_SLOTS, FindOp::ById, e.dwID) == e.dwID && !DeleteRecord(db, IDX_SLOTS, false)) {
      ok = false;
      break;
    }
    ProgressStep(true);
    // Contents are listed before their folder, so after a Cancel the items that remain still have
    // their folder.
    if (ProgressCancelled()) break;
  }
  if (!SaveIndexes(db)) ok = false;
  ProgressEnd();
  UpdateBasketIcon(db);
  return ok;
}

// ---------------------------------------------------------------------------
// Reorder

bool CanMoveCutItems(const ItemTree *t, const ItemClipboard *clip) {
  return clip->bCut && !clip->Items.empty() && clip->Items[0].dwParentID == t->dwCurFolder;
}

bool MoveCutItems(ItemTree *t, ListRows *rows, ItemClipboard *clip, bool bAbove, ItemOpResult *res) {
  *res = ItemOpResult{};
  if (clip->Items.empty()) {
    ReportError(WSTR("No notes to move!"));
    return false;
  }
  if (rows->iFocused < 0 || (size_t)rows->iFocused >= rows->Items.size()) return false;
  if (!CurrentFolderExists(t)) return false;
  // For the first row with bAbove this is -1: the first pass then does nothing and the cut items
  // go to the top.
  const long boundary = bAbove ? rows->iFocused - 1 : rows->iFocused;
  std::unordered_set<uint32_t> cut;
  for (const ItemSummary &item : clip->Items) cut.insert(item.dwID);
  auto isCut = [&](const ItemSummary *item) { return item && cut.count(item->dwID) != 0; };

  const FieldMask mask = MakeFieldMask({F_POSITION, F_SYNC_STATE});
  uint32_t position = 0;
  bool written = false;
  // Gives an item the next position in the database and in the list. The counter is shared by the
  // three passes and moves on only after an item was found, so the order of the calls is the new
  // order.
  auto renumber = [&](ItemSummary *item) {
    ItemRecord rec;
    if (!item || !LookUpItem(t->pDb, item->dwID, &rec)) {
      ReportErrorF("Cannot find record '%s'!", item ? item->szTitle : WSTR(""));
      return false;
    }
    rec.dwPosition = position;
    rec.wSyncState = MarkItemChanged(rec.wSyncState);
    WriteRecordInfo(t->pDb, IDX_SLOTS, &rec, mask, 0);
    written = true;
    item->dwPosition = (int32_t)position;
    item->wSyncState = rec.wSyncState;
    position += 100;
    return true;
  };
  bool ok = true;
  const long n = (long)rows->Items.size();
  DbLockScope batch(t->pDb);  // the renumbering takes the folder lock once
  // Take rows A B C D E with A and D cut, C focused and bAbove set. The boundary is 1, so the
  // first pass gives B 0, the second gives A 100 and D 200, and the third gives C 300 and E 400.
  for (long i = 0; ok && i <= boundary && i < n; i++)
    if (!isCut(rows->Items[i])) ok = renumber(rows->Items[i]);
  for (long i = 0; ok && i < n; i++)
    if (isCut(rows->Items[i])) ok = renumber(rows->Items[i]);
  for (long i = boundary + 1; ok && i < n; i++)
    if (!isCut(rows->Items[i])) ok = renumber(rows->Items[i]);
  // Whatever was renumbered is marked upwards, also after a stop.
  if (written) {
    MarkPathChanged(t);
    SaveIndexes(t->pDb);
  }
  // After a stop the cut flag stays set and nothing is named for selection.
  if (!ok) return false;
  res->dwSelectID = clip->Items.back().dwID;
  // The items stay in the clipboard, so a later paste copies them.
  clip->bCut = false;
  return true;
}

// ---------------------------------------------------------------------------
// Attributes

void ComputeSelectionAttributes(const ListRows &rows, SelectionAttributes *out) {
  memset(out, 0, sizeof *out);
  std::vector<const ItemSummary *> sel;
  for (size_t i = 0; i < rows.Items.size(); i++)
    if (i < rows.Selected.size() && rows.Selected[i] && rows.Items[i]) sel.push_back(rows.Items[i]);
  out->dwCount = (uint32_t)sel.size();
  if (sel.empty()) return;
  // With one row selected the focused item speaks for the selection, even if the two differ.
  if (sel.size() == 1 && rows.iFocused >= 0 && (size_t)rows.iFocused < rows.Items.size() && rows.Items[rows.iFocused])
    sel[0] = rows.Items[rows.iFocused];
  for (int r = 0; r < ATTR_ROW_REMINDER; r++) {
    // Starts true and is cleared by the first item that lacks the attribute.
    out->abAll[r] = true;
    for (const ItemSummary *item : sel) out->abAll[r] = out->abAll[r] && HasAttributeRow(item->dwAttributes, r);
  }
  out->dwIcon = sel[0]->dwIcon;
  // The font value packs two halves: 0x00020005 gives colour 5 and style 2. Each half has at most
  // 16 bits, so neither can be mistaken for kMixedValue.
  out->dwTitleColor = sel[0]->dwTitleFont & 0xFFFF;
  out->dwTitleStyle = sel[0]->dwTitleFont >> 16;
  // Once a value is mixed it stays so, since a later item's colour or style cannot equal
  // kMixedValue.
  for (const ItemSummary *item : sel) {
    if (item->dwIcon != out->dwIcon) out->dwIcon = kMixedValue;
    if ((item->dwTitleFont & 0xFFFF) != out->dwTitleColor) out->dwTitleColor = kMixedValue;
    if ((item->dwTitleFont >> 16) != out->dwTitleStyle) out->dwTitleStyle = kMixedValue;
  }
  out->dwFirstID = sel[0]->dwID;
  out->wFirstSyncState = sel[0]->wSyncState;
}

// Writes an item's new attributes and its changed state; the list item
// shows the new attributes even when the write fails.
static void WriteAttributes(NoteDatabase *db, ItemSummary *item, uint32_t attrs, uint16_t state) {
  ItemRecord rec;
  // The record is otherwise empty, so the mask must name just these two fields; a full mask would
  // overwrite the title and the rest with blanks.
  ClearRecord(&rec);
  rec.dwID = item->dwID;
  rec.dwAttributes = attrs;
  rec.wSyncState = MarkItemChanged(state);
  if (!WriteRecordInfo(db, IDX_SLOTS, &rec, MakeFieldMask({F_ATTRIBUTES, F_SYNC_STATE}), 0))
    ReportError(WSTR("Cannot save attr!"));
  item->dwAttributes = attrs;
  item->wSyncState = rec.wSyncState;
}

int ToggleAttribute(ItemTree *t, ListRows *rows, int row, ItemRecord *noteInfo) {
  if (row < 0 || row >= ATTR_ROW_REMINDER) return TOGGLE_NOTHING;
  SelectionAttributes sa;
  ComputeSelectionAttributes(*rows, &sa);
  if (sa.dwCount == 0) return TOGGLE_NOTHING;
  const bool dialogRow = row == ATTR_ROW_SECURITY || row == ATTR_ROW_EVENT;
  if (dialogRow && sa.dwCount > 1) {
    ReportError(WSTR("Please select only one note in the list!"));
    return TOGGLE_NOTHING;
  }
  const uint32_t mask = AttributeTable[row].dwMask;
  if (sa.dwCount > 1) {
    // Decided once, before the first write. If two of three items have the attribute, it is added
    // to all three, and the next toggle removes it from all.
    const bool remove = sa.abAll[row];
    for (size_t i = 0; i < rows->Items.size(); i++) {
      ItemSummary *item = rows->Items[i];
      if (i >= rows->Selected.size() || !rows->Selected[i] || !item) continue;
      ItemRecord rec;
      uint32_t attrs = item->dwAttributes;
      uint16_t state = item->wSyncState;
      if (LookUpItem(t->pDb, item->dwID, &rec)) {  // the stored values are the ones to change
        attrs = rec.dwAttributes;
        state = rec.wSyncState;
      }
      WriteAttributes(t->pDb, item, remove ? attrs & ~mask : attrs | mask, state);
    }
    MarkPathChanged(t);
    SaveIndexes(t->pDb);
    return TOGGLE_DONE;
  }
  // One row: the focused one (or the only selected one when none has the focus).
  ItemSummary *item = nullptr;
  // The selection summary holds an id and no pointer, so the list item to update has to be found
  // again.
  for (size_t i = 0; i < rows->Items.size() && !item; i++)
    if (rows->Items[i] && rows->Items[i]->dwID == sa.dwFirstID) item = rows->Items[i];
  ItemRecord rec;
  if (!item || !LookUpItem(t->pDb, item->dwID, &rec)) return TOGGLE_NOTHING;
  // Filled before the returns for the security and event rows, whose dialogs work from it. Nothing
  // has been written for those rows at that point.
  noteInfo->dwID = rec.dwID;
  noteInfo->dwAttributes = rec.dwAttributes;
  noteInfo->wSyncState = rec.wSyncState;
  if (row == ATTR_ROW_SECURITY) return TOGGLE_ENCRYPTION;
  if (row == ATTR_ROW_EVENT) return TOGGLE_EVENT;
  // Goes by the stored attributes and not by the list's copy, which may be out of date.
  uint32_t attrs = HasAttributeRow(rec.dwAttributes, row) ? rec.dwAttributes & ~mask : rec.dwAttributes | mask;
  WriteAttributes(t->pDb, item, attrs, rec.wSyncState);
  // Takes over the values just written, including the changed state, so that noteInfo does not
  // keep the old ones.
  noteInfo->dwAttributes = item->dwAttributes;
  noteInfo->wSyncState = item->wSyncState;
  MarkPathChanged(t);
  return TOGGLE_DONE;
}
