// A key field's stored values as an index search's fast probe reads them:
// straight from the column, ordered inline for the integer kinds. Each
// probe must answer exactly what DSIDX::CompareRecords answers for the same
// two records.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/fieldvalues.h"
#include "engine/core/fldobj.h"

// How a key field's values order when a probe reads them inline: the integer
// comparators, whose order is that of the plain numbers; kComparator for
// every other kind, which keeps its virtual call.
enum class InlineOrder : uint8_t {
  kComparator,
  kInt8,
  kUInt8,
  kInt16,
  kUInt16,
  kInt32,
  kUInt32,
  kInt64,
  kUInt64
};

// The inline order equal to comparator c's (by its exact class, so that a
// comparator of any other class keeps its own rule).
InlineOrder InlineOrderOf(const FLDObj& c);

// One key field of the stored records (StoredKeyValue reads through it). No
// member has a default: a search sets up only the fields it compares.
struct StoredKeyColumn {
  const uint8_t* blanks;  // the field's blank state in slot 0's row; null: every value blank
  const uint8_t* values;  // slot 0's value
  size_t rowBytes;        // blank states a row holds
  size_t width;           // bytes a value takes in the column
  InlineOrder order;
  bool descending;
  const FLDObj* comparator;

  // The record's value, null when blank.
  const uint8_t* Value(uint32_t recordNo) const {
    const size_t slot = recordNo - 1;
    if (!blanks || blanks[slot * rowBytes] != BLANKSTATE_VALUE) return nullptr;
    return values + slot * width;
  }
  // Asks the cache for the record's blank state and value ahead of a probe.
  void Prefetch(uint32_t recordNo) const {
    if (!blanks) return;
    const size_t slot = recordNo - 1;
    __builtin_prefetch(blanks + slot * rowBytes);
    __builtin_prefetch(values + slot * width);
  }
  // The order of a against b (null: blank): what comparator->CompareValues
  // answers, inline for the integer kinds.
  int32_t Compare(const uint8_t* a, const uint8_t* b) const {
    if (order == InlineOrder::kComparator) return comparator->CompareValues(a, b);
    // The comparators' blank rule: two blanks equal, a blank below any value.
    int32_t r = (a ? 1 : 0) - (b ? 1 : 0);
    if (a && b) r = OrderNumbers(a, b);
    return descending ? -r : r;
  }

 private:
  template <typename T>
  static int32_t As(const uint8_t* a, const uint8_t* b) {
    return OrderOf(LoadUnaligned<T>(a), LoadUnaligned<T>(b));
  }
  int32_t OrderNumbers(const uint8_t* a, const uint8_t* b) const {
    switch (order) {
      case InlineOrder::kInt8: return As<int8_t>(a, b);
      case InlineOrder::kUInt8: return As<uint8_t>(a, b);
      case InlineOrder::kInt16: return As<int16_t>(a, b);
      case InlineOrder::kUInt16: return As<uint16_t>(a, b);
      case InlineOrder::kInt32: return As<int32_t>(a, b);
      case InlineOrder::kUInt32: return As<uint32_t>(a, b);
      case InlineOrder::kInt64: return As<int64_t>(a, b);
      case InlineOrder::kUInt64: return As<uint64_t>(a, b);
      case InlineOrder::kComparator: break;  // Compare calls the comparator itself
    }
    return 0;
  }
};
