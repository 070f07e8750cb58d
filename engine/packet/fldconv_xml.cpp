// The XML halves of the value codecs: each turns one value text (an
// attribute value or an element's text, not zero-terminated) into the bytes
// the binary form would hand over for the same value. No decoder writes past
// the room it is given; without a destination it only measures.
#include <cstring>
#include <string>

#include "engine/packet/fldconv.h"
#include "engine/packet/format.h"
#include "engine/packet/xmlcontext.h"
#include "engine/packet/xmlcounted.h"
#include "engine/packet/xmltext.h"
#include "engine/packet/xmlvalues.h"

namespace {
// A value text longer than this is no value of the XML form: every length
// the text routines take is 32-bit.
constexpr uint64_t kMaxTextLength = INT32_MAX;

// Hands over a fixed value of `width` bytes.
DSStatus Deliver(const void* bytes, uint32_t width, void* dest, uint32_t room, int64_t* size) {
  *size = width;
  if (!dest) return DS_OK;
  if (room < width) return DSERR_INVALIDPARAM;
  std::memcpy(dest, bytes, width);
  return DS_OK;
}

// The low `width` bytes of a number, little-endian (beyond 8 bytes zeros).
DSStatus DeliverInteger(int64_t number, uint32_t width, void* dest, uint32_t room, int64_t* size) {
  *size = width;
  if (!dest) return DS_OK;
  if (room < width) return DSERR_INVALIDPARAM;
  auto* out = static_cast<uint8_t*>(dest);
  for (uint32_t i = 0; i < width; ++i)
    out[i] = i < sizeof number ? static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i)) : 0;
  return DS_OK;
}

// A raw value of a fixed width: its entities decoded, cut to the width and
// zero-filled behind.
DSStatus DeliverRaw(const char* text, int32_t length, uint32_t width, void* dest, uint32_t room,
                    int64_t* size) {
  *size = width;
  if (!dest) return DS_OK;
  if (room < width) return DSERR_INVALIDPARAM;
  int32_t decoded = 0;
  DSStatus status = DecodeXmlEntities(text, length, nullptr, 0, &decoded, nullptr);
  if (status != DS_OK) return status;
  // Decoded whole, then cut: the text may hold more than the width.
  std::string bytes(static_cast<size_t>(decoded > 0 ? decoded : 1), '\0');
  status = DecodeXmlEntities(text, length, bytes.data(), static_cast<int32_t>(bytes.size()), &decoded, nullptr);
  if (status != DS_OK) return status;
  const uint32_t taken = decoded > 1 ? static_cast<uint32_t>(decoded - 1) : 0;
  const uint32_t n = taken < width ? taken : width;
  std::memset(dest, 0, width);
  std::memcpy(dest, bytes.data(), n);
  return DS_OK;
}

// A decoder that takes its destination's size: measured first, then read
// into a destination that holds the size.
template <typename Decoder>
DSStatus DeliverMeasured(Decoder decode, void* dest, uint32_t room, int64_t* size) {
  int32_t decoded = 0;
  bool blank = false;
  DSStatus status = decode(nullptr, 0, &decoded, &blank);
  if (status != DS_OK) return status;
  *size = decoded;
  if (!dest) return DS_OK;
  if (room < static_cast<uint32_t>(decoded)) return DSERR_INVALIDPARAM;
  const int32_t outSize = room < static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(room) : INT32_MAX;
  return decode(dest, outSize, &decoded, &blank);
}

// A value that one of the text parsers gives whole, or blank.
template <typename T, typename Parse>
DSStatus DeliverParsed(Parse parse, const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                       int64_t* size) {
  T value{};
  bool isBlank = false;
  parse(text, length, &value, &isBlank);
  *blank = isBlank;
  return isBlank ? DS_OK : Deliver(&value, sizeof value, dest, room, size);
}
}  // namespace

DSStatus FLDConv::DecodeText(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                             int64_t* size) {
  if (!xml_) return DSERR_NOTSUPPORTED;
  uint8_t blankFlag = 0;
  int64_t measured = 0;
  if (length < 0 || (!text && length > 0)) return DSERR_INVALIDPARAM;
  DSStatus status = DecodeXml(text ? text : "", length, dest, room, &blankFlag, &measured);
  if (blankFlag) measured = 0;
  if (size) *size = measured;
  if (blank) *blank = blankFlag;
  return status;
}

DSStatus FLDConv::DecodeRemainingText(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) {
  const uint8_t* bytes = nullptr;
  const uint64_t length = in.Remaining();
  if (length > kMaxTextLength) return DSERR_DATAPACKETMISMATCH;
  ByteReader at = in;
  at.View(length, &bytes);
  const char* text = reinterpret_cast<const char*>(bytes);
  const auto n = static_cast<int32_t>(length);
  int64_t measured = 0;
  uint8_t blankFlag = 0;
  DSStatus status = DecodeText(text, n, nullptr, 0, &blankFlag, &measured);
  if (status == DS_OK && dest && !blankFlag)
    status = DecodeText(text, n, dest, static_cast<uint32_t>(measured), &blankFlag, &measured);
  if (status != DS_OK) return status;
  in = at;
  if (blank) *blank = blankFlag;
  if (size) *size = measured;
  return DS_OK;
}

DSStatus FLDConv::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t*,
                            int64_t* size) {
  return DeliverRaw(text, length, static_cast<uint32_t>(Width()), dest, room, size);
}

// ---- strings: entities decoded, zero-terminated, the zero counted ----

template <uint32_t kPrefixBytes>
DSStatus FLDCVarN<kPrefixBytes>::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room,
                                           uint8_t*, int64_t* size) {
  return DeliverMeasured(
      [&](void* out, int32_t outSize, int32_t* decoded, bool* blank) {
        return DecodeXmlEntities(text, length, static_cast<char*>(out), outSize, decoded, blank);
      },
      dest, room, size);
}

// The classes are instantiated with their binary halves (fldconv.cpp).
#define ROWLARK_DECODE_XML_ARGS const char*, int32_t, void*, uint32_t, uint8_t*, int64_t*
template DSStatus FLDCVarN<1>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
template DSStatus FLDCVarN<2>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
template DSStatus FLDCVarN<4>::DecodeXml(ROWLARK_DECODE_XML_ARGS);

// ---- numbers ----

template <uint32_t kBytes>
DSStatus FLDCIntN<kBytes>::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room,
                                     uint8_t* blank, int64_t* size) {
  bool isBlank = false;
  int64_t number = 0;
  if constexpr (kBytes == 8) {
    ParseInt64Text(text, length, &number, &isBlank);
  } else {
    int32_t narrow = 0;
    ParseIntegerText(text, length, &narrow, &isBlank);
    number = narrow;
  }
  *blank = isBlank;
  return isBlank ? DS_OK : DeliverInteger(number, kBytes, dest, room, size);
}

template DSStatus FLDCIntN<1>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
template DSStatus FLDCIntN<2>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
template DSStatus FLDCIntN<4>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
template DSStatus FLDCIntN<8>::DecodeXml(ROWLARK_DECODE_XML_ARGS);
#undef ROWLARK_DECODE_XML_ARGS

DSStatus FLDCBool::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                             int64_t* size) {
  bool isBlank = false;
  int32_t value = 0;
  ParseBooleanText(text, length, &value, &isBlank);
  *blank = isBlank;
  return isBlank ? DS_OK : DeliverInteger(value, static_cast<uint32_t>(Width()), dest, room, size);
}

DSStatus FLDCFloat::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                              int64_t* size) {
  return DeliverParsed<double>(ParseFloatText, text, length, dest, room, blank, size);
}

// A 10-byte float has no text of its own: its value reads as blank.
DSStatus FLDCFloatIEEE::DecodeXml(const char*, int32_t, void*, uint32_t, uint8_t* blank, int64_t*) {
  *blank = 1;
  return DS_OK;
}

DSStatus FLDCBcd::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                            int64_t* size) {
  uint8_t value[kXmlBcdBytes] = {};
  bool isBlank = false;
  DSStatus status = ParseBcdText(text, length, XmlContext()->DecimalSeparator(), value, &isBlank);
  if (status != DS_OK) return status;
  *blank = isBlank;
  return isBlank ? DS_OK : Deliver(value, kBcdValueBytes, dest, room, size);
}

// ---- dates and times ----

DSStatus FLDCDATE::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                             int64_t* size) {
  return DeliverParsed<int32_t>(ParseDateText, text, length, dest, room, blank, size);
}

DSStatus FLDCTIME::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                             int64_t* size) {
  return DeliverParsed<int32_t>(ParseTimeText, text, length, dest, room, blank, size);
}

DSStatus FLDCTIMESTAMP::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room,
                                  uint8_t* blank, int64_t* size) {
  return DeliverParsed<double>(ParseDateTimeText, text, length, dest, room, blank, size);
}

DSStatus FLDCSQLTIMESTAMP::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room,
                                     uint8_t* blank, int64_t* size) {
  uint8_t value[16] = {};
  static_assert(sizeof value == 16, "a SQL timestamp record");
  bool isBlank = false;
  ParseSqlTimeStampText(text, length, value, &isBlank);
  *blank = isBlank;
  return isBlank ? DS_OK : Deliver(value, sizeof value, dest, room, size);
}

// ---- raw, wide and byte values ----

DSStatus FLDCFixed::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t*,
                              int64_t* size) {
  return DeliverRaw(text, length, static_cast<uint32_t>(Width()), dest, room, size);
}

DSStatus FLDUnicode::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t*,
                               int64_t* size) {
  const DSXmlContext* context = XmlContext();
  return DeliverMeasured(
      [&](void* out, int32_t outSize, int32_t* decoded, bool* blank) {
        return XmlTextToWide(context, text, length, out, outSize, decoded, blank);
      },
      dest, room, size);
}

DSStatus FLDBinary::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t*,
                              int64_t* size) {
  return DeliverMeasured(
      [&](void* out, int32_t outSize, int32_t* decoded, bool* blank) {
        return DecodeBase64Value(text, length, out, outSize, decoded, blank);
      },
      dest, room, size);
}

// ---- repeated values: numbers separated by blanks ----

namespace {
// Bytes below this are blanks between the numbers of an array text.
constexpr char kFirstNonBlank = '!';

// The numbers of an array text, each handed to `take` (start, length);
// a "<" or the end of the text ends the list. Answers their count.
template <typename Take>
uint32_t ScanNumbers(const char* text, int32_t length, Take take) {
  uint32_t count = 0;
  int32_t pos = 0;
  for (;;) {
    while (pos < length && text[pos] < kFirstNonBlank && text[pos] != 0) ++pos;
    if (pos >= length || text[pos] == '<' || text[pos] == 0) return count;
    const int32_t start = pos;
    while (pos < length && text[pos] >= kFirstNonBlank && text[pos] != '<') ++pos;
    take(count++, text + start, pos - start);
  }
}
}  // namespace

DSStatus FLDCRepeat::DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t*,
                               int64_t* size) {
  const uint32_t width = static_cast<uint32_t>(element_->Width());
  const uint32_t count = ScanNumbers(text, length, [](uint32_t, const char*, int32_t) {});
  const uint64_t bytes = kCountBytes + uint64_t{count} * width;
  if (bytes > UINT32_MAX) return DSERR_DATAPACKETMISMATCH;
  *size = static_cast<int64_t>(bytes);
  if (!dest) return DS_OK;
  if (room < bytes) return DSERR_INVALIDPARAM;
  auto* out = static_cast<uint8_t*>(dest);
  std::memcpy(out, &count, sizeof count);
  // Each element takes the low bytes of its number at its own width.
  ScanNumbers(text, length, [&](uint32_t i, const char* number, int32_t n) {
    int64_t unused = 0;
    DeliverInteger(AtolCounted(number, n), width, out + kCountBytes + uint64_t{i} * width, width, &unused);
  });
  return DS_OK;
}

// ---- nested tables and the always-blank codec ----

// A nested table's rows are elements of the document, which the reader
// reads itself; a text (a parameter's value) holds no rows.
DSStatus FLDNested::DecodeXml(const char*, int32_t, void*, uint32_t, uint8_t* blank, int64_t*) {
  *blank = 1;
  return DS_OK;
}

DSStatus FLDAlwaysNull::DecodeXml(const char*, int32_t, void*, uint32_t, uint8_t* blank, int64_t*) {
  *blank = 1;
  return DS_OK;
}
