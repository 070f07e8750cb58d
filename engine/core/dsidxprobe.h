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
  // A short form of the record's value whose unsigned order never
  // contradicts Compare's: a hint below another's is a value ordered below
  // the other's. Equal hints say nothing (a blank shares 0 with the lowest
  // value of a 32-bit kind). Only for the kinds HasHints takes.
  uint32_t Hint(uint32_t recordNo) const {
    const uint8_t* v = Value(recordNo);
    uint32_t h = 0;  // blank: below every value
    if (v) {
      switch (order) {
        case InlineOrder::kInt8: h = static_cast<uint32_t>(LoadUnaligned<int8_t>(v) + 0x81); break;
        case InlineOrder::kUInt8: h = uint32_t{LoadUnaligned<uint8_t>(v)} + 1; break;
        case InlineOrder::kInt16: h = static_cast<uint32_t>(LoadUnaligned<int16_t>(v) + 0x8001); break;
        case InlineOrder::kUInt16: h = uint32_t{LoadUnaligned<uint16_t>(v)} + 1; break;
        case InlineOrder::kInt32: h = static_cast<uint32_t>(LoadUnaligned<int32_t>(v)) ^ 0x80000000u; break;
        case InlineOrder::kUInt32: h = LoadUnaligned<uint32_t>(v); break;
        default: break;
      }
    }
    // Descending, the order turns round, blanks and all.
    return descending ? ~h : h;
  }
  // Whether Hint serves values ordered as `o`: the integers of up to 32 bits.
  static bool HasHints(InlineOrder o) {
    return o >= InlineOrder::kInt8 && o <= InlineOrder::kUInt32;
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
