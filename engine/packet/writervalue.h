// How the packet writer hands a parameter or row value to its codec: which
// bytes, how many the codec writes, and whether the caller's bytes cover
// what the codec reads. Decimal values always take 18 bytes in a packet but
// are read from only as many bytes as the caller holds, zero-padded.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/format.h"

class FLDConv;

// A value as its codec will take it. `bytes` may point into `bcd`: the
// record is filled in place and not copied.
struct WriterValue {
  const void* bytes = nullptr;
  uint32_t length = 0;        // the length to pass to the codec
  uint64_t encodedBytes = 0;  // what the codec writes
  uint8_t bcd[kBcdValueBytes] = {};
};

// How a value of a column lays out in a packet row: the codec's width in
// bytes, a decimal of 18 bytes, a length prefix of the codec's width and
// the bytes, or a count and its elements.
enum class RowValueForm { kFixed, kDecimal, kVarying, kRepeated };
// The form of a row value of type `typeWord` through `codec`.
RowValueForm RowValueFormOf(const FLDConv& codec, uint32_t typeWord);

// A parameter value of `length` bytes as the caller hands it (a varying one
// with its own prefix in front): 0; 10756 when the length is shorter than
// what the type word reads (its width, its prefix, or 4 + n x element width
// with n not negative) or a varying length that does not fit an i32; 9986
// when it does not fit the codec's prefix.
DSStatus PrepareParamValue(const FLDConv& codec, uint32_t typeWord, const void* value, uint32_t length,
                           WriterValue* out);
// A row value of a flattened column of type `typeWord` (bare bytes for a
// varying type; the length of a fixed type is not looked at): 0; 10756 when
// a repeated value's length is shorter than its elements; 9986 when a
// varying length does not fit the codec's prefix. A negative varying length
// has no bytes.
DSStatus PrepareRowValue(const FLDConv& codec, uint32_t typeWord, const void* value, uint32_t length,
                         WriterValue* out);
