// The character-level texts of the XML datapacket: escaping attribute values,
// decoding entity references, the conversions between the ANSI code page and
// UTF-8, and the test that decides whether a document is UTF-8.
//
// Attribute values are pointers into the packet text: they are not
// zero-terminated, and every routine here stops at the length it is given.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/dsrecords.h"

// The most bytes one input byte escapes to ("&#013;"); EscapeText and
// EscapeTextUtf8 need this many output bytes per input byte at worst.
constexpr int32_t kEscapeMaxGrowth = 6;
// The most UTF-8 bytes one ANSI byte becomes (a UTF-16 unit below 0x10000).
constexpr int32_t kUtf8MaxPerAnsi = 3;

// Buffers the conversions reuse from one value to the next; one per context.
struct XmlTextWork {
  std::vector<char> bytes;  // the UTF-8 copy of EscapeTextUtf8
};

// Copies `length` bytes of `text` to `out` with the XML specials (< > & '
// " CR LF TAB and backslash) replaced by their references; an ampersand
// followed by the byte 1 becomes "&#" (a numeric reference made by
// WideToXmlText); zero bytes are dropped. `out` needs kEscapeMaxGrowth x
// length bytes. Answers the position after the escaped text.
char* EscapeText(char* out, const char* text, int32_t length);
// EscapeText of the text's UTF-8 form (AnsiTextToUtf8), built in `work`.
// `out` needs kEscapeMaxGrowth x length bytes too: the specials are single
// bytes, and no other character passes kUtf8MaxPerAnsi.
char* EscapeTextUtf8(char* out, const char* text, int32_t length, XmlTextWork* work);

// Decodes the entity references of `length` bytes of `text` ("&lt;" "&gt;"
// "&amp;" "&apos;" "&quot;", "&#n;" and "&#xh;", one byte each: a numeric
// reference keeps its low 8 bits; any other "&" stays). The bytes and a
// terminating zero go to `out`, which holds `outSize` bytes; `*decoded`
// receives the size counting the zero. No `out` only measures. 9986 when
// `out` is too small (nothing is written past outSize); 9985 for a size
// beyond i32. `blank` (when given) is
// cleared: an empty text is an empty string.
DSStatus DecodeXmlEntities(const char* text, int32_t length, char* out, int32_t outSize,
                           int32_t* decoded, bool* blank);

// The value of the entity reference at text[*i] (an "&"), stepping *i past
// it; an "&" that starts no reference is itself, one byte. Never reads past
// `length`. Numeric references keep 32 bits for the caller to cut.
uint32_t DecodeEntityAt(const char* text, int32_t length, int32_t* i);

// The UTF-8 bytes (1 to 3) of one UTF-16 unit into out; answers their count.
// Each unit stands alone: a surrogate gives three bytes of its own.
int32_t Utf8OfUnit(uint32_t unit, char* out);

// The UTF-8 form of `length` ANSI bytes into `out` (at most `outSize` bytes:
// a character that does not fit ends the text there); no `out` measures.
// Answers the UTF-8 length, or -1 when the system conversion fails.
int32_t AnsiTextToUtf8(const char* text, int32_t length, char* out, int32_t outSize);
// The ANSI form of `length` bytes of UTF-8 into `out` (at most `outSize`
// bytes); a byte that starts no sequence, or a sequence cut by the end,
// becomes a blank; characters the code page lacks become "?". No `out`
// answers the size needed. Answers the ANSI length.
int32_t Utf8TextToAnsi(const char* text, int32_t length, char* out, int32_t outSize);
// True when all `length` bytes are UTF-8 sequences of one to three bytes (no
// overlong forms; the surrogate range is accepted, four-byte forms are not).
bool IsUtf8Text(const char* text, int32_t length);

// True when a decimal digit comes before any ASCII letter within `length`
// bytes of `text` (other characters are passed over): "-5", " 12", "-.5" do,
// "", "abc", "e5" and "INF" do not.
bool TextHasNumber(const char* text, int32_t length);
