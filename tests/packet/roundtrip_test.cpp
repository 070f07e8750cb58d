// Load then save: a packet the dataset writes loads back into the same
// store and change log and saves again to the identical bytes; a packet
// from elsewhere comes back with its parameters in the saver's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/dslinklist.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

struct Case {
  const char* name;
  std::vector<uint8_t> packet;
  bool withLog;
};

// ID and NOTE: a memo that was not fetched, and one that was.
PacketBuilder NotFetchedTable() {
  PacketBuilder p;
  p.Header(2, 2).Column("ID", kInt32);
  MemoColumn(p, "NOTE").DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(kNotFetched);
  p.Row(0, {kValue, kValue}).I32(2);
  Memo(p, "here");
  return p;
}

// X with a SUBTYPE the subtype table lacks, kept as a stored parameter.
PacketBuilder UnknownSubtypeTable() {
  PacketBuilder p;
  p.Header(1, 1).Column("X", kInt32, 0, 1).Param("SUBTYPE", kVarString, Text0("Weird"));
  p.DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue}).I32(7);
  return p;
}

std::vector<Case> LoadedPackets() {
  return {
      {"worked example", WorkedExample().bytes(), false},
      {"parameters of every width", ParamsPacket().bytes(), false},
      {"flat table", FlatTable().bytes(), false},
      {"blob not fetched", NotFetchedTable().bytes(), false},
      {"subtype the table lacks", UnknownSubtypeTable().bytes(), false},
      {"change log", ChangeLogTable().bytes(), true},
      {"default order", KeyedTable().bytes(), false},
      {"primary key", KeyedTable({{"PRIMARY_KEY", Words({1})}}).bytes(), false},
      {"unique key, descending", KeyedTable({{"UNIQUE_KEY", Words({2})}}, Words({0x8002})).bytes(), false},
      {"nested rows, none and not fetched", NestedTable().bytes(), false},
      {"nested with field links", NestedTable(true).bytes(), false},
      {"two levels of nesting", TwoLevelTable().bytes(), false},
      {"detail with a change log", LoggedDetailTable().bytes(), false},
      {"master sharing its original's details", LoggedMasterTable().bytes(), true},
  };
}

TEST(RoundTrip, SavedPacketsLoadBackAndSaveToTheSameBytes) {
  for (const Case& c : LoadedPackets()) {
    SCOPED_TRACE(c.name);
    DatasetRef first;
    ASSERT_EQ(LoadBytes(first, c.packet), 0);
    EXPECT_EQ(LogOf(first.get()).size() != 0, c.withLog);
    DatasetRef second;
    ExpectRoundTrip(first.get(), second);
  }
}

// One field of every type class the store holds, with a container of each
// kind, two rows: values and blanks.
std::vector<FieldDescriptor> EveryTypeFields() {
  FieldDescriptor bcd = Fld("BCD", fldBCD, 12, 2);
  FieldDescriptor fmt = Fld("FMT", fldFMTBCD, 20, 4);
  return {Fld("S", fldZSTRING, 10), Fld("D", fldDATE), Fld("B", fldBLOB, 0, 0, fldstMEMO), Fld("L", fldBOOL),
          Fld("I16", fldINT16), Fld("I32", fldINT32), Fld("F", fldFLOAT), bcd, Fld("BY", fldBYTES, 4),
          Fld("T", fldTIME), Fld("TS", fldTIMESTAMP), Fld("U16", fldUINT16), Fld("U32", fldUINT32),
          Fld("E", fldFLOATIEEE), Fld("VB", fldVARBYTES, 8), Fld("I64", fldINT64), Fld("U64", fldUINT64),
          Fld("ADT", fldADT, 2), Fld("a", fldINT32), Fld("b", fldZSTRING, 4),
          Fld("ARR", fldARRAY, 3), Fld("e", fldINT16),
          Fld("SQL", fldSQLTIMESTAMP), fmt, Fld("I8", fldINT8), Fld("U8", fldUINT8),
          Fld("B8", fldBOOL8), Fld("B32", fldBOOL32), Fld("W", fldUNICODE, 12)};
}

void FillEveryType(DatasetRef& ds) {
  ASSERT_EQ(ds.Define(EveryTypeFields()), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) {
    const FieldDescriptor& d = ds->Field(f);
    if (d.fieldType == fldBLOB || d.fieldType == fldADT || d.fieldType == fldARRAY) continue;
    // The bytes the packet carries: the value's own width, the rest zero.
    std::vector<uint8_t> value(static_cast<size_t>(d.length), 0);
    const bool oneByte = d.fieldType == fldINT8 || d.fieldType == fldUINT8 || d.fieldType == fldBOOL8;
    const size_t width = oneByte ? 1 : value.size();
    for (size_t i = 0; i < width; ++i) value[i] = static_cast<uint8_t>(f + i);
    const std::vector<uint8_t> own = [&]() -> std::vector<uint8_t> {
      switch (d.fieldType) {
        case fldZSTRING: return {'h', 'i'};
        case fldVARBYTES:
        case fldUNICODE: return {3, 0, 'x', 'y', 'z'};
        case fldBCD:
        case fldFMTBCD: return {static_cast<uint8_t>(d.units1), static_cast<uint8_t>(d.units2), 0x12, 0x34};
        case fldBOOL: return {1, 0};
        case fldBOOL32: return {1, 0, 0, 0};
        case fldBOOL8: return {1};
        default: return {};
      }
    }();
    if (!own.empty()) {
      std::fill(value.begin(), value.end(), 0);
      std::copy(own.begin(), own.end(), value.begin());
    }
    ASSERT_EQ(ds->WriteBufferField(b.data(), f, value.data()), 0) << f;
  }
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), 3, 0, "memo", 4), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  // A second row: an empty text, an empty blob and the rest blank.
  std::vector<uint8_t> blank(ds->recordSize, 0);
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) ASSERT_EQ(ds->WriteBufferField(blank.data(), f, nullptr), 0);
  const std::vector<uint8_t> empty(static_cast<size_t>(ds->Field(1).length), 0);
  ASSERT_EQ(ds->WriteBufferField(blank.data(), 1, empty.data()), 0);
  ASSERT_EQ(ds->InsertStored(blank.data(), nullptr), 0);
}

TEST(RoundTrip, EveryTypeClassSavesLoadsAndSavesAgainIdentically) {
  DatasetRef ds;
  FillEveryType(ds);
  DatasetRef loaded;
  ExpectRoundTrip(ds.get(), loaded);
  // The empty text is a value, not a blank.
  EXPECT_EQ(StoredText(loaded.get(), 2, 1).substr(0, 2), std::string("0") + '\0');
}

TEST(RoundTrip, AnEmptyBlobComesBackBlank) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("B", fldBLOB)}), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), 2, 0, nullptr, 0), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  const std::vector<uint8_t> saved = SaveBytes(ds.get());
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, saved), 0);
  EXPECT_EQ(StoredText(loaded.get(), 1, 2), "1");
  EXPECT_EQ(SaveBytes(loaded.get()), saved);
}

TEST(RoundTrip, ParametersFromThePacketAreWrittenOnce) {
  struct Expect {
    const char* name;
    std::vector<uint8_t> packet;
    const char* param;
  };
  const std::vector<Expect> cases = {
      {"default order", KeyedTable().bytes(), "DEFAULT_ORDER"},
      {"primary key", KeyedTable({{"PRIMARY_KEY", Words({1})}}).bytes(), "PRIMARY_KEY"},
      {"change log", ChangeLogTable().bytes(), "CHANGE_LOG"},
      {"width", FlatTable().bytes(), "WIDTH"},
      {"unknown dataset parameter", ParamsPacket().bytes(), "LCID"},
      {"unknown column parameter", ParamsPacket().bytes(), "ORDER"},
      {"subtype the table lacks", UnknownSubtypeTable().bytes(), "SUBTYPE"},
      {"known subtype", FlatTable().bytes(), "SUBTYPE"},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    DatasetRef ds;
    ASSERT_EQ(LoadBytes(ds, c.packet), 0);
    const std::vector<uint8_t> saved = SaveBytes(ds.get());
    EXPECT_EQ(Occurrences(saved, c.param), Occurrences(c.packet, c.param));
  }
}

// The reader's sample of an ADT, an array and a nested table in one level.
// (Its other nested samples hold strings without a width, which no layout
// takes.)
TEST(RoundTrip, ContainersBesideANestedTableLoadAndSaveBack) {
  DatasetRef first;
  ASSERT_EQ(LoadBytes(first, ContainerPacket().bytes()), 0);
  ASSERT_NE(first->links, nullptr);
  DatasetRef second;
  ExpectRoundTrip(first.get(), second);
}

// A flat dataset embedded as the nested detail of another: its rows are
// saved inside their masters' rows, with the field links, and load back so.
// Logging off and on: a detail row added under a master after embedding
// comes back under it too.
TEST(RoundTrip, AnEmbeddedDetailSavesInsideItsMastersRows) {
  for (bool logging : {false, true}) {
    SCOPED_TRACE(logging);
    DatasetRef master, detail;
    ASSERT_EQ(master.Define({Fld("ID", fldINT32), Fld("CODE", fldINT32)}), 0);
    ASSERT_EQ(detail.Define({Fld("MCODE", fldINT32), Fld("QTY", fldINT32)}), 0);
    auto insert = [](DSBASE* b, int32_t a, int32_t c) {
      std::vector<uint8_t> r(b->recordSize, 0);
      b->WriteBufferField(r.data(), 1, &a);
      b->WriteBufferField(r.data(), 2, &c);
      ASSERT_EQ(b->InsertStored(r.data(), nullptr), 0);
    };
    master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
    detail->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
    insert(master.get(), 1, 100);
    insert(master.get(), 2, 200);
    insert(detail.get(), 200, 7);
    insert(detail.get(), 100, 5);
    const uint32_t code = 2, mcode = 1;
    ASSERT_EQ(master->EmbedDetail(detail.get(), 1, &code, &mcode, "KIDS", nullptr), 0);
    master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging);
    detail->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging);
    std::vector<uint8_t> r(detail->recordSize, 0);
    const int32_t code200 = 200, qty = 8;
    detail->WriteBufferField(r.data(), 1, &code200);
    detail->WriteBufferField(r.data(), 2, &qty);
    ASSERT_EQ(detail->CheckInsertLinks(r.data()), 0);
    ASSERT_EQ(detail->InsertStored(r.data(), nullptr), 0);
    // Loaded, it saves and loads again the same (the descriptors' units of
    // the nested and link fields are the reader's).
    DSStatus saved = -1;
    DatasetRef loaded, again;
    ASSERT_EQ(LoadBytes(loaded, SaveBytes(master.get(), &saved)), 0);
    EXPECT_EQ(saved, 0);
    ExpectRoundTrip(loaded.get(), again);
    EXPECT_EQ(LogOf(loaded.get()).size(), LogOf(master.get()).size());
    ASSERT_NE(loaded->links, nullptr);
    DetailLink* link = loaded->links->LinkAt(1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->linkFieldCount, 1u);
    EXPECT_EQ(+link->masterLinkFields[0], 2);
    // Each master's rows: its link id lists them.
    struct Expect {
      uint32_t masterRecord;
      std::vector<int32_t> qty;
    };
    for (const Expect& e : {Expect{1, {5}}, Expect{2, {7, 8}}}) {
      uint32_t id = 0, count = 0, *rows = nullptr;
      ASSERT_EQ(loaded->ReadStoredField(e.masterRecord, 3, &id, nullptr), 0);
      ASSERT_EQ(ListDetailRows(link, TRUE, id, &count, &rows), 0);
      std::vector<int32_t> got;
      for (uint32_t i = 0; i < count; ++i) {
        int32_t v = 0;
        link->detail->ReadStoredField(rows[i], 2, &v, nullptr);
        got.push_back(v);
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, e.qty);
    }
  }
}

}  // namespace
}  // namespace packet_test
