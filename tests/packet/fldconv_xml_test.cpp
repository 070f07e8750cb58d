// The codecs' XML halves: each type's value text decoded into the bytes the
// binary form hands over, blank texts, and a destination that is one byte
// short (refused with the size, nothing written).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/packet/fldconv.h"
#include "engine/packet/xmlcontext.h"
#include "tests/packet/packet_builder.h"

using namespace packet_test;

namespace {

// Puts value texts through converters made by CreateConverter, each up to three times: a null
// destination to learn size and blank state, a buffer of exactly that size, then one a byte
// smaller. The expected bytes double as the expected size. Buffers are filled with kUntouched
// beforehand, so a write past the value or during a refusal shows up. A converter made without an
// XML context is checked to refuse text altogether.
constexpr uint8_t kUntouched = 0xCC;


// 18 bytes of a decimal read at precision 32 and 16 places.
std::vector<uint8_t> Decimal(uint8_t signAndPlaces, std::vector<uint8_t> digits) {
  // The second byte joins the sign bit to the number of places: 0x90 is 0x80 for negative plus 16.
  // Two digits go in each following byte, so -0.5 is eight zero bytes for 16 integer digits, then
  // 0x50.
  std::vector<uint8_t> out = {32, signAndPlaces};
  digits.resize(16, 0);
  out.insert(out.end(), digits.begin(), digits.end());
  return out;
}

TEST(FLDConvXml, ValueTextsDecodeToTheirBytes) {
  DSXmlContext context;
  ASSERT_EQ(context.Setup(0, 0, false, 0x80), 0);
  struct Case {
    const char* what;
    uint32_t typeWord;
    std::string text;
    std::vector<uint8_t> bytes;  // empty with blank
    bool blank;
    DSStatus status;
  };
  const std::vector<uint8_t> none;
  // Little-endian 16-bit fields: 0x07E8 is 2024, then month 2, day 29, 8:05 and 3 seconds. The
  // last four bytes hold 7, from the text's final 007.
  std::vector<uint8_t> timestamp = {0xE8, 0x07, 2, 0, 29, 0, 8, 0, 5, 0, 3, 0, 7, 0, 0, 0};
  // Derived values: 300 is 0x12C, cut to 0x2C; -1294967296 plus 2^32 is 3000000000, or 0xB2D05E00;
  // 13:45:07250 is 49507250 ms; day 1 plus one second is 86401000 ms held as a double. Arrays
  // start with a 32-bit count, and reading stops at '<', so the 4 after it is not counted. Narrow
  // strings gain a NUL, wide ones do not. With 32 digits and 16 places, 17 integer digits cannot
  // fit.
  const Case cases[] = {
      {"i1 keeps its low byte", TypeWord(1, 1), "300", {0x2C}, false, 0},
      {"i2", TypeWord(1, 2), " -2", {0xFE, 0xFF}, false, 0},
      {"ui4 written negative", TypeWord(2, 4), "-1294967296", {0x00, 0x5E, 0xD0, 0xB2}, false, 0},
      {"i8", TypeWord(1, 8), "-1", std::vector<uint8_t>(8, 0xFF), false, 0},
      {"an integer without a number", TypeWord(1, 4), "abc", none, true, 0},
      {"an empty integer", TypeWord(1, 4), "", none, true, 0},
      {"boolean", TypeWord(3, 2), "TRUE", {1, 0}, false, 0},
      {"boolean false", TypeWord(3, 1), "f", {0}, false, 0},
      {"boolean as a number", TypeWord(3, 4), "1", {1, 0, 0, 0}, false, 0},
      {"an empty boolean", TypeWord(3, 1), "", none, true, 0},
      {"date", TypeWord(6, 4), "00010101", {1, 0, 0, 0}, false, 0},
      {"time", TypeWord(7, 4), "13:45:07250", {0xB2, 0x6B, 0xF3, 0x02}, false, 0},
      {"date-time", TypeWord(8, 8), "00010101T00:00:01000", {0x00, 0x00, 0x00, 0xA0, 0x7F, 0x99, 0x94, 0x41}, false, 0},
      {"SQL timestamp", TypeWord(17, 16), "20240229T08:05:03007", timestamp, false, 0},
      {"r8", TypeWord(4, 8), "1.5", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, false, 0},
      {"an infinite r8", TypeWord(4, 8), "+INF", none, true, 0},
      {"r10 has no text", TypeWord(4, 10), "1.5", none, true, 0},
      {"decimal", TypeWord(5, 32), "-0.5", Decimal(0x90, {0, 0, 0, 0, 0, 0, 0, 0, 0x50}), false, 0},
      {"decimal of 17 integer digits", TypeWord(5, 32), "12345678901234567", none, false, 9985},
      {"string", TypeWord(9, 1, kVarying), "a&lt;", {'a', '<', 0}, false, 0},
      {"an empty string is no blank", TypeWord(9, 2, kVarying), "", {0}, false, 0},
      {"wide string", TypeWord(10, 1, kVarying), "&#8364;A", {0xAC, 0x20, 'A', 0}, false, 0},
      {"bytes", TypeWord(11, 4, kVarying), "AAEC", {0, 1, 2}, false, 0},
      {"a raw value is cut to its width", TypeWord(9, 4), "a&amp;bcdef", {'a', '&', 'b', 'c'}, false, 0},
      {"a raw value is zero-filled", TypeWord(9, 4), "ab", {'a', 'b', 0, 0}, false, 0},
      {"array", TypeWord(2, 4, kRepeated), " 1 2  -3<4", {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFD, 0xFF, 0xFF, 0xFF},
       false, 0},
      {"an empty array", TypeWord(1, 4, kRepeated), "", {0, 0, 0, 0}, false, 0},
      {"array of 2-byte elements", TypeWord(2, 2, kRepeated), "7 8", {2, 0, 0, 0, 7, 0, 8, 0}, false, 0},
      {"a nested table's text", TypeWord(14, 1), "3", none, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FLDConv* made = nullptr;
    ASSERT_EQ(CreateConverter(c.typeWord, 0, &context, &made), 0);
    std::unique_ptr<FLDConv> codec(made);
    // Both start at values no case expects, so a call that leaves them unset fails the checks.
    uint8_t blank = 0xFF;
    int64_t size = -1;
    ASSERT_EQ(codec->DecodeText(c.text.data(), static_cast<int32_t>(c.text.size()), nullptr, 0, &blank, &size),
              c.status);
    // A text refused for its content has no size or blank state to compare.
    if (c.status != 0) continue;
    EXPECT_EQ(blank, c.blank ? 1 : 0);
    EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size()));
    // The four spare bytes catch an overrun and keep the pointer non-null for blank cases, whose
    // second call would otherwise be able to turn into another size query.
    std::vector<uint8_t> out(c.bytes.size() + 4, kUntouched);
    const auto room = static_cast<uint32_t>(c.bytes.size());
    ASSERT_EQ(codec->DecodeText(c.text.data(), static_cast<int32_t>(c.text.size()), out.data(), room, &blank, &size), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + room), c.bytes);
    EXPECT_EQ(out[room], kUntouched);  // nothing past the value
    // With no bytes, room - 1 would wrap to the largest 32-bit value instead of being one short.
    if (c.bytes.empty()) continue;
    // One byte short: refused with the size, nothing written.
    std::vector<uint8_t> shortOut(c.bytes.size(), kUntouched);
    // Reset so that the size must come from the refused call itself.
    size = -1;
    EXPECT_EQ(codec->DecodeText(c.text.data(), static_cast<int32_t>(c.text.size()), shortOut.data(), room - 1, &blank,
                                &size),
              9986);
    EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(shortOut, std::vector<uint8_t>(c.bytes.size(), kUntouched));
  }
}

TEST(FLDConvXml, BinaryCodecsHaveNoTextHalf) {
  FLDConv* made = nullptr;
  // The null context is the only thing that makes this converter differ: "1" would be a valid
  // number for the type.
  ASSERT_EQ(CreateConverter(TypeWord(1, 4), 0, nullptr, &made), 0);
  std::unique_ptr<FLDConv> codec(made);
  int64_t size = 0;
  EXPECT_EQ(codec->DecodeText("1", 1, nullptr, 0, nullptr, &size), 10756);
}

}  // namespace
