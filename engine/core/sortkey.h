// Sort keys of an index build: one byte string per entry whose unsigned
// byte order (memcmp, the shorter first on a common prefix) is the order the
// index's comparators give its records, with equal strings exactly where they
// answer 0. Each key field adds its part in key order:
//
//   blank value      0x00
//   present value    0x01, then the value's form below
//   descending       every byte of the field's part inverted
//
//   integers         big-endian, the sign bit flipped for signed types
//   doubles          big-endian bits, negatives inverted, the sign bit of the
//                    others set; -0 as 0, every NaN as eight 0xFF (last)
//   SQL timestamps   the six parts, then the fraction, big-endian
//   bytes            the field's bytes as they are
//   counted bytes    each byte, 0x00 as 0x00 0xFF, then 0x00 0x00 (varbytes,
//                    and wide strings compared bytewise)
//   collated texts   the platform's sort key (LCMapStringA/W) with the
//                    comparator's locale and case flag, never a prefix of
//                    another such key
//
// No part is a prefix of another of its field, so comparing two keys compares
// them field by field. Decimals and the comparators of other kinds have no key
// form; an index keyed on one sorts through its comparators.
#pragma once
#include <cstdint>

class DSIDX;

class SortKeyTable {
 public:
  // SortEntries' quicksort and insertion pass over the entries at positions
  // 1 .. entry count, on sort keys: the same swaps, so the same order. False,
  // with the entries untouched, where a key field has no key form or a key
  // cannot be made.
  static bool Sort(DSIDX& index);
  // The entries in key order, equal keys keeping their order (what a stable
  // sort gives), on sort keys; false as for Sort.
  static bool StableSort(DSIDX& index);
};

// Turns the sort keys off (false) or on for the builds that follow, so tests
// can build the same index both ways; answers the previous setting.
bool SetSortKeysForTest(bool enabled);
