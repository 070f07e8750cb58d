// Datasets saved as XML documents and loaded back: every document this
// writer makes loads and saves to itself again, in both XML modes; a table
// loaded from a binary packet keeps its values through XML and back, with
// the form's stated differences as expected rows.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

constexpr uint32_t kXml = 5;
constexpr uint32_t kXmlUtf8 = 13;
constexpr uint32_t kBinary = 0;

std::vector<uint8_t> SaveAs(DSBASE* base, uint32_t format, DSStatus* status = nullptr) {
  EXPECT_EQ(base->SetBaseProperty(BASEPROP_STREAM_FORMAT, format), 0);
  return SaveBytes(base, status);
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A blank and a not-changed value are both an absent attribute: either may
// come back for the other.
std::string Unwritten(std::string stored) {
  if (stored == "2") stored = "1";
  return stored;
}

// The stores of `a` and `b` hold the same values, a blank one and a
// not-changed one counting as the same, and so do their details.
void ExpectSameValues(DSBASE* a, DSBASE* b) {
  ASSERT_EQ(a->fieldCount, b->fieldCount);
  const std::vector<uint32_t> ra = SavedOrder(a), rb = SavedOrder(b);
  ASSERT_EQ(ra.size(), rb.size());
  for (size_t i = 0; i < ra.size(); ++i) {
    EXPECT_EQ(a->stateColumn[ra[i] - 1], b->stateColumn[rb[i] - 1]) << "row " << i;
    for (uint32_t f = 1; f <= a->fieldCount; ++f) {
      const std::string inB = Unwritten(StoredText(b, rb[i], f));
      // A nested value without rows comes back blank; the details' stores,
      // compared below, hold the rows.
      if (a->Field(f).fieldType == fldTABLE && inB == "1") continue;
      EXPECT_EQ(Unwritten(StoredText(a, ra[i], f)), inB) << "row " << i << " field " << a->Field(f).name;
    }
  }
  const uint32_t links = a->links ? a->links->Count() : 0;
  ASSERT_EQ(b->links ? b->links->Count() : 0, links);
  for (uint32_t i = 1; i <= links; ++i) ExpectSameValues(a->links->LinkAt(i)->detail, b->links->LinkAt(i)->detail);
}

void ExpectSameLog(DSBASE* a, DSBASE* b) {
  const std::vector<ChangeLogEntry> la = LogOf(a), lb = LogOf(b);
  ASSERT_EQ(la.size(), lb.size());
  for (size_t i = 0; i < la.size(); ++i) {
    EXPECT_EQ(+la[i].record, +lb[i].record);
    EXPECT_EQ(+la[i].original, +lb[i].original);
    EXPECT_EQ(+la[i].action, +lb[i].action);
  }
}

// NestedTable with field links, without the master whose details were not
// fetched (no XML text holds them).
PacketBuilder NestedLinksTable() {
  PacketBuilder p;
  p.Header(4, 2).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  StringColumn(p, "Y", 8).DatasetParams(0).DatasetParams(1);
  p.Param("MD_FIELDLINKS", TypeWord(1, 2, kRepeated), {3, 0, 0, 0, 2, 0, 1, 0, 1, 0});
  p.FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(2);
  p.Row(0, {kValue, kValue}).I32(10);
  Str(p, "ten");
  p.Row(0, {kValue, kBlank}).I32(11);
  p.Row(0, {kValue, kValue}).I32(2).I32(0);
  return p;
}

// ID, N (X) and, after the nested table, Z and W: the values the reader
// takes from child elements.
PacketBuilder AfterNestedTable() {
  PacketBuilder p;
  p.Header(5, 3).Column("ID", kInt32).Column("N", NestedColumn(1)).Column("X", kInt32);
  p.DatasetParams(0);
  StringColumn(p, "Z", 12).Column("W", kDouble).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue, kValue, kValue}).I32(1).I32(1);
  p.Row(0, {kValue}).I32(10);
  Str(p, "  two blanks");
  p.Bytes(LE<double>(0.25).data(), 8);
  p.Row(4, {kValue, kBlank, kBlank, kValue}).I32(2).Bytes(LE<double>(-1).data(), 8);
  p.Row(0, {kValue, kValue, kValue, kBlank}).I32(3).I32(0);
  Str(p, "a<b>&c");
  return p;
}

// Cyrillic names and values: a string, a memo and a wide string.
PacketBuilder CyrillicTable() {
  PacketBuilder p;
  p.Header(3, 2).Column("\xC8\xEC\xFF", kInt32);  // "Имя"
  StringColumn(p, "\xD2\xE5\xEA\xF1\xF2", 16);      // "Текст"
  MemoColumn(p, "\xC7\xE0\xEC\xE5\xF2\xEA\xE0");    // "Заметка"
  p.DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue, kValue}).I32(1);
  Str(p, "\xCF\xF0\xE8\xE2\xE5\xF2");  // "Привет"
  Memo(p, "\xEC\xE8\xF0 & \xEC\xE8\xF0");
  p.Row(0, {kValue, kBlank, kValue}).I32(2);
  Memo(p, "");
  return p;
}

struct Case {
  const char* name;
  std::vector<uint8_t> packet;
};

// The binary loading and round-trip fixtures that have an XML form.
std::vector<Case> XmlFixtures() {
  return {
      {"worked example", WorkedExample().bytes()},
      {"flat table", FlatTable().bytes()},
      {"change log", ChangeLogTable().bytes()},
      {"default order", KeyedTable().bytes()},
      {"primary key", KeyedTable({{"PRIMARY_KEY", Words({1})}}).bytes()},
      {"unique key, descending", KeyedTable({{"UNIQUE_KEY", Words({2})}}, Words({0x8002})).bytes()},
      {"one level, field links", NestedLinksTable().bytes()},
      {"two levels", TwoLevelTable().bytes()},
      {"a logged detail", LoggedDetailTable().bytes()},
      {"a logged master", LoggedMasterTable().bytes()},
      {"columns after a nested one", AfterNestedTable().bytes()},
      {"Cyrillic names and values", CyrillicTable().bytes()},
  };
}

TEST(XmlRoundTrip, EveryDocumentLoadsAndSavesToItself) {
  for (uint32_t mode : {kXml, kXmlUtf8}) {
    for (const Case& c : XmlFixtures()) {
      SCOPED_TRACE(std::string(c.name) + (mode == kXml ? " (code page)" : " (UTF-8)"));
      DatasetRef binary;
      ASSERT_EQ(LoadBytes(binary, c.packet), 0);
      DSStatus status = -1;
      const std::vector<uint8_t> first = SaveAs(binary.get(), mode, &status);
      ASSERT_EQ(status, 0);
      DatasetRef loaded;
      ASSERT_EQ(LoadBytes(loaded, first), 0) << AsText(first);
      EXPECT_EQ(AsText(SaveAs(loaded.get(), mode)), AsText(first));
      // Binary to XML to binary keeps every value and the change log.
      ExpectSameValues(binary.get(), loaded.get());
      ExpectSameLog(binary.get(), loaded.get());
    }
  }
}

// Documents written elsewhere: parameters come back in the reader's order
// (attributes first) and typed by its table; from the first save on the
// document is stable.
TEST(XmlRoundTrip, DocumentsFromElsewhereSettleAfterOneSave) {
  const std::string readOnly = std::string(kXmlDeclaration) +
                               R"(<DATAPACKET Version="2.0"><METADATA><FIELDS><FIELD attrname="ID" fieldtype="i4"/>)"
                               R"(</FIELDS><PARAMS><PARAM Name="X" Value="1" Type="i4"/></PARAMS></METADATA>)"
                               R"(<ROWDATA><ROW ID="1"/></ROWDATA></DATAPACKET>)";
  const std::vector<std::pair<const char*, std::string>> documents = {
      {"flat", FlatDocument()}, {"nested", NestedDocument()}, {"parameters", ParamsDocument()},
      {"UTF-8 with a mark", Utf8Document(true)}, {"UTF-8", Utf8Document(false)}, {"PARAM children", readOnly}};
  for (uint32_t mode : {kXml, kXmlUtf8}) {
    for (const auto& [name, text] : documents) {
      SCOPED_TRACE(name);
      DatasetRef first;
      ASSERT_EQ(LoadBytes(first, DocumentBytes(text)), 0);
      const std::vector<uint8_t> saved = SaveAs(first.get(), mode);
      DatasetRef second;
      ASSERT_EQ(LoadBytes(second, saved), 0) << AsText(saved);
      EXPECT_EQ(AsText(SaveAs(second.get(), mode)), AsText(saved));
      ExpectSameValues(first.get(), second.get());
    }
  }
}

TEST(XmlRoundTrip, AKnownParameterComesBackTypedByTheTable) {
  PacketBuilder p;
  p.Header(1, 1).Column("ID", kInt32).DatasetParams(1).Param("READONLY", kInt32, LE<int32_t>(1));
  p.FirstRowHere().Row(0, {kValue}).I32(1);
  DatasetRef binary;
  ASSERT_EQ(LoadBytes(binary, p.bytes()), 0);
  const std::string first = AsText(SaveAs(binary.get(), kXml));
  EXPECT_NE(first.find(R"(<PARAMS READONLY="1"/>)"), std::string::npos) << first;
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, DocumentBytes(first)), 0);
  const std::string second = AsText(SaveAs(loaded.get(), kXml));
  EXPECT_NE(second.find(R"(<PARAMS READONLY="TRUE"/>)"), std::string::npos) << second;
  DatasetRef again;
  ASSERT_EQ(LoadBytes(again, DocumentBytes(second)), 0);
  EXPECT_EQ(AsText(SaveAs(again.get(), kXml)), second);
}

// A dataset of the given fields with one row of the given values (null:
// blank), change logging off.
void OneRow(DatasetRef& ds, const std::vector<FieldDescriptor>& fields, const std::vector<std::vector<uint8_t>>& values) {
  ASSERT_EQ(ds.Define(fields), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  for (uint32_t f = 1; f <= ds->fieldCount && f <= values.size(); ++f) {
    const FieldDescriptor& d = ds->Field(f);
    if (d.fieldType == fldADT || d.fieldType == fldARRAY) continue;
    std::vector<uint8_t> value = values[f - 1];
    if (value.empty()) {
      ASSERT_EQ(ds->WriteBufferField(b.data(), f, nullptr), 0);
      continue;
    }
    value.resize(std::max<size_t>(value.size(), static_cast<size_t>(d.length)), 0);
    ASSERT_EQ(ds->WriteBufferField(b.data(), f, value.data()), 0) << d.name;
  }
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
}

std::vector<uint8_t> Bcd(uint8_t precision, uint8_t places, std::vector<uint8_t> digits) {
  digits.insert(digits.begin(), {precision, places});
  return digits;
}

// One field of every type the XML form writes, a row of values and a blank
// row, each saved, loaded and saved again to the same document.
TEST(XmlRoundTrip, EveryXmlTypeWithValuesAndBlanks) {
  const std::vector<FieldDescriptor> fields = {
      Fld("S", fldZSTRING, 10),  Fld("D", fldDATE),          Fld("B", fldBLOB, 0, 0, fldstMEMO),
      Fld("L", fldBOOL),         Fld("I16", fldINT16),       Fld("I32", fldINT32),
      Fld("F", fldFLOAT),        Fld("BCD", fldBCD, 12, 2),  Fld("T", fldTIME),
      Fld("TS", fldTIMESTAMP),   Fld("U16", fldUINT16),      Fld("U32", fldUINT32),
      Fld("BY", fldBYTES, 3),    Fld("I64", fldINT64),       Fld("SQL", fldSQLTIMESTAMP),
      Fld("FMT", fldFMTBCD, 20, 4), Fld("I8", fldINT8),      Fld("U8", fldUINT8),
      Fld("W", fldUNICODE, 12)};
  const std::vector<std::vector<uint8_t>> values = {
      {'a', '&', '"', '<'}, LE<int32_t>(738000), {}, {1, 0}, LE<int16_t>(-300), LE<int32_t>(-70000),
      LE<double>(-1.25e-7), Bcd(12, 2, {0x00, 0x00, 0x12, 0x34, 0x56, 0x78}), LE<int32_t>(49507250),
      LE<double>(738000.0 * 86400000 + 3723004), LE<uint16_t>(40000), LE<uint32_t>(3000000000u),
      {0, 0xFF, '<'}, LE<int64_t>(-9000000000000LL),
      {0xE8, 0x07, 2, 0, 29, 0, 8, 0, 5, 0, 3, 0, 7, 0, 0, 0}, Bcd(20, 4, {0x80 >> 7, 0x23, 0x45, 0x67, 0x89, 0x01}),
      {0x80}, {200}, {4, 0, 0x1F, 0x04, 'x', 0}};
  for (uint32_t mode : {kXml, kXmlUtf8}) {
    SCOPED_TRACE(mode);
    DatasetRef ds;
    OneRow(ds, fields, values);
    std::vector<uint8_t> blank(ds->recordSize, 0);
    for (uint32_t f = 1; f <= ds->fieldCount; ++f) ASSERT_EQ(ds->WriteBufferField(blank.data(), f, nullptr), 0);
    ASSERT_EQ(ds->WriteBufferBlob(ds->columns ? blank.data() : blank.data(), 3, 0, "memo\r\n", 6), 0);
    ASSERT_EQ(ds->InsertStored(blank.data(), nullptr), 0);
    DSStatus status = -1;
    const std::vector<uint8_t> saved = SaveAs(ds.get(), mode, &status);
    ASSERT_EQ(status, 0);
    DatasetRef loaded;
    ASSERT_EQ(LoadBytes(loaded, saved), 0) << AsText(saved);
    EXPECT_EQ(AsText(SaveAs(loaded.get(), mode)), AsText(saved));
    ExpectSameValues(ds.get(), loaded.get());
  }
}

// What the XML form does not keep, one field at a time: the status of the
// save (or the load), else the field's stored text after the round trip.
TEST(XmlRoundTrip, TheFormsDifferencesFromBinary) {
  struct Case {
    const char* what;
    std::vector<FieldDescriptor> fields;
    std::vector<uint8_t> value;
    DSStatus saveStatus;
    DSStatus loadStatus;
    std::string expected;  // StoredText of field 1 after the load
  };
  const double inf = std::numeric_limits<double>::infinity();
  const auto text = [](uint8_t state, const std::vector<uint8_t>& bytes) {
    return std::string(1, static_cast<char>('0' + state)) + std::string(bytes.begin(), bytes.end());
  };
  const std::vector<Case> cases = {
      {"ui8 has no XML type", {Fld("U", fldUINT64)}, LE<uint64_t>(1), 16400, 0, ""},
      {"r10 has no XML type", {Fld("E", fldFLOATIEEE)}, std::vector<uint8_t>(10, 1), 16400, 0, ""},
      {"an ADT has no XML type", {Fld("A", fldADT, 1), Fld("a", fldINT32)}, {}, 16400, 0, ""},
      {"an array has no XML type", {Fld("R", fldARRAY, 2), Fld("e", fldINT32)}, {}, 16400, 0, ""},
      {"r8 keeps 16 digits", {Fld("F", fldFLOAT)}, LE<double>(0.1 + 0.2), 0, 0, text(0, LE<double>(0.3))},
      {"an infinite r8 is blank", {Fld("F", fldFLOAT)}, LE<double>(inf), 0, 0, "1"},
      {"a NaN r8 is blank", {Fld("F", fldFLOAT)}, LE<double>(std::nan("")), 0, 0, "1"},
      {"a boolean is 0 or 1", {Fld("L", fldBOOL)}, {5, 0}, 0, 0, text(0, {1, 0})},
      {"a boolean of 1 byte comes back in 2", {Fld("L", fldBOOL8)}, {7}, 0, 0, text(0, {1, 0})},
      {"a boolean of 4 bytes comes back in 2", {Fld("L", fldBOOL32)}, {0, 0, 1, 0}, 0, 0, text(0, {1, 0})},
      {"a decimal of 17 integer digits is refused", {Fld("N", fldBCD, 20, 0)},
       Bcd(20, 0, {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x67}), 0, 9985, ""},
      {"fraction digits past 16 are dropped", {Fld("N", fldFMTBCD, 32, 20)},
       Bcd(32, 20, {0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x12}), 0, 0,
       text(0, Bcd(32, 20, {0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0}))},
      {"day 0 is no date of the calendar", {Fld("D", fldDATE)}, LE<int32_t>(0), 0, 0, text(0, LE<int32_t>(-365))},
      // 10000-01-01 is "100000101", read as year 1000, month 0, day 10.
      {"a date past 9999 is misread", {Fld("D", fldDATE)}, LE<int32_t>(3652060), 0, 0, text(0, LE<int32_t>(364887))},
      {"a time before the day is midnight", {Fld("T", fldTIME)}, LE<int32_t>(-1), 0, 0, text(0, LE<int32_t>(0))},
      {"a time past the day is midnight", {Fld("T", fldTIME)}, LE<int32_t>(90000000), 0, 0, text(0, LE<int32_t>(0))},
      {"varying bytes come back fixed at their width", {Fld("VB", fldVARBYTES, 4)}, {2, 0, 'a', 'b'}, 0, 0,
       text(0, {'a', 'b', 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    OneRow(ds, c.fields, {c.value});
    DSStatus status = -1;
    const std::vector<uint8_t> saved = SaveAs(ds.get(), kXml, &status);
    EXPECT_EQ(status, c.saveStatus);
    if (status != 0) continue;
    DatasetRef loaded;
    EXPECT_EQ(LoadBytes(loaded, saved), c.loadStatus) << AsText(saved);
    if (c.loadStatus != 0) continue;
    EXPECT_EQ(StoredText(loaded.get(), 1, 1), c.expected) << AsText(saved);
  }
}

}  // namespace
}  // namespace packet_test
