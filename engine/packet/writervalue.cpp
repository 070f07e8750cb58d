#include "engine/packet/writervalue.h"

#include <algorithm>
#include <cstring>

#include "engine/packet/fldconv.h"

namespace {
bool IsDecimalClass(uint32_t typeWord) {
  const uint32_t typeClass = TypeClass(typeWord);
  return typeClass == TC_FIXED || typeClass == TC_FIXEDFMT;
}

// The decimal value from the `available` bytes at `value`, zero-padded to
// the 18 bytes the packet holds.
void PrepareDecimal(const void* value, uint32_t available, WriterValue* out) {
  std::memcpy(out->bcd, value, std::min<uint32_t>(available, kBcdValueBytes));
  out->bytes = out->bcd;
  out->length = kBcdValueBytes;
  out->encodedBytes = kBcdValueBytes;
}

// A repeated value: an i32 count n, then n elements. 10756 when `length`
// does not cover them.
DSStatus PrepareRepeated(const FLDConv& codec, const void* value, uint32_t length, WriterValue* out) {
  if (length < kCountBytes) return DSERR_NOTSUPPORTED;
  int32_t n = 0;
  std::memcpy(&n, value, sizeof n);
  const auto& repeat = static_cast<const FLDCRepeat&>(codec);
  const uint64_t bytes = kCountBytes + static_cast<uint64_t>(n < 0 ? 0 : n) *
                                           static_cast<uint64_t>(repeat.Element()->Width());
  if (n < 0 || bytes > length) return DSERR_NOTSUPPORTED;
  out->bytes = value;
  out->length = length;
  out->encodedBytes = bytes;
  return DS_OK;
}

// A varying value of `length` bare bytes behind a prefix of the codec's
// width. 9986 when a 1- or 2-byte prefix cannot hold the length.
DSStatus PrepareVarying(const FLDConv& codec, const void* value, uint32_t length, WriterValue* out) {
  const auto prefix = static_cast<uint32_t>(codec.Width());
  if (prefix < kCountBytes && length >= (1u << (8 * prefix))) return DSERR_INVALIDPARAM;
  const auto signedLength = static_cast<int32_t>(length);
  out->bytes = value;
  out->length = length;
  out->encodedBytes = prefix + (prefix == kCountBytes && signedLength < 0 ? 0 : uint64_t{length});
  return DS_OK;
}

// True when the codec is a length-prefixed one: a type word's varying flag
// makes one only for the classes of raw bytes.
// The classes are final: comparing the dynamic type is the whole test.
void PrepareFixed(const FLDConv& codec, const void* value, WriterValue* out) {
  out->bytes = value;
  out->length = static_cast<uint32_t>(codec.Width());
  out->encodedBytes = out->length;
}
}  // namespace

DSStatus PrepareParamValue(const FLDConv& codec, uint32_t typeWord, const void* value, uint32_t length,
                           WriterValue* out) {
  if (IsRepeatedType(typeWord)) return PrepareRepeated(codec, value, length, out);
  if (IsDecimalClass(typeWord)) {
    PrepareDecimal(value, length, out);
    return DS_OK;
  }
  if (IsVaryingType(typeWord) && IsVaryingCodec(codec)) {
    // The caller's own prefix is skipped; what remains is the value.
    const auto prefix = static_cast<uint32_t>(codec.Width());
    if (length < prefix || length - prefix > static_cast<uint32_t>(INT32_MAX)) return DSERR_NOTSUPPORTED;
    return PrepareVarying(codec, static_cast<const uint8_t*>(value) + prefix, length - prefix, out);
  }
  if (length < static_cast<uint32_t>(codec.Width())) return DSERR_NOTSUPPORTED;
  PrepareFixed(codec, value, out);
  return DS_OK;
}

RowValueForm RowValueFormOf(const FLDConv& codec, uint32_t typeWord) {
  if (IsRepeatedType(typeWord)) return RowValueForm::kRepeated;
  if (IsDecimalClass(typeWord)) return RowValueForm::kDecimal;
  if (IsVaryingType(typeWord) && IsVaryingCodec(codec)) return RowValueForm::kVarying;
  return RowValueForm::kFixed;
}

DSStatus PrepareRowValue(const FLDConv& codec, uint32_t typeWord, const void* value, uint32_t length,
                         WriterValue* out) {
  switch (RowValueFormOf(codec, typeWord)) {
    case RowValueForm::kRepeated: return PrepareRepeated(codec, value, length, out);
    // A decimal field holds as many bytes as its column's width says.
    case RowValueForm::kDecimal: PrepareDecimal(value, TypeWidth(typeWord), out); return DS_OK;
    case RowValueForm::kVarying: return PrepareVarying(codec, value, length, out);
    case RowValueForm::kFixed: break;
  }
  PrepareFixed(codec, value, out);
  return DS_OK;
}
