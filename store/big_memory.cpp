// Big memory (see big_memory.h).
#include "store/big_memory.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

size_t BigSize(size_t bytes, bool temporary) {
  // A temporary 3 MB becomes 4 MB; one under 2 MB stays as asked.
  return temporary && bytes >= kBigBytes ? (bytes + kBigBytes - 1) / kBigBytes * kBigBytes : bytes;
}

void *BigAlloc(size_t bytes, bool huge) {
#if defined(__linux__)
  if (bytes >= kBigBytes) {
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    if (huge) madvise(p, bytes, MADV_HUGEPAGE);
    return p;
  }
#endif
  // calloc may return null for zero bytes, which would pass for a failure below.
  void *p = calloc(bytes ? bytes : 1, 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void BigFree(void *p, size_t bytes) {
  if (!p) return;
#if defined(__linux__)
  // Size alone tells a mapping from a calloc block, so it must match the one given to BigAlloc.
  if (bytes >= kBigBytes) {
    munmap(p, bytes);
    return;
  }
#endif
  free(p);
}
