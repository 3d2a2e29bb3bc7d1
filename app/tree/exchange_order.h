// The order the lists' exchange sort leaves, computed in n log n time.
//
// The exchange sort compares every element i with every later element j and
// swaps the two when element i comes after element j. Any correct sort puts
// the keys in the same order; what only this one decides is the order among
// equal keys, and that has a closed form (the record indexes reproduce the
// same sort on open): take the elements of one key v. Pass i moves element i
// to the first later element that comes before it, that one on to the first
// later element before it, and so on. Following only the elements whose key
// comes before v ("earlier") and those equal to v, each pass takes out one
// earlier element, and when the first of those two kinds from i on is a
// v-element, that v-element jumps behind the v-elements between it and the
// next earlier element. Read in array order, the v-elements therefore form a
// queue: each joins at the back when it is reached, and each earlier element
// met after the first v-element moves the queue's front to its back. Once
// the earlier elements are used up the queue is the final order. Counting
// the earlier elements between the v-elements (a Fenwick tree over
// positions) and placing the queue's insertions offline gives every group.
//
// A long list (a global search's tens of thousands of hits) is sorted in a
// moment this way, where the literal exchange would take minutes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace exchange_order_detail {

class Fenwick {
 public:
  explicit Fenwick(size_t n) : t_(n + 1, 0) {}
  void Add(size_t i, int v) {
    for (i++; i < t_.size(); i += i & (~i + 1)) t_[i] += v;
  }
  int64_t Prefix(size_t i) const {  // the sum over [0, i)
    int64_t s = 0;
    for (; i > 0; i -= i & (~i + 1)) s += t_[i];
    return s;
  }
  int64_t Range(size_t lo, size_t hi) const { return hi > lo ? Prefix(hi) - Prefix(lo) : 0; }
  // The smallest i with Prefix(i + 1) > k (the (k + 1)-th counted place).
  size_t Find(int64_t k) const {
    size_t pos = 0, step = 1;
    while (step * 2 < t_.size()) step *= 2;
    for (; step; step /= 2)
      if (pos + step < t_.size() && t_[pos + step] <= k) {
        pos += step;
        k -= t_[pos];
      }
    return pos;
  }

 private:
  std::vector<int64_t> t_;
};

}  // namespace exchange_order_detail

// The positions of elements 0 .. n - 1 after the exchange sort: element
// out[k] ends at place k. before(x, y) is true when element x's key comes
// strictly before element y's (a strict weak order).
template <class Before>
std::vector<uint32_t> ExchangeSortOrder(size_t n, Before before) {
  using exchange_order_detail::Fenwick;
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; i++) order[i] = (uint32_t)i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return before(x, y); });
  Fenwick earlier(n);  // the places of the elements of the keys done so far
  std::vector<uint32_t> out;
  out.reserve(n);
  std::vector<uint64_t> insertAt;
  std::vector<uint32_t> queue;
  for (size_t g = 0; g < n;) {
    size_t h = g + 1;
    while (h < n && !before(order[g], order[h])) h++;
    size_t m = h - g;  // order[g, h) hold one key, in array order
    if (m == 1) {
      out.push_back(order[g]);
    } else {
      // The queue's insertion places, front by front.
      insertAt.assign(m, 0);
      uint64_t front = 0;
      for (size_t j = 0; j < m; j++) {
        uint32_t pos = order[g + j];
        size_t next = j + 1 < m ? order[g + j + 1] : n;
        uint64_t size = j + 1;
        insertAt[j] = j == 0 ? 0 : front;
        front = j == 0 ? 0 : front + 1;
        front = (front + (uint64_t)earlier.Range(pos + 1, next)) % size;
      }
      // Later insertions keep their places; earlier ones take the free
      // place of their index among what is left.
      Fenwick free(m);
      for (size_t k = 0; k < m; k++) free.Add(k, 1);
      queue.assign(m, 0);
      for (size_t j = m; j-- > 0;) {
        size_t slot = free.Find((int64_t)insertAt[j]);
        queue[slot] = order[g + j];
        free.Add(slot, -1);
      }
      out.insert(out.end(), queue.begin() + (ptrdiff_t)front, queue.end());
      out.insert(out.end(), queue.begin(), queue.begin() + (ptrdiff_t)front);
    }
    for (size_t k = g; k < h; k++) earlier.Add(order[k], 1);
    g = h;
  }
  return out;
}
