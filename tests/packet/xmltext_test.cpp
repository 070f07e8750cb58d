// Escaping, entity references, the ANSI/UTF-8 conversions and the UTF-8 test.
#include "engine/packet/xmltext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/packet/exact_text.h"

namespace {

using namespace std::string_literals;

std::string Escaped(const std::string& text) {
  std::vector<char> out(text.size() * kEscapeMaxGrowth + 1);
  char* end = EscapeText(out.data(), text.data(), static_cast<int32_t>(text.size()));
  return std::string(out.data(), end);
}

std::string Decoded(const std::string& text) {
  const ExactText exact(text);
  int32_t size = -1;
  EXPECT_EQ(DecodeXmlEntities(exact.data(), Length(exact), nullptr, 0, &size, nullptr), DS_OK);
  std::vector<char> out(static_cast<size_t>(size));
  int32_t written = -1;
  bool blank = true;
  EXPECT_EQ(DecodeXmlEntities(exact.data(), Length(exact), out.data(), size, &written, &blank), DS_OK);
  EXPECT_EQ(written, size);
  EXPECT_FALSE(blank);
  EXPECT_EQ(out.back(), 0) << "decoded text is zero-terminated";
  return std::string(out.data(), out.size() - 1);
}

std::string ToUtf8(const std::string& ansi) {
  const ExactText exact(ansi);
  const int32_t size = AnsiTextToUtf8(exact.data(), Length(exact), nullptr, 0);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  EXPECT_EQ(AnsiTextToUtf8(exact.data(), Length(exact), out.data(), size), size);
  return out;
}

std::string ToAnsi(const std::string& utf8) {
  const ExactText exact(utf8);
  const int32_t size = Utf8TextToAnsi(exact.data(), Length(exact), nullptr, 0);
  std::string out(static_cast<size_t>(size), '\0');
  EXPECT_EQ(Utf8TextToAnsi(exact.data(), Length(exact), out.data(), size), size);
  return out;
}

TEST(XmlEscape, SpecialsBecomeReferences) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"a<b&c\"d\"", "a&lt;b&amp;c&quot;d&quot;"},
      {"\r\n\t\\'>", "&#013;&#010;&#009;&#092;&apos;&gt;"},
      {"&\x01" "8364;", "&#8364;"},   // the wide-string writer's numeric reference
      {"x&", "x&amp;"},               // an ampersand as the last byte
      {"&\x02", "&amp;\x02"},
      {"a\0b\0"s, "ab"},              // zero bytes are dropped
      {"\xC0\xE1\xFF", "\xC0\xE1\xFF"},  // code-page letters pass unchanged
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.text), c.expected) << c.text;
}

TEST(XmlEscape, Utf8FormReusesItsWorkBuffer) {
  XmlTextWork work;
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"\xC0<", "\xD0\x90&lt;"},  // А then an escaped special
      {"\x88&", "\xE2\x82\xAC&amp;"},  // the euro sign of 1251
      {"abc", "abc"},
  };
  for (const Case& c : cases) {
    std::vector<char> out(c.text.size() * kEscapeMaxGrowth * kUtf8MaxPerAnsi);
    char* end = EscapeTextUtf8(out.data(), c.text.data(), static_cast<int32_t>(c.text.size()), &work);
    EXPECT_EQ(std::string(out.data(), end), c.expected);
  }
}

TEST(XmlEntities, NamedNumericAndUnknown) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"&lt;&gt;&amp;&apos;&quot;", "<>&'\""},
      {"&#233;", "\xE9"},
      {"&#x41;&#65;&#x4a;", "AAJ"},
      {"&#321;", "A"},  // a numeric reference keeps its low 8 bits
      {"&#65", "A"},    // no semicolon: the reference ends with the text
      {"&foo;", "&foo;"},
      {"a&", "a&"},
      {"&", "&"},
      {"x&lt", "x<"},  // a cut named reference stops at the text's end
      {"&am", "&"},
      {"&ap", "'"},
      {"&#", "\0"s},
      {"&#x", "\0"s},
      {"", ""},
      {"&#013;&#010;", "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decoded(c.text), c.expected) << c.text;
}

TEST(XmlEntities, EscapedTextsDecodeToThemselves) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  all.erase(all.find('\x01'), 1);  // the byte 1 after "&" is the writer's own mark
  EXPECT_EQ(Decoded(Escaped(all)), all);
}

TEST(XmlEntities, ShortBufferIsRefusedWithoutWritingPastIt) {
  const ExactText text("&lt;abc");
  char out[8];
  std::memset(out, '#', sizeof out);
  int32_t size = 0;
  EXPECT_EQ(DecodeXmlEntities(text.data(), Length(text), out, 3, &size, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::string(out + 3, 5), "#####");
}

TEST(XmlUtf8, AnsiToUtf8AndBack) {
  struct Case {
    std::string ansi;
    std::string utf8;
  };
  const Case cases[] = {
      {"abc", "abc"},
      {"\xC0\xE0", "\xD0\x90\xD0\xB0"},  // А а
      {"\x88", "\xE2\x82\xAC"},          // €
      {"\x98", "\xC2\x98"},              // the unassigned byte keeps its own unit
      {"x\xA8y", "x\xD0\x81y"},          // Ё
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUtf8(c.ansi), c.utf8) << c.ansi;
    EXPECT_EQ(ToAnsi(c.utf8), c.ansi) << c.ansi;
  }
  std::string every;
  for (int b = 0; b < 256; ++b) every.push_back(static_cast<char>(b));
  EXPECT_EQ(ToAnsi(ToUtf8(every)), every);
  EXPECT_TRUE(IsUtf8Text(ToUtf8(every).data(), static_cast<int32_t>(ToUtf8(every).size())));
}

TEST(XmlUtf8, Utf8ToAnsiOddSequences) {
  struct Case {
    std::string utf8;
    std::string ansi;
  };
  const Case cases[] = {
      {"\xC3\xA9", "?"},       // é has no 1251 byte
      {"\xFF", " "},           // starts no sequence
      {"\x80z", " z"},
      {"a\xD0", "a "},         // a lead cut by the end of the text
      {"\xE2\x82", "  "},      // then a lone continuation byte
      {"\xF0\x9F\x98\x80", "    "},  // four-byte forms are not read
      {"\xC1\x81", "  "},
  };
  for (const Case& c : cases) EXPECT_EQ(ToAnsi(c.utf8), c.ansi);
}

TEST(XmlUtf8, ConversionsStopAtTheBufferSize) {
  char out[8];
  std::memset(out, '#', sizeof out);
  // Two two-byte characters in three bytes: the second does not fit.
  EXPECT_EQ(AnsiTextToUtf8("\xC0\xC0", 2, out, 3), 2);
  EXPECT_EQ(out[2], '#');
  EXPECT_EQ(AnsiTextToUtf8("abcdef", 6, out, 4), 4);
  EXPECT_EQ(out[4], '#');
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Utf8TextToAnsi("\xD0\x90\xD0\x90\xD0\x90", 6, out, 2), 2);
  EXPECT_EQ(out[2], '#');
  EXPECT_EQ(Utf8TextToAnsi("abcdef", 6, out, 3), 3);
}

TEST(XmlUtf8, ValidityTest) {
  struct Case {
    std::string text;
    bool utf8;
  };
  const Case cases[] = {
      {"", true},
      {"<?xml?>", true},
      {"\xD0\x90\xD0\xB0", true},
      {"\xE0\xA0\x80", true},
      {"\xED\xA0\x80", true},   // the surrogate range is accepted
      {"\xEF\xBF\xBF", true},
      {"\xC1\x81", false},      // overlong two-byte form
      {"\xE0\x80\x80", false},  // overlong three-byte form
      {"\xF0\x9F\x98\x80", false},
      {"\x80", false},
      {"a\xD0", false},         // cut by the end of the text
      {"\xE2\x82", false},
      {"\xD0\x41", false},
      {"\xE1\x80\x41", false},
  };
  for (const Case& c : cases) {
    const ExactText exact(c.text);
    EXPECT_EQ(IsUtf8Text(exact.data(), Length(exact)), c.utf8) << c.text;
  }
}

TEST(XmlNumbers, TextHasNumber) {
  struct Case {
    const char* text;
    bool number;
  };
  const Case cases[] = {
      {"-5", true}, {" 12", true}, {"-.5", true}, {"1e5", true}, {"\xC0" "5", true},
      {"", false},  {"abc", false}, {"e5", false}, {"INF", false}, {"+INF", false}, {"-", false},
  };
  for (const Case& c : cases) {
    const ExactText exact(c.text);
    EXPECT_EQ(TextHasNumber(exact.data(), Length(exact)), c.number) << c.text;
  }
}

}  // namespace
