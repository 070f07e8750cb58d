// The ordering steps of an index build, over any array of entries at
// positions 1 .. count: a quicksort with median-of-three pivots on parts of
// more than kSmallPart entries, recursing on the smaller part, then one
// insertion pass. Both read only the sign of `compare(x, y)` (x before y when
// negative), so two comparisons that agree in sign on every pair move the
// entries through the same swaps: the same order, equal keys included.
#pragma once
#include <cstdint>
#include <utility>

namespace entrysort {

// Parts of the quicksort no larger than this are left to the insertion pass.
constexpr uint32_t kSmallPart = 10;

// Partitions positions lo .. hi until every part left is small.
template <typename T, typename Compare>
void QuickSortRange(T* e, uint32_t lo, uint32_t hi, const Compare& compare) {
  auto greater = [&compare](const T& x, const T& y) { return compare(x, y) > 0; };
  auto less = [&compare](const T& x, const T& y) { return compare(x, y) < 0; };
  for (;;) {
    // The middle of the range.
    const uint32_t mid = lo + (hi - lo) / 2;
    // The median of three as the pivot, at lo.
    if (greater(e[lo], e[hi])) std::swap(e[lo], e[hi]);
    if (greater(e[mid], e[lo])) {
      std::swap(e[lo], e[mid]);
      if (greater(e[lo], e[hi])) std::swap(e[lo], e[hi]);
    }
    const T pivot = e[lo];
    // The bounds never cut a consistent order short (the median puts a
    // value no smaller than the pivot at hi, the pivot itself is at lo); they
    // keep a comparator that contradicts itself inside the range.
    uint32_t i = lo, j = hi + 1;
    for (;;) {
      do ++i;
      while (i < hi && less(e[i], pivot));
      do --j;
      while (j > lo && less(pivot, e[j]));
      if (i >= j) break;
      std::swap(e[i], e[j]);
    }
    std::swap(e[lo], e[j]);
    // Recursion on the smaller part only.
    const uint32_t left = j - lo, right = hi - j;
    if (right < left) {
      if (right > kSmallPart) {
        QuickSortRange(e, j + 1, hi, compare);
        hi = j - 1;
      } else if (left > kSmallPart) {
        hi = j - 1;
      } else {
        return;
      }
    } else {
      if (left > kSmallPart) {
        QuickSortRange(e, lo, j - 1, compare);
        lo = j + 1;
      } else if (right > kSmallPart) {
        lo = j + 1;
      } else {
        return;
      }
    }
  }
}

// Moves each entry of positions 2 .. count down past the greater ones before it.
template <typename T, typename Compare>
void InsertionPass(T* e, uint32_t count, const Compare& compare) {
  for (uint32_t k = 2; k <= count; ++k) {
    if (compare(e[k - 1], e[k]) <= 0) continue;
    const T v = e[k];
    uint32_t j = k - 1;
    while (j > 0 && compare(e[j], v) > 0) {
      e[j + 1] = e[j];
      --j;
    }
    e[j + 1] = v;
  }
}

// The whole sort of positions 1 .. count.
template <typename T, typename Compare>
void SortPositions(T* e, uint32_t count, const Compare& compare) {
  if (count > kSmallPart) QuickSortRange(e, 1, count, compare);
  InsertionPass(e, count, compare);
}

}  // namespace entrysort
