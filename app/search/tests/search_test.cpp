// Global search: splitting the box text, matching texts and items, the walk
// over a real database (order, filters, stop flag, pumping, read failures)
// and the search text history.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "app/editor/find_text.h"
#include "app/search/search_model.h"
#include "store/busy_state.h"
#include "store/db_lock.h"
#include "app/shell/settings_state.h"
#include "platform/oledate.h"
#include "platform/report_recorder.h"
#include "tests/support/testdir.h"

namespace {

WideString W(const char *s) { return Utf8ToWide(s); }
std::string U(const WideString &s) { return WideToUtf8(s); }

SearchOptionsState Options(bool all = true, bool matchCase = false, bool whole = false) {
  SearchOptionsState o;
  ResetSearchOptions(&o);
  o.bAllWords = all;
  o.bCaseSensitive = matchCase;
  o.bWholeWord = whole;
  return o;
}

TEST(SearchWords, BoxTextSplitsIntoAtMostFiveWords) {
  struct {
    const char *box;
    const char *shown;     // the box afterwards
    int words;
    const char *last;      // LastSearchText afterwards ("=" unchanged)
  } rows[] = {
      {"  red  apple  ", "red apple", 2, "red apple"},              // blanks trimmed and single
      {"\r\nred\r\n", "red", 1, "red"},                              // CR and LF trimmed too
      {"a b", "a b", 2, "a b"},                                      // one-letter words count
      {"1 2 3 4 5 6 7", "1 2 3 4 5", 5, "1 2 3 4 5"},                // only five words
      {"a\tb", "a\tb", 1, "a\tb"},                                   // only spaces split
      {"   ", "", 0, "="},                                           // no words: no text filter
  };
  for (auto &r : rows) {
    Settings.szLastSearchText = W("before");
    SearchRun run;
    WideString shown;
    PrepareSearch(&run, W(r.box), Options(), kRootFolderID, &shown);
    EXPECT_EQ(U(shown), r.shown) << r.box;
    EXPECT_EQ(run.nWords, r.words) << r.box;
    EXPECT_EQ(run.bTextFilter, r.words > 0) << r.box;
    EXPECT_EQ(U(Settings.szLastSearchText), std::string(r.last) == "=" ? "before" : r.last) << r.box;
  }
  // The box is read up to 99 characters: a word across that limit is cut.
  SearchRun run;
  WideString shown;
  PrepareSearch(&run, WideString(97, 'x') + W(" abcdef"), Options(), 1, &shown);
  ASSERT_EQ(run.nWords, 2);
  EXPECT_EQ(U(run.Words[1].szTyped), "a");
  // Search forms are upper-cased unless the search is case sensitive.
  PrepareSearch(&run, W("Apfel \xC3\xA9t\xC3\xA9"), Options(), 1, &shown);
  EXPECT_EQ(U(run.Words[0].szSearch), "APFEL");
  EXPECT_EQ(U(run.Words[1].szSearch), "\xC3\x89T\xC3\x89");
  EXPECT_EQ(U(run.Words[1].szTyped), "\xC3\xA9t\xC3\xA9");
  PrepareSearch(&run, W("Apfel"), Options(true, true), 1, &shown);
  EXPECT_EQ(U(run.Words[0].szSearch), "Apfel");
}

struct MatchCase {
  const char *text;
  const char *words;
  bool all, matchCase, whole;
  bool hit;
};

const MatchCase kMatch[] = {
    {"a red apple", "red apple", true, false, false, true},
    {"a red pear", "red apple", true, false, false, false},  // all words needs both
    {"only y here", "x y", false, false, false, true},        // any word: y is enough
    {"nothing", "x y", false, false, false, false},
    {"Red Apple", "red", true, false, false, true},           // case ignored
    {"Red Apple", "red", true, true, false, false},           // case kept
    {"cat.", "cat", true, false, true, true},                 // whole word: full stop
    {"(cat)", "cat", true, false, true, true},                // parentheses
    {"cat_", "cat", true, false, true, true},                 // underscore separates
    {"cats", "cat", true, false, true, false},
    {"concat", "cat", true, false, true, false},
    {"catcat", "cat", true, false, true, false},              // no word boundary at all
    {"concat cat", "cat", true, false, true, true},           // the scan goes on
    {"cat", "cat", true, false, true, true},
    {"\xC3\x89T\xC3\x89 ici", "\xC3\xA9t\xC3\xA9", true, false, true, true},  // accented capitals
    {"\xC5\xA0koda", "\xC5\xA1KODA", true, false, false, true},                // S caron
    {"a\xE2\x80\x99s", "a", true, false, true, false},        // U+2019 is a word character
};

TEST(SearchMatch, MatchTextTable) {
  for (const MatchCase &c : kMatch) {
    SearchRun run;
    WideString shown;
    PrepareSearch(&run, W(c.words), Options(c.all, c.matchCase, c.whole), 1, &shown);
    WideString text = W(c.text);
    EXPECT_EQ(MatchText(&run, text.data(), text.size()), c.hit) << c.text << " / " << c.words;
  }
  // The text is upper-cased in place unless the search is case sensitive.
  SearchRun run;
  WideString shown;
  PrepareSearch(&run, W("x"), Options(), 1, &shown);
  WideString t = W("abc");
  MatchText(&run, t.data(), t.size());
  EXPECT_EQ(U(t), "ABC");
}

// MatchItem on a body's bytes, and MatchText on the body widened up to its
// first NUL, for the words in `box` with option bits `opt` (all words, case,
// whole word): whether they agree, and MatchText's answer in *hit.
bool BytesAgreeWithText(const std::string &body, const std::string &box, int opt, bool *hit) {
  SearchRun run;
  WideString shown;
  PrepareSearch(&run, W(box.c_str()), Options(opt & 1, (opt & 2) != 0, (opt & 4) != 0), 1, &shown);
  ItemRecord rec;
  ClearRecord(&rec);
  rec.dwID = 10001;
  std::string bytes = body;
  rec.pcNoteBuf = bytes.data();
  rec.dwNoteLen = (uint32_t)bytes.size();
  bool byBytes = MatchItem(&run, &rec);
  WideString wide = Cp1252ToWide(body.c_str(), strnlen(body.c_str(), body.size()));
  *hit = MatchText(&run, wide.data(), wide.size());
  return byBytes == *hit;
}

// The byte search over 8-bit bodies must agree with MatchText on the same
// body widened, for every option and for bytes whose case mapping leaves
// the code page or has no partner.
TEST(SearchMatch, BodyMatchingAgreesWithMatchText) {
  const unsigned char alphabet[] = {'a', 'b', 'A', 'B', ' ', '.', '_', '\r', '\n', 0xE9, 0xC9,
                                    0xFF, 0x9F, 0x9A, 0x8A, 0xB5, 0xDF, 0x83, 0x81, 0x00, '\''};
  const char *words[] = {"ab", "AB", "a", "\xC3\xA9", ("\xC3\x89" "b"), "\xC5\xB8", "\xC3\xBF",
                         "\xC5\xA0", "\xC2\xB5", "\xCE\x9C", "\xC6\x92", "\xC6\x91", "b.a", "\xE2\x82\xAC"};
  std::mt19937 rng(7);
  int hits = 0, total = 0;
  for (int opt = 0; opt < 8; opt++) {
    for (int iter = 0; iter < 400; iter++) {
      // Mostly short bodies; some long ones, ASCII-only or not, so that the
      // scan sixteen bytes at a time and its tail both run.
      std::string body;
      bool asciiOnly = iter % 3 == 0;
      int len = iter % 4 == 0 ? (int)(rng() % 300) : (int)(rng() % 12);
      while ((int)body.size() < len) {
        unsigned char c = alphabet[rng() % sizeof(alphabet)];
        if (asciiOnly && (c >= 0x80 || c == 0)) continue;
        body.push_back((char)c);
      }
      std::string box;
      int nw = 1 + (int)(rng() % 3);
      for (int i = 0; i < nw; i++) box += std::string(i ? " " : "") + words[rng() % (sizeof(words) / sizeof(*words))];
      bool hit;
      ASSERT_TRUE(BytesAgreeWithText(body, box, opt, &hit))
          << "body bytes " << testing::PrintToString(body) << " words " << box << " options " << opt;
      hits += hit;
      total++;
    }
  }
  EXPECT_GT(hits, total / 20);  // the table exercises matches, not only misses
}

// The same agreement where the scan's blocks of sixteen and sixty-four
// places meet: a word put at every offset around their edges, with bodies
// ending at every distance from them, inside longer words or standing
// alone, after a NUL (which ends the text) or before one; and words that
// overlap themselves, where a rejected whole-word occurrence decides where
// the scan goes on ("ox-x-x." holds no whole x-x: the scan resumes after
// the rejected first one).
TEST(SearchMatch, BodyMatchingAgreesAtBlockEdgesAndAroundNul) {
  const char *words[] = {"ice", "Zebra", "x-x", "aXa", "longer-words-too-here"};
  const char *fills[] = {"o", " ", "a-"};
  auto filled = [](const char *fill, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(fill[i % strlen(fill)]);
    return s;
  };
  int hits = 0, total = 0;
  for (const char *word : words)
    for (const char *fill : fills)
      for (int at : {0, 1, 14, 15, 16, 17, 46, 47, 48, 62, 63, 64, 65, 66, 127, 128, 129, 200})
        for (int tail : {0, 1, 16, 17, 33, 70})
          for (int nul = 0; nul < 3; nul++) {  // none, just before the word, just after the second
            std::string body = filled(fill, (size_t)at);
            if (nul == 1 && at > 0) body.back() = '\0';
            body += std::string(word) + "-x." + word + (nul == 2 ? std::string(1, '\0') : "") + filled(fill, (size_t)tail);
            for (int opt = 0; opt < 8; opt++) {
              bool hit;
              ASSERT_TRUE(BytesAgreeWithText(body, word, opt, &hit))
                  << "word " << word << " at " << at << " in '" << fill << "' tail " << tail << " nul " << nul
                  << " options " << opt;
              hits += hit;
              total++;
            }
          }
  EXPECT_GT(hits, total / 4);
  EXPECT_LT(hits, total * 3 / 4);
  bool hit;
  EXPECT_TRUE(BytesAgreeWithText("ox-x-x.", "x-x", 4, &hit));
  EXPECT_FALSE(hit);
}

// A database in a temporary folder with a small tree.
class SearchDb : public ::testing::Test {
 protected:
  void SetUp() override {
    g_StoreHost = StoreHost();
    g_StoreHost.szHomePath = dir.Path();
    ClockSetFake(45000.5, 1000);
    RandomSeed(99);
    ASSERT_TRUE(OpenDatabase(&db, dir.Path().c_str(), false)) << rec.Errors();
    Settings = SettingsState();
    FindSearch.szText.clear();
  }
  void TearDown() override {
    CloseDatabase(&db);
    ClockClearFake();
    RandomUnseed();
  }
  uint32_t Add(uint32_t parent, const char *title, const std::string &body, bool folder = false,
               uint32_t attrs = 0, double created = 45000.5) {
    ItemRecord r;
    ClearRecord(&r);
    r.dwParentID = parent;
    r.bFolder = folder;
    WideCopy(r.szTitle, kTitleChars, W(title));
    r.dwAttributes = attrs;
    r.dtCreated = created;
    r.dtModified = created;
    r.dwNoteLen = (uint32_t)body.size() + 1;
    r.pcNoteBuf = (char *)malloc(r.dwNoteLen);
    memcpy(r.pcNoteBuf, body.c_str(), r.dwNoteLen);
    EXPECT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll(), WRF_NEW | WRF_FREE_BODY)) << rec.Errors();
    return r.dwID;
  }
  std::string Titles(const SearchRun &run) {
    std::string s;
    for (const ItemSummary &h : run.Hits) s += (s.empty() ? "" : ",") + WideToUtf8(h.szTitle, WideLen(h.szTitle));
    return s;
  }
  std::string Search(const char *box, const SearchOptionsState &o, uint32_t root = kRootFolderID) {
    SearchRun run;
    WideString shown;
    EXPECT_TRUE(RunGlobalSearch(&db, &run, W(box), o, root, &shown));
    return Titles(run);
  }

  TestDir dir;
  ReportRecorder rec;
  NoteDatabase db;
};

// Children come in the order of the parent index: among siblings, the one
// added last comes first.
TEST_F(SearchDb, WalkIsDepthFirstInParentIndexOrder) {
  uint32_t fruit = Add(1, "Fruit", "Fruit", true);
  Add(fruit, "apple", "an apple");
  uint32_t sub = Add(fruit, "Sub", "Sub", true);
  Add(sub, "deep", "deep apple");
  Add(fruit, "pear", "a pear");
  Add(1, "top", "top apple");
  // Everything below the root: the basket and "Fruit" and what they hold.
  EXPECT_EQ(Search("", Options()), "top,Fruit,pear,Sub,deep,apple,Basket");
  // A text filter; the root itself is never matched.
  EXPECT_EQ(Search("apple", Options()), "top,deep,apple");
  EXPECT_EQ(Search("apple", Options(), fruit), "deep,apple");
  EXPECT_EQ(Search("", Options(), sub), "deep");
  // After hits the first word goes to find in note (searches without
  // words leave it); a miss reports and leaves it too.
  EXPECT_EQ(U(FindSearch.szText), "apple");
  EXPECT_EQ(Search("Apple pie", Options(false)), "top,deep,apple");
  EXPECT_EQ(U(FindSearch.szText), "Apple");
  rec.Clear();
  EXPECT_EQ(Search("banana", Options()), "");
  EXPECT_EQ(rec.Errors(), "No topics found!");
  EXPECT_EQ(U(FindSearch.szText), "Apple");
}

TEST_F(SearchDb, DateAndAttributeFilters) {
  // Day 45000 is the picked day.
  Add(1, "before", "x", false, 0, 44999.99998842);          // the day before, 23:59:59
  Add(1, "midnight", "x", false, 0, 45000.0);
  Add(1, "lastsecond", "x", false, 0, 45000 + 86399.0 / 86400);
  Add(1, "nextday", "x", false, 0, 45001.0);
  Add(1, "red", "x", false, ATTR_RED);
  Add(1, "redevent", "x", false, ATTR_RED | ATTR_EVENT | ATTR_GREEN);
  SearchOptionsState o = Options();
  OleDateToLocal(45000.0, &o.Date);
  o.Date.wHour = 13;  // the time of the picked day does not count
  o.bDateMode = SEARCH_CREATED_UP_TO;
  std::string upTo = Search("x", o);
  EXPECT_NE(upTo.find("lastsecond"), std::string::npos) << upTo;
  EXPECT_NE(upTo.find("before"), std::string::npos) << upTo;
  EXPECT_EQ(upTo.find("nextday"), std::string::npos) << upTo;
  o.bDateMode = SEARCH_CREATED_FROM;
  std::string from = Search("x", o);
  EXPECT_EQ(from.find("before"), std::string::npos) << from;
  EXPECT_NE(from.find("midnight"), std::string::npos) << from;
  EXPECT_NE(from.find("nextday"), std::string::npos) << from;
  // Modified dates are the same as created ones here.
  o.bDateMode = SEARCH_MODIFIED_UP_TO;
  EXPECT_EQ(Search("x", o), upTo);
  o.bDateMode = SEARCH_MODIFIED_FROM;
  EXPECT_EQ(Search("x", o), from);
  // Red flag and event pressed: only items with both bits.
  o = Options();
  o.dwAttrMask = ATTR_RED | ATTR_EVENT;
  o.bAttrFilter = 1;
  EXPECT_EQ(Search("", o), "redevent");
  o.dwAttrMask = ATTR_RED;
  EXPECT_EQ(Search("", o), "redevent,red");
}

TEST_F(SearchDb, EncryptedNotesMatchByTitle) {
  Add(1, "Secret apple", "4150504C45", false, ATTR_ENCRYPTED);  // hex body: "APPLE"
  Add(1, "Plain", "apple inside", false);
  Add(1, "apple in title only", "nothing", false);
  EXPECT_EQ(Search("apple", Options()), "Plain,Secret apple");
  EXPECT_EQ(Search("4150", Options()), "");
}

TEST_F(SearchDb, PumpEveryHalfSecondAndStop) {
  for (int i = 0; i < 40; i++) Add(1, ("n" + std::to_string(i)).c_str(), "word");
  struct Ctx {
    SearchRun *run;
    int pumps = 0;
    int stopAfter = 0;
  } ctx;
  SearchRun run;
  ctx.run = &run;
  run.pHookCtx = &ctx;
  // Each hit takes 100 ms of tick count; the database is busy meanwhile.
  run.Hit = [](void *, const ItemSummary &, uint32_t) {
    EXPECT_TRUE(DatabaseBusy);
    ClockAdvance(100);
  };
  run.Pump = [](void *c) {
    Ctx *x = (Ctx *)c;
    if (++x->pumps == x->stopAfter) x->run->bStop = true;
  };
  WideString shown;
  ctx.stopAfter = 1000;
  ASSERT_TRUE(RunGlobalSearch(&db, &run, W("word"), Options(), 1, &shown));
  EXPECT_EQ(run.dwHits, 40u);
  EXPECT_EQ(ctx.pumps, 8);
  EXPECT_FALSE(DatabaseBusy);  // 4000 ms of hits, one pump per 500 ms
  // Stop pressed during the third pump: the walk ends after that item.
  ctx.pumps = 0;
  ctx.stopAfter = 3;
  ASSERT_TRUE(RunGlobalSearch(&db, &run, W("word"), Options(), 1, &shown));
  EXPECT_EQ(run.dwHits, 15u);
  // A walk without hits reports, unless a close is pending.
  rec.Clear();
  PrepareSearch(&run, W("absent"), Options(), 1, &shown);
  run.nPendingClose = 2;
  FinishSearch(&run);
  EXPECT_EQ(rec.Errors(), "");
  run.nPendingClose = 0;
  FinishSearch(&run);
  EXPECT_EQ(rec.Errors(), "No topics found!");
  // A second start while searching is ignored.
  run.bSearching = true;
  EXPECT_FALSE(RunGlobalSearch(&db, &run, W("word"), Options(), 1, &shown));
}

// Waits (in real time, at most ten seconds) until `done` holds.
template <typename Fn>
bool Eventually(Fn done) {
  for (int i = 0; i < 1000 && !done(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The walk keeps the folder lock through its pumps (a new hold maps the
// files' views anew) unless another program waits for it; then that
// program gets it during the next pump.
TEST_F(SearchDb, TheLockIsLetGoAtAPumpOnlyForAnotherProgramThatWaits) {
  for (int i = 0; i < 40; i++) Add(1, ("n" + std::to_string(i)).c_str(), "word");
  // The same folder spelt otherwise has a lock of its own: another program's.
  FolderLock *other = AcquireFolderLock((dir.Path() + WSTR(".") + kPathSep).c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_NE(other, db.pLock);
  struct Ctx {
    NoteDatabase *db;
    FolderLock *other;
    std::atomic<bool> waiting{false}, got{false};
    std::thread program;
    int pumps = 0;
  } ctx;
  ctx.db = &db;
  ctx.other = other;
  SearchRun run;
  run.pHookCtx = &ctx;
  run.Hit = [](void *, const ItemSummary &, uint32_t) { ClockAdvance(100); };
  run.Pump = [](void *c) {
    Ctx *x = (Ctx *)c;
    if (++x->pumps == 1) {
      // Nobody waits: the walk holds the lock through this pump, and the
      // other program, starting now, has to wait for it.
      EXPECT_FALSE(DbLockWanted(x->db));
      x->program = std::thread([x] {
        x->waiting = true;
        if (LockFolder(x->other)) {
          x->got = true;
          UnlockFolder(x->other);
        }
      });
      EXPECT_TRUE(Eventually([x] { return x->waiting && DbLockWanted(x->db); }));
      EXPECT_FALSE(x->got);
    } else if (x->pumps == 2) {
      EXPECT_TRUE(Eventually([x] { return x->got.load(); })) << "the waiting program never got the lock";
    }
  };
  WideString shown;
  ASSERT_TRUE(RunGlobalSearch(&db, &run, W("word"), Options(), 1, &shown));
  if (ctx.program.joinable()) ctx.program.join();
  EXPECT_TRUE(ctx.got);
  EXPECT_EQ(run.dwHits, 40u);
  EXPECT_GE(ctx.pumps, 2);
  EXPECT_FALSE(DbLockWanted(&db));
  ReleaseFolderLock(other);
  EXPECT_TRUE(rec.errors.empty()) << rec.Errors();
}

TEST_F(SearchDb, UnreadableRecordEndsTheWalk) {
  Add(1, "first", "apple");
  uint32_t bad = Add(1, "second", "apple");
  Add(1, "third", "apple");
  // Damage the second note's blob block: its owner id no longer matches.
  ItemRecord r;
  ClearRecord(&r);
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, bad), bad);
  ASSERT_TRUE(ReadRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_BLOB_POS})));
  uint32_t zero = 0;
  ASSERT_TRUE(FileWriteAt(db.Files[DB_FILE_BLOB].hFile, r.dwBlobFilePos + 4, &zero, 4));
  SearchRun run;
  WideString shown;
  rec.Clear();
  PrepareSearch(&run, W("apple"), Options(), 1, &shown);
  EXPECT_FALSE(SearchWalk(&db, &run));
  EXPECT_TRUE(run.bStop);
  EXPECT_EQ(Titles(run), "third");  // the walk got as far as the damaged note
  EXPECT_EQ(rec.Errors(), "ReadRecordInfo: Blob file was corrupted: cannote read record note!");
  // Without a text filter the body is not read and the walk goes through.
  PrepareSearch(&run, W(""), Options(), 1, &shown);
  EXPECT_TRUE(SearchWalk(&db, &run));
  EXPECT_EQ(Titles(run), "third,second,first,Basket");
}

TEST_F(SearchDb, VanishedRootAndLoopsEndTheWalk) {
  EXPECT_EQ(Search("", Options(), 777777), "");  // no such folder
  // A folder that names itself as its parent is no child of itself.
  uint32_t loop = Add(1, "loop", "loop", true);
  Add(loop, "inner", "x");
  ItemRecord r;
  ClearRecord(&r);
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, loop), loop);
  ASSERT_TRUE(ReadRecordInfo(&db, IDX_SLOTS, &r, FieldMaskAll()));
  r.dwParentID = loop;
  bool written = WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_PARENT_ID}), 0);
  FreeRecordBody(&r);
  ASSERT_TRUE(written);
  EXPECT_EQ(Search("", Options(), loop), "inner");
  // Two folders that name each other: each is matched once, none entered twice.
  uint32_t a = Add(1, "A", "A", true);
  uint32_t b = Add(a, "B", "B", true);
  ClearRecord(&r);
  ASSERT_EQ(FindRecord(&db, IDX_SLOTS, FindOp::ById, a), a);
  ASSERT_TRUE(ReadRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_ID})));
  r.dwParentID = b;
  ASSERT_TRUE(WriteRecordInfo(&db, IDX_SLOTS, &r, MakeFieldMask({F_PARENT_ID}), 0));
  EXPECT_EQ(Search("", Options(), a), "B,A");
}

TEST(SearchHistory, MoveToFrontAndTenEntries) {
  std::vector<WideString> h;
  AddSearchHistory(&h, W("apple"));
  AddSearchHistory(&h, W("pear"));
  AddSearchHistory(&h, W("apple"));  // the same text twice: one entry, in front
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(U(h[0]), "apple");
  EXPECT_EQ(U(h[1]), "pear");
  AddSearchHistory(&h, W("Apple"));  // the comparison is exact
  EXPECT_EQ(h.size(), 3u);
  AddSearchHistory(&h, W(""));       // nothing to record
  EXPECT_EQ(h.size(), 3u);
  for (int i = 0; i < 8; i++) AddSearchHistory(&h, W(("t" + std::to_string(i)).c_str()));
  ASSERT_EQ(h.size(), 10u);          // the eleventh distinct text pushed "pear" out
  EXPECT_EQ(U(h[0]), "t7");
  EXPECT_EQ(U(h[9]), "apple");
  EXPECT_EQ(std::find(h.begin(), h.end(), W("pear")), h.end());
  AddSearchHistory(&h, W("t3"));     // from the middle to the front
  EXPECT_EQ(U(h[0]), "t3");
  EXPECT_EQ(U(h[1]), "t7");
  EXPECT_EQ(U(h[5]), "t2");
  EXPECT_EQ(h.size(), 10u);
}

TEST(SearchHistory, FinishedSearchRecordsLastSearchText) {
  Settings = SettingsState();
  SearchRun run;
  WideString shown;
  ReportRecorder rec;
  PrepareSearch(&run, W("  red   apple "), Options(), 1, &shown);
  run.dwHits = 1;
  FinishSearch(&run);
  PrepareSearch(&run, W("pear"), Options(), 1, &shown);
  run.dwHits = 1;
  FinishSearch(&run);
  PrepareSearch(&run, W("red apple"), Options(), 1, &shown);
  run.dwHits = 1;
  FinishSearch(&run);
  ASSERT_EQ(Settings.SearchHistory.size(), 2u);
  EXPECT_EQ(U(Settings.SearchHistory[0]), "red apple");
  EXPECT_EQ(U(Settings.SearchHistory[1]), "pear");
  EXPECT_EQ(U(FindSearch.szText), "red");
}

TEST(SearchOptionsDefaults, ResetGivesTodayAndDefaults) {
  ClockSetFake(45123.75, 0);
  SearchOptionsState o;
  memset(&o, 0xAB, sizeof(o));
  ResetSearchOptions(&o);
  ClockClearFake();
  EXPECT_TRUE(IsDefaultSearchOptions(o));
  EXPECT_DOUBLE_EQ(OleDateFromLocal(o.Date), 45123.0);
  struct {
    void (*change)(SearchOptionsState *);
  } rows[] = {
      {[](SearchOptionsState *x) { x->bAllWords = 0; }},
      {[](SearchOptionsState *x) { x->bCaseSensitive = 1; }},
      {[](SearchOptionsState *x) { x->bWholeWord = 1; }},
      {[](SearchOptionsState *x) { x->bDateMode = SEARCH_MODIFIED_FROM; }},
      {[](SearchOptionsState *x) { x->dwAttrMask = ATTR_RED, x->bAttrFilter = 1; }},
      {[](SearchOptionsState *x) { x->bWholeTree = 0; }},
  };
  for (auto &r : rows) {
    SearchOptionsState x = o;
    r.change(&x);
    EXPECT_FALSE(IsDefaultSearchOptions(x));
  }
}

}  // namespace
