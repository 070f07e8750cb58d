// Base64 (RFC 4648, standard alphabet, "=" padding) for the byte values of
// an XML datapacket. The writer puts the whole value on one line; the reader
// passes over every character outside the alphabet wherever it stands, so
// line-broken texts and stray bytes (of 128 and above too) read as the
// alphabet characters around them.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

// The 64 digits and the padding character.
extern const char kBase64Alphabet[66];
// The digit value of each ASCII character: its position in kBase64Alphabet,
// 64 for every other character ("=" included, whose position is 64).
extern const int32_t kBase64Values[128];

// Characters of the text of `count` bytes: 4 x ceil(count / 3).
int32_t Base64EncodedLength(int32_t count);
// The 4 characters of 1 to 3 bytes, padded with "=".
void Base64EncodeGroup(const uint8_t* bytes, int32_t count, char* out);
// The text of `count` bytes into `out` (Base64EncodedLength bytes, no zero);
// `*outLength` receives its length.
void Base64Encode(const uint8_t* bytes, int32_t count, char* out, int32_t* outLength);

// True for a digit or "=".
bool IsBase64Char(char c);
// The bytes of one group of n (1..4) characters into out (3 bytes): the
// first byte with two characters or more, the second unless the third is
// "=" or missing, the third unless the fourth is. Answers the byte count.
int32_t Base64DecodeGroup(const char* chars, int32_t n, uint8_t* out);
// The first digit or "=" of the text, with *length lowered by what was
// passed over.
const char* SkipNonBase64(const char* text, int32_t* length);
// Decodes `length` characters into `out` (`outSize` bytes; no out only
// measures); `*outLength` receives the decoded size. 9986 when out is too
// small: nothing is written past outSize.
DSStatus Base64Decode(const char* text, int32_t length, uint8_t* out, int32_t outSize,
                      int32_t* outLength);
