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
    // The bytes that fold to the rare byte, as one test when they differ
    // in one bit at most (a letter's two cases), else none.
    std::vector<uint8_t> same;
    for (int b = 0; b < 256 && !word.empty(); b++)
      if (m.abFold[b] == (uint8_t)word[m.aRare[i]]) same.push_back((uint8_t)b);
    ByteSet &set = m.aRareBytes[i];
    set.bOr = same.size() == 2 ? (uint8_t)(same[0] ^ same[1]) : 0;
    set.bIs = same.empty() ? 0 : (uint8_t)(same[0] | set.bOr);
    m.abScan[i] = (same.size() == 1 || (same.size() == 2 && (set.bOr & (set.bOr - 1)) == 0));
  }
}

// The first byte x of p[0, n) with (x | set.bOr) == set.bIs, or nullptr.
// The upper and lower case of a letter differ in one bit, so one test
// finds both; sixty-four bytes at a time where the processor has the
// instructions for it.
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

// The first occurrence of word i in folded form in hay[0, n), or nullptr:
// the bytes that fold to the word's rare byte are scanned for, and only the
// bytes around each find are folded and compared.
const uint8_t *FindWord(const BodyMatcher &m, int i, const uint8_t *hay, size_t n) {
  const std::string &word = m.aszWord[i];
  const size_t wl = word.size(), rare = m.aRare[i];
  if (wl == 0 || wl > n) return wl == 0 ? hay : nullptr;
  const uint8_t *w = (const uint8_t *)word.data();
  const uint8_t *p = hay + rare;
  const uint8_t *last = hay + (n - wl) + rare;  // the latest place the rare byte can be
  while (p <= last) {
    if (m.abScan[i]) {
      p = FindByteSet(p, (size_t)(last - p) + 1, m.aRareBytes[i]);
      if (!p) return nullptr;
    } else if (m.abFold[*p] != w[rare]) {  // bytes no one test finds: one by one
      p++;
      continue;
    }
    const uint8_t *start = p - rare;
    size_t k = 0;
    while (k < wl && m.abFold[start[k]] == w[k]) k++;
    if (k == wl) return start;
    p++;
  }
  return nullptr;
}

// The word scan of MatchText on the body's bytes.
bool BodyHasWord(const BodyMatcher &m, const uint8_t *text, size_t len, int i, bool bWholeWord) {
  const size_t wl = m.aszWord[i].size();
  for (const uint8_t *p = text;;) {
    const uint8_t *hit = FindWord(m, i, p, len - (size_t)(p - text));
    if (!hit) return false;
    size_t pos = (size_t)(hit - text);
    if (!bWholeWord) return true;
    bool startOk = pos == 0 || !m.abWordChar[text[pos - 1]];
    bool endOk = pos + wl == len || !m.abWordChar[text[pos + wl]];
    if (startOk && endOk) return true;
    p = hit + (wl ? wl : 1);
  }
}

// MatchText on an 8-bit body (up to its first NUL).
bool MatchBody(SearchRun *run, const char *body, size_t n) {
  BodyMatcher &m = run->Matcher;
  const uint8_t *text = (const uint8_t *)body;
  const uint8_t *nul = body ? FindByteSet(text, n, ByteSet{0, 0}) : nullptr;
  size_t len = !body ? 0 : nul ? (size_t)(nul - text) : n;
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
  WideCopy(h.szTitle, kTitleChars, WideString(rec->szTitle, WideLenBounded(rec->szTitle, kTitleChars)));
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
