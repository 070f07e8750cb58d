// The packet writer's XML form through its slots: whole documents against
// their expected texts, the refusals, and the room each text needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/packet/columnlist.h"
#include "engine/packet/dsdatapacket.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/xmlcontext.h"
#include "platform/crt.h"
#include "tests/packet/packet_builder.h"

using namespace packet_test;

namespace {

// The expected documents use these two modes, apart from one in mode 1. Under the second the
// declaration names UTF-8 and texts are converted to it; under the first they keep the code page's
// bytes.
constexpr uint32_t kXml = 5;
constexpr uint32_t kXmlUtf8 = 13;
// This status answers calls that come at the wrong time or do not fit the packet: a mode change
// inside a packet, a finish before the packet is complete, an array count larger than its bytes.
constexpr DSStatus kNotApplicable = 10756;
constexpr DSStatus kNoXmlType = 16400;
constexpr DSStatus kNotFetched = 16401;
constexpr uint32_t kI4 = TypeWord(1, 4);
constexpr uint32_t kI2 = TypeWord(1, 2);
constexpr uint32_t kU2 = TypeWord(2, 2);
// As a parameter's type the two string words differ in the length prefix of the value: kStr goes
// with one byte, as in {5, 'T', 'e', 'x', 't', 0}, and kStr2 with two, which Prefixed builds. A
// value paired with the wrong word would be cut at the wrong place.
constexpr uint32_t kStr = TypeWord(9, 1, kVarying);
constexpr uint32_t kStr2 = TypeWord(9, 2, kVarying);
constexpr uint32_t kMemo = TypeWord(11, 4, kVarying);
// A value of a repeated type starts with a 4-byte element count, followed by the elements, here of
// two bytes each. Two elements therefore take 4 + 2 * 2 = 8 bytes.
constexpr uint32_t kKeys = TypeWord(2, 2, kRepeated);
constexpr uint32_t kLinks = TypeWord(1, 2, kRepeated);
// Given as a nested table's row count, it leaves the number of rows open, and CompleteNestedRows
// must then end them before the next outer value is written.
constexpr int32_t kCountLater = -1;

// The two blanks after the declaration belong to the document. The texts are compared byte for
// byte, and GetWrittenSize is checked against the length of this array, so they cannot be trimmed.
constexpr char kDecl[] = R"(<?xml version="1.0" standalone="yes"?>  )";
constexpr char kDeclUtf8[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>  )";
// The expected texts are sums of such arrays, and two char arrays cannot be added. One of the
// first two operands has to be a std::string, hence the std::string(kHead) next to kDecl.
constexpr char kHead[] = R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)";
constexpr char kTail[] = R"(</ROWDATA></DATAPACKET>)";

// A string parameter's value as the saver hands it: a u16 length prefix,
// the text and its zero.
std::vector<uint8_t> Prefixed(const std::string& text) {
  // Sized at once: gcc 12 warns falsely on growing the two-byte prefix.
  std::vector<uint8_t> v(2 + text.size() + 1, 0);
  // The length counts the closing zero as well: "Text" gives 5, stored low byte first as 5, 0, and
  // the whole vector is 2 + 4 + 1 = 7 bytes. The prefix has room for texts of up to 65534
  // characters.
  const uint16_t length = static_cast<uint16_t>(text.size() + 1);
  v[0] = static_cast<uint8_t>(length);
  v[1] = static_cast<uint8_t>(length >> 8);
  std::copy(text.begin(), text.end(), v.begin() + 2);
  return v;
}

// A writer in an XML mode with short forms of its slots.
class Xml {
 public:
  // The reference taken here is the one the destructor releases. Copies are deleted because two
  // holders would release it twice. The mode is checked with EXPECT, since the ASSERT macros
  // return from their function and do not compile in a constructor.
  explicit Xml(uint32_t mode = kXml) : w_(new DSDATAPACKET()) {
    w_->AddRef();
    EXPECT_EQ(w_->SetStreamFormat(mode), 0);
  }
  ~Xml() { w_->Release(); }
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  // Gives the tests the slots that have no short form, such as CompleteNestedRows, RestartRows and
  // GetWrittenSize.
  TDATAPACKET_WRITE* operator->() const { return w_; }

  // The count covers the columns inside nested tables too: ID, N with its column X, and Z make 4.
  // A packet with fewer columns written than announced cannot be finished.
  DSStatus Begin(uint32_t columns) const { return w_->BeginPacket(3, columns); }
  DSStatus Column(const char* name, uint32_t typeWord, uint16_t attributes = 0) const {
    const PacketColumnDesc c = ColumnDesc(name, typeWord, attributes);
    return w_->WriteColumn(&c);
  }
  // With dataset false the parameter belongs to the column written just before it, so the order of
  // Column and Param calls decides where it lands. With true it goes to the table's PARAMS
  // element.
  DSStatus Param(bool dataset, const char* name, uint32_t typeWord, const std::vector<uint8_t>& value) const {
    return w_->WriteParam(dataset, name, typeWord, static_cast<uint32_t>(value.size()), value.data());
  }
  // A null name ends the parameters of the innermost table still open. A nested table therefore
  // needs its own End before the outer table's next column.
  DSStatus End() const { return w_->WriteParam(TRUE, nullptr, 0, 0, nullptr); }
  // Each row begins with this byte, nested rows included, and the values follow in column order.
  // State 0 writes no attribute, while 4 gives RowState="4".
  DSStatus Status(uint8_t state) const { return w_->WriteRowValue(0, 1, &state); }
  DSStatus Value(const std::vector<uint8_t>& v) const {
    return w_->WriteRowValue(0, static_cast<uint32_t>(v.size()), v.data());
  }
  DSStatus I32(int32_t v) const { return Value(LE<int32_t>(v)); }
  DSStatus Text(const std::string& s) const { return w_->WriteRowValue(0, static_cast<uint32_t>(s.size()), s.data()); }
  // Passes a state in place of data. For an ordinary column both 1 and 2 leave the attribute out
  // of the row; for a nested table or a column after one, the empty element is still written.
  DSStatus Blank(uint32_t state = 1) const { return w_->WriteRowValue(state, 0, nullptr); }
  // The finished document's text ("" with the status on failure).
  std::string Finished(DSStatus* status = nullptr) const {
    // Finishing also closes the elements that are still open, so a test may stop after its last
    // column or last complete row.
    PacketArray array = nullptr;
    const DSStatus s = w_->FinishPacket(&array);
    if (status) *status = s;
    if (s != 0) return "";
    ArrayPtr owned(array);
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    // The length comes from the array's bound and not from a closing zero, so surplus bytes at the
    // end of the packet would show up in the comparison. The text is copied out while the array's
    // data is still locked.
    std::string text(static_cast<const char*>(data), array->rgsabound[0].cElements);
    SafeArrayUnaccessData(array);
    return text;
  }

 private:
  DSDATAPACKET* w_;
};

// One document: write drives a new writer from its Begin call to the last value, and
// ExpectDocuments finishes it. The function returns void because the ASSERT macros inside it need
// that.
struct DocCase {
  const char* what;
  uint32_t mode;
  std::function<void(const Xml&)> write;
  std::string expected;
};

void ExpectDocuments(const std::vector<DocCase>& cases) {
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.what);
    Xml w(c.mode);
    // A failed ASSERT leaves only the case's own function. The document is still finished and
    // compared, and the remaining cases still run.
    c.write(w);
    DSStatus status = -1;
    EXPECT_EQ(w.Finished(&status), c.expected);
    EXPECT_EQ(status, 0);
  }
}

TEST(XmlWriter, DocumentsOfTheCommonShapes) {
  // The metadata shared by the first three cases, which reach it in different ways: by an explicit
  // End, by a row that starts without one, and by a finish right after the column.
  const std::string fieldsId = std::string(kHead) + R"(<FIELD attrname="ID" fieldtype="i4"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
  ExpectDocuments({
      {"one integer and one row", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(7), 0);
       },
       kDecl + fieldsId + R"(<ROW ID="7"/>)" + kTail},
      {"UTF-8 names its encoding", kXmlUtf8,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         // No End comes before this row. The status byte closes the open column and the empty
         // PARAMS itself, giving the same metadata as in the case above.
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(-7), 0);
       },
       kDeclUtf8 + fieldsId + R"(<ROW ID="-7"/>)" + kTail},
      {"no rows, parameters never ended", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
       },
       kDecl + fieldsId + kTail},
      {"row states, blank and not-changed values", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         ASSERT_EQ(w.Column("S", kStr), 0);
         ASSERT_EQ(w.Status(4), 0);
         // Neither value leaves a trace in the text, so the row shrinks to its state alone, and
         // states 1 and 2 cannot be told apart in the document.
         ASSERT_EQ(w.Blank(1), 0);
         ASSERT_EQ(w.Blank(2), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
         // Markup characters become named entities, while carriage return, line feed and backslash
         // become three-digit references: 13 gives &#013; and 92 gives &#092;.
         ASSERT_EQ(w.Text("a<b&\"c\"\r\n\\"), 0);
       },
       kDecl + std::string(kHead) +
           R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="S" fieldtype="string"/>)"
           R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW RowState="4"/>)"
           R"(<ROW ID="1" S="a&lt;b&amp;&quot;c&quot;&#013;&#010;&#092;"/>)" +
           kTail},
      {"names that are no XML names, flags", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         // Each character that cannot stand in an XML name becomes one underscore, so the blank
         // and bracket before "net" give two. The original name moves to fieldname and the rows
         // use attrname. The flags come out in a fixed order, whatever the order here. The
         // expected text needs the ~ delimiter because it contains a bracket followed by a quote,
         // which would end a plain raw string.
         ASSERT_EQ(w.Column("Unit Price (net)", kI4, FIELDATTR_HIDDEN | FIELDATTR_READONLY | FIELDATTR_REQUIRED | FIELDATTR_LINKFIELD), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(3), 0);
       },
       kDecl + std::string(kHead) +
           R"~(<FIELD fieldname="Unit Price (net)" attrname="Unit_Price__net_" fieldtype="i4" readonly="true" required="true" hidden="true" linkfield="true"/>)~"
           R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW Unit_Price__net_="3"/>)" +
           kTail},
      {"a memo with SUBTYPE Text is written as text", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("M", kMemo), 0);
         // Without this parameter the memo's value would come out as base64. The type stays
         // bin.hex either way, so SUBTYPE is what tells a reader which form the value has.
         ASSERT_EQ(w.Param(false, "SUBTYPE", kStr2, Prefixed("Text")), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Text("x & y"), 0);
       },
       kDecl + std::string(kHead) + R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text"/>)"
           R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW M="x &amp; y"/>)" + kTail},
      // A SUBTYPE read from a document comes with a 1-byte prefix; a long one
      // is kept whole in the document and cut where the codecs look at it.
      {"SUBTYPE texts after their own prefix, cut to 20 characters", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("M", kMemo), 0);
         ASSERT_EQ(w.Param(false, "SUBTYPE", kStr, {5, 'T', 'e', 'x', 't', 0}), 0);
         ASSERT_EQ(w.Column("L", kMemo), 0);
         // Cut to 20 characters this is "Text" and 16 x's, which is not "Text". The column
         // therefore counts as bytes, and its "a" becomes YQ== while M's stays "a".
         ASSERT_EQ(w.Param(false, "SUBTYPE", kStr2, Prefixed("Text" + std::string(40, 'x'))), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Text("a"), 0);
         ASSERT_EQ(w.Text("a"), 0);
       },
       kDecl + std::string(kHead) + R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="Text"/><FIELD attrname="L" fieldtype="bin.hex" SUBTYPE="Text)" +
           std::string(40, 'x') + R"("/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW M="a" L="YQ=="/>)" + kTail},
      {"bytes without SUBTYPE are base64, a fixed width says WIDTH", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("B", kMemo), 0);
         // The type word lacks kVarying, so its 3 is the width of every value and is written as
         // WIDTH. Both values are three bytes long, which base64 turns into four characters
         // without padding.
         ASSERT_EQ(w.Column("F", TypeWord(11, 3)), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Text("abc"), 0);
         ASSERT_EQ(w.Text("xyz"), 0);
       },
       kDecl + std::string(kHead) + R"(<FIELD attrname="B" fieldtype="bin.hex"/><FIELD attrname="F" fieldtype="bin.hex" WIDTH="3"/>)"
           R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW B="YWJj" F="eHl6"/>)" + kTail},
  });
}

TEST(XmlWriter, ParametersAsAttributesAndElements) {
  const std::string field = R"(<FIELD attrname="ID" fieldtype="i4")";
  ExpectDocuments({
      {"known column parameters are attributes; FIELDPROPS is left out", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         ASSERT_EQ(w.Param(false, "DECIMALS", kU2, LE<uint16_t>(2)), 0);
         // The call succeeds although nothing is written, so a caller cannot tell from the status
         // that the parameter was dropped. CALCULATED then still follows DECIMALS in the start
         // tag.
         ASSERT_EQ(w.Param(false, "FIELDPROPS", kStr, {3, 'a', 'b', 0}), 0);
         ASSERT_EQ(w.Param(false, "CALCULATED", kU2, LE<uint16_t>(1)), 0);
         ASSERT_EQ(w.End(), 0);
       },
       kDecl + std::string(kHead) + field + R"( DECIMALS="2" CALCULATED="1"/></FIELDS><PARAMS/></METADATA><ROWDATA>)" + kTail},
      {"others are PARAM children; a later known one goes into the start tag after two blanks", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         // This parameter is not a known one, so it becomes a child element and ends the run of
         // attributes. WIDTH, written two calls later, has to be inserted in front of the children
         // already there.
         ASSERT_EQ(w.Param(false, "Color", kI4, LE<int32_t>(3)), 0);
         ASSERT_EQ(w.Param(false, "ORIGIN", kStr, {5, 'T', '.', 'I', 'D', 0}), 0);
         ASSERT_EQ(w.Param(false, "WIDTH", kU2, LE<uint16_t>(9)), 0);
         // The top bit of the type word adds Roundtrip="True" to the element and leaves the type
         // itself unchanged, here i4.
         ASSERT_EQ(w.Param(false, "Tag", kI4 | 0x80000000u, LE<int32_t>(-1)), 0);
         ASSERT_EQ(w.End(), 0);
       },
       kDecl + std::string(kHead) + field + R"(  WIDTH="9"><PARAM Name="Color" Value="3" Type="i4"/>)"
           R"(<PARAM Name="ORIGIN" Value="T.ID"/><PARAM Name="Tag" Value="-1" Type="i4" Roundtrip="True"/>)"
           R"(</FIELD></FIELDS><PARAMS/></METADATA><ROWDATA>)" + kTail},
      {"dataset parameters: known ones on PARAMS, arrays as blank-separated texts", kXml,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         // The count 2 is followed by 1 and 0x8002. The elements are unsigned but are written as
         // signed numbers: 32770 - 65536 = -32766.
         ASSERT_EQ(w.Param(true, "DEFAULT_ORDER", kKeys, {2, 0, 0, 0, 1, 0, 2, 0x80}), 0);
         ASSERT_EQ(w.Param(true, "MD_FIELDLINKS", kLinks, {3, 0, 0, 0, 2, 0, 1, 0, 1, 0}), 0);
         // LCID is a known parameter that comes after a child element, so it too is inserted into
         // the start tag, behind DEFAULT_ORDER and two blanks.
         ASSERT_EQ(w.Param(true, "LCID", kI4, LE<int32_t>(1049)), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
       },
       kDecl + std::string(kHead) + field + R"(/></FIELDS><PARAMS DEFAULT_ORDER="1 -32766"  LCID="1049">)"
           R"(<PARAM Name="MD_FIELDLINKS" Value="2 1 1" Type="IntArray"/></PARAMS></METADATA><ROWDATA><ROW ID="1"/>)" + kTail},
  });
}

TEST(XmlWriter, NestedTablesAndTheValuesAfterThem) {
  // ID, N (X), Z: the rows of N inside its element, Z after it as an element.
  auto table = [](const Xml& w) {
    ASSERT_EQ(w.Begin(4), 0);
    ASSERT_EQ(w.Column("ID", kI4), 0);
    // The nested column opens a table of its own, and X goes into it. The End after X closes that
    // table, which makes Z a column of the outer one again.
    ASSERT_EQ(w.Column("N", TypeWord(14, 1)), 0);
    ASSERT_EQ(w.Column("X", kI4), 0);
    ASSERT_EQ(w.End(), 0);
    ASSERT_EQ(w.Column("Z", kStr), 0);
    ASSERT_EQ(w.End(), 0);
  };
  const std::string meta = kDecl + std::string(kHead) +
                           R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="N" fieldtype="nested"><FIELDS>)"
                           R"(<FIELD attrname="X" fieldtype="i4"/></FIELDS><PARAMS/></FIELD>)"
                           R"(<FIELD attrname="Z" fieldtype="string"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
  ExpectDocuments({
      {"rows, none, blank, and a count given later", kXml,
       [&](const Xml& w) {
         table(w);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
         // The value of a nested column is its row count. Two rows must follow, each with its own
         // status byte: the first has state 4 and X = 10, the second a blank X and so comes out as
         // <ROWN/>.
         ASSERT_EQ(w.I32(2), 0);
         ASSERT_EQ(w.Status(4), 0);
         ASSERT_EQ(w.I32(10), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Blank(), 0);
         // The start tag of the row was closed when N's element began, so Z can no longer be an
         // attribute. In an element a leading blank is written as a reference, &#032;.
         ASSERT_EQ(w.Text(" lead"), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(2), 0);
         // With a count of 0 no nested row is awaited, and the next call already gives Z.
         ASSERT_EQ(w.I32(0), 0);
         ASSERT_EQ(w.Blank(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Blank(2), 0);
         // A nested value without data behaves like a count of 0. Its element is written empty and
         // Z follows at once.
         ASSERT_EQ(w.Blank(2), 0);
         ASSERT_EQ(w.Blank(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(4), 0);
         ASSERT_EQ(w.I32(kCountLater), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(40), 0);
         // Ends the rows begun with the open count. Only after this does the next value belong to
         // Z and not to a further nested row.
         ASSERT_EQ(w->CompleteNestedRows(), 0);
         ASSERT_EQ(w.Text("z"), 0);
       },
       meta + R"(<ROW ID="1"><N><ROWN RowState="4" X="10"/><ROWN/></N><Z>&#032;lead</Z></ROW>)"
              R"(<ROW ID="2"><N></N><Z></Z></ROW><ROW><N></N><Z></Z></ROW>)"
              R"(<ROW ID="4"><N><ROWN X="40"/></N><Z>z</Z></ROW>)" + kTail},
  });
}

TEST(XmlWriter, ColumnNamesWithDoubleByteCharacters) {
  // A stand-in double-byte code page whose lead bytes are 0x81 to 0x9F.
  bool lead[256] = {};
  for (int c = 0x81; c <= 0x9F; ++c) lead[c] = true;
  // The table is shared by the whole process, so it is taken back at the end of the test. That
  // line is reached even when a case fails, because the ASSERT macros sit inside the lambda.
  crt::SetLeadByteTable(lead);
  auto table = [](const Xml& w) {
    ASSERT_EQ(w.Begin(3), 0);
    ASSERT_EQ(w.Column("A", kI4), 0);
    ASSERT_EQ(w.Column("B", kI4), 0);
    // The first character is the pair 0x81 0x40. Its second byte taken alone is '@', so going
    // through the name byte by byte would split the character. The escape ends before x, which is
    // no hex digit. The column is the third, number 2 counted from 0, hence xF2.
    ASSERT_EQ(w.Column("\x81\x40x", kI4), 0);
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.I32(1), 0);
    ASSERT_EQ(w.I32(2), 0);
    ASSERT_EQ(w.I32(3), 0);
  };
  const std::string ab = R"(<FIELD attrname="A" fieldtype="i4"/><FIELD attrname="B" fieldtype="i4"/>)";
  ExpectDocuments({
      {"the code page's document names the column by its number", kXml, table,
       kDecl + std::string(kHead) + ab + "<FIELD fieldname=\"\x81@x\" attrname=\"xF2\" fieldtype=\"i4\"/>" +
           R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW A="1" B="2" xF2="3"/>)" + kTail},
      // 0x81 is U+0403 in 1251, the code page the conversions use.
      {"the UTF-8 document keeps the name", kXmlUtf8, table,
       kDeclUtf8 + std::string(kHead) + ab + "<FIELD attrname=\"\xD0\x83@x\" fieldtype=\"i4\"/>" +
           "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW A=\"1\" B=\"2\" \xD0\x83@x=\"3\"/>" + kTail},
  });
  crt::SetLeadByteTable(nullptr);
}

TEST(XmlWriter, RefusedCallsWriteNothing) {
  struct Case {
    const char* what;
    int at;  // the step the refusal comes before
    std::function<DSStatus(const Xml&)> bad;
    DSStatus expected;
  };
  // One valid document as a list of calls. A refused call is slipped in before step at: 3 lies
  // between the finished first column and the second, 5 before the row's status byte, 7 before the
  // last value.
  const std::vector<std::function<DSStatus(const Xml&)>> steps = {
      [](const Xml& w) { return w.Begin(2); },
      [](const Xml& w) { return w.Column("ID", kI4); },
      [](const Xml& w) { return w.Param(false, "Color", kI4, LE<int32_t>(1)); },
      [](const Xml& w) { return w.Column("S", kStr); },
      [](const Xml& w) { return w.End(); },
      [](const Xml& w) { return w.Status(0); },
      [](const Xml& w) { return w.I32(1); },
      [](const Xml& w) { return w.Text("x"); },
  };
  // The refused columns come when both announced columns are still due to fit. Had a refusal used
  // up a column or left part of its text, the later steps or the final comparison would fail.
  const Case cases[] = {
      {"an 8-byte unsigned column", 3, [](const Xml& w) { return w.Column("U", TypeWord(2, 8)); }, kNoXmlType},
      {"a 10-byte float column", 3, [](const Xml& w) { return w.Column("E", TypeWord(4, 10)); }, kNoXmlType},
      {"an ADT column", 3, [](const Xml& w) { return w.Column("A", TypeWord(12, 1)); }, kNoXmlType},
      {"an array column", 3, [](const Xml& w) { return w.Column("R", TypeWord(13, 1)); }, kNoXmlType},
      {"a reference column", 3, [](const Xml& w) { return w.Column("F", TypeWord(15, 1)); }, kNoXmlType},
      {"a column named RowState", 3, [](const Xml& w) { return w.Column("RowState", kI4); }, kNotApplicable},
      {"a parameter without XML type", 3, [](const Xml& w) { return w.Param(false, "P", TypeWord(2, 8), LE<uint64_t>(1)); }, kNoXmlType},
      {"a repeated varying parameter", 3, [](const Xml& w) { return w.Param(false, "P", TypeWord(1, 4, kVarying | kRepeated), LE<int32_t>(0)); }, 10000},
      {"a known parameter without XML type", 3, [](const Xml& w) { return w.Param(false, "WIDTH", TypeWord(4, 10), std::vector<uint8_t>(10)); }, kNoXmlType},
      {"a value not fetched", 7, [](const Xml& w) { return w->WriteRowValue(0, static_cast<uint32_t>(-5), "x"); }, kNotFetched},
      {"a blank status byte", 5, [](const Xml& w) { return w.Blank(); }, 9986},
  };
  auto run = [&](const Case* c) {
    Xml w;
    for (size_t i = 0; i < steps.size(); ++i) {
      if (c && static_cast<int>(i) == c->at) {
        // The run goes on after the refusal, so the steps that follow also prove that the writer's
        // position is unchanged, and not just its text.
        EXPECT_EQ(c->bad(w), c->expected) << c->what;
      }
      EXPECT_EQ(steps[i](w), 0) << i;
    }
    return w.Finished();
  };
  // The undisturbed run is compared with a literal text first. The disturbed runs below are then
  // measured against that result.
  const std::string clean = run(nullptr);
  EXPECT_EQ(clean, kDecl + std::string(kHead) +
                       R"(<FIELD attrname="ID" fieldtype="i4"><PARAM Name="Color" Value="1" Type="i4"/></FIELD>)"
                       R"(<FIELD attrname="S" fieldtype="string"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW ID="1" S="x"/>)" +
                       kTail);
  for (const Case& c : cases) EXPECT_EQ(run(&c), clean) << c.what;
}

TEST(XmlWriter, ModesAndFinishesThatWouldBreakTheDocumentAreRefused) {
  for (uint32_t mode : {4u, 12u}) {
    // These modes are accepted when set and reported back unchanged. The refusal comes only when a
    // packet is begun.
    Xml rowsBehindBinary(mode);
    EXPECT_EQ(rowsBehindBinary.Begin(1), kNotApplicable) << mode;
    EXPECT_EQ(rowsBehindBinary->GetStreamFormat(), static_cast<DSStatus>(mode));
  }
  // Rows while a nested table's parameters are still open: no codecs.
  {
    Xml w;
    ASSERT_EQ(w.Begin(2), 0);
    ASSERT_EQ(w.Column("N", TypeWord(14, 1)), 0);
    ASSERT_EQ(w.Column("X", kI4), 0);
    // An End is missing after X. The status byte can close the outermost table's parameters, as
    // other tests show, but not those of a nested table.
    EXPECT_EQ(w.Status(0), 8451);
  }
  // A packet keeps its mode (the declaration's room is that of its own);
  // between packets the mode may change.
  {
    Xml w;
    ASSERT_EQ(w.Begin(1), 0);
    EXPECT_EQ(w->SetStreamFormat(0), kNotApplicable);
    EXPECT_EQ(w->SetStreamFormat(kXmlUtf8), kNotApplicable);
    // Setting the mode the packet already has is no change and succeeds, even inside the packet.
    EXPECT_EQ(w->SetStreamFormat(kXml), 0);
    ASSERT_EQ(w.Column("ID", kI4), 0);
    EXPECT_EQ(w.Finished(), kDecl + std::string(kHead) +
                                R"(<FIELD attrname="ID" fieldtype="i4"/></FIELDS><PARAMS/></METADATA><ROWDATA>)" + kTail);
    EXPECT_EQ(w->SetStreamFormat(0), 0);
    ASSERT_EQ(w.Begin(1), 0);
    // The rule holds in the other direction as well: a packet begun in mode 0 cannot turn into
    // XML, and the refused call leaves the mode at 0.
    EXPECT_EQ(w->SetStreamFormat(kXml), kNotApplicable);
    EXPECT_EQ(w->GetStreamFormat(), 0);
  }
  struct Case {
    const char* what;
    std::function<void(const Xml&)> write;
  };
  // Three ways to stop too early: an open nested count without CompleteNestedRows, a row with one
  // of its two values, and one column where two were announced.
  const Case cases[] = {
      {"a nested value whose rows are not complete", [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("N", TypeWord(14, 1)), 0);
         ASSERT_EQ(w.Column("X", kI4), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(kCountLater), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
       }},
      {"a row half written", [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("A", kI4), 0);
         ASSERT_EQ(w.Column("B", kI4), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
       }},
      {"columns missing", [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("A", kI4), 0);
       }},
  };
  for (const Case& c : cases) {
    Xml w;
    c.write(w);
    // Starts as success, so the expected status can only come from the finish itself.
    DSStatus status = 0;
    EXPECT_EQ(w.Finished(&status), "") << c.what;
    EXPECT_EQ(status, kNotApplicable) << c.what;
    // The same writer begun again writes a whole document.
    ASSERT_EQ(w.Begin(1), 0);
    ASSERT_EQ(w.Column("ID", kI4), 0);
    EXPECT_EQ(w.Finished(), kDecl + std::string(kHead) +
                                R"(<FIELD attrname="ID" fieldtype="i4"/></FIELDS><PARAMS/></METADATA><ROWDATA>)" + kTail)
        << c.what;
  }
}

TEST(XmlWriter, RoomIsMadeForTheWholeTextOfEachItem) {
  // Escaping makes six bytes of one and UTF-8 up to three of each of those
  // a wide character gives: far past what the value's own length reserves.
  const std::string quotes(20000, '"');
  std::string escaped;
  for (size_t i = 0; i < quotes.size(); ++i) escaped += "&quot;";
  const std::string angles(5000, '<');
  std::string lt;
  for (size_t i = 0; i < angles.size(); ++i) lt += "&lt;";
  const std::string amps(3000, '&');
  std::string amp;
  for (size_t i = 0; i < amps.size(); ++i) amp += "&amp;";
  std::vector<uint8_t> euros;
  std::string euroText;
  for (int i = 0; i < 4000; ++i) {
    euros.insert(euros.end(), {0xAC, 0x20});
    // U+20AC is E2 82 AC in UTF-8. Each of these bytes is taken as a 1251 character and encoded
    // again, into 2, 3 and 2 bytes. Every two-byte unit thus gives 7 bytes, and 8000 bytes of
    // value become 28000.
    euroText += "\xD0\xB2\xE2\x80\x9A\xC2\xAC";  // the UTF-8 bytes of U+20AC, each as 1251 in UTF-8
  }
  ExpectDocuments({
      {"a row value, a parameter and an inserted attribute", kXml,
       [&](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("S", TypeWord(9, 2, kVarying)), 0);
         // Here the prefix counts the characters alone and no zero follows them, unlike the values
         // Prefixed makes. Both forms give the same kind of text.
         std::vector<uint8_t> value = LE<uint16_t>(static_cast<uint16_t>(angles.size()));
         value.insert(value.end(), angles.begin(), angles.end());
         ASSERT_EQ(w.Param(false, "Note", kStr2, value), 0);
         value = LE<uint16_t>(static_cast<uint16_t>(amps.size()));
         value.insert(value.end(), amps.begin(), amps.end());
         // A known parameter after a child element: its 15000 bytes go in front of the long Note
         // element, which has to move back by as much.
         ASSERT_EQ(w.Param(false, "TABLENAME", kStr2, value), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Text(quotes), 0);
       },
       kDecl + std::string(kHead) + R"(<FIELD attrname="S" fieldtype="string"  TABLENAME=")" + amp + R"("><PARAM Name="Note" Value=")" +
           lt + R"("/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA><ROW S=")" + escaped + R"("/>)" + kTail},
      {"a wide string in UTF-8", kXmlUtf8,
       [&](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("W", TypeWord(10, 2, kVarying)), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.Value(euros), 0);
       },
       kDeclUtf8 + std::string(kHead) + R"(<FIELD attrname="W" fieldtype="string.uni"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW W=")" +
           euroText + R"("/>)" + kTail},
  });
}

TEST(XmlWriter, DocumentsOfRowsAndNamesOutsideTheCodePage) {
  const PacketColumnDesc id = ColumnDesc("ID", kI4);
  ExpectDocuments({
      {"rows only", kXml,
       [&](const Xml& w) {
         // The columns are handed over with the call, so no Column or End follows, and the
         // document goes from its root straight to the rows.
         ASSERT_EQ(w->BeginRowsPacket(3, 1, &id), 0);
         ASSERT_EQ(w.Status(4), 0);
         ASSERT_EQ(w.I32(1), 0);
       },
       kDecl + std::string(R"(<DATAPACKET Version="2.0"><ROWDATA><ROW RowState="4" ID="1"/>)") + kTail},
      {"a document without metadata", 1,
       [&](const Xml& w) {
         ASSERT_EQ(w.Begin(1), 0);
         ASSERT_EQ(w.Column("ID", kI4), 0);
         // In this mode columns and parameters must still be written, as the rows depend on them.
         // The calls succeed, but none of it appears in the document.
         ASSERT_EQ(w.Param(false, "WIDTH", kU2, LE<uint16_t>(2)), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(2), 0);
       },
       kDecl + std::string(R"(<DATAPACKET Version="2.0"><ROWDATA><ROW ID="2"/>)") + kTail},
      // The row element keeps the code page's byte: such a document fails
      // the reader's UTF-8 test and is read in the code page.
      {"a nested table named in Cyrillic, in UTF-8", kXmlUtf8,
       [](const Xml& w) {
         ASSERT_EQ(w.Begin(2), 0);
         ASSERT_EQ(w.Column("\xC4", TypeWord(14, 1)), 0);
         ASSERT_EQ(w.Column("X", kI4), 0);
         ASSERT_EQ(w.End(), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(1), 0);
         ASSERT_EQ(w.Status(0), 0);
         ASSERT_EQ(w.I32(5), 0);
       },
       kDeclUtf8 + std::string(kHead) + "<FIELD attrname=\"\xD0\x94\" fieldtype=\"nested\"><FIELDS><FIELD attrname=\"X\" fieldtype=\"i4\"/>"
           "</FIELDS><PARAMS/></FIELD></FIELDS><PARAMS/></METADATA><ROWDATA><ROW><\xC4><ROW\xC4 X=\"5\"/></\xC4></ROW>" + kTail},
  });
  // A further rows-only document over the same columns.
  {
    Xml w;
    ASSERT_EQ(w->BeginRowsPacket(3, 1, &id), 0);
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.I32(1), 0);
    const std::string first = w.Finished();
    // Starts the next document without describing the columns again. Both texts are compared
    // afterwards: the second must hold its own row only, and the first must be untouched by the
    // restart.
    ASSERT_EQ(w->RestartRows(), 0);
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.I32(2), 0);
    EXPECT_EQ(w.Finished(), kDecl + std::string(R"(<DATAPACKET Version="2.0"><ROWDATA><ROW ID="2"/>)") + kTail);
    EXPECT_EQ(first, kDecl + std::string(R"(<DATAPACKET Version="2.0"><ROWDATA><ROW ID="1"/>)") + kTail);
    // Then binary rows, through codecs of the binary form.
    ASSERT_EQ(w->SetStreamFormat(0), 0);
    ASSERT_EQ(w->RestartRows(), 0);
    ASSERT_EQ(w.Status(0), 0);
    ASSERT_EQ(w.I32(3), 0);
    const std::string binary = w.Finished();
    ASSERT_EQ(binary.size(), 24u + 1 + 1 + 4);
    EXPECT_EQ(binary.substr(0, 4), std::string("\x96\x19\xE0\xBD", 4));
    // The integer fills the last four bytes, from 24 + 1 + 1 = 26 on, low byte first. The explicit
    // length is needed because a plain literal would end at its first zero.
    EXPECT_EQ(binary.substr(26), std::string("\x03\0\0\0", 4));
  }
  // The descriptors handed back keep their own names; the size written
  // counts the declaration's room from the start.
  Xml w;
  ASSERT_EQ(w.Begin(1), 0);
  uint32_t size = 0;
  ASSERT_EQ(w->GetWrittenSize(&size), 0);
  // The declaration already counts although no column has been written. The 1 taken off is the
  // literal's closing zero.
  EXPECT_EQ(size, sizeof kDecl - 1);
  ASSERT_EQ(w.Column("Unit Price", kI4), 0);
  ASSERT_EQ(w->GetWrittenSize(&size), 0);
  // The size stops before the end of the start tag, which stays open because parameters of the
  // column may still add attributes to it.
  EXPECT_EQ(size, sizeof kDecl - 1 + std::strlen(kHead) + std::strlen(R"(<FIELD fieldname="Unit Price" attrname="Unit_Price" fieldtype="i4")"));
  PacketColumnDesc copy{};
  ASSERT_EQ(w->CopyColumns(&copy), 0);
  EXPECT_STREQ(copy.name, "Unit Price");
}

TEST(XmlWriter, ArrayValuesAreTheirElementsTexts) {
  Xml w;
  ASSERT_EQ(w.Begin(1), 0);
  ASSERT_EQ(w.Column("K", kKeys), 0);
  ASSERT_EQ(w.Status(0), 0);
  // A count past the bytes given is refused before any text.
  EXPECT_EQ(w.Value({3, 0, 0, 0, 1, 0, 2, 0}), kNotApplicable);
  ASSERT_EQ(w.Value({2, 0, 0, 0, 1, 0, 2, 0}), 0);
  EXPECT_EQ(w.Finished(), kDecl + std::string(kHead) + R"(<FIELD attrname="K" fieldtype="UIntArray"/>)"
                              R"(</FIELDS><PARAMS/></METADATA><ROWDATA><ROW K="1 2"/>)" + kTail);
}

// Each codec's XML Encode: its text as the attribute of its column, bare
// without one, and nothing past the room it is given.
TEST(XmlCodecs, EachWritesItsTextAsItsColumnsAttribute) {
  struct Case {
    uint32_t typeWord;
    std::vector<uint8_t> value;
    std::string text;
  };
  // Some texts come from arithmetic: 40000 is written as signed, 40000 - 65536 = -25536; 49507250
  // milliseconds are 13:45:07 and 250; the bytes 4, 2, 0x12, 0x34 are four decimal digits with two
  // after the point; 0xE8, 0x07 is 2024, low byte first. The wide character has no direct form in
  // this mode and becomes its number, 0x20AC = 8364.
  const std::vector<Case> cases = {
      {TypeWord(1, 1), {0xFE}, "-2"},
      {TypeWord(2, 2), LE<uint16_t>(40000), "-25536"},
      {TypeWord(1, 8), LE<int64_t>(-5000000000LL), "-5000000000"},
      {TypeWord(3, 1), {2}, "TRUE"},
      {TypeWord(3, 4), {0, 0, 0, 0}, "FALSE"},
      {TypeWord(4, 8), LE<double>(2.5), "2.5"},
      {TypeWord(5, 8), {4, 2, 0x12, 0x34}, "12.34"},
      {TypeWord(6, 4), LE<int32_t>(1), "00010101"},
      {TypeWord(7, 4), LE<int32_t>(49507250), "13:45:07250"},
      {TypeWord(8, 8), LE<double>(86400000.0 + 1000), "00010101T00:00:01000"},
      {TypeWord(17, 16), {0xE8, 0x07, 2, 0, 29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "20240229"},
      {TypeWord(9, 1, kVarying), {'a', '<', 'b'}, "a&lt;b"},
      {TypeWord(9, 4), {'a', 'b', 0, 0}, "ab"},
      {TypeWord(10, 2, kVarying), {0xAC, 0x20, 'x', 0}, "&#8364;x"},
      {TypeWord(11, 4, kVarying), {1, 2, 3}, "AQID"},
      {TypeWord(2, 4, kRepeated), {2, 0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0}, "7 9"},
  };
  // Declared ahead of the codecs, which are created with its address, so it is destroyed after
  // them.
  DSXmlContext context;
  ASSERT_EQ(context.Setup(0, 0, false, kXml), 0);
  // Only the name is filled in, and the codecs take the attribute's or element's name from it. The
  // item is set on each codec anew.
  ColumnListItem column{};
  std::snprintf(column.desc.name, sizeof column.desc.name, "V");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FLDConv* made = nullptr;
    ASSERT_EQ(CreateConverter(c.typeWord, 0, &context, &made), 0);
    std::unique_ptr<FLDConv> codec(made);
    const uint32_t length = static_cast<uint32_t>(c.value.size());
    const std::string attribute = " V=\"" + c.text + "\"";
    // The room asked for is the most the text may take when escaped.
    std::vector<uint8_t> buffer(6 * attribute.size());
    codec->SetColumnItem(&column);
    ByteWriter tight(buffer.data(), attribute.size() - 1);
    // With room for one byte less than the text the codec must fail and leave the position at 0,
    // so the caller can make room and encode again without undoing anything.
    EXPECT_EQ(codec->Encode(tight, c.value.data(), length), 9986);
    EXPECT_EQ(tight.Position(), 0u);
    ByteWriter out(buffer.data(), buffer.size());
    ASSERT_EQ(codec->Encode(out, c.value.data(), length), 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<long>(out.Position())), attribute);
  }
  // A nested table's codec writes the element of a value without rows.
  FLDConv* nested = nullptr;
  ASSERT_EQ(CreateConverter(TypeWord(14, 1), 0, &context, &nested), 0);
  std::unique_ptr<FLDConv> owned(nested);
  nested->SetColumnItem(&column);
  // Seven bytes are exactly the length of <V></V>, so this also shows that the codec asks for no
  // more than it writes.
  std::vector<uint8_t> buffer(7);
  ByteWriter out(buffer.data(), buffer.size());
  ASSERT_EQ(nested->Encode(out, nullptr, 0), 0);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "<V></V>");
  // Without a column a codec's text is bare, as a parameter's is.
  FLDConv* bare = nullptr;
  ASSERT_EQ(CreateConverter(TypeWord(1, 4), 0, &context, &bare), 0);
  std::unique_ptr<FLDConv> ownedBare(bare);
  const std::vector<uint8_t> seven = LE<int32_t>(7);
  ByteWriter plain(buffer.data(), buffer.size());
  // No SetColumnItem call came before, so neither blank, name nor quotes are written, only the
  // digit.
  ASSERT_EQ(bare->Encode(plain, seven.data(), 4), 0);
  EXPECT_EQ(plain.Position(), 1u);
  EXPECT_EQ(buffer[0], '7');
}

}  // namespace
