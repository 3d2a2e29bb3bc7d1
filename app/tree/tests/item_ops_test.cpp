// Item operations against real database files: new notes and folders (with
// clipboard text), cut, copy and paste, moving into the basket and deleting,
// anchors and system items, reordering, attribute toggles, the partner marks
// of each, and a 10 000-level tree. Every test that changes the tree ends
// with the integrity checker finding the files sound.
#include "app/tree/tests/tree_fixture.h"

#include <set>

#include "app/tree/item_ops.h"
#include "sync/partner.h"
#include "store/db_lock.h"

namespace {

class ItemOps : public TreeDb {
 protected:
  // Root > A > B, both Sync; B current.
  void TwoLevels() {
    a = Folder(kRootFolderID, "A");
    b = Folder(a, "B");
    Open(b);
  }
  std::vector<std::string> Titles(const std::vector<uint32_t> &ids) {
    std::vector<std::string> out;
    for (uint32_t id : ids) out.push_back(Title(id));
    return out;
  }
  // The titles below folder in pre-order with their depth, e.g. "F", " n1".
  std::vector<std::string> Outline(uint32_t folder, int depth = 0) {
    std::vector<std::string> out;
    for (uint32_t id : KidsByPosition(folder)) {
      out.push_back(std::string(depth, ' ') + Title(id));
      if (Rec(id).bFolder)
        for (const std::string &s : Outline(id, depth + 1)) out.push_back(s);
    }
    return out;
  }
  uint32_t a = 0, b = 0;
  ItemOpResult res;
};

// ---------------------------------------------------------------------------
// New notes and folders

TEST_F(ItemOps, NewNoteAndFolderAreNewAndMarkTheAncestors) {
  TwoLevels();
  uint32_t existing = Note(b, "old");
  Item(b, false, "far", "", 0, kSync, 250);
  ClockSetFake(46400.25, 0);
  struct {
    int mode;
    const char *title, *body;
    uint8_t folder;
    uint32_t icon;
    int32_t position;
  } rows[] = {
      {ADD_NOTE, "???", "???", 0, ICON_NOTE, 350},
      {ADD_FOLDER, "New Folder", "New Folder", 1, ICON_FOLDER, 450},
  };
  for (auto &r : rows) {
    uint32_t id = AddNote(&tree, r.mode, nullptr);
    ASSERT_NE(id, 0u) << rec.Errors();
    ItemRecord got = Rec(id);
    EXPECT_EQ(Title(id), r.title);
    EXPECT_EQ(Body(id), r.body);
    EXPECT_EQ(got.dwNoteLen, strlen(r.body) + 1);
    EXPECT_EQ(got.bFolder, r.folder);
    EXPECT_EQ(got.dwIcon, r.icon);
    EXPECT_EQ(got.dwParentID, b);
    EXPECT_EQ((int32_t)got.dwPosition, r.position);
    EXPECT_EQ(got.wSyncState, kNew);
    EXPECT_EQ(got.dwAttributes | got.dwTitleFont, 0u);
    EXPECT_EQ(got.dtEventDate + got.dtRemindTime, 0.0);
    EXPECT_DOUBLE_EQ(got.dtCreated, 46400.25);
    EXPECT_DOUBLE_EQ(got.dtModified, 46400.25);
  }
  // The folders of the path turn Children Changed; root, basket and the
  // siblings stay as they were.
  EXPECT_EQ(State(a), kChildren);
  EXPECT_EQ(State(b), kChildren);
  EXPECT_EQ(State(kRootFolderID), kSync);
  EXPECT_EQ(State(kBasketID), kSync);
  EXPECT_EQ(State(existing), kSync);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, NewNoteInTheBasketFillsItsIcon) {
  Open(kBasketID);
  ASSERT_NE(AddNote(&tree, ADD_NOTE, nullptr), 0u);
  EXPECT_EQ(Rec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_FULL);
  EXPECT_EQ(State(kBasketID), kSync);  // the basket is never marked
}

TEST_F(ItemOps, NoteFromClipboardText) {
  const std::string longText(70000, 'a');
  struct {
    int status;
    std::string text;  // UTF-8
    std::string title, body, errors;
  } rows[] = {
      {CLIPTEXT_OK, "Shopping\nmilk\reggs", "Shopping", "Shopping\r\nmilk\r\neggs", ""},
      {CLIPTEXT_OK, "\x01\t\r\n  Title line\r\nrest", "Title line", "  Title line\r\nrest", ""},  // control characters skipped
      {CLIPTEXT_OK, "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", ""},  // to the 8-bit code page
      {CLIPTEXT_OK, longText, std::string(100, 'a'), std::string(64999, 'a'), "The note has been truncated to 63.47 Kb!"},
      {CLIPTEXT_OK, std::string(64999, 'b'), std::string(100, 'b'), std::string(64999, 'b'), ""},  // fits exactly
      {CLIPTEXT_OK, "\x01\x02\x1F\t\r\n", "???", "???", ""},  // only control characters
      {CLIPTEXT_OK, "", "???", "???", ""},
      {CLIPTEXT_NONE, "", "???", "???", "Clipboard contains no data!"},
      {CLIPTEXT_CANNOT_OPEN, "", "???", "???", "OpenClipboard failed!"},
      {CLIPTEXT_CANNOT_GET, "", "???", "???", "GetClipboardData failed!"},
  };
  for (auto &r : rows) {
    rec.Clear();
    ClipboardText clip;
    clip.iStatus = r.status;
    clip.szText = Utf8ToWide(r.text);
    uint32_t id = AddNote(&tree, ADD_NOTE_FROM_CLIPBOARD, &clip);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Title(id), r.title) << r.text.substr(0, 20);
    EXPECT_EQ(Body(id), r.body) << r.text.substr(0, 20);
    EXPECT_EQ(Rec(id).dwNoteLen, r.body.size() + 1);
    EXPECT_EQ(rec.Errors(), r.errors);
  }
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, AddNoteFailureIsReported) {
  tree.dwCurFolder = 0;  // no folder open
  EXPECT_EQ(AddNote(&tree, ADD_NOTE, nullptr), 0u);
  EXPECT_EQ(rec.Errors(), "AddNote failed: cannot add note!");
}

// A current folder that went away (another program deleted it): new items,
// pastes and reorders are refused with the folder's title and write
// nothing, so that no item lands under a missing parent.
TEST_F(ItemOps, NothingIsAddedToAFolderThatWentAway) {
  uint32_t other = Folder(kRootFolderID, "Other");
  uint32_t source = Note(other, "source");
  ClipboardText clip;
  clip.iStatus = CLIPTEXT_OK;
  clip.szText = WSTR("from the clipboard");
  enum { NEW_NOTE, NEW_FOLDER, CLIP_NOTE, PASTE_COPY, PASTE_CUT, MOVE_BELOW };
  for (int op : {NEW_NOTE, NEW_FOLDER, CLIP_NOTE, PASTE_COPY, PASTE_CUT, MOVE_BELOW}) {
    SCOPED_TRACE(op);
    TwoLevels();
    uint32_t kept = Note(b, "kept");
    Note(b, "second");
    if (op == MOVE_BELOW) {
      Open(b);
      Select({kept});
      ASSERT_TRUE(CopySelectedItems(rows, true, &ItemClip));
      Select({Kids(b).back()});
    } else {
      Open(other);
      Select({source});
      ASSERT_TRUE(CopySelectedItems(rows, op == PASTE_CUT, &ItemClip));
      Open(b);
      Select({kept});
    }
    Remove(b);
    const uint32_t records = db.dwRecNum;
    rec.Clear();
    bool done;
    switch (op) {
      case NEW_NOTE: done = AddNote(&tree, ADD_NOTE, nullptr) != 0; break;
      case NEW_FOLDER: done = AddNote(&tree, ADD_FOLDER, nullptr) != 0; break;
      case CLIP_NOTE: done = AddNote(&tree, ADD_NOTE_FROM_CLIPBOARD, &clip) != 0; break;
      case MOVE_BELOW: done = MoveCutItems(&tree, &rows, &ItemClip, false, &res); break;
      default: done = PasteClipboard(&tree, &ItemClip, &res); break;
    }
    EXPECT_FALSE(done);
    EXPECT_EQ(rec.Errors(), "Folder 'B' no longer exists!");
    EXPECT_EQ(db.dwRecNum, records);
    EXPECT_TRUE(Kids(b).empty());
    EXPECT_EQ(Rec(source).dwParentID, other);  // a cut item stays where it was
    EXPECT_EQ(State(a), kSync);
    EXPECT_EQ(Problems(), "");
    Remove(a);
  }
  ItemClip.Items.clear();
}

// ---------------------------------------------------------------------------
// Cut, copy and paste

TEST_F(ItemOps, CutAndPasteIntoTheSameFolderIsRefused) {
  uint32_t n = Note(kRootFolderID, "n");
  Open(kRootFolderID);
  Select({n});
  ASSERT_TRUE(CopySelectedItems(rows, true, &ItemClip));
  EXPECT_FALSE(PasteClipboard(&tree, &ItemClip, &res));
  EXPECT_EQ(rec.Errors(), "Cannot cut and paste notes to the same folder!");
  EXPECT_TRUE(Exists(n));
  EXPECT_TRUE(ItemClip.bCut);
  ItemClip.Items.clear();
  rec.Clear();
  EXPECT_FALSE(PasteClipboard(&tree, &ItemClip, &res));
  EXPECT_EQ(rec.Errors(), "No notes to paste!");
}

TEST_F(ItemOps, FolderIntoItsOwnSubFolderIsRefusedAndShown) {
  uint32_t f = Folder(kRootFolderID, "Projects");
  uint32_t sub = Folder(f, "Sub");
  Note(f, "n");
  for (bool cut : {true, false}) {
    Open(kRootFolderID);
    Select({f});
    ASSERT_TRUE(CopySelectedItems(rows, cut, &ItemClip));
    for (uint32_t target : {sub, f}) {  // a sub-folder, or the folder itself
      Open(target);
      rec.Clear();
      EXPECT_FALSE(PasteClipboard(&tree, &ItemClip, &res));
      EXPECT_EQ(rec.Errors(), "Folder 'Projects' cannot be moved to itself!");
      EXPECT_EQ(res.dwRefusedID, f);
      ListTarget show{};
      ASSERT_TRUE(ShowRefusedItem(&tree, res.dwRefusedID, &show));
      EXPECT_EQ(show.dwFolder, kRootFolderID);  // the folder that holds it
      EXPECT_EQ(show.dwSelectID, f);
    }
  }
  EXPECT_EQ(CountBelow(f), 2u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, CutAndPasteGivesNewIdsAndKeepsTheContents) {
  uint32_t src = Folder(kRootFolderID, "Src");
  uint32_t f = Folder(src, "F");
  uint32_t n1 = Note(f, "n1", "one");
  uint32_t g = Folder(f, "G");
  uint32_t n2 = Note(g, "n2", "two");
  uint32_t loose = Note(src, "loose", "three");
  TwoLevels();
  Item(b, false, "there", "", 0, kSync, 700);
  const int32_t posN1 = Position(n1), posG = Position(g);
  Open(src);
  Select({f, loose});
  ASSERT_TRUE(CopySelectedItems(rows, true, &ItemClip));
  Open(b);
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res)) << rec.Errors();
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  for (uint32_t old : {f, n1, g, n2, loose}) EXPECT_FALSE(Exists(old)) << old;
  EXPECT_TRUE(Kids(src).empty());
  EXPECT_EQ(Outline(b), (std::vector<std::string>{"there", "F", " n1", " G", "  n2", "loose"}));
  // The selected items are appended; the contents keep their positions.
  std::vector<uint32_t> top = KidsByPosition(b);
  EXPECT_EQ(res.dwSelectID, top[1]);
  EXPECT_EQ(Position(top[1]), 800);
  EXPECT_EQ(Position(top[2]), 900);
  std::vector<uint32_t> inF = KidsByPosition(top[1]);
  EXPECT_EQ(Position(inF[0]), posN1);
  EXPECT_EQ(Position(inF[1]), posG);
  EXPECT_EQ(Body(inF[0]), "one");
  EXPECT_EQ(Body(KidsByPosition(inF[1])[0]), "two");
  // Every moved item is New; the target's folders are marked.
  for (uint32_t id : {top[1], top[2], inF[0], inF[1]}) EXPECT_EQ(State(id), kNew);
  EXPECT_EQ(State(top[0]), kSync);
  EXPECT_EQ(State(a), kChildren);
  EXPECT_EQ(State(b), kChildren);
  EXPECT_EQ(State(src), kSync);
  EXPECT_FALSE(ItemClip.bCut);
  // The clipboard still names the old ids: a second paste does nothing.
  rec.Clear();
  EXPECT_FALSE(PasteClipboard(&tree, &ItemClip, &res));
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, CopyOfAFolderWithNotes) {
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t n1 = Item(f, false, "n1", "first", ATTR_RED, 0x0102, 40);
  uint32_t n2 = Item(f, false, "n2", "second", 0, kSync, 90);
  TwoLevels();  // B is empty
  Open(kRootFolderID);
  Select({f});
  ASSERT_TRUE(CopySelectedItems(rows, false, &ItemClip));
  Open(b);
  uint32_t recNum = db.dwRecNum;
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res)) << rec.Errors();
  EXPECT_EQ(db.dwRecNum, recNum + 3);
  uint32_t copy = res.dwSelectID;
  EXPECT_EQ(Kids(b), std::vector<uint32_t>{copy});
  EXPECT_EQ(Position(copy), 0);
  std::vector<uint32_t> kids = KidsByPosition(copy);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(Titles(kids), (std::vector<std::string>{"n1", "n2"}));
  EXPECT_EQ(Position(kids[0]), 40);
  EXPECT_EQ(Position(kids[1]), 90);
  EXPECT_EQ(Body(kids[0]), "first");
  EXPECT_EQ(Rec(kids[0]).dwAttributes, (uint32_t)ATTR_RED);
  for (uint32_t id : {copy, kids[0], kids[1]}) EXPECT_EQ(State(id), kNew);
  // The originals are untouched; the clipboard can paste again.
  EXPECT_EQ(State(n1), 0x0102);
  EXPECT_EQ(Kids(f).size(), 2u);
  EXPECT_TRUE(Exists(n2));
  EXPECT_EQ(State(a), kChildren);
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res));
  EXPECT_EQ(Position(res.dwSelectID), 100);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, PasteCancelledKeepsTheCopiesMade) {
  uint32_t f = Folder(kRootFolderID, "F");
  for (int i = 0; i < 8; i++) Note(f, "n" + std::to_string(i));
  uint32_t target = Folder(kRootFolderID, "T");
  Open(kRootFolderID);
  Select({f});
  ASSERT_TRUE(CopySelectedItems(rows, false, &ItemClip));
  Open(target);
  rec.cancelAfterSteps = 4;
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res));
  EXPECT_EQ(rec.progress.front(), "start 9 Pasting notes cancel deferred");
  EXPECT_EQ(rec.progress.back(), "end after 4");
  EXPECT_EQ(CountBelow(target), 4u);  // the folder and three notes
  EXPECT_EQ(Problems(), "");
}

// ---------------------------------------------------------------------------
// Delete

TEST_F(ItemOps, DeleteIntoTheBasketAndForGood) {
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t x = Note(f, "x"), y = Folder(f, "y"), z = Note(f, "z");
  Note(y, "inside");
  Open(f);
  Select({y});
  ASSERT_TRUE(DeleteSelection(&tree, rows, true, &res)) << rec.Errors();
  EXPECT_EQ(res.dwSelectID, x);  // the row before the selection
  EXPECT_EQ(Kids(f).size(), 2u);
  EXPECT_EQ(Outline(kBasketID), (std::vector<std::string>{"y", " inside"}));
  uint32_t moved = Kids(kBasketID)[0];
  EXPECT_EQ(State(moved), kNew);
  EXPECT_EQ(State(f), kSync);  // a move into the basket marks no ancestors
  EXPECT_EQ(Rec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_FULL);
  // The first row: the row after it is selected.
  Open(f);
  Select({x});
  ASSERT_TRUE(DeleteSelection(&tree, rows, false, &res));
  EXPECT_EQ(res.dwSelectID, z);
  EXPECT_FALSE(Exists(x));
  // Inside the basket the question decides, and deleting is for good.
  Open(kBasketID);
  Select({moved});
  rec.Clear();
  rec.answers = {kAnswerNo};
  EXPECT_FALSE(DeleteSelection(&tree, rows, true, &res));
  EXPECT_TRUE(res.bDeclined);
  EXPECT_TRUE(Exists(moved));
  ASSERT_EQ(rec.questions.size(), 1u);
  EXPECT_EQ(rec.questions[0].text, "Delete selected item(s) from the Basket?");
  EXPECT_EQ(rec.questions[0].style, (uint32_t)(kAskYesNo | kAskIconQuestion));
  ASSERT_TRUE(DeleteSelection(&tree, rows, true, &res));
  EXPECT_EQ(res.dwSelectID, 0u);  // nothing left to select
  EXPECT_TRUE(Kids(kBasketID).empty());
  EXPECT_EQ(Rec(kBasketID).dwIcon, (uint32_t)ICON_BASKET_EMPTY);  // the last item left
  EXPECT_EQ(rec.progress.front(), "start 2 Deleting notes cancel deferred");
  EXPECT_EQ(Problems(), "");
}

// Every question and message of the item operations comes with the folder
// lock let go: a box on the screen must not keep another program waiting.
void CountShownLocked(void *ctx) {
  auto *w = (std::pair<FolderLock *, int> *)ctx;
  w->second += w->first->nDepth > 0;
}

TEST_F(ItemOps, AnchoredItemsInAndOutsideTheBasket) {
  std::pair<FolderLock *, int> shownLocked{db.pLock, 0};
  rec.pfnOnShown = CountShownLocked;
  rec.pOnShownCtx = &shownLocked;
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t anchored = Note(f, "Keep", "x", ATTR_ANCHOR);
  uint32_t holder = Folder(f, "Holder");
  uint32_t inner = Note(holder, "Inner", "x", ATTR_ANCHOR);
  Open(f);
  struct {
    std::vector<uint32_t> select;
    bool toBasket;
    int answer;
    std::string asked;  // the question or notice shown
    uint32_t refused;
  } rows_[] = {
      {{anchored}, true, kAnswerNo, "Move anchored item 'Keep'?", anchored},        // No cancels the deletion
      {{anchored}, false, kAnswerYes, "Item 'Keep' is anchored and cannot be deleted!", anchored},
      {{holder}, false, kAnswerYes, "Item 'Inner' is anchored and cannot be deleted!", inner},  // anchored contents
      {{anchored, holder}, true, kAnswerNo, "Move anchored item 'Keep'?", anchored},
  };
  for (auto &r : rows_) {
    rec.Clear();
    rec.answers = {r.answer};
    Select(r.select);
    EXPECT_FALSE(DeleteSelection(&tree, rows, r.toBasket, &res));
    ASSERT_EQ(rec.questions.size(), 1u);
    EXPECT_EQ(rec.questions[0].text, r.asked);
    EXPECT_EQ(res.dwRefusedID, r.refused);
  }
  EXPECT_EQ(CountBelow(f), 3u);  // nothing moved or deleted
  ListTarget show{};
  ASSERT_TRUE(ShowRefusedItem(&tree, inner, &show));
  EXPECT_EQ(show.dwFolder, holder);
  // Yes moves it, with an anchored item inside asked about as well.
  rec.Clear();
  rec.answers = {kAnswerYes, kAnswerYes};
  Select({anchored, holder});
  ASSERT_TRUE(DeleteSelection(&tree, rows, true, &res));
  EXPECT_EQ(rec.questions.size(), 2u);
  EXPECT_EQ(CountBelow(kBasketID), 3u);
  // Inside the basket nothing asks about anchors: deleted for good.
  Open(kBasketID);
  Select(Kids(kBasketID));
  rec.Clear();
  ASSERT_TRUE(DeleteSelection(&tree, rows, false, &res));
  ASSERT_EQ(rec.questions.size(), 1u);
  EXPECT_EQ(rec.questions[0].text, "Delete selected item(s) from the Basket?");
  EXPECT_EQ(CountBelow(kBasketID), 0u);
  EXPECT_EQ(Problems(), "");
  EXPECT_EQ(shownLocked.second, 0);
  rec.pfnOnShown = nullptr;
}

TEST_F(ItemOps, TheBasketCanBeNeitherDeletedNorMoved) {
  Open(kRootFolderID);
  Select({kBasketID});
  struct {
    bool toBasket;
    const char *text;
  } rows_[] = {{false, "Folder 'Basket' cannot be deleted!"}, {true, "Folder 'Basket' cannot be moved!"}};
  for (auto &r : rows_) {
    rec.Clear();
    EXPECT_FALSE(DeleteSelection(&tree, rows, r.toBasket, &res));
    ASSERT_EQ(rec.questions.size(), 1u);
    EXPECT_EQ(rec.questions[0].text, r.text);
    EXPECT_EQ(rec.questions[0].style, (uint32_t)(kAskOk | kAskIconExclamation));
    EXPECT_EQ(res.dwRefusedID, kBasketID);
  }
  EXPECT_TRUE(Exists(kBasketID));
}

TEST_F(ItemOps, DeleteCancelledKeepsAConsistentTree) {
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t g = Folder(f, "G");
  for (int i = 0; i < 5; i++) Note(g, "n" + std::to_string(i));
  Open(kRootFolderID);
  Select({f});
  rec.cancelAfterSteps = 3;
  ASSERT_TRUE(DeleteSelection(&tree, rows, false, &res));
  // Contents go first, so the folders are still there and hold the rest.
  EXPECT_TRUE(Exists(f));
  EXPECT_TRUE(Exists(g));
  EXPECT_EQ(Kids(g).size(), 2u);
  EXPECT_EQ(Problems(), "");
}

TEST_F(ItemOps, CountOrdersAndChecks) {
  uint32_t f = Folder(kRootFolderID, "F");
  uint32_t n1 = Note(f, "n1");
  uint32_t g = Folder(f, "G");
  uint32_t n2 = Note(g, "n2");
  uint32_t n3 = Note(f, "n3");
  std::vector<ClipEntry> sel{ClipEntry{f, 0, kRootFolderID, 0, 1, 0}};
  std::vector<ClipEntry> out;
  uint32_t refused = 0;
  auto ids = [&]() {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const ClipEntry &e : out) v.push_back({e.dwID, e.dwDepth});
    return v;
  };
  uint32_t t = Folder(kRootFolderID, "T");
  // Children come in the order of the by-parent index: the newest first.
  ASSERT_EQ(Kids(f), (std::vector<uint32_t>{n3, g, n1}));
  ASSERT_EQ(CountItemsForClipAction(&db, t, CLIP_COPY, sel, &out, &refused), 5);
  EXPECT_EQ(ids(), (std::vector<std::pair<uint32_t, uint32_t>>{{f, 0}, {n3, 1}, {g, 1}, {n2, 2}, {n1, 1}}));
  EXPECT_EQ(out[3].dwParentID, g);
  ASSERT_EQ(CountItemsForClipAction(&db, 0, CLIP_DELETE, sel, &out, &refused), 5);
  EXPECT_EQ(ids(), (std::vector<std::pair<uint32_t, uint32_t>>{{n3, 1}, {n2, 2}, {g, 1}, {n1, 1}, {f, 0}}));
  // Counting only: no checks (the folder "into itself" too), no output.
  EXPECT_EQ(CountItemsForClipAction(&db, f, CLIP_COUNT, sel, nullptr, nullptr), 5);
  // A missing entry.
  sel.push_back(ClipEntry{55555, 0, kRootFolderID, 0, 0, 0});
  EXPECT_EQ(CountItemsForClipAction(&db, t, CLIP_COPY, sel, &out, &refused), -1);
  EXPECT_EQ(rec.Errors(), "CountItemsForClipAction: cannot find record D903 !");
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------------------
// Reorder

TEST_F(ItemOps, AboveAndBelowSelectedRenumberTheFolder) {
  uint32_t f = Folder(kRootFolderID, "F");
  std::vector<uint32_t> n;
  for (int i = 0; i < 5; i++) n.push_back(Item(f, false, "n" + std::to_string(i), "", 0, kSync, 10 + i * 7));
  struct {
    std::vector<int> cut;  // rows cut
    int focus;
    bool above;
    std::vector<int> order;  // rows in their new order
  } rows_[] = {
      {{3, 4}, 0, true, {3, 4, 0, 1, 2}},   // above the top row
      {{0, 1}, 4, false, {2, 3, 4, 0, 1}},  // below the bottom row
      {{1, 3}, 2, true, {0, 1, 3, 2, 4}},   // above a middle row
      {{4}, 1, false, {0, 1, 4, 2, 3}},
  };
  for (auto &r : rows_) {
    // Start from the original order each time.
    for (int i = 0; i < 5; i++) {
      ItemRecord w;
      ClearRecord(&w);
      w.dwID = n[i];
      w.dwPosition = (uint32_t)(10 + i * 7);
      w.wSyncState = kSync;
      ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &w, MakeFieldMask({F_POSITION, F_SYNC_STATE}), 0));
    }
    Open(f);
    std::vector<uint32_t> cut;
    for (int i : r.cut) cut.push_back(n[i]);
    Select(cut);
    ASSERT_TRUE(CopySelectedItems(rows, true, &ItemClip));
    ASSERT_TRUE(CanMoveCutItems(&tree, &ItemClip));
    Select({n[r.focus]});
    ASSERT_TRUE(MoveCutItems(&tree, &rows, &ItemClip, r.above, &res));
    std::vector<uint32_t> expected;
    for (int i : r.order) expected.push_back(n[i]);
    EXPECT_EQ(KidsByPosition(f), expected);
    for (int k = 0; k < 5; k++) {
      EXPECT_EQ(Position(expected[k]), k * 100);
      EXPECT_EQ(State(expected[k]), 0x0101);  // each renumbered item Changed
      EXPECT_EQ(RowItem(expected[k])->dwPosition, k * 100);  // the list's copies follow
    }
    EXPECT_EQ(res.dwSelectID, cut.back());
    EXPECT_FALSE(ItemClip.bCut);
  }
  EXPECT_EQ(State(f), kChildren);
  ItemClip.Items.clear();
  EXPECT_FALSE(MoveCutItems(&tree, &rows, &ItemClip, true, &res));
  EXPECT_EQ(rec.Errors(), "No notes to move!");
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(ItemOps, FlagTogglesOnAMixedSelection) {
  TwoLevels();
  uint32_t n1 = Note(b, "n1"), n2 = Note(b, "n2", "x", ATTR_RED | ATTR_GREEN), n3 = Note(b, "n3");
  Open(b);
  Select({n1, n2, n3});
  ItemRecord info;
  ClearRecord(&info);
  // One of three has the red flag: all get it; the same command removes it.
  for (uint32_t expectRed : {(uint32_t)ATTR_RED, 0u}) {
    ASSERT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_RED, &info), TOGGLE_DONE);
    for (uint32_t id : {n1, n2, n3}) {
      EXPECT_EQ(Rec(id).dwAttributes & ATTR_RED, expectRed);
      EXPECT_EQ(RowItem(id)->dwAttributes & ATTR_RED, expectRed);
      EXPECT_EQ(State(id), 0x0101);
    }
  }
  EXPECT_EQ(Rec(n2).dwAttributes, (uint32_t)ATTR_GREEN);  // other bits stay
  EXPECT_EQ(State(a), kChildren);
  // Security and event work on one item only.
  for (int row : {ATTR_ROW_SECURITY, ATTR_ROW_EVENT}) {
    rec.Clear();
    EXPECT_EQ(ToggleAttribute(&tree, &rows, row, &info), TOGGLE_NOTHING);
    EXPECT_EQ(rec.Errors(), "Please select only one note in the list!");
  }
  EXPECT_EQ(info.dwID, 0u);
}

TEST_F(ItemOps, OneItemTogglesThroughCurNoteInfo) {
  uint32_t n1 = Note(kRootFolderID, "n1"), n2 = Item(kRootFolderID, false, "n2", "x", ATTR_YELLOW, 0x0200, 500);
  Open(kRootFolderID);
  Select({n2});
  ItemRecord info;
  ClearRecord(&info);
  ASSERT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_ANCHOR, &info), TOGGLE_DONE);
  EXPECT_EQ(Rec(n2).dwAttributes, (uint32_t)(ATTR_YELLOW | ATTR_ANCHOR));
  EXPECT_EQ(State(n2), 0x0100);  // partner 2 Sync -> Changed, partner 1 New stays
  EXPECT_EQ(info.dwID, n2);
  ASSERT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_YELLOW, &info), TOGGLE_DONE);
  EXPECT_EQ(Rec(n2).dwAttributes, (uint32_t)ATTR_ANCHOR);
  EXPECT_EQ(State(n1), kSync);
  // Security and event hand over to their dialogs with CurNoteInfo set.
  ClearRecord(&info);
  EXPECT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_EVENT, &info), TOGGLE_EVENT);
  EXPECT_EQ(info.dwID, n2);
  EXPECT_EQ(info.dwAttributes, (uint32_t)ATTR_ANCHOR);
  EXPECT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_SECURITY, &info), TOGGLE_ENCRYPTION);
  EXPECT_EQ(Rec(n2).dwAttributes, (uint32_t)ATTR_ANCHOR);  // nothing written for them
  // Nothing selected: nothing happens.
  Select({});
  EXPECT_EQ(ToggleAttribute(&tree, &rows, ATTR_ROW_RED, &info), TOGGLE_NOTHING);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(ItemOps, SelectionAttributeState) {
  uint32_t n1 = Item(kRootFolderID, false, "n1", "", ATTR_RED | ATTR_ANCHOR, kSync, 0);
  uint32_t n2 = Item(kRootFolderID, false, "n2", "", ATTR_RED, 0x0100, 100);
  Open(kRootFolderID);
  SelectionAttributes sa;
  Select({n1, n2});
  ComputeSelectionAttributes(rows, &sa);
  EXPECT_EQ(sa.dwCount, 2u);
  EXPECT_TRUE(sa.abAll[ATTR_ROW_RED]);
  EXPECT_FALSE(sa.abAll[ATTR_ROW_ANCHOR]);
  EXPECT_EQ(sa.dwIcon, (uint32_t)ICON_NOTE);
  EXPECT_EQ(sa.dwFirstID, n1);
  // One row selected: the focused row counts.
  Select({n1}, n2);
  ComputeSelectionAttributes(rows, &sa);
  EXPECT_EQ(sa.dwFirstID, n2);
  EXPECT_EQ(sa.wFirstSyncState, 0x0100);
  EXPECT_FALSE(sa.abAll[ATTR_ROW_ANCHOR]);
}

// ---------------------------------------------------------------------------
// Ids, damage and depth

TEST_F(ItemOps, TenThousandLevelsMoveCopyAndDelete) {
  std::vector<uint32_t> chain = Chain(kRootFolderID, 10000);
  Note(chain.back(), "bottom", "deepest");
  uint32_t t = Folder(kRootFolderID, "T");
  Open(kRootFolderID);
  Select({chain.front()});
  ASSERT_TRUE(CopySelectedItems(rows, false, &ItemClip));
  Open(t);
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res)) << rec.Errors();
  EXPECT_EQ(CountBelow(t), 10001u);
  // Move the original into the copy's innermost folder.
  uint32_t inner = res.dwSelectID;
  while (!KidsByPosition(inner).empty() && Rec(KidsByPosition(inner)[0]).bFolder) inner = KidsByPosition(inner)[0];
  Open(kRootFolderID);
  Select({chain.front()});
  ASSERT_TRUE(CopySelectedItems(rows, true, &ItemClip));
  Open(inner);
  ASSERT_TRUE(PasteClipboard(&tree, &ItemClip, &res)) << rec.Errors();
  EXPECT_EQ(CountBelow(t), 20002u);
  EXPECT_FALSE(Exists(chain.back()));
  // And delete the lot into the basket, then for good.
  Open(kRootFolderID);
  Select({t});
  ASSERT_TRUE(DeleteSelection(&tree, rows, true, &res)) << rec.Errors();
  EXPECT_EQ(CountBelow(kBasketID), 20003u);
  Open(kBasketID);
  Select(Kids(kBasketID));
  ASSERT_TRUE(DeleteSelection(&tree, rows, false, &res)) << rec.Errors();
  EXPECT_EQ(db.dwRecNum, 2u);
  EXPECT_EQ(Problems(), "");
}

}  // namespace
