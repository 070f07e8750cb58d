// Load then save: a packet the dataset writes loads back into the same
// store and change log and saves again to the identical bytes; a packet
// from elsewhere comes back with its parameters in the saver's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace packet_test
