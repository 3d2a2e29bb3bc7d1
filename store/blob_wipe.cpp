// Overwriting the contents of free blob space (see notedb.h).
//
// A released block keeps its old bytes; only its free-block header is
// rewritten. When those bytes were a note's plaintext and the note is now
// encrypted, they must not stay in the file, so the caller names the range
// the old block covered and every part of it that is free now is filled
// with the fill byte. The header of each free block is left alone, so the
// file's tiling and free list stay exactly as they were.
#include <algorithm>
#include <vector>

#include "platform/report.h"
#include "store/notedb.h"

bool WipeFreeBlobRange(NoteDatabase *db, uint32_t dwPos, uint32_t dwSize) {
  if (!db->Files[DB_FILE_BLOB].hFile) return false;
  DbLockScope scope(db);  // the free list as the files hold it now
  if (db->bOpen && (!scope.bLocked || !EnsureFreeLists(db))) return false;
  const uint64_t lo = dwPos, hi = (uint64_t)dwPos + dwSize;
  std::vector<uint8_t> fill;
  for (const FreeBlobItem &f : db->FreeBlobs) {
    uint64_t a = std::max<uint64_t>(lo, (uint64_t)f.dwPos + kBlobBlockHeader);
    uint64_t b = std::min<uint64_t>(hi, (uint64_t)f.dwPos + f.dwSize);
    if (a >= b) continue;
    fill.assign((size_t)(b - a), kBlobFillByte);
    if (!DbFileWrite(db, DB_FILE_BLOB, a, fill.data(), (uint32_t)fill.size(), "WipeFreeBlobRange")) return false;
  }
  return true;
}
