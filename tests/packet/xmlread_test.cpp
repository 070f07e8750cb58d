// The packet reader on hand-written XML documents: the shapes it takes, the
// values a dataset loads from them, the statuses of malformed documents and
// of every truncation, short buffers, further documents, and the array the
// reader lets go of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/packet/dsextract.h"
#include "engine/packet/optparams.h"
#include "tests/packet/load_fixture.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/packet_builder.h"
#include "tests/packet/reader_driver.h"
#include "tests/packet/xml_documents.h"

using namespace packet_test;

namespace {

using Lines = std::vector<std::string>;

// The tests below meet this status for faults in the text itself, such as a wrong element, an
// unclosed tag or a cut document, and also when a binary packet follows XML documents.
constexpr DSStatus kMismatch = 16389;
// Returned when a call comes in the wrong state: a row value asked for before the metadata is
// read, or an XML document appended to a dataset that began with a binary packet.
constexpr DSStatus kNotApplicable = 10756;
constexpr DSStatus kInvalidType = 10000;
// The dataset's own number for the format, read through its stream format property. The reader
// answers 0x80 for the same thing, so the two values can't be swapped in a check.
constexpr uint32_t kStreamFormatXml = 5;

// A metadata document of one level: the FIELD elements given, an empty
// PARAMS, then ROWDATA holding `rows`.
std::string Doc(const std::string& fields, const std::string& rows, const std::string& params = "<PARAMS/>") {
  // The pieces are joined as they stand, without escaping, so callers write entities such as &lt;
  // themselves. `params` replaces the whole PARAMS element and must bring its own tags. There is
  // no declaration and no DATAPACKET around the result; a case that needs them adds them.
  return "<METADATA><FIELDS>" + fields + "</FIELDS>" + params + "</METADATA><ROWDATA>" + rows + "</ROWDATA>";
}

ReadResult ReadXml(const std::string& text, DriveOptions options = {}) {
  return ReadPacket(DocumentBytes(text), options);
}

// The reader's lines of a one-column level without parameters.
Lines OneColumn(const char* line) { return {line, "end params", "end columns", "end params"}; }

// `a` is taken by value, so the list built for one case can grow without touching the caller's
// copy, and the lines keep the order in which the reader gives them.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Ways of driving the reader that must all read the same lines: sizes asked
// first; a buffer one byte short offered first (9986, nothing consumed) and
// a measuring read; no sizes asked.
const DriveOptions kVariants[] = {{.nestedEnds = true},
                                  {.smallBufferFirst = true, .measureFirst = true, .nestedEnds = true},
                                  {.peekSizes = false, .nestedEnds = true}};

TEST(XmlReader, EveryShapeReadsWhatItHolds) {
  const std::string column = R"(<FIELD attrname="A" fieldtype="i4"/>)";
  const std::string rows = R"(<ROW A="7"/><ROW RowState="4"/><ROW A=""/>)";
  // A row reads as its state byte and then one line per column. Row 1 gives 00 and 7 as a
  // little-endian int32; row 2 gives state 04 and "unchanged", because A is absent; row 3 gives 00
  // and "blank", because A is there but empty. Absent and empty attributes must stay distinct.
  const Lines flat = Join(OneColumn("column A 0x00010004 16"),
                          {"value 00", "value 07 00 00 00", "value 04", "unchanged", "value 00", "blank", "end rows"});
  struct Case {
    const char* what;
    std::string document;
    // The type word and flags belong to the expected text. A column named by attrname carries 16
    // and one named by tagname 0, which tells whether its values are attributes or child elements;
    // hidden and linkfield raise the 16 to 25 in the flags case.
    Lines lines;
  };
  // Some expected bytes come from narrowing: U="-25536" in two unsigned bytes is 65536 - 25536 =
  // 40000, or 0x9C40, stored 40 9C; "300" in one byte is 0x12C cut to 2C. In the duplicate case
  // the search for X passes A="9", so A is then found behind X as 3. The 36-character name keeps
  // its first 31 characters.
  const Case cases[] = {
      {"without DATAPACKET", Doc(column, rows), flat},
      {"declaration and DATAPACKET", std::string(kXmlDeclaration) + "<DATAPACKET Version=\"2.0\">" + Doc(column, rows) +
                                         "</DATAPACKET>",
       flat},
      {"byte order mark", "\xEF\xBB\xBF" + Doc(column, rows), flat},
      // Outer names are compared over the length of the name found.
      {"a DATAPACKET named short", "<DATA>" + Doc(column, rows) + "</DATA>", flat},
      {"comments and processing instructions",
       "<!-- a table --><METADATA><?app x?><FIELDS>" + column + "<!-- -->\r\n</FIELDS>\t<PARAMS/></METADATA>"
       "<ROWDATA>" + rows + "<!-- end --></ROWDATA>",
       flat},
      {"values of other types",
       Doc(R"(<FIELD attrname="B" fieldtype="boolean"/><FIELD attrname="R" fieldtype="r10"/><FIELD attrname="U" fieldtype="ui2"/>)",
           R"(<ROW B="true" R="1.5" U="-25536"/>)"),
       {"column B 0x00030002 16", "end params", "column R 0x0004000A 16", "end params",
        "column U 0x00020002 16", "end params", "end columns", "end params", "value 00", "value 01 00", "blank",
        "value 40 9C", "end rows"}},
      {"element form",
       Doc(R"(<FIELD tagname="T" fieldtype="i2"/><FIELD tagname="S" fieldtype="string" WIDTH="4"/>)",
           R"(<ROW><T>5</T><S> a&lt;b </S></ROW><ROW><T/><S></S></ROW>)"),
       {"column T 0x00010002 0", "end params", "column S 0x00490001 0", "param WIDTH 0x00010002 04 00",
        "end params", "end columns", "end params", "value 00", "value 05 00", "value 61 3C 62 20 00", "value 00",
        "blank", "blank", "end rows"}},
      // A leaf is named over its own length: T stands for TT.
      {"element form named short", Doc(R"(<FIELD tagname="TT" fieldtype="i4"/>)", "<ROW><T>9</T></ROW>"),
       Join(OneColumn("column TT 0x00010004 0"), {"value 00", "value 09 00 00 00", "end rows"})},
      {"fieldname and flags",
       Doc(R"~(<FIELD fieldname="Unit Price (net)" attrname="Unit_Price__net_" fieldtype="i1" hidden="true" readonly="no" linkfield="True"/>)~",
           R"(<ROW Unit_Price__net_="300"/>)"),
       Join(OneColumn("column Unit Price (net) 0x00010001 25"), {"value 00", "value 2C", "end rows"})},
      {"parameters as attributes and elements",
       Doc(R"(<FIELD attrname="A" fieldtype="i4" WIDTH="3" Color="x"><PARAM Name="P" Value="1 2" Type="IntArray" Roundtrip="False"/></FIELD>)",
           "", R"(<PARAMS LCID="1049"><PARAM Name="Q" Value="&lt;q&gt;"/></PARAMS>)"),
       {"column A 0x00010004 16", "param WIDTH 0x00010002 03 00", "param Color 0x00490001 78 00",
        "param P 0x80810004 02 00 00 00 01 00 00 00 02 00 00 00", "end params", "end columns",
        "param LCID 0x00010002 19 04", "param Q 0x00490001 3C 71 3E 00", "end params", "end rows"}},
      // The writer's dataset parameters without attributes: PARAM children
      // of a PARAMS start tag.
      {"PARAMS with children and no attributes",
       Doc(column, R"(<ROW A="1"/>)", R"(<PARAMS><PARAM Name="Q" Value="1" Type="i2"/></PARAMS>)"),
       {"column A 0x00010004 16", "end params", "end columns", "param Q 0x00010002 01 00", "end params", "value 00",
        "value 01 00 00 00", "end rows"}},
      // A nested value's rows end with 8706; the column after it is a child
      // element of the row.
      {"nested rows",
       Doc(R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="N" fieldtype="nested"><FIELDS>)"
           R"(<FIELD attrname="X" fieldtype="i2"/></FIELDS><PARAMS/></FIELD><FIELD attrname="Z" fieldtype="i1"/>)",
           R"(<ROW ID="1"><N><ROWN X="5"/><ROWN/></N><Z>3</Z></ROW><ROW ID="2"><N></N><Z/></ROW>)"
           R"(<ROW ID="3"><Z>4</Z></ROW>)"),
       {"column ID 0x00010004 16", "end params", "column N 0x050E0000 16", "end params",
        "column X 0x00010002 16", "end params", "end columns", "end params", "column Z 0x00010001 16",
        "end params", "end columns", "end params",
        "value 00", "value 01 00 00 00", "value FF FF FF 7F", "value 00", "value 05 00", "value 00", "unchanged",
        "end rows", "value 03", "value 00", "value 02 00 00 00", "blank", "blank", "value 00", "value 03 00 00 00",
        "blank", "value 04", "end rows"}},
      {"empty ROWDATA", "<METADATA><FIELDS>" + column + "</FIELDS><PARAMS/></METADATA><ROWDATA/>",
       Join(OneColumn("column A 0x00010004 16"), {"end rows"})},
      {"ROWDATA without rows", Doc(column, ""), Join(OneColumn("column A 0x00010004 16"), {"end rows"})},
      // A name given twice: the search goes on from the column's place.
      {"a duplicated attribute",
       Doc(R"(<FIELD attrname="X" fieldtype="i1"/><FIELD attrname="A" fieldtype="i1"/>)", R"(<ROW A="9" X="1" A="3"/>)"),
       {"column X 0x00010001 16", "end params", "column A 0x00010001 16", "end params", "end columns", "end params",
        "value 00", "value 01", "value 03", "end rows"}},
      {"a long name is cut", Doc(R"(<FIELD attrname="ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" fieldtype="i4"/>)", ""),
       Join(OneColumn("column ABCDEFGHIJKLMNOPQRSTUVWXYZ01234 0x00010004 16"), {"end rows"})},
  };
  for (const Case& c : cases) {
    // The expected lines are the same for each way of driving, so a buffer refused as too short
    // must leave the reader where it was. If it consumed anything, the second variant would lose a
    // line that the other two still have.
    for (const DriveOptions& options : kVariants) {
      const ReadResult r = ReadXml(c.document, options);
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.lines, c.lines) << c.what;
    }
  }
}

TEST(XmlReader, MalformedDocumentsAnswerTheirStatus) {
  const std::string column = R"(<FIELD attrname="A" fieldtype="i4"/>)";
  struct Case {
    const char* what;
    std::string document;
    // Only the final status is compared. Lines read before the fault don't count, so a case may
    // fail at opening, in the metadata or at a later row.
    DSStatus status;
  };
  // A missing or unknown fieldtype has a status of its own, apart from faults in the structure.
  // The last case is well-formed XML whose value doesn't fit: decimals are read at 32 digits with
  // 16 places, which leaves 16 for the integer part, and the text has 17.
  const Case cases[] = {
      {"not XML", "hello", kMismatch},
      {"byte order mark after blanks", "  \xEF\xBB\xBF" + Doc(column, ""), kMismatch},
      {"another outer element", "<TABLE><FIELDS>" + column + "</FIELDS></TABLE>", kMismatch},
      {"an empty outer element", "<DATAPACKET/>", kMismatch},
      {"METADATA without FIELDS", "<METADATA><PARAMS/></METADATA>", kMismatch},
      {"a column without attrname or tagname", Doc(R"(<FIELD name="A" fieldtype="i4"/>)", ""), kMismatch},
      {"a column without fieldtype", Doc(R"(<FIELD attrname="A"/>)", ""), kInvalidType},
      {"a column of an unknown type", Doc(R"(<FIELD attrname="A" fieldtype="struct"/>)", ""), kInvalidType},
      {"a PARAM without Name", Doc(column, "", R"(<PARAMS><PARAM Value="1"/></PARAMS>)"), kMismatch},
      {"a PARAM without Value", Doc(column, "", R"(<PARAMS><PARAM Name="P"/></PARAMS>)"), kMismatch},
      {"no ROWDATA", "<METADATA><FIELDS>" + column + R"(</FIELDS><PARAMS/></METADATA><ROW A="1"/>)", kMismatch},
      {"a first row not named ROW", Doc(column, R"(<RECORD A="1"/>)"), kMismatch},
      {"a row without its end tag", Doc(column, R"(<ROW A="1"><A>2</A></ROW>)"), kMismatch},
      {"an element-form value missing", Doc(R"(<FIELD tagname="T" fieldtype="i4"/>)", "<ROW><U>1</U></ROW>"), kMismatch},
      {"an empty row where values are elements",
       Doc(R"(<FIELD tagname="T" fieldtype="i4"/>)", "<ROW><T>1</T></ROW><ROW/>"), kMismatch},
      {"text and elements in one element", Doc(column, R"(<ROW A="1"/>text)"), kMismatch},
      {"an end tag that does not match", Doc(column, R"(<ROW A="1"></ROWS>)"), kMismatch},
      {"a nested column with PARAMs before its FIELDS",
       Doc(R"(<FIELD attrname="N" fieldtype="nested"><PARAM Name="P" Value="1"/><FIELDS>)" + column +
               "</FIELDS><PARAMS/></FIELD>",
           ""),
       kMismatch},
      {"a decimal of 17 integer digits", Doc(R"(<FIELD attrname="D" fieldtype="fixed"/>)", R"(<ROW D="12345678901234567"/>)"),
       9985},
  };
  for (const Case& c : cases)
    for (const DriveOptions& options : kVariants) EXPECT_EQ(ReadXml(c.document, options).status, c.status) << c.what;
}

// A reader holding one document, driven call by call.
class XmlReaderTest : public ::testing::Test {
 protected:
  // The fixture holds the reader through a counted reference, taken here and given back in the
  // destructor, instead of deleting it. The destructor body runs before the members are destroyed,
  // so `array_` still exists while the reader is released.
  XmlReaderTest() : reader_(new DSEXTRACT()) { reader_->AddRef(); }
  ~XmlReaderTest() override { reader_->Release(); }

  // The array is kept in the fixture because the reader works on its bytes in place: it has to
  // outlive the reads that follow, until the rows end or fail. Opening another document replaces
  // it.
  DSStatus Open(const std::string& text) {
    array_ = MakeArray(DocumentBytes(text));
    return reader_->OpenPacket(array_.get());
  }
  // Reads whatever metadata is still ahead, so a test may take some columns or parameters by hand
  // first and leave the rest to this call. Row values can be read only after it.
  DSStatus Metadata() { return ReaderDriver(reader_, array_->rgsabound[0].cElements).Metadata(); }
  // `length` goes in as the capacity and comes back as the size of the value, to which the vector
  // is then cut. The 0xCC filling makes bytes the reader did not write stand out from zeros it did
  // write. The first call in a row yields the state byte, the next ones the columns in order.
  DSStatus Value(std::vector<uint8_t>* value, uint32_t length, uint32_t* state) {
    value->assign(length, 0xCC);
    DSStatus status = reader_->ReadRowValue(&length, value->data(), state);
    value->resize(length);
    return status;
  }

  DSEXTRACT* reader_;
  ArrayPtr array_;
};

TEST_F(XmlReaderTest, OpensAsXmlWithItsStreamFormat) {
  ASSERT_EQ(Open(Doc(R"(<FIELD attrname="A" fieldtype="i4"/>)", R"(<ROW A="1"/>)")), 0);
  EXPECT_EQ(reader_->GetStreamFormat(), 0x80);
  EXPECT_EQ(reader_->PacketFlags(), 1u);
  // The document holds one row, yet the count has all bits set: at opening the reader gives no
  // number of rows, so a caller has to read until the end status.
  EXPECT_EQ(reader_->RowCount(), 0xFFFFFFFFu);
  uint32_t length = 4, state = 0;
  uint8_t value[4];
  EXPECT_EQ(reader_->ReadRowValue(&length, value, &state), kNotApplicable);  // the metadata first
  ASSERT_EQ(Open("<ROWDATA><ROW/></ROWDATA>"), 0);
  EXPECT_EQ(reader_->PacketFlags(), 0u);  // rows only: a first load refuses it
}

TEST_F(XmlReaderTest, AValueThatDoesNotFitIsRefusedAndReadAgain) {
  ASSERT_EQ(Open(Doc(R"(<FIELD attrname="S" fieldtype="string" WIDTH="9" SUBTYPE="Text"/><FIELD tagname="T" fieldtype="string" WIDTH="9"/>)",
                     R"(<ROW S="abcd"><T>xyz</T></ROW>)")),
            0);
  PacketColumnDesc column{};
  ASSERT_EQ(reader_->ReadColumn(&column), 0);
  // A parameter: the length says what it needs, and nothing is taken.
  char name[256];
  uint8_t buffer[16];
  // One byte is too short for WIDTH="9", which is stored as a two-byte integer. The refused call
  // writes the 2 it needs into `length`, and the repeated call passes that same variable back as
  // its capacity.
  uint32_t typeWord = 0, length = 1;
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, buffer), 9986);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, buffer), 0);
  EXPECT_STREQ(name, "WIDTH");
  // Set short on purpose for the next parameter: "Text" needs four characters and a final NUL, so
  // the refusal raises `length` to 5.
  length = 2;
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, buffer), 9986);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(reader_->ReadParam(name, &typeWord, &length, buffer), 0);
  EXPECT_STREQ(name, "SUBTYPE");
  ASSERT_EQ(Metadata(), 0);
  // Row values, attribute and element: the length stays, nothing is consumed.
  std::vector<uint8_t> value;
  uint32_t state = 0;
  // Takes the row's state byte, so that the loop starts at the first column.
  ASSERT_EQ(Value(&value, 4, &state), 0);
  for (const char* expected : {"abcd", "xyz"}) {
    const uint32_t size = static_cast<uint32_t>(std::strlen(expected)) + 1;
    // Unlike a parameter, a refused row value leaves the caller's length alone: 4 stays 4 for
    // "abcd", which needs 5. The size has to be asked for with PeekValueSize, and that call must
    // not consume the value either.
    uint32_t small = size - 1;
    EXPECT_EQ(reader_->ReadRowValue(&small, buffer, &state), 9986) << expected;
    EXPECT_EQ(small, size - 1);
    uint32_t peeked = 0;
    EXPECT_EQ(reader_->PeekValueSize(&peeked), 0);
    EXPECT_EQ(peeked, size);
    ASSERT_EQ(Value(&value, size, &state), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(value.data()), expected);
  }
  EXPECT_EQ(Value(&value, 4, &state), DSERR_EOF);
}

// The reader reads its text in place: once the rows end, and after a fault,
// it must not touch the caller's array again, which the caller may then
// destroy (the sanitizer build catches a read of the freed bytes).
TEST_F(XmlReaderTest, LetsGoOfTheArrayWhenTheRowsEndOrFail) {
  const std::string column = R"(<FIELD attrname="A" fieldtype="i4"/>)";
  struct Case {
    const char* what;
    std::string document;
    DSStatus last;
  };
  // In the bad row the second ROW has no ">" of its own, so its tag runs on to the one that closes
  // </ROWDATA>. The first row still reads, and the fault shows only when the second is reached.
  const Case cases[] = {
      {"empty ROWDATA", "<METADATA><FIELDS>" + column + "</FIELDS><PARAMS/></METADATA><ROWDATA/>", DSERR_EOF},
      {"rows read", Doc(column, R"(<ROW A="1"/>)"), DSERR_EOF},
      {"a bad row", Doc(column, R"(<ROW A="1"/><ROW A="2")"), kMismatch},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Open(c.document), 0) << c.what;
    ASSERT_EQ(Metadata(), 0) << c.what;
    std::vector<uint8_t> value;
    uint32_t state = 0;
    DSStatus status = 0;
    // Stops at the first status that isn't 0. One row of one column takes a state read and a value
    // read, and the third call gives the end; the bound of 8 only keeps a reader that never ends
    // from hanging the test.
    for (int i = 0; i < 8 && status == 0; ++i) status = Value(&value, 4, &state);
    EXPECT_EQ(status, c.last) << c.what;
    EXPECT_EQ(array_->cLocks, 0u) << c.what;
    array_.reset();
    // The last status must stick: after a fault both calls go on answering the mismatch and don't
    // turn into an ordinary end of rows. With the array destroyed, the answer has to come from the
    // reader's own state.
    EXPECT_EQ(Value(&value, 4, &state), c.last) << c.what;
    uint32_t size = 0;
    EXPECT_EQ(reader_->PeekValueSize(&size), c.last) << c.what;
  }
}

TEST(XmlReaderTruncation, EveryCutIsAMismatchUnlessItFollowsTheRows) {
  for (const std::vector<uint8_t>& document : XmlDocuments()) {
    const std::string text(document.begin(), document.end());
    // Relies on a literal </ROWDATA> in each document that loads whole. With only <ROWDATA/> the
    // search would give npos, the sum would wrap round to 9, and nearly every cut would be
    // expected to load.
    const size_t rowsEnd = text.find("</ROWDATA>") + std::strlen("</ROWDATA>");
    DatasetRef whole;
    ArrayPtr array = MakeArray(document);
    if (whole->AppendPacket(array.get(), TRUE) != 0) continue;  // rows only: no first packet
    // Cuts run from one byte to one less than the full length, each into a fresh dataset, so rows
    // from an earlier cut can't hide a failure.
    for (size_t n = 1; n < document.size(); ++n) {
      DatasetRef cut;
      ArrayPtr part = MakeArray(document.data(), n);
      const DSStatus status = cut->AppendPacket(part.get(), TRUE);
      // Once </ROWDATA> is complete the reader needs nothing more, so a missing or half-written
      // outer end tag still loads all the rows.
      if (n >= rowsEnd) {
        EXPECT_EQ(status, 0) << n << " of " << text;
        EXPECT_EQ(cut->liveCount, whole->liveCount) << n;
      } else {
        EXPECT_EQ(status, kMismatch) << "cut to " << n << " of " << text;
      }
    }
  }
}

using XmlLoad = LoadTest;

// The array is destroyed on return, so AppendPacket must be done with the text by then, whether it
// succeeded or not. Pass FALSE for `last` when more documents are to follow.
DSStatus LoadText(DatasetRef& ds, const std::string& text, BOOL last = TRUE) {
  ArrayPtr array = MakeArray(DocumentBytes(text));
  return ds->AppendPacket(array.get(), last);
}

TEST_F(XmlLoad, AFlatDocumentLoadsItsValuesAndStates) {
  ASSERT_EQ(LoadText(ds, FlatDocument()), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_STREAM_FORMAT), kStreamFormatXml);
  ASSERT_EQ(ds->fieldCount, 6u);
  EXPECT_EQ(ds->liveCount, 3u);
  EXPECT_EQ(RowState(2), 4);
  EXPECT_EQ(Value<int32_t>(3, 1), 3);
  EXPECT_EQ(Text(1, 2), "alpha");
  EXPECT_EQ(Text(3, 2), "a name far");  // cut to its width
  EXPECT_EQ(Blank(2, 2), BLANKSTATE_BLANK);  // absent: blank, as the XML form means it
  EXPECT_EQ(Value<double>(2, 3), 2.5);
  // Dates are stored as a day count in which 0001-01-01 is day 1: 1998 full years give 1998 * 365
  // + 484 leap days = 729754, and the first day of 1999 makes 729755.
  EXPECT_EQ(Value<int32_t>(1, 4), 729755);  // 1999-01-01
  EXPECT_EQ(Value<int32_t>(2, 4), 729756);
  EXPECT_EQ(Blank(3, 4), BLANKSTATE_BLANK);
  EXPECT_EQ(Value<uint16_t>(1, 5), 1);
  EXPECT_EQ(Value<uint16_t>(2, 5), 0);
  EXPECT_EQ(Blob(1, 6), "memo & one");  // without the text's final NUL
  EXPECT_EQ(Blob(3, 6), "x\r\ny");
  EXPECT_EQ(Blank(2, 6), BLANKSTATE_BLANK);
}

TEST_F(XmlLoad, ParametersConfigureTheDataset) {
  ASSERT_EQ(LoadText(ds, ParamsDocument()), 0);
  EXPECT_STREQ(ds->Field(2).name, "Unit Price (net)");
  EXPECT_EQ(ds->Field(1).attributes & (FIELDATTR_REQUIRED | FIELDATTR_READONLY), FIELDATTR_REQUIRED | FIELDATTR_READONLY);
  EXPECT_EQ(ds->Field(2).fieldType, fldBCD);
  EXPECT_EQ(ds->Field(2).units1, 10);
  EXPECT_EQ(ds->Field(2).units2, 2);
  EXPECT_EQ(ds->localeId, 1049u);
  // "-32767" is field 1 descending, as the XML form writes 0x8001.
  EXPECT_EQ(Order("DEFAULT_ORDER"), (std::vector<uint32_t>{2, 1}));
  // The decimals, read at 32 digits and 16 places, take the field's own.
  EXPECT_EQ(Raw(1, 2), (std::vector<uint8_t>{10, 2, 0x00, 0x00, 0x00, 0x12, 0x50}));
  // The first two bytes are the field's 10 digits and 2 places, followed by two decimal digits per
  // byte. Record 1 ends in 12 50 and is 12.50; here 0x82 is the same 2 places with the sign bit
  // 0x80 set, so the value is -0.50.
  EXPECT_EQ(Raw(2, 2), (std::vector<uint8_t>{10, 0x82, 0x00, 0x00, 0x00, 0x00, 0x50}));
  std::vector<std::string> names;
  for (uint32_t i = 0; i < ds->optParams->Count(); ++i) {
    const OptParamItem& item = ds->optParams->ItemAt(i);
    // Text values are stored with their final NUL, which is dropped for the comparison; the test
    // for a positive length keeps an empty value from giving -1. Numeric items come out as raw
    // bytes, so only text items are looked up in this list. Field number 0 marks a parameter of
    // the dataset itself.
    names.push_back(std::to_string(item.fieldNo) + " " + item.name + " " +
                    std::string(reinterpret_cast<const char*>(item.value), item.length > 0 ? item.length - 1 : 0));
  }
  EXPECT_EQ(names.size(), 5u);  // ORIGIN, COLOR, DEFAULT_ORDER, LCID, NOTE
  EXPECT_NE(std::find(names.begin(), names.end(), "1 ORIGIN T.ID"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "0 NOTE a&b"), names.end());
  for (uint32_t i = 0; i < ds->optParams->Count(); ++i) {
    if (std::strcmp(ds->optParams->ItemAt(i).name, "COLOR") == 0) {
      EXPECT_EQ(ds->optParams->ItemAt(i).typeWord, 0x80010004u);  // Roundtrip by presence
    }
  }
}

TEST_F(XmlLoad, BytesAreBase64AndTextSubtypesAreText) {
  // The SUBTYPE that makes bytes a text is read with its entities decoded.
  ASSERT_EQ(LoadText(ds, Doc(R"(<FIELD attrname="B" fieldtype="bin.hex" WIDTH="4"/>)"
                             R"(<FIELD attrname="M" fieldtype="bin.hex" SUBTYPE="T&#101;xt"/>)",
                             R"(<ROW B="aGk=" M="aGk="/>)")),
            0);
  // Despite the type name bin.hex the value is base64: "aGk=" decodes to "hi", and zeros fill it
  // to the WIDTH of 4. In the second column &#101; is "e", so the subtype reads as Text and the
  // same characters are stored undecoded.
  EXPECT_EQ(ds->Field(1).fieldType, fldBYTES);
  EXPECT_EQ(Raw(1, 1), (std::vector<uint8_t>{'h', 'i', 0, 0}));
  EXPECT_EQ(Blob(1, 2), "aGk=");
}

TEST_F(XmlLoad, ASavedChangeLogLoadsWithItsRows) {
  // Slot 2 modified slot 1 and shares its memo (NOTE left out), slot 3 was
  // inserted, slot 4 is free, slot 5 deleted.
  const std::string document = Doc(
      R"(<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NOTE" fieldtype="bin.hex" SUBTYPE="Text"/>)",
      R"(<ROW RowState="1" ID="1" NOTE="old"/><ROW RowState="8" ID="10"/><ROW RowState="4" ID="3" NOTE="new"/>)"
      R"(<ROW RowState="32"/><ROW RowState="2" ID="5"/><ROW RowState="" ID="6"/>)",
      R"(<PARAMS CHANGE_LOG="2 1 8 3 0 4 5 0 2"/>)");
  // CHANGE_LOG is a list of triples of slot, original slot and state: 2 1 8, 3 0 4 and 5 0 2,
  // where 0 means that there is no original. These states have to agree with the RowState of the
  // rows at those positions.
  ASSERT_EQ(LoadText(ds, document), 0);
  const std::vector<uint8_t> states = {RowState(1), RowState(2), RowState(3), RowState(4), RowState(5), RowState(6)};
  EXPECT_EQ(states, (std::vector<uint8_t>{1, 8, 4, 0x20, 2, 0}));
  // Live are slot 2, the current version of slot 1, the inserted slot 3 and the untouched slot 6.
  // Slot 1 is superseded, slot 4 free and slot 5 deleted, which is also why the default order
  // holds just 2, 3 and 6.
  EXPECT_EQ(ds->liveCount, 3u);
  ASSERT_NE(ds->changeLog, nullptr);
  EXPECT_EQ(ds->changeLog->Count(), 3u);
  EXPECT_EQ(Blob(2, 2), "old");
  // Equal handles show that the two versions share one stored memo; equal text alone would also
  // pass with a second copy.
  EXPECT_EQ(Value<BlobHandle>(2, 2), Value<BlobHandle>(1, 2));
  EXPECT_EQ(Order("DEFAULT_ORDER"), (std::vector<uint32_t>{2, 3, 6}));
}

TEST_F(XmlLoad, NestedRowsLoadIntoTheDetail) {
  ASSERT_EQ(LoadText(ds, NestedDocument()), 0);
  ASSERT_EQ(ds->liveCount, 3u);
  DSBASE* detail = ds->links->LinkAt(1)->detail;
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->liveCount, 2u);
  EXPECT_EQ(Value<uint32_t>(1, 2), 1u);  // master 1's link id
  EXPECT_EQ(Blank(2, 2), BLANKSTATE_BLANK);  // an empty nested element
  EXPECT_EQ(Blank(3, 2), BLANKSTATE_BLANK);  // none
  EXPECT_EQ(Value<int16_t>(1, 3), 5);
  EXPECT_EQ(Blank(2, 3), BLANKSTATE_BLANK);
  EXPECT_EQ(Value<int16_t>(3, 3), 7);
  int32_t x = 0;
  ASSERT_EQ(detail->ReadStoredField(2, 1, &x, nullptr), 0);
  EXPECT_EQ(x, 11);
  // MD_SEMANTICS="4": the element 4, no master needed; not its count.
  EXPECT_EQ(ds.Prop(BASEPROP_LINK_FLAGS) & 0x2C, 0x20u);
  // MD_FIELDLINKS: each element's low 16 bits name a field.
  const DetailLink* link = ds->links->LinkAt(1);
  ASSERT_EQ(link->linkFieldCount, 1u);
  // The unary plus turns each element into a plain integer value, which the macro can bind to and
  // print as a number.
  EXPECT_EQ(+link->masterLinkFields[0], 1);
  EXPECT_EQ(+detail->linkFields[0], 1);
}

TEST_F(XmlLoad, Utf8DocumentsReadToTheCodePage) {
  for (bool byteOrderMark : {true, false}) {
    DatasetRef fresh;
    ASSERT_EQ(LoadText(fresh, Utf8Document(byteOrderMark)), 0) << byteOrderMark;
    char text[16] = {};
    ASSERT_EQ(fresh->ReadStoredField(1, 1, text, nullptr), 0);
    // 0xCF is the code page's byte for U+041F, the same letter that the wide field is expected to
    // start with below, so both fields are checked against one source character.
    EXPECT_STREQ(text, "\xCF\xF0") << byteOrderMark;
    for (uint32_t r : {1u, 2u}) {
      uint8_t wide[32] = {};
      ASSERT_EQ(fresh->ReadStoredField(r, 2, wide, nullptr), 0);
      uint16_t length = 0, first = 0;
      // The wide field begins with a two-byte length, followed by its 16-bit characters. Both are
      // copied out with memcpy because the byte buffer isn't guaranteed to be aligned for
      // uint16_t.
      std::memcpy(&length, wide, 2);
      std::memcpy(&first, wide + 2, 2);
      EXPECT_EQ(length, r == 1 ? 2 : 4) << r;
      EXPECT_EQ(first, 0x041F) << r;
    }
  }
}

TEST_F(XmlLoad, FurtherDocumentsAddTheirRows) {
  ASSERT_EQ(LoadText(ds, FlatDocument(), FALSE), 0);
  // Rows alone, and a whole document whose metadata is passed over.
  ASSERT_EQ(LoadText(ds, FlatRowsDocument(), FALSE), 0);
  ASSERT_EQ(LoadText(ds, FlatDocument()), 0);
  // Three rows from the first document, two from the rows alone and three from the repeated one.
  // Records keep being numbered in load order, so record 4 is the first of the second document and
  // record 8 repeats record 3.
  EXPECT_EQ(ds->liveCount, 8u);
  EXPECT_EQ(Value<int32_t>(4, 1), 4);
  EXPECT_EQ(Text(4, 2), "four");
  EXPECT_EQ(Value<int32_t>(8, 1), 3);
  // An empty one adds nothing; a binary packet cannot follow.
  ASSERT_EQ(LoadText(ds, "<ROWDATA/>"), 0);
  EXPECT_EQ(ds->liveCount, 8u);
  EXPECT_EQ(Load(FlatTableRows()), kMismatch);

  // Rows the dataset refuses stop the document: the reader lets go of it
  // all the same, and the caller frees it.
  DatasetRef keyed;
  ASSERT_EQ(LoadText(keyed, Doc(R"(<FIELD attrname="ID" fieldtype="i4"/>)", R"(<ROW ID="1"/>)",
                                R"(<PARAMS PRIMARY_KEY="1"/>)"),
                     FALSE),
            0);
  // ID 1 is already in the dataset and PRIMARY_KEY makes it unique, so the first row is refused
  // while the second, with ID 7, is still unread.
  EXPECT_EQ(LoadText(keyed, R"(<ROWDATA><ROW ID="1"/><ROW ID="7"/></ROWDATA>)", FALSE), DSERR_KEYVIOL);
  uint32_t length = 4, state = 0;
  uint8_t value[4];
  ASSERT_NE(keyed->readerInUse, nullptr);
  // LoadText has already destroyed the array, so the reader that the dataset keeps must answer
  // with the end of rows and not go on to the unread row.
  EXPECT_EQ(keyed->readerInUse->ReadRowValue(&length, value, &state), DSERR_EOF);

  DatasetRef rowsOnly;
  EXPECT_EQ(LoadText(rowsOnly, FlatRowsDocument()), 16387);  // a first packet needs its metadata

  DatasetRef binary;
  ArrayPtr array = MakeArray(FlatTable().bytes());
  ASSERT_EQ(binary->AppendPacket(array.get(), TRUE), 0);
  // The opposite order to the binary packet refused above, and with a different status: here the
  // dataset was set up by a binary packet and the XML rows are turned away.
  EXPECT_EQ(LoadText(binary, FlatRowsDocument()), kNotApplicable);
}

}  // namespace
