// Memory for the store's bulk work (the indexes of a million records, the
// tables repair sorts): zero-filled regions that, where the system offers
// it, are mapped in huge pages, fixed-length arrays in them, and a stable
// radix sort over such arrays.
//
// A first touch of memory costs a page fault per page, and at a million
// records a bulk step holds tens of megabytes: thousands of 4 KB pages,
// which on some systems take longer than all the work done in them.
// Regions of kBigBytes or more are mapped in huge pages (of kBigBytes); the
// part of a region past its last whole huge page is mapped in small pages,
// so that what is resident is what is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

constexpr size_t kBigBytes = 2u << 20;

// Bytes of a region for `bytes` of content: temporary regions are rounded up
// to whole huge pages, as memory that is given back at once need not fit.
size_t BigSize(size_t bytes, bool temporary);
// Zero-filled memory of `bytes` bytes (as BigSize gives them), in huge
// pages when `huge` and the system offers them; throws std::bad_alloc.
// BigFree takes the same size back.
void *BigAlloc(size_t bytes, bool huge = true);
void BigFree(void *p, size_t bytes);

// A fixed-length array of plain values in big memory, zero-filled. Reset
// throws std::bad_alloc when memory cannot be had.
//   Kept       held for long: huge pages, no more than asked for
//   Temporary  given back soon: whole huge pages
//   Streamed   walked in order (front to back, or in the runs a radix
//              sort writes): small pages, as huge pages save such a walk
//              little and a system short of them may first compact memory
//              to find one, at any page touched
template <typename T>
class BigArray {
 public:
  enum Use { Kept, Temporary, Streamed };
  BigArray() = default;
  BigArray(size_t n, Use use) { Reset(n, use); }
  BigArray(const BigArray &) = delete;
  BigArray &operator=(const BigArray &) = delete;
  ~BigArray() { BigFree(p_, bytes_); }
  void Reset(size_t n, Use use = Kept) {
    BigFree(p_, bytes_);
    p_ = nullptr;
    n_ = bytes_ = 0;
    if (n) {
      size_t bytes = BigSize(n * sizeof(T), use == Temporary);
      p_ = (T *)BigAlloc(bytes, use != Streamed);
      n_ = n;
      bytes_ = bytes;
    }
  }
  void Swap(BigArray &o) {
    std::swap(p_, o.p_);
    std::swap(n_, o.n_);
    std::swap(bytes_, o.bytes_);
  }
  size_t Size() const { return n_; }
  T *Data() { return p_; }
  T &operator[](size_t i) { return p_[i]; }
  const T &operator[](size_t i) const { return p_[i]; }

 private:
  T *p_ = nullptr;
  size_t n_ = 0;
  size_t bytes_ = 0;
};

// Sorts the first n items of a by key(item), which is below 2^bits,
// keeping the order of equal keys: least significant digit first, in passes
// of at most 11 bits (a pass whose digit is the same for all is skipped),
// with tmp[0..n) as scratch. Returns the one of a and tmp that holds the
// sorted items. Bulk work sorts what it looks up or writes by place, so
// that big tables are walked in order instead of at random.
template <typename T, typename KeyFn>
T *RadixSort(T *a, T *tmp, size_t n, uint32_t bits, KeyFn key) {
  if (n < 2 || bits == 0) return a;
  uint32_t passes = (bits + 10) / 11;
  uint32_t width = (bits + passes - 1) / passes;
  uint32_t mask = (1u << width) - 1;
  std::vector<size_t> count((size_t)mask + 1);
  for (uint32_t p = 0; p < passes; p++) {
    uint32_t shift = p * width;
    std::fill(count.begin(), count.end(), 0);
    for (size_t i = 0; i < n; i++) count[(key(a[i]) >> shift) & mask]++;
    if (count[(key(a[0]) >> shift) & mask] == n) continue;
    size_t sum = 0;
    for (size_t &c : count) {
      size_t k = c;
      c = sum;
      sum += k;
    }
    for (size_t i = 0; i < n; i++) tmp[count[(key(a[i]) >> shift) & mask]++] = a[i];
    std::swap(a, tmp);
  }
  return a;
}

// The same over a BigArray, with scratch of its own. Throws std::bad_alloc.
template <typename T, typename KeyFn>
void RadixSort(BigArray<T> &a, size_t n, uint32_t bits, KeyFn key) {
  if (n < 2 || bits == 0) return;
  BigArray<T> tmp(a.Size(), BigArray<T>::Temporary);
  if (RadixSort(a.Data(), tmp.Data(), n, bits, key) == tmp.Data()) a.Swap(tmp);
}
