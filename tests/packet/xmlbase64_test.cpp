// Base64 of byte values: RFC 4648's vectors, line-broken and stray texts.
#include "engine/packet/xmlbase64.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/packet/xmlvalues.h"
#include "tests/packet/exact_text.h"

namespace {

// Runs bytes through the encoder and back and checks the text, the lengths and the buffer limits
// on the way. Encode reserves what Base64EncodedLength announces and expects the encoder to fill
// exactly that. Decode calls the decoder twice, first without a buffer for the size and then for
// the bytes, and both calls must agree. The tests go from single groups to whole texts and end
// with the context's version, which renders into its scratch buffer.
std::string Encode(const std::string& bytes) {
  std::string out(static_cast<size_t>(Base64EncodedLength(static_cast<int32_t>(bytes.size()))), '#');
  int32_t length = -1;
  Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()),
               out.data(), &length);
  EXPECT_EQ(length, static_cast<int32_t>(out.size()));
  return out;
}

std::string Decode(const std::string& text) {
  const ExactText exact(text);
  int32_t size = -1;
  EXPECT_EQ(Base64Decode(exact.data(), Length(exact), nullptr, 0, &size), DS_OK);
  // The extra byte keeps data() from being null when the size is 0; a null buffer would make the
  // second call another size query. The capacity passed on is still the exact size.
  std::vector<uint8_t> out(static_cast<size_t>(size) + 1);
  int32_t written = -1;
  EXPECT_EQ(Base64Decode(exact.data(), Length(exact), out.data(), size, &written), DS_OK);
  EXPECT_EQ(written, size);
  return std::string(out.begin(), out.begin() + size);
}

TEST(XmlBase64, Rfc4648Vectors) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text);
    EXPECT_EQ(Decode(c.text), c.bytes);
  }
}

TEST(XmlBase64, GroupsAndSkips) {
  struct Case {
    const char* chars;
    int32_t n;
    int32_t count;
    const char* bytes;
  };
  // Four characters carry 24 bits, three carry 18 and give two whole bytes, two carry 12 and give
  // one, and a single one has just 6 bits and gives none.
  const Case cases[] = {
      {"Zm9v", 4, 3, "foo"}, {"Zm8=", 4, 2, "fo"}, {"Zg==", 4, 1, "f"},
      {"Zm=v", 4, 2, "f"},   // "xx=x" counts two bytes
      {"Zm9", 3, 2, "fo"},   {"Zg", 2, 1, "f"},    {"Z", 1, 0, ""},
  };
  for (const Case& c : cases) {
    uint8_t out[3] = {};
    ASSERT_EQ(Base64DecodeGroup(c.chars, c.n, out), c.count) << c.chars;
    const std::string expected(c.bytes);
    // The comparison covers the expected bytes and not the returned count, so for "Zm=v" the
    // second counted byte is left open.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), expected.size()), expected) << c.chars;
  }
  const ExactText text(" \r\n\x80*Zg");
  int32_t length = Length(text);
  // Blank, CR, LF, 0x80 and the asterisk are five characters to pass over, which takes the length
  // from 7 to 2. A text with nothing else in it ends at its end with length 0.
  EXPECT_EQ(SkipNonBase64(text.data(), &length), text.data() + 5);
  EXPECT_EQ(length, 2);
  const ExactText none("\r\n");
  length = Length(none);
  EXPECT_EQ(SkipNonBase64(none.data(), &length), none.data() + 2);
  EXPECT_EQ(length, 0);
}

TEST(XmlBase64, CharactersOutsideTheAlphabetArePassedOver) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // Groups form from the alphabet characters that remain, so a blank or a line break may fall
  // inside one: "Zm 9v" is still the group for "foo".
  const Case cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar"},
      {"  Zm 9v\tYm\nFy", "foobar"},
      {"Zm9v\x80YmFy\xFF", "foobar"},  // bytes of 128 and above index no table
      {"\xC0\xC1Zg==", "f"},
      {"Zm9vYg", "foob"},   // a last group of 2 characters: 1 byte
      {"Zm9vYmE", "fooba"}, // of 3: 2 bytes
      {"Zm9vY", "foo"},     // of 1: none
      {"\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(XmlBase64, AnyBytesRoundTripAlsoLineBroken) {
  for (int32_t n : {0, 1, 2, 3, 57, 100, 509, 510, 511, 1021, 1600}) {
    std::string bytes;
    // The factor 37 is odd, so the pattern passes through all 256 byte values before it repeats;
    // the lengths from 509 up contain every one.
    for (int32_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 37 + 11) & 0xFF));
    const std::string text = Encode(bytes);
    EXPECT_EQ(text.size(), static_cast<size_t>((n + 2) / 3 * 4));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line";
    EXPECT_EQ(Decode(text), bytes) << n;
    std::string broken;
    // The text is broken after every 76 characters, the encoding of 57 bytes, and the last piece
    // gets a line break too.
    for (size_t i = 0; i < text.size(); i += 76) broken += text.substr(i, 76) + "\r\n";
    EXPECT_EQ(Decode(broken), bytes) << n;
  }
}

TEST(XmlBase64, ContextValueAndShortBuffer) {
  DSXmlContext context;
  std::vector<uint8_t> value(100);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(255 - i);
  // The length goes in as a count of bytes and comes back as a count of characters.
  int32_t length = static_cast<int32_t>(value.size());
  const char* text = EncodeBase64Value(&context, value.data(), &length);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 136);  // a 100-byte value is 136 characters on one line
  EXPECT_GE(context.ScratchSize(), 2u * 100 + 4);

  const ExactText exact(std::string(text, static_cast<size_t>(length)));
  std::vector<uint8_t> out(value.size() + 4, 0xEE);
  int32_t decoded = 0;
  bool blank = true;
  // A buffer of 60 bytes is refused, yet the full 100 is reported as the size needed. The value's
  // own byte 60 is 255 - 60 = 195 (0xC3), so writing it there would change the 0xEE filler.
  EXPECT_EQ(DecodeBase64Value(exact.data(), Length(exact), out.data(), 60, &decoded, &blank),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(decoded, 100);
  EXPECT_EQ(out[60], 0xEE) << "nothing past the buffer";
  EXPECT_EQ(DecodeBase64Value(exact.data(), Length(exact), out.data(), 100, &decoded, &blank), DS_OK);
  EXPECT_FALSE(blank);
  EXPECT_TRUE(std::equal(value.begin(), value.end(), out.begin()));
}

}  // namespace
