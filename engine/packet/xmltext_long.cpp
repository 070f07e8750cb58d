// The long value texts, rendered into the context's scratch buffer: copied
// strings, wide strings and base64.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/packet/xmlbase64.h"
#include "engine/packet/xmlvalues.h"

namespace {

// The most text one UTF-16 unit becomes: "&", the mark, 5 digits and ";".
constexpr int32_t kWideMaxText = 8;
// The byte after "&" that EscapeText turns into "&#".
constexpr char kNumericRefMark = 1;

bool IsLead(unsigned char c) { return (c & 0xC0) == 0xC0; }

// One UTF-16 unit of the UTF-8 sequence the writer left at text[*i], cut to
// 16 bits; the continuation bytes are taken as they come. A sequence that
// the end of the text cuts is its lead byte alone.
uint32_t UnitOfSequence(const unsigned char* text, int32_t length, int32_t* i) {
  const unsigned char c = text[*i];
  const int32_t size = !(c & 0x20) ? 2 : !(c & 0x10) ? 3 : 4;
  if (length - *i < size) {
    ++*i;
    return c;
  }
  uint32_t unit = c & (0x7F >> size);
  for (int32_t k = 1; k < size; ++k) unit = (unit << 6) | (text[*i + k] & 0x3F);
  *i += size;
  return unit & 0xFFFF;
}

// Room for a text whose length the counted writers take as an i32.
bool ScratchFor(DSXmlContext* context, uint64_t size) {
  return size <= INT32_MAX && context->EnsureScratch(size) == DS_OK;
}

}  // namespace

const char* CopyToScratch(DSXmlContext* context, const void* value, int32_t length) {
  if (length < 0) length = 0;
  if (!ScratchFor(context, static_cast<uint64_t>(length))) return nullptr;
  if (length) std::memcpy(context->Scratch(), value, static_cast<size_t>(length));
  return context->Scratch();
}

const char* WideToXmlText(DSXmlContext* context, const void* units, int32_t* length) {
  const int32_t count = *length > 0 ? *length / 2 : 0;
  *length = 0;
  if (!ScratchFor(context, static_cast<uint64_t>(count) * kWideMaxText)) return nullptr;
  char* out = context->Scratch();
  const auto* bytes = static_cast<const uint8_t*>(units);
  for (int32_t k = 0; k < count; ++k) {
    const uint32_t unit = bytes[2 * k] | (static_cast<uint32_t>(bytes[2 * k + 1]) << 8);
    if (unit < 0x80) {
      *out++ = static_cast<char>(unit);
    } else if (context->IsUtf8()) {
      out += Utf8OfUnit(unit, out);
    } else {
      *out++ = '&';
      *out++ = kNumericRefMark;
      out += std::snprintf(out, kWideMaxText, "%03u;", unit);
    }
  }
  *length = static_cast<int32_t>(out - context->Scratch());
  return context->Scratch();
}

const char* EncodeBase64Value(DSXmlContext* context, const void* bytes, int32_t* length) {
  const int32_t count = *length > 0 ? *length : 0;
  *length = 0;
  if (!ScratchFor(context, static_cast<uint64_t>(count) * 2 + 4)) return nullptr;
  Base64Encode(static_cast<const uint8_t*>(bytes), count, context->Scratch(), length);
  return context->Scratch();
}

DSStatus XmlTextToWide(const DSXmlContext* context, const char* text, int32_t length, void* out,
                       int32_t outSize, int32_t* decoded, bool* blank) {
  if (blank) *blank = false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  auto* dest = static_cast<uint8_t*>(out);
  const bool utf8 = context && context->IsUtf8();
  int64_t size = 0;
  for (int32_t i = 0; i < length;) {
    uint32_t unit;
    if (text[i] == '&') unit = DecodeEntityAt(text, length, &i);
    else if (utf8 && IsLead(bytes[i])) unit = UnitOfSequence(bytes, length, &i);
    else unit = bytes[i++];
    if (dest && size + 2 <= outSize) {
      dest[size] = static_cast<uint8_t>(unit);
      dest[size + 1] = static_cast<uint8_t>(unit >> 8);
    }
    size += 2;
  }
  // Two bytes a unit: a text of over 2^30 bytes has no i32 size.
  if (size > INT32_MAX) {
    if (decoded) *decoded = 0;
    return DSERR_OUTOFRANGE;
  }
  if (decoded) *decoded = static_cast<int32_t>(size);
  return dest && size > outSize ? DSERR_INVALIDPARAM : DS_OK;
}

DSStatus DecodeBase64Value(const char* text, int32_t length, void* out, int32_t outSize,
                           int32_t* decoded, bool* blank) {
  if (blank) *blank = false;
  int32_t size = 0;
  const DSStatus status = Base64Decode(text, length, static_cast<uint8_t*>(out), outSize, &size);
  if (decoded) *decoded = size;
  return status;
}
