// Small byte and text routines of the expression engine: fills and copies
// used by the compiler and its pointer list, and the trimmed lengths used by
// fixed-width text comparisons.
#pragma once
#include <cstddef>
#include <cstdint>

// Sets n bytes of the buffer to the value.
void FillBytes(void* buffer, uint16_t n, uint8_t value);

// Copies n bytes from source to destination forward, one byte at a time, so
// a destination just above an overlapping source repeats its first bytes.
void CopyBytes(const void* source, void* destination, uint16_t n);

// 0 when the n bytes of a and b are equal, else -1.
int32_t CompareBytes(const void* a, const void* b, size_t n);

// The upper and lower case of one ANSI character through the platform's
// one-character CharUpperA/CharLowerA.
uint8_t UpperCaseOf(uint8_t c);
uint8_t LowerCaseOf(uint8_t c);

// 0 when two zero-terminated texts are equal character by character in
// upper case, else 1; null counts as empty.
int32_t CompareTextsInUpperCase(const char* a, const char* b);

// Length of a zero-terminated text without its trailing blanks (0x20 only);
// null counts as empty.
size_t TrimmedLength(const char* text);
// The larger of the two texts' trimmed lengths.
size_t MaxTrimmedLength(const char* a, const char* b);

// Writes a decimal text ("-"-less digits with at most one point) as exactly
// `width` digits and a zero: the integer digits right-aligned with leading
// zeros in width - places positions, then the fraction digits followed by
// zeros in `places` positions; the point is dropped. Answers false and
// writes an empty text when the text holds anything else or its digits do
// not fit. `out` takes width + 1 bytes.
bool PadDecimalText(const char* text, size_t width, size_t places, char* out);
