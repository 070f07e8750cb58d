// The XML context: set-up, the scratch buffer, the type-name maps, the
// parameters written as attributes, and the long texts rendered into it.
#include "engine/packet/xmlcontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/packet/format.h"
#include "engine/packet/xmlparser.h"
#include "engine/packet/xmlvalues.h"
#include "tests/packet/exact_text.h"

namespace {

// Takes the context from its set-up to the texts it renders. Setup fixes the mode, from which the
// UTF-8 flag follows, and can create a parser that shares the flag. The writers put their text
// into one scratch buffer owned by the context, so its growth and its refusals are tested before
// them. The name tables are checked in both directions, terminated and by length. Wide strings
// then make the whole trip: rendered, escaped, read back and compared.
TEST(XmlContext, SetupTakesModeSeparatorAndUtf8Flag) {
  struct Case {
    int32_t mode;
    bool utf8;
  };
  for (const Case& c : {Case{5, false}, Case{13, true}, Case{XMLMODE_READING, false}}) {
    DSXmlContext context;
    EXPECT_EQ(context.Setup(0, 0, false, c.mode), DS_OK);
    EXPECT_EQ(context.Mode(), c.mode);
    EXPECT_EQ(context.IsUtf8(), c.utf8);
    EXPECT_EQ(context.DecimalSeparator(), '.');
    EXPECT_EQ(context.Parser(), nullptr);
  }
}

TEST(XmlContext, SetupMakesOneParserWithTheUtf8Flag) {
  DSXmlContext context;
  // The third argument asks for a parser; without it, as in the test above, the context has none.
  ASSERT_EQ(context.Setup(0, 0, true, 13), DS_OK);
  DSXmlParser* parser = context.Parser();
  ASSERT_NE(parser, nullptr);
  EXPECT_TRUE(parser->IsUtf8());
  // The second set-up must not replace the parser, since pointers to it stay in use, but it passes
  // the new flag on. SetMode does the same below.
  ASSERT_EQ(context.Setup(0, 0, true, XMLMODE_READING), DS_OK);
  EXPECT_EQ(context.Parser(), parser) << "an existing parser is kept";
  EXPECT_FALSE(parser->IsUtf8());
  context.SetMode(XMLMODE_UTF8);
  EXPECT_TRUE(parser->IsUtf8());
}

TEST(XmlContext, ScratchGrowsWithRoomToSpare) {
  DSXmlContext context;
  EXPECT_EQ(context.Scratch(), nullptr);
  for (uint32_t size : {0u, 10u, 5u, 300u, 301u, 100000u}) {
    ASSERT_EQ(context.EnsureScratch(size), DS_OK);
    ASSERT_NE(context.Scratch(), nullptr);
    EXPECT_GE(context.ScratchSize(), size + kXmlScratchSpare);
    // This is the last byte that a request for this size promises: the size itself plus the spare
    // room.
    context.Scratch()[size + kXmlScratchSpare - 1] = 'x';  // the sanitizers check the room
  }
  // The last size asked for was 100000, so 50 fits and the buffer must not move.
  const char* kept = context.Scratch();
  EXPECT_EQ(context.EnsureScratch(50), DS_OK);
  EXPECT_EQ(context.Scratch(), kept) << "a large enough buffer stays";
  // A wide string of 2^31 - 2 bytes would need more than 32 bits of text:
  // refused, never a buffer cut short by a wrapped size.
  int32_t length = 0x7FFFFFFE;
  // The null value shows that the size is refused before any byte of it is read. A refusal returns
  // null and sets the length to 0.
  EXPECT_EQ(WideToXmlText(&context, nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  length = 0x40000000;  // 2^31 + 4 characters of base64 at the most
  EXPECT_EQ(EncodeBase64Value(&context, nullptr, &length), nullptr);
  EXPECT_EQ(length, 0);
  // With the spare room added, this size no longer fits 32 bits; a wrapped sum would look like a
  // small request that the buffer already meets.
  EXPECT_EQ(context.EnsureScratch(UINT32_MAX), DSERR_NOMEMORY);
  EXPECT_EQ(context.Scratch(), kept) << "a refused size keeps the buffer";
}

TEST(XmlTypeNames, WrittenFromTypeWords) {
  struct Case {
    uint32_t typeWord;
    DSStatus status;
    const char* name;
    uint32_t width;
  };
  const Case cases[] = {
      {MakeTypeWord(TC_INT, 1), DS_OK, "i1", 0},
      {MakeTypeWord(TC_INT, 8), DS_OK, "i8", 0},
      {MakeTypeWord(TC_INT, 4, TW_REPEATED), DS_OK, "IntArray", 0},
      {MakeTypeWord(TC_INT, 3), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(TC_UINT, 2), DS_OK, "ui2", 0},
      {MakeTypeWord(TC_UINT, 4, TW_REPEATED), DS_OK, "UIntArray", 0},
      {MakeTypeWord(TC_UINT, 8), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(TC_UINT, 4, TW_REPEATED | TW_VARYING), DSERR_INVALIDFLDTYPE, nullptr, 0},
      {MakeTypeWord(TC_BOOLEAN, 4), DS_OK, "boolean", 0},
      {MakeTypeWord(TC_FLOAT, 8), DS_OK, "r8", 0},
      {MakeTypeWord(TC_FLOAT, 10), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(TC_FIXED, 18), DS_OK, "fixed", 0},
      {MakeTypeWord(TC_DATE, 4), DS_OK, "date", 0},
      {MakeTypeWord(TC_TIME, 4), DS_OK, "time", 0},
      {MakeTypeWord(TC_DATETIME, 8), DS_OK, "dateTime", 0},
      {MakeTypeWord(TC_STRING, 1, TW_VARYING), DS_OK, "string", 0},
      {MakeTypeWord(TC_STRING_UNI, 2, TW_VARYING), DS_OK, "string.uni", 0},
      {MakeTypeWord(TC_BINARY, 4, TW_VARYING), DS_OK, "bin.hex", 0},
      {MakeTypeWord(TC_BINARY, 16), DS_OK, "bin.hex", 16},  // a fixed width goes to WIDTH
      {MakeTypeWord(TC_NESTED, 3), DS_OK, "nested", 0},
      {MakeTypeWord(TC_SQLDATETIME, 16), DS_OK, "SQLdateTime", 0},
      {MakeTypeWord(TC_FIXEDFMT, 18), DS_OK, "fixedFMT", 0},
      {MakeTypeWord(TC_STRUCT, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(TC_ARRAY, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(TC_REFERENCE, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(16, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(0, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
      {MakeTypeWord(19, 2), DSERR_XMLTYPENOTSUPPORTED, nullptr, 0},
  };
  for (const Case& c : cases) {
    // The stale name and the 99 show that both results are set in every case: a refused type gives
    // a null name, and any type but a binary of fixed width gives width 0.
    const char* name = "stale";
    uint32_t width = 99;
    EXPECT_EQ(TypeWordToXmlType(c.typeWord, &name, &width), c.status) << std::hex << c.typeWord;
    EXPECT_STREQ(name, c.name) << std::hex << c.typeWord;
    EXPECT_EQ(width, c.width) << std::hex << c.typeWord;
  }
  // The width may be left out even for the type that has one to report.
  const char* name = nullptr;
  EXPECT_EQ(TypeWordToXmlType(MakeTypeWord(TC_BINARY, 16), &name, nullptr), DS_OK);
}

TEST(XmlTypeNames, ReadAsTypeWords) {
  struct Case {
    const char* text;
    uint32_t typeWord;
  };
  // The low 16 bits hold the size: i2 is 0x10002 and r10 is 0x4000A. IntArray is i4's word plus
  // 0x800000. Reading is lenient, as case is ignored and i4xyz counts as i4, and a word of 0 means
  // that the name is not known.
  const Case cases[] = {
      {"boolean", 0x30002},     {"BOOLEAN", 0x30002},   {"bin.hex", 0x4B0001},
      {"date", 0x60004},        {"dateTime", 0x80008},  {"DATETIME", 0x80008},
      {"fixedFMT", 0x120020},   {"fixed", 0x50020},     {"fancy", 0x50020},
      {"i", 0x10004},           {"i1", 0x10001},        {"i2", 0x10002},
      {"i4", 0x10004},          {"i8", 0x10008},        {"i4xyz", 0x10004},
      {"int", 0x10004},         {"IntArray", 0x810004}, {"inx", 0},
      {"r8", 0x40008},          {"r10", 0x4000A},       {"r4", 0},
      {"string", 0x490001},     {"string.uni", 0x4A0001}, {"SQLdateTime", 0x110010},
      {"struct", 0},            {"time", 0x70004},      {"ui", 0x20004},
      {"ui1", 0x20001},         {"ui2", 0x20002},       {"ui4", 0x20004},
      {"ui8", 0x20008},         {"ux4", 0x20004},       {"uint", 0x20004},
      {"UIntArray", 0x820004},  {"u", 0},               {"nested", 0x50E0000},
      {"", 0},                  {"xyz", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlTypeToTypeWord(c.text), c.typeWord) << c.text;
    // The second lookup has no terminating zero to stop at, so it must keep to the length given.
    const ExactText exact(c.text);
    EXPECT_EQ(XmlTypeToTypeWord(exact.data(), Length(exact)), c.typeWord) << c.text;
  }
  // A counted name stops at its length: "i2" followed by more text.
  EXPECT_EQ(XmlTypeToTypeWord("i2\" x=\"8", 2), 0x10002u);
  // The quote behind the two counted characters must not be looked at: the name is plain "ui",
  // which reads as four bytes.
  EXPECT_EQ(XmlTypeToTypeWord("ui\"", 2), 0x20004u);
  EXPECT_EQ(XmlTypeToTypeWord(nullptr), 0u);
}

// The trip starts from the name because several names share one word. ui8 and r10 are not in the
// list: they can be read, but their type words have no name for writing.
TEST(XmlTypeNames, EveryWrittenNameReadsBackToItself) {
  for (const char* name : {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "IntArray", "UIntArray",
                           "boolean", "r8", "fixed", "fixedFMT", "date", "time", "dateTime",
                           "SQLdateTime", "string", "string.uni", "bin.hex", "nested"}) {
    const char* back = nullptr;
    EXPECT_EQ(TypeWordToXmlType(XmlTypeToTypeWord(name), &back, nullptr), DS_OK) << name;
    EXPECT_STREQ(back, name);
  }
}

TEST(XmlParamTypes, TheAttributeTable) {
  struct Case {
    const char* name;
    const char* type;
  };
  // Null is the answer for a name the table does not hold. The whole name has to match, so WIDTH
  // is found in any case, but WIDTHS and WIDT are not.
  const Case cases[] = {
      {"UNIQUE_KEY", "UIntArray"}, {"DEFAULT_ORDER", "UIntArray"}, {"CHANGE_LOG", "UIntArray"},
      {"SERVER_COL", "string"},    {"DATASET_DELTA", "boolean"},   {"READONLY", "boolean"},
      {"MINVALUE", ""},            {"SUBTYPE", "string"},          {"DECIMALS", "i2"},
      {"WIDTH", "i2"},             {"LCID", "i2"},                 {"AUTOINCVALUE", "i4"},
      {"TABLENAME", "string"},     {"MAXVALUE", ""},               {"TYPENAME", "string"},
      {"UPDATEMODE", "i2"},        {"MD_SEMANTICS", "UIntArray"},  {"CALCULATED", "boolean"},
      {"DELTA", "boolean"},        {"PRIMARY_KEY", "UIntArray"},   {"DEFVALUE", ""},
      {"calculated", "boolean"},   {"Width", "i2"},                {"MD_FIELDLINKS", nullptr},
      {"FIELDPROPS", nullptr},     {"", nullptr},                  {"WIDTHS", nullptr},
      {"WIDT", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(XmlTypeOfParam(c.name), c.type) << c.name;
    const ExactText exact(c.name);
    EXPECT_STREQ(XmlTypeOfParam(exact.data(), Length(exact)), c.type) << c.name;
  }
  EXPECT_STREQ(XmlTypeOfParam("LCID=\"1049\"", 4), "i2");
  EXPECT_EQ(XmlTypeOfParam(nullptr), nullptr);
}

// The wide units of a string as the packet stores them (little-endian).
std::vector<uint8_t> Units(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t u : text) {
    // The low byte goes first: U+20AC becomes AC 20.
    bytes.push_back(static_cast<uint8_t>(u));
    bytes.push_back(static_cast<uint8_t>(u >> 8));
  }
  return bytes;
}

// What the wide-string writer leaves in the attribute: its text, escaped.
std::string WrittenWide(DSXmlContext* context, const std::u16string& text) {
  const auto units = Units(text);
  // The length is a count of bytes going in, two for each unit, and a count of characters coming
  // back.
  int32_t length = static_cast<int32_t>(units.size());
  const char* rendered = WideToXmlText(context, units.data(), &length);
  EXPECT_NE(rendered, nullptr);
  // Room for the worst case, in which every character grows by the longest escape and each
  // character of that by the longest UTF-8 form.
  std::vector<char> out(static_cast<size_t>(length) * kEscapeMaxGrowth * kUtf8MaxPerAnsi + 1);
  // The rendered text is still unescaped here as far as markup goes. In UTF-8 mode the escaping
  // also encodes each byte as a character, which the reading side has to undo.
  const char* end = context->IsUtf8()
                        ? EscapeTextUtf8(out.data(), rendered, length, &context->Work())
                        : EscapeText(out.data(), rendered, length);
  return std::string(const_cast<const char*>(out.data()), end);
}

std::u16string ReadWide(const DSXmlContext* context, const std::string& text) {
  const ExactText exact(text);
  int32_t size = -1;
  // Starting from true proves that the reader clears the flag, also for an empty text, which is a
  // value and not a blank.
  bool blank = true;
  EXPECT_EQ(XmlTextToWide(context, exact.data(), Length(exact), nullptr, 0, &size, &blank), DS_OK);
  // The size counts bytes, so the units are put together from pairs below, low byte first.
  std::vector<uint8_t> out(static_cast<size_t>(size));
  EXPECT_EQ(XmlTextToWide(context, exact.data(), Length(exact), out.data(), size, &size, &blank), DS_OK);
  EXPECT_FALSE(blank);
  std::u16string units;
  for (size_t i = 0; i + 1 < out.size(); i += 2)
    units.push_back(static_cast<char16_t>(out[i] | (out[i + 1] << 8)));
  return units;
}

TEST(XmlWideTexts, AnsiModeWritesNumericReferences) {
  DSXmlContext context;
  context.Setup(0, 0, false, 5);
  struct Case {
    std::u16string text;
    std::string written;
  };
  // 0x20AC is 8364 and 0xE9 is 233. The < is escaped, but the ampersand of a numeric reference is
  // not, or the reader would get the reference as plain text.
  const Case cases[] = {
      {u"\u20AC", "&#8364;"},
      {u"A\u00E9<", "A&#233;&lt;"},
      {u"\u0080", "&#128;"},
      {u"\uFFFF", "&#65535;"},
      {u"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrittenWide(&context, c.text), c.written);
    EXPECT_EQ(ReadWide(&context, c.written), c.text);
  }
  // Hexadecimal and decimal references both give their character, while an unknown one such as
  // &foo; stays as it is written.
  EXPECT_EQ(ReadWide(&context, "&#x41;&#65;&foo;"), u"AA&foo;");
  EXPECT_EQ(ReadWide(&context, "\xC0\xE9"), u"\u00C0\u00E9") << "bytes are units of their value";
}

TEST(XmlWideTexts, Utf8DocumentsReadBackThroughTheAnsiConversion) {
  // The writer's UTF-8 bytes are encoded a second time by the attribute; the
  // reader's document conversion undoes that, then the wide reader the first.
  DSXmlContext writer;
  writer.Setup(0, 0, false, 13);
  DSXmlContext reader;
  reader.Setup(0, 0, false, XMLMODE_READING);
  // Reading mode leaves the flag off at set-up, so it is switched on here the way a UTF-8 document
  // needs it.
  reader.SetUtf8(true);
  const std::u16string texts[] = {
      u"plain", u"\u20AC & \u0416", u"\u00E9\u0080\u07FF\u0800", std::u16string{0xD83D, 0xDE00}, u"\uFFFF<>\"'",
  };
  for (const auto& text : texts) {
    // The euro sign is E2 82 AC in UTF-8, and each of these three bytes is then encoded once more
    // as a character of its own. The surrogate pair must be written as two separate sequences,
    // because a single four-byte one would come back as one unit, as the last check shows.
    const std::string document = WrittenWide(&writer, text);
    const ExactText exact(document);
    // The first call measures and the second fills, so the string has exactly the converted
    // length.
    std::string ansi(static_cast<size_t>(Utf8TextToAnsi(exact.data(), Length(exact), nullptr, 0)), '\0');
    Utf8TextToAnsi(exact.data(), Length(exact), ansi.data(), static_cast<int32_t>(ansi.size()));
    EXPECT_EQ(ReadWide(&reader, ansi), text);
  }
  // A sequence cut by the end of the value is its lead byte alone.
  EXPECT_EQ(ReadWide(&reader, "a\xE2\x82"), u"a\u00E2\u0082");
  // The four bytes stand for U+1F600, of which the low 16 bits, F600, are kept.
  EXPECT_EQ(ReadWide(&reader, "\xF0\x9F\x98\x80"), u"\uF600");  // four bytes, cut to 16 bits
}

TEST(XmlWideTexts, ShortBufferIsRefused) {
  DSXmlContext context;
  const ExactText text("abcd");
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  int32_t size = 0;
  // Four characters need 8 bytes. Of the 5 offered, 4 can hold two whole units and the fifth must
  // stay untouched. The full size is still reported, and the blank flag may be null.
  EXPECT_EQ(XmlTextToWide(&context, text.data(), Length(text), out, 5, &size, nullptr),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(out[4], 0xEE) << "no half unit written";
}

TEST(XmlScratchTexts, CopiedStrings) {
  DSXmlContext context;
  // The count is given because the value holds a zero byte. The copy must run past that zero and
  // leave the < unescaped.
  const std::string value("x\0y<", 4);
  const char* copy = CopyToScratch(&context, value.data(), 4);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::string(copy, 4), value);
}

}  // namespace
