// Global search, the portable half: the search options kept for the program
// run, the words of one search, matching a text and an item, the depth-first
// walk below a search root, and the history of search texts.
//
// The search dialog (the view) calls PrepareSearch with the box text and its
// controls' options, shows that a search runs, sets bSearching and
// DatabaseBusy, calls SearchWalk, clears both and calls FinishSearch; RunGlobalSearch does the three in a row for callers without a
// dialog. The walk keeps a dialog alive through a pump callback, called at
// most every 500 ms of tick count, and stops when the run's stop flag is set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/tree/item_model.h"
#include "platform/platform.h"
#include "store/notedb.h"

// Date modes: the index of the date list's entries.
enum : uint8_t {
  SEARCH_DATE_NONE = 0,
  SEARCH_CREATED_FROM = 1,
  SEARCH_CREATED_UP_TO = 2,
  SEARCH_MODIFIED_FROM = 3,
  SEARCH_MODIFIED_UP_TO = 4,
};

constexpr int kSearchMaxWords = 5;
constexpr size_t kSearchBoxMax = 99;     // characters of the box a search reads
constexpr size_t kSearchWordMax = 255;   // characters of a word's search form
constexpr size_t kSearchHistoryMax = 10;
constexpr size_t kSearchHistoryChars = 100;
#define SEARCH_NO_TOPICS WSTR("No topics found!")

// The attribute bits of the six attribute buttons, in button order: anchor,
// security, red, yellow and green flag, event.
extern const uint32_t kSearchAttrButtons[6];

struct SearchOptionsState {
  uint8_t bAllWords;       // 1 every word must occur, 0 any word
  uint8_t bCaseSensitive;
  uint8_t bWholeWord;
  uint8_t bDateMode;       // SEARCH_DATE_*
  LocalTime Date;          // the picked day; its time is 00:00:00
  uint32_t dwAttrMask;     // ATTR_* bits of the pressed attribute buttons
  uint8_t bAttrFilter;     // at least one attribute button pressed
  uint8_t bWholeTree;      // the folder list starts on its first entry (the root)
};
extern SearchOptionsState SearchOptions;

// The defaults: all words, case and whole word off, no date (the date
// today), no attributes, whole tree.
void ResetSearchOptions(SearchOptionsState *opts = &SearchOptions);
// True when the options are the defaults the "Default Options" box shows
// (the picked date does not count).
bool IsDefaultSearchOptions(const SearchOptionsState &opts);

struct SearchWord {
  WideString szTyped;   // as typed
  WideString szSearch;  // upper-cased unless case sensitive; at most 255 characters
};

// What a body search needs, worked out once per run: the words as bytes of
// the note's code page, folded the way the text is. Private to the model.
// The bytes x with (x | bOr) == bIs.
struct ByteSet {
  uint8_t bOr, bIs;
};

struct BodyMatcher {
  uint8_t abFold[256];      // byte -> the byte that stands for its search form
  uint8_t abWordChar[256];  // IsWordChar of a byte's search form
  std::string aszWord[kSearchMaxWords];
  bool abNever[kSearchMaxWords];  // the word cannot occur in 8-bit text
  // Two bytes of the word (its rarest two, as a rule), tested at every
  // place at once: aProbe[i][k] is where the byte sits in the word and
  // aProbeBytes[i][k] the bytes that fold to it (its upper and lower case),
  // found by one test. abScan is false when no byte of the word has such a
  // test; then the word's rarest byte, aProbe[i][0], is looked at one place
  // at a time. A word with one such byte tests it twice.
  size_t aProbe[kSearchMaxWords][2];
  ByteSet aProbeBytes[kSearchMaxWords][2];
  bool abScan[kSearchMaxWords];
  std::vector<char> scratch;  // a body read from the file (no view covers it)
};

struct SearchRun {
  // Filled by PrepareSearch.
  SearchWord Words[kSearchMaxWords];
  int nWords;
  bool bTextFilter;        // at least one word
  bool bAllWords, bCaseSensitive, bWholeWord;
  uint8_t bDateMode;
  double dtLower, dtUpper;  // the picked day 00:00 and 23:59:59
  uint32_t dwAttrMask;
  bool bAttrFilter;
  uint32_t dwRoot;         // the search root (never matched itself)
  // Kept by the walk.
  uint32_t dwHits;
  // The hits in the order found, as the result list keeps them: dwID,
  // dwParentID, bFolder, szTitle, dtCreated, dtModified, dwAttributes,
  // dwPosition, dwTitleFont and dwIcon filled; kept here only when no Hit
  // hook takes them (the dialog keeps them in its list).
  std::vector<ItemSummary> Hits;
  bool bSearching;          // a search runs: a second Start is ignored
  bool bStop;               // set by Stop, by a closing button, by a read failure
  int nPendingClose;        // 0, or the code the dialog ends with once the walk stops
  // The dialog's hooks (each may be null). Pump dispatches pending messages;
  // Hit shows "found %d", adds the row and redraws.
  void *pHookCtx;
  void (*Pump)(void *ctx);
  void (*Hit)(void *ctx, const ItemSummary &hit, uint32_t dwHits);
  BodyMatcher Matcher;

  SearchRun();
};

// Splits the box text into words and takes the options (steps before the
// walk). The box is read up to 99 characters, trimmed of spaces, CR and LF,
// split at runs of spaces into at most 5 words. With at least one word the
// text filter is on and Settings.szLastSearchText becomes the words joined
// by single spaces. *pBoxText receives what the box shows afterwards.
void PrepareSearch(SearchRun *run, const WideString &boxText, const SearchOptionsState &opts,
                   uint32_t dwRoot, WideString *pBoxText);

// True when the text holds the run's words (all of them, or any of them);
// upper-cases the text in place unless the search is case sensitive.
bool MatchText(const SearchRun *run, WideChar *text, size_t len);

// Applies the date, attribute and text filters to a record (the title for
// an encrypted note, else the body in pcNoteBuf, dwNoteLen bytes of 8-bit
// text). On success counts the hit, keeps it and calls the Hit hook.
bool MatchItem(SearchRun *run, const ItemRecord *rec);

// Walks the tree below run->dwRoot depth first, in the order of the parent
// index, a folder before its contents, and matches every item. Reads a
// note's body only when the text filter is on and the other filters let the
// item through. Ends when the folder being walked no longer exists, when
// the stop flag is set (checked after every item) or when a record cannot
// be read (the store reports it; the stop flag is set). Returns false in the
// last case. Damaged parent links cannot make it loop: a record that names
// itself as its parent is skipped, and a folder already on the walk's stack
// is matched but not entered again.
bool SearchWalk(NoteDatabase *db, SearchRun *run);

// After the walk: reports "No topics found!" when there was no hit and no
// close is pending, hands the first word to find in note when there were
// hits and words, and records Settings.szLastSearchText in the search
// history.
void FinishSearch(SearchRun *run);

// PrepareSearch, SearchWalk and FinishSearch in a row, with bSearching and
// DatabaseBusy set during the walk; ignored (false) while a search runs.
bool RunGlobalSearch(NoteDatabase *db, SearchRun *run, const WideString &boxText,
                     const SearchOptionsState &opts, uint32_t dwRoot, WideString *pBoxText);

// Puts a text in front of a search history (most recent first): an equal
// entry (exact comparison) moves to the front, otherwise the text is added
// and the eleventh entry is dropped. Empty texts are not recorded.
void AddSearchHistory(std::vector<WideString> *history, const WideString &text);
