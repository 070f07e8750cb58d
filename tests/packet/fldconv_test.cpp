// The value codecs: which codec each type word gets, and the binary bytes
// of each codec both ways, truncated values included.
#include "engine/packet/fldconv.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/packet/format.h"
#include "engine/packet/xmlcontext.h"
#include "tests/packet/packet_builder.h"

using packet_test::LE;
using packet_test::TypeWord;

namespace {

constexpr uint32_t kVarying = TW_VARYING;
constexpr uint32_t kRepeated = TW_REPEATED;

// A stand-in for an XML context: the factory only stores it.
DSXmlContext* FakeXmlContext() {
  // Static, so each call returns the same address and tests can compare context pointers. Nothing
  // is constructed here, so the pointer must not be read through.
  alignas(16) static unsigned char storage[16];
  return reinterpret_cast<DSXmlContext*>(storage);
}

// Takes ownership of the new codec. A failure is only recorded, as ASSERT_EQ cannot be used in a
// function that returns a value, so callers must pass type words that the factory accepts.
std::unique_ptr<FLDConv> Make(uint32_t typeWord, DSXmlContext* xml = nullptr) {
  FLDConv* codec = nullptr;
  EXPECT_EQ(CreateConverter(typeWord, 0, xml, &codec), 0) << std::hex << typeWord;
  return std::unique_ptr<FLDConv>(codec);
}

// The length is separate from the value's size because the two can differ: fixed-width codecs are
// called with 0, and an unfetched blob with 0x80000000 and no bytes. The result is cut to what the
// writer took, so values must fit in 256 bytes with their prefix.
std::vector<uint8_t> Encode(FLDConv& codec, const std::vector<uint8_t>& value, uint32_t length) {
  std::vector<uint8_t> buffer(256);
  ByteWriter out(buffer.data(), buffer.size());
  EXPECT_EQ(codec.Encode(out, value.data(), length), 0);
  buffer.resize(out.Position());
  return buffer;
}

// The expected width is what the codec reads at a fixed size: the length prefix for varying types,
// the 4-byte count for repeated ones, and 18 for BCD whatever units the type word gives. Varying
// and repeated together are refused, and TW_ROUNDTRIP does not change the choice.
TEST(CreateConverter, PicksTheCodecOfEachTypeWord) {
  DSXmlContext* xml = FakeXmlContext();
  struct Case {
    uint32_t typeWord;
    bool xml;
    const std::type_info* kind;  // null: refused with 10000
    int32_t width;
  } cases[] = {
      {TypeWord(TC_INT, 1), false, &typeid(FLDCInt8), 1},
      {TypeWord(TC_INT, 2), false, &typeid(FLDCInt16), 2},
      {TypeWord(TC_INT, 4), false, &typeid(FLDCInt32), 4},
      {TypeWord(TC_INT, 8), false, &typeid(FLDCInt64), 8},
      {TypeWord(TC_INT, 3), false, nullptr, 0},
      {TypeWord(TC_UINT, 2), false, &typeid(FLDCInt16), 2},
      {TypeWord(TC_UINT, 16), false, nullptr, 0},
      {TypeWord(TC_BOOLEAN, 2), false, &typeid(FLDCInt16), 2},
      {TypeWord(TC_BOOLEAN, 8), false, &typeid(FLDCInt64), 8},
      {TypeWord(TC_BOOLEAN, 3), false, nullptr, 0},
      {TypeWord(TC_DATE, 4), false, &typeid(FLDCInt32), 4},
      {TypeWord(TC_DATE, 1), false, &typeid(FLDCInt8), 1},
      {TypeWord(TC_TIME, 8), false, &typeid(FLDCInt64), 8},
      {TypeWord(TC_TIME, 5), false, nullptr, 0},
      {TypeWord(TC_FLOAT, 8), false, &typeid(FLDCFloat), 8},
      {TypeWord(TC_FLOAT, 10), false, &typeid(FLDCFloatIEEE), 10},
      {TypeWord(TC_FLOAT, 12), false, nullptr, 0},
      {TypeWord(TC_DATETIME, 8), false, &typeid(FLDCFloat), 8},
      {TypeWord(TC_DATETIME, 4), false, nullptr, 0},
      {TypeWord(TC_FIXED, 10), false, &typeid(FLDCBcd), 18},
      {TypeWord(TC_FIXEDFMT, 0), false, &typeid(FLDCBcd), 18},
      {TypeWord(TC_SQLDATETIME, 16), false, &typeid(FLDCSQLTIMESTAMP), 16},
      {TypeWord(TC_SQLDATETIME, 8), false, nullptr, 0},
      {TypeWord(TC_STRUCT, 3) | TW_CONTAINER, false, &typeid(FLDCFixed), 0},
      {TypeWord(TC_ARRAY, 5) | TW_CONTAINER | TW_CONTAINER_ARRAY, false, &typeid(FLDCFixed), 0},
      {TypeWord(TC_NESTED, 7), false, &typeid(FLDCInt32), 4},
      {TypeWord(TC_STRING, 1, kVarying), false, &typeid(FLDCVar8), 1},
      {TypeWord(TC_STRING, 2, kVarying), false, &typeid(FLDCVar16), 2},
      {TypeWord(TC_STRING, 4, kVarying), false, &typeid(FLDCVar32), 4},
      {TypeWord(TC_STRING, 3, kVarying), false, nullptr, 0},
      {TypeWord(TC_STRING, 20), false, &typeid(FLDCFixed), 20},
      {TypeWord(TC_STRING_UNI, 2, kVarying), false, &typeid(FLDCVar16), 2},
      {TypeWord(TC_BINARY, 4, kVarying), false, &typeid(FLDCVar32), 4},
      {TypeWord(TC_REFERENCE, 8), false, &typeid(FLDCFixed), 8},
      {TypeWord(TC_UNNAMED_RAW, 1, kVarying), false, &typeid(FLDCVar8), 1},
      {TypeWord(0, 0), false, &typeid(FLDCFixed), 0},
      {TypeWord(63, 2, kVarying), false, &typeid(FLDCVar16), 2},
      {TypeWord(TC_INT, 4, kVarying | kRepeated), false, nullptr, 0},
      {TypeWord(TC_UINT, 2, kRepeated), false, &typeid(FLDCRepeat), 4},
      {TypeWord(TC_INT, 4) | TW_ROUNDTRIP, false, &typeid(FLDCInt32), 4},
      // The XML form's own codecs.
      {TypeWord(TC_BOOLEAN, 2), true, &typeid(FLDCBool), 2},
      {TypeWord(TC_BOOLEAN, 8), true, nullptr, 0},
      {TypeWord(TC_DATE, 4), true, &typeid(FLDCDATE), 4},
      {TypeWord(TC_TIME, 4), true, &typeid(FLDCTIME), 4},
      {TypeWord(TC_DATETIME, 8), true, &typeid(FLDCTIMESTAMP), 8},
      {TypeWord(TC_DATETIME, 4), true, nullptr, 0},
      {TypeWord(TC_NESTED, 2), true, &typeid(FLDNested), 0},
      {TypeWord(TC_STRING_UNI, 2, kVarying), true, &typeid(FLDUnicode), 2},
      {TypeWord(TC_BINARY, 4, kVarying), true, &typeid(FLDBinary), 4},
      {TypeWord(TC_STRING, 1, kVarying), true, &typeid(FLDCVar8), 1},
      {TypeWord(TC_INT, 4), true, &typeid(FLDCInt32), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.typeWord << (c.xml ? " xml" : ""));
    // Starts at an address that is not null, so a refusal passes only if the factory itself clears
    // the pointer.
    FLDConv* codec = reinterpret_cast<FLDConv*>(1);
    DSStatus status = CreateConverter(c.typeWord, 0, c.xml ? xml : nullptr, &codec);
    if (!c.kind) {
      EXPECT_EQ(status, DSERR_INVALIDFLDTYPE);
      EXPECT_EQ(codec, nullptr);
      continue;
    }
    ASSERT_EQ(status, 0);
    std::unique_ptr<FLDConv> owned(codec);
    EXPECT_EQ(typeid(*codec), *c.kind);
    EXPECT_EQ(codec->Width(), c.width);
    EXPECT_EQ(codec->XmlContext(), c.xml ? xml : nullptr);
  }
}

// The name follows the class as well as the width: a nested table is stored as a 4-byte integer
// but named unsigned, a date signed. A 2-byte integer has no name, and EXPECT_STREQ accepts null
// only against null.
TEST(CreateConverter, TheSignedFlagNamesTheXmlType) {
  struct Case {
    uint32_t typeWord;
    bool isSigned;
    const char* name;
  } cases[] = {{TypeWord(TC_INT, 1), true, "i1"},    {TypeWord(TC_UINT, 1), false, "ui1"},
               {TypeWord(TC_INT, 2), true, nullptr}, {TypeWord(TC_UINT, 4), false, "ui4"},
               {TypeWord(TC_INT, 8), true, "i8"},    {TypeWord(TC_NESTED, 3), false, "ui4"},
               {TypeWord(TC_DATE, 4), true, "i4"}};
  for (const Case& c : cases) {
    auto codec = Make(c.typeWord);
    EXPECT_STREQ(codec->XmlTypeName(), c.name);
    // Only 4-byte integer codecs match this cast. For the other rows the signedness shows just in
    // the name.
    if (auto* i = dynamic_cast<FLDCInt32*>(codec.get())) {
      EXPECT_EQ(i->IsSigned(), c.isSigned);
    }
  }
  EXPECT_STREQ(Make(TypeWord(TC_FIXED, 0))->XmlTypeName(), "fixed");
  EXPECT_STREQ(Make(TypeWord(TC_FLOAT, 8))->XmlTypeName(), "r8");
}

// The context has to reach both the wrapper and the element inside it, as the element codec is
// created from the same type word without the repeated flag's effect.
TEST(CreateConverter, ARepeatedValueWrapsItsElementCodec) {
  DSXmlContext* xml = FakeXmlContext();
  auto codec = Make(TypeWord(TC_FIXED, 0, kRepeated), xml);
  auto* repeat = dynamic_cast<FLDCRepeat*>(codec.get());
  ASSERT_NE(repeat, nullptr);
  FLDConv* element = repeat->Element();
  EXPECT_EQ(typeid(*element), typeid(FLDCBcd));
  EXPECT_EQ(element->XmlContext(), xml);
  EXPECT_EQ(repeat->XmlContext(), xml);
  FLDConv* none = reinterpret_cast<FLDConv*>(1);
  // Without a place to store the codec the call fails as a bad parameter, although the type word
  // itself is valid. The next call has the place but a bad type word, and must clear it.
  EXPECT_EQ(CreateConverter(TypeWord(TC_INT, 4), 0, nullptr, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(CreateConverter(TypeWord(TC_INT, 4, kVarying | kRepeated), 0, nullptr, &none), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(none, nullptr);
}

// Each codec's bytes: encoded from the value, decoded back to it.
TEST(FLDConv, EncodesAndDecodesEachCodecsBytes) {
  struct Case {
    uint32_t typeWord;
    // For varying types this is the content without its prefix, and Decode reports that size. For
    // repeated types the 4-byte count is part of the value: three 2-byte elements make 4 + 3 * 2 =
    // 10 bytes on both sides.
    std::vector<uint8_t> value;  // as handed over
    // Varying types and BCD write as many bytes as this says. The fixed and repeated types pass 0
    // here and still write their whole value, so they must take the size from their width or from
    // the count in the value.
    uint32_t length;             // the caller's length when encoding
    std::vector<uint8_t> bytes;  // in the packet
  } cases[] = {
      {TypeWord(TC_STRING, 1, kVarying), {'a', 'b'}, 2, {2, 'a', 'b'}},
      {TypeWord(TC_STRING, 2, kVarying), {'x'}, 1, {1, 0, 'x'}},
      {TypeWord(TC_BINARY, 4, kVarying), {7, 8}, 2, {2, 0, 0, 0, 7, 8}},
      {TypeWord(TC_STRING, 1, kVarying), {}, 0, {0}},
      {TypeWord(TC_UINT, 2, kRepeated), {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}, 0, {3, 0, 0, 0, 1, 0, 2, 0, 3, 0}},
      {TypeWord(TC_INT, 4, kRepeated), {1, 0, 0, 0, 9, 9, 9, 9}, 0, {1, 0, 0, 0, 9, 9, 9, 9}},
      {TypeWord(TC_INT, 2), {0x34, 0x12}, 0, {0x34, 0x12}},
      {TypeWord(TC_INT, 8), LE<int64_t>(-2), 0, LE<int64_t>(-2)},
      {TypeWord(TC_FLOAT, 10), std::vector<uint8_t>(10, 3), 0, std::vector<uint8_t>(10, 3)},
      {TypeWord(TC_SQLDATETIME, 16), std::vector<uint8_t>(16, 4), 0, std::vector<uint8_t>(16, 4)},
      {TypeWord(TC_FIXED, 4), std::vector<uint8_t>(18, 5), 18, std::vector<uint8_t>(18, 5)},
      {TypeWord(TC_STRING, 3), {'a', 'b', 'c'}, 0, {'a', 'b', 'c'}},
      {TypeWord(TC_STRUCT, 2), {}, 0, {}},
      {TypeWord(TC_NESTED, 2), LE<int32_t>(INT32_MIN), 0, {0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.typeWord);
    auto codec = Make(c.typeWord);
    EXPECT_EQ(Encode(*codec, c.value, c.length), c.bytes);
    ByteReader in(c.bytes.data(), c.bytes.size());
    // One byte larger than the value, so that data() points to real storage even when the value is
    // empty. The filler makes bytes that Decode left unwritten show up in the comparison.
    std::vector<uint8_t> out(c.value.size() + 1, 0xEE);
    // Neither 0 nor 1, so the check below proves that Decode writes the flag for a value that is
    // present.
    uint8_t blank = 9;
    int64_t size = -1;
    ASSERT_EQ(codec->Decode(in, out.data(), &blank, &size), 0);
    EXPECT_EQ(size, static_cast<int64_t>(c.value.size()));
    EXPECT_EQ(blank, 0);
    EXPECT_EQ(in.Position(), c.bytes.size());
    out.resize(c.value.size());
    EXPECT_EQ(out, c.value);
    // Every truncation is refused and leaves the position alone.
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      ByteReader cut(c.bytes.data(), n);
      EXPECT_EQ(codec->Decode(cut, nullptr, nullptr, &size), DSERR_DATAPACKETMISMATCH) << n;
      EXPECT_EQ(cut.Position(), 0u);
    }
  }
}

// The prefix 0x80000000 is negative as a signed length. It is handed on as the size, the
// destination stays untouched, and the byte 0xAA after the prefix is left for the next value.
TEST(FLDConv, HandsOnTheLengthOfABlobThatWasNotFetched) {
  auto codec = Make(TypeWord(TC_BINARY, 4, kVarying));
  const std::vector<uint8_t> bytes = {0, 0, 0, 0x80, 0xAA};
  ByteReader in(bytes.data(), bytes.size());
  uint8_t dest = 0x11;
  int64_t size = 0;
  ASSERT_EQ(codec->Decode(in, &dest, nullptr, &size), 0);
  EXPECT_EQ(size, INT32_MIN);
  EXPECT_EQ(dest, 0x11);
  EXPECT_EQ(in.Position(), 4u);
  // Writing one back: the negative length and no bytes.
  EXPECT_EQ(Encode(*codec, {}, 0x80000000u), (std::vector<uint8_t>{0, 0, 0, 0x80}));
}

// Decode takes 18 of the 20 bytes although the type word says 4 units, while Encode goes by the
// caller's length. The two directions are therefore not symmetric for a length other than 18.
TEST(FLDConv, ABcdValueIsEighteenBytesInARow) {
  auto codec = Make(TypeWord(TC_FIXED, 4));
  const std::vector<uint8_t> bytes(20, 0x42);
  ByteReader in(bytes.data(), bytes.size());
  int64_t size = 0;
  ASSERT_EQ(codec->Decode(in, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 18);
  EXPECT_EQ(in.Position(), 18u);
  // A parameter passes its own length.
  EXPECT_EQ(Encode(*codec, {1, 2, 3}, 3), (std::vector<uint8_t>{1, 2, 3}));
}

// A count of 0x7FFFFFFF with 4-byte elements needs 8589934588 bytes, which would wrap to -4 in 32
// bits, so the size has to be checked in a wider type. The reader must also return to the start
// after the count was read.
TEST(FLDConv, RefusesDamagedRepeatedValues) {
  auto codec = Make(TypeWord(TC_UINT, 4, kRepeated));
  struct Case {
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{0xFF, 0xFF, 0xFF, 0xFF}},           // a negative count
      {{2, 0, 0, 0, 1, 0, 0, 0}},           // two elements, one there
      {{0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},  // far more elements than bytes
  };
  for (const Case& c : cases) {
    ByteReader in(c.bytes.data(), c.bytes.size());
    int64_t size = 0;
    EXPECT_EQ(codec->Decode(in, nullptr, nullptr, &size), DSERR_DATAPACKETMISMATCH);
    EXPECT_EQ(in.Position(), 0u);
  }
  // Elements without bytes: any count is read at once.
  auto empty = Make(TypeWord(TC_STRUCT, 0, kRepeated));
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0x7F};
  ByteReader in(bytes.data(), bytes.size());
  int32_t count = 0;
  int64_t size = 0;
  // Only the count is stored, hence size 4. A loop over the elements would make over two billion
  // empty turns for these four bytes.
  ASSERT_EQ(empty->Decode(in, &count, nullptr, &size), 0);
  EXPECT_EQ(count, INT32_MAX);
  EXPECT_EQ(size, 4);
}

// A one-byte prefix ends at 255 and a two-byte one at 65535, so the first two rows fail despite
// ample room. In the others the room is one byte short: five characters need six bytes with the
// prefix, and the last row needs 4 + 4 = 8.
TEST(FLDConv, RefusesToWriteWhatDoesNotFit) {
  struct Case {
    uint32_t typeWord;
    uint32_t length;
    size_t room;
  } cases[] = {
      {TypeWord(TC_STRING, 1, kVarying), 256, 1000},    // the prefix cannot hold it
      {TypeWord(TC_STRING, 2, kVarying), 65536, 70000},
      {TypeWord(TC_STRING, 1, kVarying), 5, 5},         // no room for prefix and bytes
      {TypeWord(TC_INT, 4), 4, 3},
      {TypeWord(TC_BINARY, 4, kVarying), 4, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.typeWord);
    auto codec = Make(c.typeWord);
    std::vector<uint8_t> value(c.length, 'v');
    std::vector<uint8_t> buffer(c.room, 0);
    ByteWriter out(buffer.data(), buffer.size());
    EXPECT_EQ(codec->Encode(out, value.data(), c.length), DSERR_INVALIDPARAM);
    // The room must be checked for prefix and content together before writing, or a refused value
    // would leave its prefix in the packet.
    EXPECT_EQ(out.Position(), 0u);
  }
}

TEST(FLDConv, PlainAlwaysNullAndXmlCodecs) {
  // The base codec encodes the caller's length, five bytes here, but decodes its own width, three.
  FLDConv plain(3);
  EXPECT_EQ(Encode(plain, {1, 2, 3, 4, 5}, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  const std::vector<uint8_t> bytes = {7, 8, 9, 10};
  ByteReader in(bytes.data(), bytes.size());
  int64_t size = 0;
  ASSERT_EQ(plain.Decode(in, nullptr, nullptr, &size), 0);
  EXPECT_EQ(size, 3);

  FLDAlwaysNull null;
  EXPECT_TRUE(Encode(null, {1}, 1).empty());
  uint8_t blank = 0;
  // The reader still has a byte left here, yet the result is a blank of size 0 whatever the input
  // holds.
  ASSERT_EQ(null.Decode(in, nullptr, &blank, &size), 0);
  EXPECT_EQ(blank, 1);
  EXPECT_EQ(size, 0);

  // No context is set, so the boolean codec writes the binary bytes and not a text.
  FLDCBool boolean(2, new FLDCInt16(false));
  EXPECT_EQ(Encode(boolean, {1, 0}, 2), (std::vector<uint8_t>{1, 0}));

  // Codecs of the XML form write their value text (bare without a column),
  // never past the room, and read what is left in the reader as one value
  // text.
  DSXmlContext context;
  ASSERT_EQ(context.Setup(0, 0, false, 5), 0);
  auto xml = Make(TypeWord(TC_INT, 4), &context);
  // The bytes 7, 8, 9, 10 read as little-endian 0x0A090807, which is 168364039 in decimal. Its
  // nine digits do not fit in eight bytes, and nine are enough because no terminator is written.
  std::vector<uint8_t> buffer(8);
  ByteWriter tight(buffer.data(), buffer.size());
  EXPECT_EQ(xml->Encode(tight, bytes.data(), 4), DSERR_INVALIDPARAM);
  EXPECT_EQ(tight.Position(), 0u);
  buffer.resize(9);
  ByteWriter out(buffer.data(), buffer.size());
  ASSERT_EQ(xml->Encode(out, bytes.data(), 4), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "168364039");
  const std::string text = "-5 ";
  ByteReader textIn(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  int32_t number = 0;
  ASSERT_EQ(xml->Decode(textIn, &number, nullptr, &size), 0);
  EXPECT_EQ(number, -5);
  // The size is that of the decoded integer, not of the three characters read. The trailing space
  // is consumed with them.
  EXPECT_EQ(size, 4);
  EXPECT_EQ(textIn.Remaining(), 0u);
  for (uint32_t typeWord : {TypeWord(TC_DATE, 4), TypeWord(TC_NESTED, 1), TypeWord(TC_BINARY, 4, kVarying)}) {
    auto codec = Make(typeWord, FakeXmlContext());
    // The context was needed to make the factory choose the XML codecs. Once it is removed they
    // take the binary path and must refuse, not read bytes as a plain codec would.
    codec->SetXmlContext(nullptr);  // even used as binary, they have no bytes
    EXPECT_EQ(codec->Decode(in, nullptr, nullptr, &size), DSERR_NOTSUPPORTED);
  }
}

// Leading spaces are skipped and parsing ends at the first character that is not a digit.
// 4294967297 is 2^32 + 1, of which the low 32 bits leave 1. MinLength returns one of the given
// pointers, the second one on a tie, so addresses are compared and not values.
TEST(FLDConv, TextToLongAndMinLength) {
  EXPECT_EQ(TextToLong("  -12 5"), -12);
  EXPECT_EQ(TextToLong("4294967297"), 1);
  uint32_t a = 3;
  uint32_t b = 3;
  uint32_t c = 2;
  EXPECT_EQ(MinLength(&a, &b), &b);
  EXPECT_EQ(MinLength(&a, &c), &c);
  EXPECT_EQ(MinLength(&c, &a), &c);
}

}  // namespace
