#include "engine/packet/xmlbase64.h"

#include <cstring>

const char kBase64Alphabet[66] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

const int32_t kBase64Values[128] = {
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 62, 64, 64, 64, 63,
    52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 64, 64, 64, 64, 64, 64,
    64,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9, 10, 11, 12, 13, 14,
    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 64, 64, 64, 64, 64,
    64, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 64, 64, 64, 64, 64,
};

namespace {

constexpr char kPad = '=';
// The writer encodes in runs of this many bytes (a multiple of 3, so the
// runs join without padding between them).
constexpr int32_t kEncodeChunk = 510;

uint32_t ValueOf(char c) { return static_cast<uint32_t>(kBase64Values[static_cast<unsigned char>(c)]); }

}  // namespace

int32_t Base64EncodedLength(int32_t count) { return count > 0 ? (count + 2) / 3 * 4 : 0; }

void Base64EncodeGroup(const uint8_t* bytes, int32_t count, char* out) {
  const uint32_t b0 = bytes[0];
  const uint32_t b1 = count > 1 ? bytes[1] : 0;
  const uint32_t b2 = count > 2 ? bytes[2] : 0;
  out[0] = kBase64Alphabet[b0 >> 2];
  out[1] = kBase64Alphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
  out[2] = count > 1 ? kBase64Alphabet[((b1 & 0x0F) << 2) | (b2 >> 6)] : kPad;
  out[3] = count > 2 ? kBase64Alphabet[b2 & 0x3F] : kPad;
}

void Base64Encode(const uint8_t* bytes, int32_t count, char* out, int32_t* outLength) {
  char* p = out;
  for (int32_t chunk = 0; chunk < count; chunk += kEncodeChunk) {
    const int32_t end = count - chunk < kEncodeChunk ? count : chunk + kEncodeChunk;
    for (int32_t i = chunk; i < end; i += 3, p += 4)
      Base64EncodeGroup(bytes + i, end - i < 3 ? end - i : 3, p);
  }
  *outLength = static_cast<int32_t>(p - out);
}

bool IsBase64Char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 128 && (kBase64Values[u] < 64 || c == kPad);
}

int32_t Base64DecodeGroup(const char* chars, int32_t n, uint8_t* out) {
  if (n < 2) return 0;
  const char c2 = n > 2 ? chars[2] : kPad;
  const char c3 = n > 3 ? chars[3] : kPad;
  // "=" has the value 64, which only reaches bytes that are not counted.
  const uint32_t v0 = ValueOf(chars[0]), v1 = ValueOf(chars[1]), v2 = ValueOf(c2), v3 = ValueOf(c3);
  out[0] = static_cast<uint8_t>((v0 << 2) | (v1 >> 4));
  out[1] = static_cast<uint8_t>((v1 << 4) | (v2 >> 2));
  out[2] = static_cast<uint8_t>((v2 << 6) | v3);
  return 1 + (c2 != kPad) + (c3 != kPad);
}

const char* SkipNonBase64(const char* text, int32_t* length) {
  while (*length > 0 && !IsBase64Char(*text)) {
    ++text;
    --*length;
  }
  return text;
}

DSStatus Base64Decode(const char* text, int32_t length, uint8_t* out, int32_t outSize,
                      int32_t* outLength) {
  int32_t size = 0;
  auto emit = [&](const char* group, int32_t n) {
    uint8_t bytes[3];
    const int32_t count = Base64DecodeGroup(group, n, bytes);
    for (int32_t k = 0; k < count; ++k, ++size)
      if (out && size < outSize) out[size] = bytes[k];
  };
  char group[4];
  int32_t n = 0;
  for (int32_t i = 0; i < length; ++i) {
    if (!IsBase64Char(text[i])) continue;
    group[n++] = text[i];
    if (n == 4) {
      emit(group, 4);
      n = 0;
    }
  }
  emit(group, n);
  *outLength = size;
  return out && size > outSize ? DSERR_INVALIDPARAM : DS_OK;
}
