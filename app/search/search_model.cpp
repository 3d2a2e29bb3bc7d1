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
// building a wide copy of every body.
#include "app/search/search_model.h"

#include <algorithm>
#include <cstring>
#include <optional>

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
    m.aRare[i] = 0;
    m.abNever[i] = false;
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
    for (size_t k = 1; k < word.size(); k++)
      if (ByteCommonness((uint8_t)word[k]) < ByteCommonness((uint8_t)word[m.aRare[i]])) m.aRare[i] = k;
  }
}

// Folds text[0, n) into out. Blocks of ASCII bytes are upper-cased eight
// bytes at a time in a 64-bit word (no carry crosses a byte below 0x80);
// blocks holding other bytes go through the table. The representative of
// an ASCII byte is always its ASCII upper case.
void FoldBytes(const uint8_t *fold, const uint8_t *text, size_t n, uint8_t *out) {
  const uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const size_t kBlock = 64;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint64_t w[kBlock / 8], high = 0;
    memcpy(w, text + i, kBlock);
    for (uint64_t x : w) high |= x;
    if (high & kHigh) {
      for (size_t k = 0; k < kBlock; k++) out[i + k] = fold[text[i + k]];
      continue;
    }
    for (uint64_t &x : w) {
      uint64_t atLeastA = x + kOnes * (0x80 - 'a');     // high bit: byte >= 'a'
      uint64_t aboveZ = x + kOnes * (0x80 - 'z' - 1);   // high bit: byte > 'z'
      uint64_t lower = atLeastA & ~aboveZ & kHigh;
      x -= lower >> 2;  // 0x20 from each lower-case letter
    }
    memcpy(out + i, w, kBlock);
  }
  for (; i < n; i++) out[i] = fold[text[i]];
}

// The first occurrence of needle[0, m) in hay[0, n), or nullptr. Scans for
// the needle's byte `rare` with memchr and compares around each find.
const uint8_t *FindBytes(const uint8_t *hay, size_t n, const std::string &needle, size_t rare) {
  size_t m = needle.size();
  if (m == 0 || m > n) return m == 0 ? hay : nullptr;
  const uint8_t *nd = (const uint8_t *)needle.data();
  if (m == 1) return (const uint8_t *)memchr(hay, nd[0], n);
  const uint8_t *p = hay + rare;
  const uint8_t *last = hay + (n - m) + rare;  // the latest place the rare byte can be
  while (p <= last) {
    p = (const uint8_t *)memchr(p, nd[rare], (size_t)(last - p) + 1);
    if (!p) return nullptr;
    const uint8_t *start = p - rare;
    if (memcmp(start, nd, m) == 0) return start;
    p++;
  }
  return nullptr;
}

// The word scan of MatchText on folded bytes.
bool BodyHasWord(const BodyMatcher &m, const uint8_t *text, size_t len, int i, bool bWholeWord) {
  const std::string &word = m.aszWord[i];
  size_t wl = word.size();
  for (const uint8_t *p = text;;) {
    const uint8_t *hit = FindBytes(p, len - (size_t)(p - text), word, m.aRare[i]);
    if (!hit) return false;
    size_t pos = (size_t)(hit - text);
    if (!bWholeWord) return true;
    bool startOk = pos == 0 || !m.abWordChar[text[pos - 1]];
    bool endOk = pos + wl == len || !m.abWordChar[text[pos + wl]];
    if (startOk && endOk) return true;
    p = hit + wl;
  }
}

// MatchText on an 8-bit body (up to its first NUL).
bool MatchBody(SearchRun *run, const char *body, size_t n) {
  BodyMatcher &m = run->Matcher;
  size_t len = body ? strnlen(body, n) : 0;
  const uint8_t *text = (const uint8_t *)body;
  if (!run->bCaseSensitive && len) {
    if (m.scratch.size() < len) m.scratch.resize(len);
    uint8_t *out = (uint8_t *)&m.scratch[0];
    FoldBytes(m.abFold, text, len, out);
    text = out;
  }
  int found = 0;
  for (int i = 0; i < run->nWords; i++) {
    bool has = !m.abNever[i] && BodyHasWord(m, text, len, i, run->bWholeWord);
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

// The text filter, for a record whose body is loaded when it is needed.
bool PassesText(SearchRun *run, const ItemRecord *rec) {
  if (!run->bTextFilter) return true;
  if (UsesTitle(rec)) {
    WideChar title[kTitleChars];
    size_t n = WideLenBounded(rec->szTitle, kTitleChars);
    std::copy(rec->szTitle, rec->szTitle + n, title);
    return MatchText(run, title, n);
  }
  return MatchBody(run, rec->pcNoteBuf, rec->pcNoteBuf ? rec->dwNoteLen : 0);
}

void AddHit(SearchRun *run, const ItemRecord *rec) {
  ItemSummary h;
  memset(&h, 0, sizeof h);
  h.dwID = rec->dwID;
  h.dwParentID = rec->dwParentID;
  h.bFolder = rec->bFolder;
  WideCopy(h.szTitle, kTitleChars, WideString(rec->szTitle, WideLenBounded(rec->szTitle, kTitleChars)));
  h.dtCreated = rec->dtCreated;
  h.dtModified = rec->dtModified;
  h.dwAttributes = rec->dwAttributes;
  h.dwPosition = (int32_t)rec->dwPosition;
  h.dwTitleFont = rec->dwTitleFont;
  h.dwIcon = rec->dwIcon;
  run->dwHits++;
  run->Hits.push_back(h);
  if (run->Hit) run->Hit(run->pHookCtx, h, run->dwHits);
}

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
  if (!PassesFilters(run, rec) || !PassesText(run, rec)) return false;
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
  const FieldMask bodyMask = MakeFieldMask({F_NOTE_BUF});
  // With only a text filter every body is needed: read it with the record.
  const bool bBodyFirst = run->bTextFilter && run->bDateMode == SEARCH_DATE_NONE && !run->bAttrFilter;
  FieldMask firstMask = recordMask;
  if (bBodyFirst) firstMask.abField[F_NOTE_BUF] = 1;
  uint32_t lastPump = ClockTicks();
  bool readOk = true;
  // The folder lock is taken once per stretch between two pumps, not per
  // read, and never held while messages are pumped.
  std::optional<DbLockScope> stretch;
  stretch.emplace(db);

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

    ItemRecord rec;
    ClearRecord(&rec);
    bool ok = ReadRecordInfo(db, IDX_PARENT, &rec, firstMask);
    if (ok && PassesFilters(run, &rec)) {
      if (run->bTextFilter && !UsesTitle(&rec) && !rec.pcNoteBuf) {
        ItemRecord body;
        ClearRecord(&body);
        ok = ReadRecordInfo(db, IDX_PARENT, &body, bodyMask);
        rec.pcNoteBuf = body.pcNoteBuf;
        rec.dwNoteLen = body.dwNoteLen;
      }
      if (ok && PassesText(run, &rec)) AddHit(run, &rec);
    }
    FreeRecordBody(&rec);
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
      stretch.reset();
      run->Pump(run->pHookCtx);
      stretch.emplace(db);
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
