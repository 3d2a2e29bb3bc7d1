// Global search: options, words, matching, the tree walk and the search
// text history (see search_model.h).
//
// A note body is 8-bit text that the matching rules first widen to UTF-16
// and upper-case. Every byte widens to exactly one UTF-16 unit and
// distinct bytes to distinct units, so the search instead runs on the bytes
// themselves: each byte is replaced by one representative of the bytes that
// upper-case alike, the words are written in those representatives, and the
// word-character test is a byte table. MatchItem gives the same answers as
// MatchText on the widened body (the tests compare the two), without
// building a wide copy of every body, or any copy: the bodies are looked at
// where the store keeps them, and only the bytes around a candidate are
// folded.
#include "app/search/search_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/editor/find_text.h"
#include "app/search/text_match.h"
#include "store/busy_state.h"
#include "app/shell/settings_state.h"
#include "platform/oledate.h"
#include "platform/report.h"

SearchOptionsState SearchOptions;

const uint32_t kSearchAttrButtons[6] = {ATTR_ANCHOR, ATTR_ENCRYPTED, ATTR_RED,
                                        ATTR_YELLOW, ATTR_GREEN,     ATTR_EVENT};

// One second short of a day: the end of the picked day (23:59:59).
static const double kDayEnd = 0.99998842593;
static const uint32_t kPumpIntervalMs = 500;

void ResetSearchOptions(SearchOptionsState *opts) {
  opts->bAllWords = 1;
  opts->bCaseSensitive = 0;
  opts->bWholeWord = 0;
  opts->bDateMode = SEARCH_DATE_NONE;
  LocalTime now;
  ClockLocalNow(&now);
  now.wHour = now.wMinute = now.wSecond = now.wMilliseconds = 0;
  opts->Date = now;
  opts->dwAttrMask = 0;
  opts->bAttrFilter = 0;
  opts->bWholeTree = 1;
}

bool IsDefaultSearchOptions(const SearchOptionsState &opts) {
  return opts.bDateMode == SEARCH_DATE_NONE && opts.bAllWords && !opts.bCaseSensitive &&
         !opts.bWholeWord && !opts.bAttrFilter && opts.dwAttrMask == 0 && opts.bWholeTree;
}

SearchRun::SearchRun()
    : nWords(0), bTextFilter(false), bAllWords(true), bCaseSensitive(false), bWholeWord(false),
      bDateMode(SEARCH_DATE_NONE), dtLower(0), dtUpper(0), dwAttrMask(0), bAttrFilter(false),
      dwRoot(kRootFolderID), dwHits(0), bSearching(false), bStop(false), nPendingClose(0),
      pHookCtx(nullptr), Pump(nullptr), Hit(nullptr), Matcher() {}

namespace {

bool IsBlank(WideChar c) { return c == ' ' || c == '\r' || c == '\n'; }

// How common a byte is in text, for picking the needle byte to scan for:
// the rarer, the fewer false starts. Letters by English frequency, then
// digits, blanks and punctuation; bytes from 0x80 count as rare.
uint8_t ByteCommonness(uint8_t b) {
  static const char kByFrequency[] = " etaoinshrdlcumwfgypbvkjxqz";
  uint8_t c = b;
  if (c >= 'A' && c <= 'Z') c = (uint8_t)(c + 32);
  const char *p = c ? strchr(kByFrequency, c) : nullptr;
  if (p) return (uint8_t)(255 - (p - kByFrequency) * 4);
  if (c >= '0' && c <= '9') return 120;
  if (c == '\r' || c == '\n' || c == '.' || c == ',') return 150;
  if (c < 0x80) return 60;
  return 20;
}

// The bytes that fold to `folded` as one test (x | bOr) == bIs: a single
// byte, or two that differ in one bit (a letter's two cases); false when
// no one test finds exactly them.
bool SingleTest(const BodyMatcher &m, uint8_t folded, ByteSet *set) {
  uint8_t same[3];
  int n = 0;
  for (int b = 0; b < 256 && n < 3; b++)
    if (m.abFold[b] == folded) same[n++] = (uint8_t)b;
  if (n == 1) {
    *set = ByteSet{0, same[0]};
    return true;
  }
  uint8_t bit = n == 2 ? (uint8_t)(same[0] ^ same[1]) : 0;
  if (bit == 0 || (bit & (bit - 1)) != 0) return false;
  *set = ByteSet{bit, (uint8_t)(same[0] | bit)};
  return true;
}

// Builds the byte tables and the words' byte forms for a run.
void BuildMatcher(SearchRun *run) {
  BodyMatcher &m = run->Matcher;
  WideChar form[256];
  for (int b = 0; b < 256; b++) {
    WideChar w = Cp1252ToWideChar((unsigned char)b);
    form[b] = run->bCaseSensitive ? w : WideCharUpper(w);
  }
  for (int b = 0; b < 256; b++) {
    int rep = b;
    for (int c = 0; c < b; c++)
      if (form[c] == form[b]) {
        rep = c;
        break;
      }
    m.abFold[b] = (uint8_t)rep;
    m.abWordChar[b] = IsWordChar(form[b]);
  }
  for (int i = 0; i < kSearchMaxWords; i++) {
    std::string &word = m.aszWord[i];
    word.clear();
    m.abNever[i] = false;
    m.abScan[i] = false;
    m.aProbe[i][0] = m.aProbe[i][1] = 0;
    m.aProbeBytes[i][0] = m.aProbeBytes[i][1] = ByteSet{0, 0};
    if (i >= run->nWords) continue;
    for (WideChar c : run->Words[i].szSearch) {
      int b = 0;
      while (b < 256 && (form[b] != c || c == 0)) b++;
      if (b == 256) {
        m.abNever[i] = true;  // no byte of the code page reads as this
        break;
      }
      word.push_back((char)m.abFold[b]);
    }
    // The places of the word by how rare their bytes are; the two rarest
    // that one test finds become the probes.
    std::vector<size_t> order(word.size());
    for (size_t k = 0; k < order.size(); k++) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
      return ByteCommonness((uint8_t)word[x]) < ByteCommonness((uint8_t)word[y]);
    });
    int probes = 0;
    for (size_t k : order) {
      ByteSet set;
      if (probes < 2 && SingleTest(m, (uint8_t)word[k], &set)) {
        m.aProbe[i][probes] = k;
        m.aProbeBytes[i][probes++] = set;
      }
    }
    m.abScan[i] = probes > 0;
    if (probes == 0) m.aProbe[i][0] = order.empty() ? 0 : order[0];
    if (probes < 2) {
      m.aProbe[i][1] = m.aProbe[i][0];
      m.aProbeBytes[i][1] = m.aProbeBytes[i][0];
    }
  }
}

// The first byte x of p[0, n) with (x | set.bOr) == set.bIs, or nullptr;
// sixty-four bytes at a time where the processor has the instructions for it.
const uint8_t *FindByteSet(const uint8_t *p, size_t n, const ByteSet &set) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i bor = _mm_set1_epi8((char)set.bOr), bis = _mm_set1_epi8((char)set.bIs);
  auto hits = [&](size_t at) {
    return _mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i *)(p + at)), bor), bis);
  };
  for (; i + 64 <= n; i += 64) {
    __m128i a = hits(i), b = hits(i + 16), c = hits(i + 32), d = hits(i + 48);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) continue;
    uint64_t mask = (uint64_t)(uint16_t)_mm_movemask_epi8(a) | (uint64_t)(uint16_t)_mm_movemask_epi8(b) << 16 |
                    (uint64_t)(uint16_t)_mm_movemask_epi8(c) << 32 | (uint64_t)(uint16_t)_mm_movemask_epi8(d) << 48;
    return p + i + __builtin_ctzll(mask);
  }
  for (; i + 16 <= n; i += 16)
    if (int mask = _mm_movemask_epi8(hits(i))) return p + i + __builtin_ctz((unsigned)mask);
#endif
  for (; i < n; i++)
    if ((p[i] | set.bOr) == set.bIs) return p + i;
  return nullptr;
}

#if defined(__SSE2__)
// One probe as the processor tests it: the bytes x with (x | bOr) == bIs.
struct ProbeTest {
  __m128i bor, bis;
  explicit ProbeTest(const ByteSet &set) : bor(_mm_set1_epi8((char)set.bOr)), bis(_mm_set1_epi8((char)set.bIs)) {}
  uint32_t Mask16(const uint8_t *p) const {
    return (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(_mm_loadu_si128((const __m128i *)p), bor), bis));
  }
  uint64_t Mask64(const uint8_t *p) const {
    return (uint64_t)Mask16(p) | (uint64_t)Mask16(p + 16) << 16 | (uint64_t)Mask16(p + 32) << 32 |
           (uint64_t)Mask16(p + 48) << 48;
  }
};
#endif

// The first place of word i in text[0, len) that counts (with bWholeWord,
// as a whole word), or kNoMatch; the occurrences are looked at as
// FindWordInText does, a rejected one skipping the scan past its end. The
// places whose two probe bytes match are found sixty-four at a time, and
// only those are compared.
size_t FindWord(const BodyMatcher &m, int i, const uint8_t *text, size_t len, bool bWholeWord) {
  const std::string &word = m.aszWord[i];
  const size_t wl = word.size();
  if (wl == 0) return bWholeWord ? kNoMatch : 0;
  if (wl > len) return kNoMatch;
  const uint8_t *w = (const uint8_t *)word.data();
  const size_t places = len - wl + 1;
  size_t from = 0;  // where the next occurrence may start
  auto counts = [&](size_t at) {
    const uint8_t *p = text + at;
    for (size_t k = 0; k < wl; k++)
      if (m.abFold[p[k]] != w[k]) return false;
    if (!bWholeWord || ((at == 0 || !m.abWordChar[p[-1]]) && (at + wl == len || !m.abWordChar[p[wl]])))
      return true;
    from = at + wl;
    return false;
  };
  size_t at = 0;
#if defined(__SSE2__)
  if (m.abScan[i]) {
    const ProbeTest first(m.aProbeBytes[i][0]), second(m.aProbeBytes[i][1]);
    const uint8_t *p1 = text + m.aProbe[i][0], *p2 = text + m.aProbe[i][1];
    for (; at + 64 <= places; at += 64) {
      uint64_t hits = first.Mask64(p1 + at);
      if (!hits) continue;
      for (hits &= second.Mask64(p2 + at); hits; hits &= hits - 1) {
        size_t c = at + (size_t)__builtin_ctzll(hits);
        if (c >= from && counts(c)) return c;
      }
    }
    for (; at + 16 <= places; at += 16) {
      for (uint32_t hits = first.Mask16(p1 + at) & second.Mask16(p2 + at); hits; hits &= hits - 1) {
        size_t c = at + (size_t)__builtin_ctz(hits);
        if (c >= from && counts(c)) return c;
      }
    }
  }
#endif
  const size_t rare = m.aProbe[i][0];
  for (; at < places; at++)
    if (m.abFold[text[at + rare]] == w[rare] && at >= from && counts(at)) return at;
  return kNoMatch;
}

// MatchText on an 8-bit body (up to its first NUL). The words are looked
// for in all n bytes, and a place found counts when no NUL comes before
// it: a word holds no NUL, so its occurrences before the first NUL are the
// same either way, and the NUL, not being a word character, ends a word as
// the end of the text does. The bytes are looked at for a NUL only up to
// the places found.
bool MatchBody(SearchRun *run, const char *body, size_t n) {
  BodyMatcher &m = run->Matcher;
  const uint8_t *text = (const uint8_t *)body;
  if (!body) n = 0;
  size_t clean = 0;           // text[0, clean) holds no NUL
  size_t nul = (size_t)-1;    // the first NUL, once seen
  auto beforeNul = [&](size_t at) {
    if (at > clean && nul == (size_t)-1) {
      const uint8_t *z = FindByteSet(text + clean, at - clean, ByteSet{0, 0});
      if (z)
        nul = (size_t)(z - text);
      else
        clean = at;
    }
    return at <= clean || at < nul;
  };
  int found = 0;
  for (int i = 0; i < run->nWords; i++) {
    size_t at = m.abNever[i] ? kNoMatch : FindWord(m, i, text, n, run->bWholeWord);
    bool has = at != kNoMatch && beforeNul(at);
    if (has) {
      found++;
      if (!run->bAllWords) break;
    } else if (run->bAllWords) {
      return false;
    }
  }
  return run->bAllWords ? found == run->nWords : found > 0;
}

// The date and attribute filters.
bool PassesFilters(const SearchRun *run, const ItemRecord *rec) {
  switch (run->bDateMode) {
    case SEARCH_CREATED_FROM:
      if (rec->dtCreated < run->dtLower) return false;
      break;
    case SEARCH_CREATED_UP_TO:
      if (rec->dtCreated > run->dtUpper) return false;
      break;
    case SEARCH_MODIFIED_FROM:
      if (rec->dtModified < run->dtLower) return false;
      break;
    case SEARCH_MODIFIED_UP_TO:
      if (rec->dtModified > run->dtUpper) return false;
      break;
    default:
      break;
  }
  if (run->bAttrFilter && (rec->dwAttributes & run->dwAttrMask) != run->dwAttrMask) return false;
  return true;
}

bool UsesTitle(const ItemRecord *rec) { return (rec->dwAttributes & ATTR_ENCRYPTED) != 0; }

// The text filter: the title of an encrypted note, else the body given.
bool PassesText(SearchRun *run, const ItemRecord *rec, const char *body, size_t len) {
  if (!run->bTextFilter) return true;
  if (UsesTitle(rec)) {
    WideChar title[kTitleChars];
    size_t n = WideLenBounded(rec->szTitle, kTitleChars);
    std::copy(rec->szTitle, rec->szTitle + n, title);
    return MatchText(run, title, n);
  }
  return MatchBody(run, body, len);
}

void AddHit(SearchRun *run, const ItemRecord *rec) {
  ItemSummary h;
  memset(&h, 0, sizeof h);
  h.dwID = rec->dwID;
  h.dwParentID = rec->dwParentID;
  h.bFolder = rec->bFolder;
  // The title as WideCopy would leave it, without a string made per hit.
  const size_t n = std::min(WideLenBounded(rec->szTitle, kTitleChars), (size_t)kTitleChars - 1);
  std::copy(rec->szTitle, rec->szTitle + n, h.szTitle);
  h.szTitle[n] = 0;
  h.dtCreated = rec->dtCreated;
  h.dtModified = rec->dtModified;
  h.dwAttributes = rec->dwAttributes;
  h.dwPosition = (int32_t)rec->dwPosition;
  h.dwTitleFont = rec->dwTitleFont;
  h.dwIcon = rec->dwIcon;
  run->dwHits++;
  if (run->Hit)
    run->Hit(run->pHookCtx, h, run->dwHits);
  else
    run->Hits.push_back(h);
}

// Asks the store, before each child the walk reads, to fetch what the reads
// of the children some places after it will touch (PrefetchRecords): the
// parent index's order is not the files' order, and at a million records
// every read waited on memory for its slot, its record and its body.
class ReadAhead {
 public:
  explicit ReadAhead(NoteDatabase *db) : db_(db) {}
  // The walk is about to read the child at place `at` of the parent index,
  // a child of `folder`.
  void At(uint32_t folder, int64_t at) {
    if (at < 0) return;
    if (folder != folder_ || at < from_ || at >= from_ + (int64_t)n_ ||
        (!folderEnds_ && at - from_ >= (int64_t)kWindow / 2))
      Fill(folder, at);
    PrefetchRecords(db_, ids_, n_, (size_t)(at - from_));
  }

 private:
  // More children than the store looks ahead: it is told of them from the
  // middle of the window on.
  static constexpr size_t kWindow = 64;
  void Fill(uint32_t folder, int64_t at) {
    folder_ = folder;
    from_ = at;
    n_ = 0;
    IndexEntry e;
    while (n_ < kWindow && IndexEntryAt(&db_->Indexes[IDX_PARENT], (uint32_t)(at + (int64_t)n_), &e) &&
           e.key == folder)
      ids_[n_++] = e.dwID;
    folderEnds_ = n_ < kWindow;
  }
  NoteDatabase *db_;
  uint32_t folder_ = 0;
  int64_t from_ = 0;   // the place of ids_[0] in the parent index
  size_t n_ = 0;
  bool folderEnds_ = false;  // the folder's last child is in the window
  uint32_t ids_[kWindow];
};

}  // namespace

void PrepareSearch(SearchRun *run, const WideString &boxText, const SearchOptionsState &opts,
                   uint32_t dwRoot, WideString *pBoxText) {
  WideString box = boxText.substr(0, kSearchBoxMax);
  size_t a = 0, b = box.size();
  while (a < b && IsBlank(box[a])) a++;
  while (b > a && IsBlank(box[b - 1])) b--;
  box = box.substr(a, b - a);

  run->nWords = 0;
  for (size_t i = 0; i < box.size() && run->nWords < kSearchMaxWords;) {
    if (box[i] == ' ') {
      i++;
      continue;
    }
    size_t j = box.find(' ', i);
    if (j == WideString::npos) j = box.size();
    run->Words[run->nWords++].szTyped = box.substr(i, j - i);
    i = j;
  }
  run->bTextFilter = run->nWords > 0;
  if (run->bTextFilter) {
    WideString joined;
    for (int i = 0; i < run->nWords; i++) {
      if (i) joined.push_back(' ');
      joined += run->Words[i].szTyped;
    }
    Settings.szLastSearchText = joined;
    box = joined;
  }
  if (pBoxText) *pBoxText = box;

  run->bAllWords = opts.bAllWords != 0;
  run->bCaseSensitive = opts.bCaseSensitive != 0;
  run->bWholeWord = opts.bWholeWord != 0;
  for (int i = 0; i < kSearchMaxWords; i++) {
    SearchWord &w = run->Words[i];
    if (i >= run->nWords) {
      w.szTyped.clear();
      w.szSearch.clear();
      continue;
    }
    w.szSearch = w.szTyped.substr(0, kSearchWordMax);
    if (!run->bCaseSensitive) WideUpperInPlace(w.szSearch.data(), w.szSearch.size());
  }
  run->dwAttrMask = opts.dwAttrMask;
  run->bAttrFilter = opts.bAttrFilter != 0;
  run->bDateMode = opts.bDateMode <= SEARCH_MODIFIED_UP_TO ? opts.bDateMode : (uint8_t)SEARCH_DATE_NONE;
  LocalTime day = opts.Date;
  day.wHour = day.wMinute = day.wSecond = day.wMilliseconds = 0;
  run->dtLower = OleDateFromLocal(day);
  run->dtUpper = run->dtLower + kDayEnd;
  run->dwRoot = dwRoot;
  run->dwHits = 0;
  run->Hits.clear();
  run->bStop = false;
  run->nPendingClose = 0;
  BuildMatcher(run);
}

bool MatchText(const SearchRun *run, WideChar *text, size_t len) {
  if (!run->bCaseSensitive) WideUpperInPlace(text, len);
  int found = 0;
  for (int i = 0; i < run->nWords; i++) {
    const WideString &w = run->Words[i].szSearch;
    if (FindWordInText(text, len, 0, w.data(), w.size(), run->bWholeWord) != kNoMatch) {
      found++;
      if (!run->bAllWords) break;
    } else if (run->bAllWords) {
      return false;
    }
  }
  return run->bAllWords ? found == run->nWords : found > 0;
}

bool MatchItem(SearchRun *run, const ItemRecord *rec) {
  if (!PassesFilters(run, rec) || !PassesText(run, rec, rec->pcNoteBuf, rec->pcNoteBuf ? rec->dwNoteLen : 0))
    return false;
  AddHit(run, rec);
  return true;
}

bool SearchWalk(NoteDatabase *db, SearchRun *run) {
  struct Level {
    uint32_t dwFolder;
    uint32_t dwLast;  // the child visited last; 0 = none yet
  };
  std::vector<Level> stack;
  stack.push_back({run->dwRoot, 0});
  FieldMask recordMask = FieldMaskAll();
  recordMask.abField[F_NOTE_BUF] = 0;
  uint32_t lastPump = ClockTicks();
  bool readOk = true;
  // The folder lock is taken once for the walk, not per read, and let go
  // while messages are pumped whenever another program waits for it.
  std::optional<DbLockScope> stretch;
  stretch.emplace(db);
  ReadAhead ahead(db);
  while (!stack.empty() && !run->bStop) {
    const uint32_t folder = stack.back().dwFolder;
    if (FindRecord(db, IDX_SLOTS, FindOp::ById, folder) != folder) break;  // gone: the walk ends
    // The cursor may have moved while messages were pumped, so find the
    // place again; standing on it already, this costs nothing.
    uint32_t last = stack.back().dwLast;
    uint32_t child;
    if (last == 0)
      child = FindRecord(db, IDX_PARENT, FindOp::FirstWithKey, folder);
    else if (FindRecord(db, IDX_PARENT, FindOp::ById, last) == last)
      child = FindRecord(db, IDX_PARENT, FindOp::NextWithKey, folder);
    else
      child = 0;
    if (child == 0) {
      stack.pop_back();
      continue;
    }
    if (child == folder) {  // a record that names itself is no child
      stack.back().dwLast = child;
      continue;
    }

    if (stretch->bLocked) ahead.At(folder, db->Indexes[IDX_PARENT].lCursor);  // the views are the hold's
    ItemRecord rec;
    ClearRecord(&rec);
    bool ok = ReadRecordInfo(db, IDX_PARENT, &rec, recordMask);
    if (ok && PassesFilters(run, &rec)) {
      // The body is looked at where the store has it, never copied out.
      const char *body = nullptr;
      if (run->bTextFilter && !UsesTitle(&rec)) ok = PeekRecordBody(db, &rec, &run->Matcher.scratch, &body);
      if (ok && PassesText(run, &rec, body, body ? rec.dwNoteLen : 0)) AddHit(run, &rec);
    }
    if (!ok) {
      readOk = false;
      run->bStop = true;
      break;
    }
    stack.back().dwLast = child;
    if (rec.bFolder) {
      // A folder already on the stack (a loop of parent links) is not entered again.
      bool onStack = false;
      for (const Level &l : stack) onStack = onStack || l.dwFolder == child;
      if (!onStack) stack.push_back({child, 0});
    }
    if (run->Pump && ClockTicks() - lastPump >= kPumpIntervalMs) {
      // The hold is let go for the pump only when another program waits
      // for the lock: each new hold maps the files' views anew and takes a
      // fault on every page it reads, which in a large database costs more
      // than the reading itself.
      const bool letGo = !stretch->bLocked || DbLockWanted(db);
      if (letGo) stretch.reset();
      run->Pump(run->pHookCtx);
      if (letGo) stretch.emplace(db);
      lastPump = ClockTicks();
    }
  }
  return readOk;
}

void FinishSearch(SearchRun *run) {
  if (run->dwHits == 0 && run->nPendingClose == 0) ReportError(SEARCH_NO_TOPICS);
  if (run->bTextFilter && run->dwHits > 0) RememberFindText(run->Words[0].szTyped);
  if (!Settings.szLastSearchText.empty())
    AddSearchHistory(&Settings.SearchHistory, Settings.szLastSearchText);
}

bool RunGlobalSearch(NoteDatabase *db, SearchRun *run, const WideString &boxText,
                     const SearchOptionsState &opts, uint32_t dwRoot, WideString *pBoxText) {
  if (run->bSearching) return false;
  PrepareSearch(run, boxText, opts, dwRoot, pBoxText);
  run->bSearching = true;
  DatabaseBusy = true;  // timers and notifications leave the database alone
  SearchWalk(db, run);
  DatabaseBusy = false;
  run->bSearching = false;
  FinishSearch(run);
  return true;
}

void AddSearchHistory(std::vector<WideString> *history, const WideString &text) {
  if (text.empty()) return;
  WideString entry = text.substr(0, kSearchHistoryChars);
  auto it = std::find(history->begin(), history->end(), entry);
  if (it != history->end()) {
    std::rotate(history->begin(), it, it + 1);
    return;
  }
  history->insert(history->begin(), entry);
  if (history->size() > kSearchHistoryMax) history->resize(kSearchHistoryMax);
}
