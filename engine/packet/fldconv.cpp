/*
 * Converts single column values between a caller's buffer and a packet, with one codec class per
 * kind of value. CreateConverter picks the codec from a type word and the presence of an XML
 * context, then wraps it when the type is repeated. Callers go through Encode and Decode of the
 * base class, which branch to the XML text path when a context is set and otherwise call the
 * class's EncodeBinary or DecodeBinary. Those overrides mostly end in EncodeFixed and DecodeFixed,
 * where a writer without room gives 9986 and a packet that ends early gives 16389. Wrapping codecs
 * own the codec they wrap.
 */
#include "engine/packet/fldconv.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "engine/core/memory.h"
#include "engine/packet/format.h"
#include "platform/crt.h"

namespace {
// Widths that the factory gives its codecs.
constexpr int32_t kSqlTimestampBytes = 16;
constexpr int32_t kDoubleBytes = 8;
constexpr int32_t kExtendedBytes = 10;
constexpr int32_t kDateBytes = 4;
constexpr int32_t kDateTimeBytes = 8;
// Precision and places of the BCD codec: every BCD value of a packet fits.
constexpr int32_t kBcdCodecPrecision = 32;
constexpr int32_t kBcdCodecPlaces = 16;

// The binary half of a codec that only the XML form makes.
DSStatus NotBinary() { return DSERR_NOTSUPPORTED; }

// Width 2 falls to the default, so a 2-byte integer codec is built with a null XML type name; code
// that reads the name must allow for that.
constexpr const char* IntTypeName(uint32_t bytes, bool isSigned) {
  switch (bytes) {
    case 1: return isSigned ? "i1" : "ui1";
    case 4: return isSigned ? "i4" : "ui4";
    case 8: return isSigned ? "i8" : "ui8";
    default: return nullptr;
  }
}
}  // namespace

// ---- the base codec ----

DSStatus FLDConv::Encode(ByteWriter& out, const void* value, uint32_t length) {
  if (xml_) return WriteXml(out, value, length);
  // The binary half works on a copy of the writer, and the caller's writer moves only on success.
  // A repeated value that runs out of room at its third element therefore leaves the caller's
  // position before the count.
  ByteWriter at = out;
  DSStatus status = EncodeBinary(at, value, length);
  if (status == DS_OK) out = at;
  return status;
}

DSStatus FLDConv::Decode(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) {
  if (xml_) return DecodeRemainingText(in, dest, blank, size);
  ByteReader at = in;
  // The overrides store through these pointers without testing them, so they are given locals
  // here; the caller may pass null for either. On failure the reader, blank flag and size stay as
  // they were, but the destination may already be partly filled.
  uint8_t blankFlag = 0;
  int64_t measured = 0;
  DSStatus status = DecodeBinary(at, dest, &blankFlag, &measured);
  if (status != DS_OK) return status;
  in = at;
  if (blank) *blank = blankFlag;
  if (size) *size = measured;
  return DS_OK;
}

DSStatus FLDConv::EncodeBinary(ByteWriter& out, const void* value, uint32_t length) {
  return EncodeFixed(out, value, length);
}

DSStatus FLDConv::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, static_cast<uint32_t>(Width()));
}

DSStatus FLDConv::EncodeFixed(ByteWriter& out, const void* value, uint32_t width) {
  // A failed write means the caller's buffer has no room, hence the parameter error; the same
  // shortage while reading is a damaged packet.
  return out.WriteBytes(value, width) ? DS_OK : DSERR_INVALIDPARAM;
}

DSStatus FLDConv::DecodeFixed(ByteReader& in, void* dest, int64_t* size, uint32_t width) {
  if (!in.ReadBytes(dest, width)) return DSERR_DATAPACKETMISMATCH;
  *size = width;
  return DS_OK;
}

// ---- varying values ----

template <uint32_t kPrefixBytes>
DSStatus FLDCVarN<kPrefixBytes>::EncodeBinary(ByteWriter& out, const void* value, uint32_t length) {
  // A 4-byte prefix is signed: a length such as 0xFFFFFFFF is written as -1 with no bytes behind
  // it, and DecodeBinary hands that -1 back as the size.
  if constexpr (kPrefixBytes == 4) {
    const int32_t signedLength = static_cast<int32_t>(length);
    // Room for prefix and data is checked together before the prefix goes out, so a prefix is not
    // written without the bytes it announces.
    if (!out.HasRoom(uint64_t{4} + (signedLength > 0 ? length : 0))) return DSERR_INVALIDPARAM;
    out.WriteI32(signedLength);
    return signedLength > 0 ? EncodeFixed(out, value, length) : DS_OK;
  } else {
    // A length the prefix cannot hold would leave every later value misread.
    constexpr uint32_t kMaxLength = (1u << (8 * kPrefixBytes)) - 1;
    // The limit is 255 for a 1-byte prefix and 65535 for a 2-byte one. Without the check, a length
    // of 300 would be stored in one byte as 44, and the other 256 bytes would be read as the next
    // values.
    if (length > kMaxLength || !out.HasRoom(uint64_t{kPrefixBytes} + length)) return DSERR_INVALIDPARAM;
    if constexpr (kPrefixBytes == 1) {
      out.WriteU8(static_cast<uint8_t>(length));
    } else {
      out.WriteU16(static_cast<uint16_t>(length));
    }
    return EncodeFixed(out, value, length);
  }
}

template <uint32_t kPrefixBytes>
DSStatus FLDCVarN<kPrefixBytes>::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  // Wide and signed, so it holds the full range of all three prefixes, including a negative 4-byte
  // length. The prefix itself is not copied to the destination nor counted in the size.
  int64_t length = 0;
  bool ok = false;
  if constexpr (kPrefixBytes == 1) {
    uint8_t n = 0;
    ok = in.ReadU8(&n);
    length = n;
  } else if constexpr (kPrefixBytes == 2) {
    uint16_t n = 0;
    ok = in.ReadU16(&n);
    length = n;
  } else {
    int32_t n = 0;
    ok = in.ReadI32(&n);
    length = n;
  }
  if (!ok) return DSERR_DATAPACKETMISMATCH;
  // Zero and negative lengths consume the prefix alone. The sign test must come before the cast,
  // which would turn -1 into 18446744073709551615 bytes.
  if (length > 0 && !in.ReadBytes(dest, static_cast<uint64_t>(length))) return DSERR_DATAPACKETMISMATCH;
  *size = length;
  return DS_OK;
}

// The template bodies live in this source file, so other sources can link only the widths
// instantiated here; a new width needs its own line.
template class FLDCVarN<1>;
template class FLDCVarN<2>;
template class FLDCVarN<4>;

// ---- integers ----

template <uint32_t kBytes>
FLDCIntN<kBytes>::FLDCIntN(bool isSigned) : FLDConv(kBytes), signed_(isSigned) {
  xmlTypeName_ = IntTypeName(kBytes, isSigned);
}

template <uint32_t kBytes>
DSStatus FLDCIntN<kBytes>::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  // The caller's length is ignored: kBytes are always taken, so the value must point to at least
  // that many.
  return EncodeFixed(out, value, kBytes);
}

template <uint32_t kBytes>
DSStatus FLDCIntN<kBytes>::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, kBytes);
}

template class FLDCIntN<1>;
template class FLDCIntN<2>;
template class FLDCIntN<4>;
template class FLDCIntN<8>;

// ---- booleans ----

FLDCBool::FLDCBool(int32_t width, FLDConv* inner) : FLDConv(width), inner_(inner) {
  xmlTypeName_ = "boolean";
}

// The boolean owns its integer codec from construction on. MakeBool deletes the inner codec itself
// only when the boolean could not be allocated.
FLDCBool::~FLDCBool() { delete inner_; }

DSStatus FLDCBool::EncodeBinary(ByteWriter& out, const void* value, uint32_t length) {
  return inner_->Encode(out, value, length);
}

DSStatus FLDCBool::DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) {
  return inner_->Decode(in, dest, blank, size);
}

// ---- dates and times of the XML form ----

FLDCDATE::FLDCDATE() : FLDConv(kDateBytes) { xmlTypeName_ = "date"; }
// The factory makes this class only together with an XML context, and Encode and Decode then take
// the text path before reaching the binary half. The same holds for the other classes that answer
// NotBinary.
DSStatus FLDCDATE::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDCDATE::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

FLDCTIME::FLDCTIME() : FLDConv(kDateBytes) { xmlTypeName_ = "time"; }
DSStatus FLDCTIME::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDCTIME::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

FLDCTIMESTAMP::FLDCTIMESTAMP() : FLDConv(kDateTimeBytes) {}
DSStatus FLDCTIMESTAMP::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDCTIMESTAMP::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

// ---- fixed-width values ----

FLDCSQLTIMESTAMP::FLDCSQLTIMESTAMP() : FLDConv(kSqlTimestampBytes) {}
DSStatus FLDCSQLTIMESTAMP::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  return EncodeFixed(out, value, kSqlTimestampBytes);
}
DSStatus FLDCSQLTIMESTAMP::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, kSqlTimestampBytes);
}

FLDCFloat::FLDCFloat() : FLDConv(kDoubleBytes) { xmlTypeName_ = "r8"; }
DSStatus FLDCFloat::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  return EncodeFixed(out, value, kDoubleBytes);
}
DSStatus FLDCFloat::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, kDoubleBytes);
}

// Shares the type name of the 8-byte float, so the XML type name alone does not tell the two
// widths apart.
FLDCFloatIEEE::FLDCFloatIEEE() : FLDConv(kExtendedBytes) { xmlTypeName_ = "r8"; }
DSStatus FLDCFloatIEEE::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  return EncodeFixed(out, value, kExtendedBytes);
}
DSStatus FLDCFloatIEEE::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, kExtendedBytes);
}

FLDCBcd::FLDCBcd()
    : FLDConv(kBcdValueBytes), precision_(kBcdCodecPrecision), places_(kBcdCodecPlaces) {
  xmlTypeName_ = "fixed";
}
DSStatus FLDCBcd::EncodeBinary(ByteWriter& out, const void* value, uint32_t length) {
  // Unlike the other fixed-width codecs, this one writes the caller's length, while DecodeBinary
  // takes exactly kBcdValueBytes. A value reads back correctly only when the caller passes that
  // size.
  return EncodeFixed(out, value, length);
}
DSStatus FLDCBcd::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, kBcdValueBytes);
}

FLDCFixed::FLDCFixed(int32_t width) : FLDConv(width) {}
DSStatus FLDCFixed::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  return EncodeFixed(out, value, static_cast<uint32_t>(Width()));
}
DSStatus FLDCFixed::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  return DecodeFixed(in, dest, size, static_cast<uint32_t>(Width()));
}

// ---- wide strings and bytes of the XML form ----

FLDUnicode::FLDUnicode(int32_t width) : FLDConv(width) {}
DSStatus FLDUnicode::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDUnicode::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

FLDBinary::FLDBinary(int32_t width) : FLDConv(width) {}
DSStatus FLDBinary::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDBinary::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

// ---- repeated values ----

FLDCRepeat::FLDCRepeat(FLDConv* element) : FLDConv(kCountBytes), element_(element) {}

// The element codec belongs to this wrapper, so deleting the wrapper frees both.
FLDCRepeat::~FLDCRepeat() { delete element_; }

DSStatus FLDCRepeat::EncodeBinary(ByteWriter& out, const void* value, uint32_t) {
  int32_t n = 0;
  // The value is a 32-bit count followed directly by its elements, and is copied out because the
  // buffer need not be aligned. The caller's length is not consulted, so the buffer must really
  // hold as many elements as the count says.
  std::memcpy(&n, value, sizeof n);
  DSStatus status = count_.Encode(out, &n, kCountBytes);
  const auto* element = static_cast<const uint8_t*>(value) + kCountBytes;
  // Stepping by a constant width works only for elements of fixed size; CreateConverter refuses a
  // type that is both repeated and varying, whose elements would differ in length.
  const uint32_t width = static_cast<uint32_t>(element_->Width());
  for (int32_t i = 0; i < n && status == DS_OK; ++i, element += width)
    status = element_->Encode(out, element, width);
  return status;
}

DSStatus FLDCRepeat::DecodeBinary(ByteReader& in, void* dest, uint8_t*, int64_t* size) {
  int32_t n = 0;
  DSStatus status = count_.Decode(in, &n, nullptr, nullptr);
  if (status != DS_OK) return status;
  const uint64_t width = static_cast<uint64_t>(element_->Width());
  // Multiplied in 64 bits: 0x40000000 elements of 8 bytes need 0x200000000 bytes, which 32 bits
  // would cut to 0 and so slip past the length check below.
  const uint64_t elementBytes = static_cast<uint64_t>(n) * width;
  // A negative count or more elements than bytes is a damaged packet; the
  // check also bounds the loop below by the packet's length.
  if (n < 0 || !in.Has(elementBytes)) return DSERR_DATAPACKETMISMATCH;
  *size = static_cast<int64_t>(kCountBytes + elementBytes);
  // Without a destination the value is only measured: the size is already set, and the elements
  // are stepped over so that the reader ends where a real decode would leave it.
  if (!dest) return in.Skip(elementBytes) ? DS_OK : DSERR_DATAPACKETMISMATCH;
  auto* out = static_cast<uint8_t*>(dest);
  std::memcpy(out, &n, sizeof n);
  out += kCountBytes;
  // Elements of width 0 need no bytes, so the length check passes any count for them; the width
  // test keeps a count of 2147483647 from looping that often for nothing.
  for (int32_t i = 0; i < n && width > 0 && status == DS_OK; ++i, out += width)
    status = element_->Decode(in, out, nullptr, nullptr);
  return status;
}

// ---- nested tables of the XML form ----

FLDNested::FLDNested() : FLDConv(0) { xmlTypeName_ = "nested"; }
DSStatus FLDNested::EncodeBinary(ByteWriter&, const void*, uint32_t) { return NotBinary(); }
DSStatus FLDNested::DecodeBinary(ByteReader&, void*, uint8_t*, int64_t*) { return NotBinary(); }

// ---- always blank ----

DSStatus FLDAlwaysNull::EncodeBinary(ByteWriter&, const void*, uint32_t) { return DS_OK; }
// Takes nothing from the packet and leaves the destination untouched; the blank flag is the whole
// answer.
DSStatus FLDAlwaysNull::DecodeBinary(ByteReader&, void*, uint8_t* blank, int64_t* size) {
  *blank = 1;
  *size = 0;
  return DS_OK;
}

// ---- the factory ----

namespace {
// Null means either an unknown width or failed memory. Callers test the width first, so that a
// null from here can be taken as a memory failure.
FLDConv* MakeInteger(uint32_t width, bool isSigned) {
  switch (width) {
    case 1: return new (kNoThrow) FLDCInt8(isSigned);
    case 2: return new (kNoThrow) FLDCInt16(isSigned);
    case 4: return new (kNoThrow) FLDCInt32(isSigned);
    case 8: return new (kNoThrow) FLDCInt64(isSigned);
    default: return nullptr;
  }
}

// Must list the same widths as MakeInteger. A width accepted only here would come back as null
// without being refused, and CreateConverter would report it as 9473 instead of an invalid type.
bool IsIntegerWidth(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// Raw bytes: fixed of the width, or length-prefixed with TW_VARYING.
FLDConv* MakeRaw(uint32_t width, bool varying) {
  if (!varying) return new (kNoThrow) FLDCFixed(static_cast<int32_t>(width));
  // For a varying type the width counts the bytes of the length prefix, not of the value: width 2
  // gives values of up to 65535 bytes.
  switch (width) {
    case 1: return new (kNoThrow) FLDCVar8();
    case 2: return new (kNoThrow) FLDCVar16();
    case 4: return new (kNoThrow) FLDCVar32();
    default: return nullptr;
  }
}

bool IsRawWidth(uint32_t width, bool varying) { return !varying || width == 1 || width == 2 || width == 4; }

// A boolean of the XML form over its unsigned integer of the same width.
FLDConv* MakeBool(uint32_t width) {
  if (width != 1 && width != 2 && width != 4) return nullptr;
  FLDConv* inner = MakeInteger(width, false);
  if (!inner) return nullptr;
  FLDConv* codec = new (kNoThrow) FLDCBool(static_cast<int32_t>(width), inner);
  if (!codec) delete inner;
  return codec;
}

// An integer codec of a width, or `*refused` for a width it does not have.
FLDConv* Integer(uint32_t width, bool isSigned, bool* refused) {
  *refused = !IsIntegerWidth(width);
  return *refused ? nullptr : MakeInteger(width, isSigned);
}

// Step 2 of the factory: the element codec of a class. `*refused` is set
// when the type word has no codec (null is otherwise a memory failure).
FLDConv* MakeElement(uint32_t typeClass, uint32_t width, bool varying, bool xml, bool* refused) {
  *refused = false;
  // Each case returns its codec or, by breaking, falls to the raw bytes at the end. Only that last
  // step looks at the varying flag.
  switch (typeClass) {
    case TC_INT:
      return Integer(width, true, refused);
    case TC_UINT:
      return Integer(width, false, refused);
    case TC_BOOLEAN:
      // A binary boolean is handled as a signed integer and may be 8 bytes wide; the XML boolean
      // sits on an unsigned one and stops at 4.
      if (!xml) return Integer(width, true, refused);
      *refused = width != 1 && width != 2 && width != 4;
      return *refused ? nullptr : MakeBool(width);
    case TC_DATE:
      if (!xml) return Integer(width, true, refused);
      return new (kNoThrow) FLDCDATE();
    case TC_TIME:
      if (!xml) return Integer(width, true, refused);
      return new (kNoThrow) FLDCTIME();
    case TC_FLOAT:
      *refused = width != kDoubleBytes && width != kExtendedBytes;
      if (*refused) return nullptr;
      if (width == kDoubleBytes) return new (kNoThrow) FLDCFloat();
      return new (kNoThrow) FLDCFloatIEEE();
    case TC_DATETIME:
      *refused = width != kDateTimeBytes;
      if (*refused) return nullptr;
      if (xml) return new (kNoThrow) FLDCTIMESTAMP();
      // In the binary form a date with time travels as an 8-byte double, so it shares the float
      // codec.
      return new (kNoThrow) FLDCFloat();
    case TC_FIXED:
    case TC_FIXEDFMT:
      // The type word's width is not used here, as this codec always has kBcdValueBytes.
      return new (kNoThrow) FLDCBcd();
    case TC_SQLDATETIME:
      *refused = width != kSqlTimestampBytes;
      return *refused ? nullptr : new (kNoThrow) FLDCSQLTIMESTAMP();
    case TC_STRUCT:
    case TC_ARRAY:
      // A structure or array has no bytes of its own, hence width 0; its children have their own
      // entries in the flattened table.
      return new (kNoThrow) FLDCFixed(0);
    case TC_NESTED:
      if (xml) return new (kNoThrow) FLDNested();
      // In the binary form the nested column itself is just a 4-byte unsigned number; the columns
      // of its rows belong to the child level.
      return new (kNoThrow) FLDCInt32(false);
    case TC_STRING_UNI:
      if (xml) return new (kNoThrow) FLDUnicode(static_cast<int32_t>(width));
      break;
    case TC_BINARY:
      if (xml) return new (kNoThrow) FLDBinary(static_cast<int32_t>(width));
      break;
    // Strings arrive here in both forms, including the XML bytes columns that BuildEntry has
    // turned into strings because of their subtype.
    default:
      break;
  }
  *refused = !IsRawWidth(width, varying);
  return *refused ? nullptr : MakeRaw(width, varying);
}
}  // namespace

// On success the caller owns the codec and must delete it. Past the null check the result is
// cleared first, so after any failure it is null and FreeFlatColumns can still run over a
// half-built table.
DSStatus CreateConverter(uint32_t typeWord, int32_t swap, DSXmlContext* xml, FLDConv** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  const bool varying = IsVaryingType(typeWord);
  const bool repeated = IsRepeatedType(typeWord);
  // 1. Varying and repeated exclude each other.
  if (varying && repeated) return DSERR_INVALIDFLDTYPE;
  // 2. The codec of one element.
  bool refused = false;
  // The context decides the class here, before it is stored in the codec, so a codec made without
  // one cannot simply be given a context later.
  FLDConv* codec = MakeElement(TypeClass(typeWord), TypeWidth(typeWord), varying, xml != nullptr, &refused);
  if (!codec) return refused ? DSERR_INVALIDFLDTYPE : DSERR_NOMEMORY;
  // 3. The XML context and byte order.
  codec->SetXmlContext(xml);
  codec->SetSwap(swap);
  // 4. A repeated type wraps it.
  if (repeated) {
    FLDConv* repeat = new (kNoThrow) FLDCRepeat(codec);
    if (!repeat) {
      // The wrapper takes ownership only once it exists, so the element codec has to be freed
      // here.
      delete codec;
      return DSERR_NOMEMORY;
    }
    // The wrapper needs the context too: its own Encode and Decode test it to choose between text
    // and binary, whatever the element holds.
    repeat->SetXmlContext(xml);
    repeat->SetSwap(swap);
    codec = repeat;
  }
  *out = codec;
  return DS_OK;
}

bool IsVaryingCodec(const FLDConv& codec) {
  // The classes are final: the type names them exactly.
  const std::type_info& type = typeid(codec);
  return type == typeid(FLDCVar8) || type == typeid(FLDCVar16) || type == typeid(FLDCVar32);
}

int32_t TextToLong(const char* text) { return crt::atol(text); }

// Returns one of the two pointers, not a copy, so the result lives only as long as the caller's
// variable. For equal values, such as 5 and 5, it is b.
const uint32_t* MinLength(const uint32_t* a, const uint32_t* b) { return *a < *b ? a : b; }
