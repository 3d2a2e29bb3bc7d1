// The four record indexes of an open database and their cursors.
//
//   0 slot map        entry n = id in table slot n (0 = free slot)
//   1 by parent       (dwID, dwParentID), ascending
//   2 by event date   (dwID, 0, dtEventDate), ascending
//   3 by remind time  (dwID, 0, dtRemindTime), descending
//
// All record access goes through a cursor: position it with FindRecord, then
// read, write or delete through it (notedb.h). Entries in use are the first
// dwSlotNum (slot map) or dwRecNum (keyed) of an array whose capacity is a
// multiple of 500; the stored form is the whole array (see dbformat.h).
//
// How the entries are held is this module's business: the results, the
// cursor positions and the stored bytes are those of plain arrays searched
// linearly, repositioned entry by entry and sorted by exchange on open.
#pragma once

#include <cstdint>
#include <string>

struct NoteDatabase;
struct IndexStore;  // the entries; defined by the implementation

enum IndexNumber { IDX_SLOTS = 0, IDX_PARENT = 1, IDX_EVENT_DATE = 2, IDX_REMIND_TIME = 3 };
enum IndexKind : uint8_t { INDEX_KIND_SLOT = 0, INDEX_KIND_U32 = 1, INDEX_KIND_DATE = 3 };
constexpr int kIndexCount = 4;

enum class FindOp : uint8_t {
  ById = 0,           // stay on an entry with this id, else the first with it
  FirstWithKey = 1,   // the first entry whose key equals key
  NextWithKey = 2,    // the entry after the cursor when its key equals key
  First = 3,          // the first entry
  Prev = 4,           // one back (slot map: over free slots)
  Next = 5,           // one on (slot map: over free slots)
  Last = 6,           // the last entry in use
  FirstAfterKey = 7,  // the first entry whose key is greater than key
};

// One entry as the keyed indexes hold it. Index 1 stores 8 bytes (id, u32
// key); the date indexes store 16 (id, the u32 that should be zero, f64 key).
struct IndexEntry {
  uint32_t dwID;
  uint32_t dwAux;  // bytes 4..7 of a stored date entry, kept as found
  double key;      // u32 keys are held exactly
};

struct RecordIndex {
  uint8_t bNumber;       // 0 to 3
  uint8_t bKind;         // IndexKind
  uint32_t dwEntrySize;  // 4, 8 or 16
  uint32_t dwBufSize;    // capacity in bytes
  uint8_t bUnsorted;     // 1 for the slot map
  uint8_t bAscending;
  uint8_t bDescending;
  int64_t lCursor;       // position of the entry under the cursor; -1 = none
  uint32_t dwSavedID;    // the cursor remembered by SaveCursor (0 = none)
  IndexEntry SavedEntry;
  NoteDatabase *pOwner;  // gives dwRecNum and dwSlotNum
  IndexStore *pStore;    // nullptr until GrowIndex allocates
};

// Sets up index `number` of `db` (no array yet).
void InitIndex(RecordIndex *index, NoteDatabase *db, int number);
// Makes the capacity fit the owner's dwSlotNum: 500 entries a step, at least
// 500. A missing array is allocated zero-filled with the cursor on entry 0;
// an existing one keeps its entries (as many as fit) and its cursor position.
// Returns false when memory cannot be had (the caller reports).
bool GrowIndex(RecordIndex *index);
uint32_t IndexCapacity(const RecordIndex *index);  // entries
uint32_t IndexInUse(RecordIndex *index);           // entries in use
void FreeIndex(RecordIndex *index);

// Positions the cursor of index bIndex of db; returns the id under it, or 0
// (the cursor then stands on no entry, except First and Last in the slot
// map, which may stand on a free slot). key is an id, a u32 key or a date.
uint32_t FindRecord(NoteDatabase *db, int bIndex, FindOp op, double key);

// Overwrite the entry under the cursor (nothing when there is none). The
// date form also zeroes the u32 between id and date.
void SetSlotEntry(RecordIndex *index, uint32_t dwID);
void SetKeyEntry(RecordIndex *index, uint32_t dwID, uint32_t key);
void SetDateEntry(RecordIndex *index, uint32_t dwID, double date);
// Brings the entry under the cursor to its sorted place after its key
// changed (the cursor follows it), or removes it when its id is 0 (the cursor
// then stands on no entry; the caller lowers dwRecNum).
void RepositionEntry(RecordIndex *index);
// Takes the entry under the cursor out of a keyed index and puts (dwID,
// key) in as a new record's entry goes in: at the last place in use, then
// repositioned. The count in use stays; the cursor ends on the entry. Used
// when an item changes its id and folder in place.
void ReinsertKeyEntry(RecordIndex *index, uint32_t dwID, uint32_t key);

void SaveCursor(RecordIndex *index);
void RestoreCursor(RecordIndex *index);
// Sorts indexes 1 to 3 (open, repair); an ordered array stays as it is.
void SortIndexes(NoteDatabase *db);

// The entry under the cursor (false when none).
bool IndexCursorEntry(RecordIndex *index, IndexEntry *out);
// The entry at a position in use (false when out of range).
bool IndexEntryAt(RecordIndex *index, uint32_t pos, IndexEntry *out);
// For reads in an order of their own: asks the processor to fetch the slot
// map's cell of an id, and gives the slot that holds it (-1 when none)
// without moving the cursor.
void IndexPrefetchId(RecordIndex *slotMap, uint32_t id);
// Builds now what the first lookup by id in a keyed index builds (its map
// by slot). Throws std::bad_alloc.
void IndexPrepareIdLookups(RecordIndex *x);
int64_t IndexSlotOf(RecordIndex *slotMap, uint32_t id);
// Puts the cursor on a position (-1 = none); positions past the capacity
// count as none.
void IndexSetCursor(RecordIndex *index, int64_t pos);

// The stored form of the whole array (capacity × entry size bytes), and
// loading it back (shorter input leaves the rest zero).
void SerializeIndex(RecordIndex *index, std::string *out);
// The stored form of entries [first, first + count) of the whole array
// (count × entry size bytes into out; the count is cut at the capacity).
void SerializeIndexPart(RecordIndex *index, uint32_t first, uint32_t count, char *out);
void LoadIndex(RecordIndex *index, const uint8_t *bytes, size_t len);
// Makes the n entries given (in slot order) the entries in use of a keyed
// index, in the order SortIndexes leaves them, with nothing stored past
// them: what loading them as stored bytes and sorting gives, without the
// bytes (repair builds them from the table file). The owner's dwRecNum
// must be n. False when memory cannot be had (the caller reports).
bool LoadSortedIndex(RecordIndex *index, const IndexEntry *entries, uint32_t n);
