// The XML tokenizer: the prolog and the UTF-8 decision, the nodes it hands
// out, its faults, the nesting limit and the one saved position. Every text
// lies in a block of exactly its size, so a read past the end is caught.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/packet/xmlparser.h"
#include "tests/packet/xml_text_buffer.h"

using namespace packet_test;
using namespace std::string_view_literals;

namespace {
constexpr DSStatus kMismatch = 16389;
constexpr DSStatus kAtEnd = 8706;

std::string Counted(const char* p, int32_t n) { return p ? std::string(p, static_cast<size_t>(n)) : std::string(); }

// One node as a short text: S:name, E:name, L:name (empty leaf) or
// L:name='text'; "@" marks a tag with attribute text.
std::string Describe(const XmlNode& node) {
  const char* kind = node.kind == XMLNODE_START ? "S:" : node.kind == XMLNODE_END ? "E:" : "L:";
  std::string out = kind + Counted(node.name, node.nameLength);
  if (node.attrText) out += "@";
  if (node.kind == XMLNODE_LEAF && !node.empty) out += "='" + Counted(node.text, node.textLength) + "'";
  return out;
}

// Attaches the text and reads nodes until PeekKind reports the end or a
// node fails ("!status"); the attach's own failure is "attach!status".
std::string ReadAll(std::string_view text) {
  ExactText doc(text);
  DSXmlParser parser;
  if (DSStatus status = parser.AttachText(doc.size, doc.data())) return "attach!" + std::to_string(status);
  std::string out;
  // Each node consumes at least one byte: the bound only guards the test.
  for (uint32_t guard = 0; guard <= doc.size + 1; ++guard) {
    int32_t kind = 0;
    if (parser.PeekKind(&kind) == kAtEnd) return out;
    XmlNode node{};
    if (DSStatus status = parser.ReadNode(&node)) return out + "!" + std::to_string(status);
    if (!out.empty()) out += " ";
    out += Describe(node);
  }
  return out + " (no end)";
}

TEST(XmlParserProlog, ByteOrderMarkAndDeclarationDecideUtf8) {
  struct Case {
    std::string_view text;
    DSStatus status;
    bool utf8;
  };
  const Case cases[] = {
      {"<A/>"sv, 0, false},
      {" \r\n\t<A/>"sv, 0, false},
      {"\xEF\xBB\xBF<A/>"sv, 0, true},
      {"\xEF\xBB\xBF  <A/>"sv, 0, true},
      // The mark counts only at the very first byte.
      {"  \xEF\xBB\xBF<A/>"sv, kMismatch, false},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A/>"sv, 0, true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><A/>"sv, 0, true},
      {"<?xml version=\"1.0\" ENCODING=\"Utf-8\"?><A>\xC3\xA9</A>"sv, 0, true},
      {"<?xml version=\"1.0\" standalone=\"yes\"?><A/>"sv, 0, false},
      {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><A/>"sv, 0, false},
      // A text that fails the UTF-8 test is read as ANSI despite its declaration.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xE9 </A>"sv, 0, false},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xF0\x9F\x98\x80</A>"sv, 0, false},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xE9 </A>"sv, 0, true},
      // Pairs apart by a line break or a TAB, single quotes, or a blank
      // between "=" and the quote end the pairs before the encoding.
      {"<?xml version=\"1.0\"\r\nencoding=\"UTF-8\"?><A/>"sv, 0, false},
      {"<?xml version=\"1.0\"\tencoding=\"UTF-8\"?><A/>"sv, 0, false},
      {"<?xml version=\"1.0\" encoding='UTF-8'?><A/>"sv, 0, false},
      {"<?xml version=\"1.0\" encoding= \"UTF-8\"?><A/>"sv, 0, false},
      // Blanks inside a name are passed over.
      {"<?xml version=\"1.0\" enc oding =\"UTF-8\"?><A/>"sv, 0, true},
      {"< ? xml ? ><A/>"sv, 0, false},
      {"<?xml?>"sv, 0, false},
      {""sv, kMismatch, false},
      {"   "sv, kMismatch, false},
      {"DATAPACKET"sv, kMismatch, false},
      {"<?xml version=\"1.0\""sv, kMismatch, false},
      {"<?xml version=\"1.0\"?"sv, kMismatch, false},
      {"<?xml \0 ?><A/>"sv, kMismatch, false},
  };
  for (const Case& c : cases) {
    ExactText doc(c.text);
    DSXmlParser parser;
    parser.SetUtf8(true);  // the prolog decides afresh
    EXPECT_EQ(parser.AttachText(doc.size, doc.data()), c.status) << c.text;
    EXPECT_EQ(parser.IsUtf8(), c.utf8) << c.text;
  }
}

TEST(XmlParserProlog, BodyStartsBehindTheDeclarationOrAtTheFirstTag) {
  struct Case {
    std::string_view text;
    size_t body;  // offset of the body start in the text
  };
  const Case cases[] = {
      {"<A/>"sv, 0},
      {"  <A/>"sv, 2},
      {"<?xml version=\"1.0\"?>  <A/>"sv, 21},
      {"<?xml a=\"?\" ?  >  <A/>"sv, 16},
  };
  for (const Case& c : cases) {
    ExactText doc(c.text);
    DSXmlParser parser;
    ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0) << c.text;
    EXPECT_EQ(parser.BodyStart(), doc.data() + c.body) << c.text;
    EXPECT_EQ(parser.Position(), parser.BodyStart()) << c.text;
    EXPECT_EQ(parser.TextEnd(), doc.end()) << c.text;
  }
}

TEST(XmlParserProlog, Utf8BodyIsConvertedToTheAnsiCodePage) {
  struct Case {
    std::string_view text;
    std::string leafText;
  };
  const Case cases[] = {
      // U+0451 and U+0416 are 0xB8 and 0xC6 in the code page; U+00E9 is not there.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xD1\x91\xD0\x96\xC3\xA9</A>"sv, "\xB8\xC6?"},
      {"\xEF\xBB\xBF<A>\xD0\x96</A>"sv, "\xC6"},
      // With the mark, 0xE9 starts a three-byte sequence taken without checks:
      // U+9838, which the code page lacks.
      {"\xEF\xBB\xBF<A>\xE9 xy</A>"sv, "?y"},
      // Declared UTF-8 that is not: the bytes stay as they are.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><A>\xE9 xy</A>"sv, "\xE9 xy"},
  };
  for (const Case& c : cases) {
    ExactText doc(c.text);
    DSXmlParser parser;
    ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0) << c.text;
    const char* text = nullptr;
    int32_t empty = -1;
    int32_t length = -1;
    ASSERT_EQ(parser.ReadLeaf("A", &text, &empty, &length), 0) << c.text;
    EXPECT_EQ(Counted(text, length), c.leafText) << c.text;
    EXPECT_EQ(empty, 0);
    // A UTF-8 body is read from the parser's own copy.
    const bool inPlace = parser.TextStart() == doc.data() || parser.TextStart() == doc.data() + 3;
    EXPECT_NE(inPlace, parser.IsUtf8()) << c.text;
  }
}

TEST(XmlParserProlog, DeclarationPairs) {
  struct Case {
    std::string_view pairs;  // read from the "?" on
    std::string name;        // "" : no pair
    std::string value;
  };
  const Case cases[] = {
      {"?xml version=\"1.0\""sv, "?xmlversion", "1.0"},
      {"? x m l=\"\""sv, "?xml", ""},
      {"?a\tb=\"1\""sv, "", ""},
      {"?a='1'"sv, "", ""},
      {"?a=\"1"sv, "", ""},
      {"?a>=\"1\""sv, "", ""},
      {"?a"sv, "", ""},
  };
  for (const Case& c : cases) {
    // The pairs lie in a declaration so that the text is attached whole.
    std::string text = "<" + std::string(c.pairs) + "?><A/>";
    ExactText doc(text);
    DSXmlParser parser;
    ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0) << text;
    char name[32];
    int32_t valueLength = -1;
    const char* value = nullptr;
    const char* after = parser.NextPrologAttribute(doc.data() + 1, name, sizeof name, &valueLength, &value);
    if (c.name.empty()) {
      EXPECT_EQ(after, nullptr) << text;
      continue;
    }
    ASSERT_NE(after, nullptr) << text;
    EXPECT_EQ(std::string(name), c.name);
    EXPECT_EQ(valueLength, static_cast<int32_t>(c.value.size()) + 1) << "the length counts one more";
    EXPECT_EQ(Counted(value, valueLength - 1), c.value);
    EXPECT_EQ(after, doc.data() + 1 + c.pairs.size());
  }
}

TEST(XmlParserProlog, LongPairNameIsCutToItsBuffer) {
  ExactText doc("<?encodingencodingencoding=\"UTF-8\"?><A/>"sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  EXPECT_FALSE(parser.IsUtf8());
  char name[9];
  int32_t valueLength = 0;
  const char* value = nullptr;
  EXPECT_NE(parser.NextPrologAttribute(doc.data() + 2, name, sizeof name, &valueLength, &value), nullptr);
  EXPECT_STREQ(name, "encoding");
}

TEST(XmlParserNodes, KindsNamesAndTexts) {
  struct Case {
    std::string_view text;
    std::string nodes;
  };
  const Case cases[] = {
      {"<A><B/><C>  abc </C></A>"sv, "S:A L:B L:C='abc ' E:A"},
      {"<ROW a=\"1\"/>"sv, "L:ROW@"},
      {"<A x=\"1\"><B y=\"2\">t</B></A>"sv, "S:A@ L:B@='t' E:A"},
      {"<A></A><B>   </B>"sv, "L:A L:B"},
      {"<A\r\n/><B >x</B ><C\t>y</C\n>"sv, "L:A L:B@='x' L:C='y'"},
      {"< A ><  B  /></A>"sv, "S:A@ L:B@ E:A"},
      {"<A>x< /A>"sv, "L:A='x'"},
      // Comments and processing instructions are passed over.
      {"<A><!-- c --><?pi z?><B/><!-- - -- ></A>"sv, "S:A L:B E:A"},
      {"<!DOCTYPE x><A/><!-- c --><B/>"sv, "L:B"},
      {"<A><!---->x</A>"sv, "S:A!16389"},
      {"<?xml version=\"1.0\"?>\r\n<DATAPACKET Version=\"2.0\"><ROWDATA></ROWDATA></DATAPACKET>"sv,
       "S:DATAPACKET@ L:ROWDATA E:DATAPACKET"},
      // Children then text after them is text where a tag is expected.
      {"<A><B/>junk</A>"sv, "S:A L:B!16389"},
      // A ">" inside a value ends the tag there.
      {"<A v=\"x>y\">z</A>"sv, "L:A@='y\">z'"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.text), c.nodes) << c.text;
}

TEST(XmlParserNodes, StructuralFaultsAnswerMismatch) {
  struct Case {
    std::string_view text;
    std::string nodes;
  };
  const Case cases[] = {
      {"<ROW\ta=\"1\"/>"sv, "!16389"},                   // a TAB ends the name without attribute text
      {"<A>text<B/></A>"sv, "!16389"},                   // text and children
      {"<A><B></A>"sv, "S:A!16389"},                     // end tag of another element
      {"<A><B/></a>"sv, "S:A L:B!16389"},                // names match case included
      {"<A><B/></AB>"sv, "S:A L:B!16389"},
      {"<A>x</AB>"sv, "!16389"},
      {"</A>"sv, "!16389"},                              // nothing open
      {"<A/></A>"sv, "L:A!16389"},
      {"<A"sv, "!16389"},                                // tags without ">"
      {"<A x=\"1\""sv, "!16389"},
      {"<A/"sv, "!16389"},
      {"<A/ >"sv, "!16389"},                             // "/" closes only directly before ">"
      {"<A><B / ></A>"sv, "S:A!16389"},
      {"<A>x</A"sv, "!16389"},
      {"<A></A x/>"sv, "!16389"},
      {"<A><!-- open"sv, "S:A!16389"},                   // unterminated comment and instruction
      {"<A><? open ?"sv, "S:A!16389"},
      {"<A><B/>"sv, "S:A L:B"},                          // the end reached: PeekKind says 8706
      {"<A>x"sv, "!16389"},
      {"<A>"sv, "!16389"},
      {"<>"sv, "!16389"},                                // a tag without a name
      {"< />"sv, "!16389"},
      {"<A>\0</A>"sv, "!16389"},                         // a zero byte ends the text
      {"<A\0/>"sv, "!16389"},
      {"<A x=\"\0\"/>"sv, "!16389"},
      {"<A/>\0<B/>"sv, "L:A"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadAll(c.text), c.nodes) << c.text;
}

TEST(XmlParserNodes, ReadNodeAtTheEndIsAMismatch) {
  ExactText doc("<A/>  "sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  XmlNode node{};
  ASSERT_EQ(parser.ReadNode(&node), 0);
  EXPECT_EQ(parser.LastNode().kind, XMLNODE_LEAF);
  EXPECT_EQ(parser.ReadNode(&node), kMismatch);
  int32_t kind = 0;
  EXPECT_EQ(parser.PeekKind(&kind), kAtEnd);
}

TEST(XmlParserNodes, PeekKindLooksWithoutMoving) {
  struct Case {
    std::string_view text;  // the first node is read, then the next is peeked
    int32_t kind;
    DSStatus status;
  };
  const Case cases[] = {
      {"<A/><B/>"sv, XMLNODE_START, 0},
      {"<A/>  <  /B>"sv, XMLNODE_END, 0},
      {"<A/> <!-- c -->"sv, XMLNODE_START, 0},
      {"<A/> text"sv, XMLNODE_LEAF, 0},
      {"<A/>  \r\n"sv, XMLNODE_LEAF, kAtEnd},
      {"<A/>"sv, XMLNODE_LEAF, kAtEnd},
  };
  for (const Case& c : cases) {
    ExactText doc(c.text);
    DSXmlParser parser;
    ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
    XmlNode node{};
    ASSERT_EQ(parser.ReadNode(&node), 0);
    const char* before = parser.Position();
    int32_t kind = 0;
    EXPECT_EQ(parser.PeekKind(&kind), c.status) << c.text;
    EXPECT_EQ(kind, c.kind) << c.text;
    EXPECT_EQ(parser.Position(), before) << c.text;
  }
}

TEST(XmlParserNodes, ScanningRoutinesMoveAsTheyTell) {
  ExactText doc("<A>  <ROW  a=\"1\" b=\"/>\"/>  text <"sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  EXPECT_EQ(parser.SkipBlanks(true), 'A');
  const char* name = nullptr;
  int32_t length = 0;
  const char* attrs = doc.data();
  parser.ScanName(&name, &length, &attrs);
  EXPECT_EQ(Counted(name, length), "A");
  EXPECT_EQ(attrs, nullptr);
  EXPECT_EQ(parser.SkipBlanks(false), '>');
  EXPECT_EQ(parser.SkipBlanks(true), '<');
  parser.SkipBlanks(true);
  // The tag ends at the "/>" inside the value.
  const char* at = parser.ScanName(&name, &length, &attrs);
  EXPECT_EQ(Counted(name, length), "ROW");
  EXPECT_EQ(attrs, doc.data() + 9);
  EXPECT_EQ(at, doc.data() + 20);
  EXPECT_EQ(parser.Position(), at);
  for (int i = 0; i < 4; ++i) parser.SkipBlanks(true);
  EXPECT_EQ(parser.SkipBlanks(true), 't');
  const char* text = nullptr;
  at = parser.ScanText(&text, &length);
  EXPECT_EQ(Counted(text, length), "text ");
  EXPECT_EQ(at, doc.end() - 1);
  parser.SkipBlanks(true);
  EXPECT_EQ(parser.SkipBlanks(true), 0) << "the end stays the end";
  EXPECT_EQ(parser.Position(), doc.end());
}

TEST(XmlParserNodes, ExpectedKindsAndLeafNames) {
  enum Call { kStart, kEnd, kLeaf };
  struct Case {
    std::string_view text;
    Call call;
    const char* name;  // for ReadLeaf
    DSStatus status;
  };
  const Case cases[] = {
      {"<A><B/></A>"sv, kStart, nullptr, 0},
      {"<A/>"sv, kStart, nullptr, kMismatch},
      {"<A>x</A>"sv, kStart, nullptr, kMismatch},
      {"<A/>"sv, kEnd, nullptr, kMismatch},
      {"<A/>"sv, kLeaf, nullptr, 0},
      {"<A/>"sv, kLeaf, "A", 0},
      {"<A/>"sv, kLeaf, "a", kMismatch},
      // The node's name need only begin the expected one.
      {"<ROW/>"sv, kLeaf, "ROWDATA", 0},
      {"<ROWDATA/>"sv, kLeaf, "ROW", kMismatch},
      {"<A><B/></A>"sv, kLeaf, "A", kMismatch},
  };
  for (const Case& c : cases) {
    ExactText doc(c.text);
    DSXmlParser parser;
    ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
    DSStatus status = 0;
    if (c.call == kStart) {
      const char* name = nullptr;
      int32_t length = 0;
      status = parser.ReadStartTag(&name, &length);
      if (!status) {
        EXPECT_EQ(Counted(name, length), "A");
      }
    } else if (c.call == kEnd) {
      status = parser.ReadEndTag();
    } else {
      status = parser.ReadLeaf(c.name, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(status, c.status) << c.text << " " << (c.name ? c.name : "");
  }
  ExactText doc("<A><B/></A>"sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  ASSERT_EQ(parser.ReadStartTag(nullptr, nullptr), 0);
  ASSERT_EQ(parser.ReadLeaf("B", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(parser.ReadEndTag(), 0);
}

// n open elements E, a leaf L inside them, and their end tags.
std::string Nested(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "<E>";
  text += "<L/>";
  for (int i = 0; i < n; ++i) text += "</E>";
  return text;
}

TEST(XmlParserNesting, SixtyThreeOpenElementsAtMost) {
  // 62 E and the leaf make 63 open elements; one more E makes the leaf the 64th.
  EXPECT_EQ(ReadAll(Nested(62)).find('!'), std::string::npos);
  const std::string deep = ReadAll(Nested(63));
  EXPECT_TRUE(deep.ends_with(" S:E!16389")) << deep;
  EXPECT_EQ(deep.find("L:"), std::string::npos);

  ExactText doc(Nested(63));
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(parser.ReadStartTag(nullptr, nullptr), 0) << i;
  EXPECT_EQ(parser.Depth(), 63);
  EXPECT_EQ(parser.ReadLeaf("L", nullptr, nullptr, nullptr), kMismatch);
}

TEST(XmlParserNesting, NameStack) {
  DSXmlParser parser;
  EXPECT_EQ(parser.PopName(1, "A"), kMismatch) << "nothing open";
  ASSERT_EQ(parser.PushName(1, "A"), 0);
  ASSERT_EQ(parser.PushName(2, "BC"), 0);
  EXPECT_EQ(parser.PopName(1, "B"), kMismatch);
  EXPECT_EQ(parser.PopName(2, "BD"), kMismatch);
  EXPECT_EQ(parser.PopName(1, "A"), kMismatch) << "only the innermost closes";
  EXPECT_EQ(parser.PopName(2, "BC"), 0);
  EXPECT_EQ(parser.PopName(1, "A"), 0);
  EXPECT_EQ(parser.Depth(), 0);
  for (int i = 0; i < 63; ++i) ASSERT_EQ(parser.PushName(1, "A"), 0);
  EXPECT_EQ(parser.PushName(1, "A"), kMismatch);
  EXPECT_EQ(parser.Depth(), 63);
}

TEST(XmlParserPosition, RestoreReturnsToTheSavedNodeAndItsOpenNames) {
  ExactText doc("<R><A><X/></A><B><Y/></B></R>"sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  XmlNode node{};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(parser.ReadNode(&node), 0);
  parser.SavePosition();
  // </A> closes A; <B> takes its place on the stack.
  ASSERT_EQ(parser.ReadEndTag(), 0);
  ASSERT_EQ(parser.ReadStartTag(nullptr, nullptr), 0);
  parser.RestorePosition();
  EXPECT_EQ(parser.Depth(), 2);
  ASSERT_EQ(parser.ReadNode(&node), 0);
  EXPECT_EQ(Describe(node), "E:A");
  EXPECT_EQ(Describe(parser.LastNode()), "E:A");
  ASSERT_EQ(parser.ReadNode(&node), 0);
  EXPECT_EQ(Describe(node), "S:B");
  // Restoring without a save returns to where the text was attached.
  ASSERT_EQ(parser.AttachText(doc.size, doc.data()), 0);
  ASSERT_EQ(parser.ReadStartTag(nullptr, nullptr), 0);
  parser.RestorePosition();
  EXPECT_EQ(parser.Position(), doc.data());
  EXPECT_EQ(parser.Depth(), 0);
}

TEST(XmlParserAttach, WithoutTextEverythingIsAtTheEnd) {
  DSXmlParser parser;
  XmlNode node{};
  int32_t kind = 0;
  EXPECT_EQ(parser.PeekKind(&kind), kAtEnd);
  EXPECT_EQ(parser.ReadNode(&node), kMismatch);
  EXPECT_EQ(parser.SkipBlanks(true), 0);
  EXPECT_EQ(parser.ReadLeaf(nullptr, nullptr, nullptr, nullptr), kMismatch);
}

TEST(XmlParserAttach, ANewTextStartsANewDocument) {
  ExactText first("\xEF\xBB\xBF<A><B/>"sv);
  ExactText second("<C/>"sv);
  DSXmlParser parser;
  ASSERT_EQ(parser.AttachText(first.size, first.data()), 0);
  ASSERT_EQ(parser.ReadStartTag(nullptr, nullptr), 0);
  ExactText attrs(" a=\"1\""sv);
  ASSERT_EQ(parser.Attributes().Parse(attrs.data(), attrs.end()), 0);
  ASSERT_EQ(parser.Attributes().Count(), 1u);
  ASSERT_EQ(parser.AttachText(second.size, second.data()), 0);
  EXPECT_FALSE(parser.IsUtf8());
  EXPECT_EQ(parser.Depth(), 0);
  EXPECT_EQ(parser.Attributes().Count(), 0u);
  EXPECT_EQ(parser.TextStart(), second.data());
  EXPECT_EQ(parser.ReadLeaf("C", nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(parser.AttachText(0, nullptr), kMismatch);
  EXPECT_EQ(parser.AttachText(3, nullptr), kMismatch);
}

// Every prefix of a packet-like text, and the text with any byte replaced
// by a byte that means something to the tokenizer, reads to an end or a
// status: never past the text, never without end.
TEST(XmlParserRobustness, TruncatedAndMutatedTextsEndCleanly) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
      "<FIELDS><FIELD attrname=\"ID\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><!-- c -->"
      "<ROWDATA><ROW ID=\"7\" N=\"\xC3\xA9\"/><ROW RowState=\"4\"/><T>  x </T></ROWDATA></DATAPACKET>";
  const std::string whole = ReadAll(text);
  EXPECT_EQ(whole.find('!'), std::string::npos) << whole;
  for (size_t n = 0; n < text.size(); ++n) {
    const std::string nodes = ReadAll(std::string_view(text).substr(0, n));
    EXPECT_EQ(nodes.find("(no end)"), std::string::npos) << n;
  }
  const char specials[] = {'<', '>', '/', '"', '=', ' ', '\t', '\0', '?', '!', '-', '\xEF'};
  for (size_t i = 0; i < text.size(); ++i) {
    for (char c : specials) {
      std::string mutated = text;
      mutated[i] = c;
      EXPECT_EQ(ReadAll(mutated).find("(no end)"), std::string::npos) << i << " " << int(c);
    }
  }
}
}  // namespace
