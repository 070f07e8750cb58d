// Saving rows whole against saving them value by value: the same tables
// saved both ways give the same status and the same bytes, for tables of
// every flat type with random values and blank states, for changed and
// logged tables, for the loading and round-trip fixtures, the fuzzer's
// seeds and a local fuzz corpus. And a plain blob saved as XML comes back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/packet/saverows_fast.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/save_ways.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

constexpr uint32_t kXml = 5;

// Both ways give one status and one packet, as a full packet and as rows
// only; answers the rows the whole-row path took.
uint64_t ExpectSameSaves(DSBASE* base, DSStatus expected = -1) {
  const uint64_t before = WholeRowsSaved();
  const uint32_t mode = base->writerMode;
  for (uint32_t writerMode : {0u, 1u}) {
    SCOPED_TRACE(writerMode ? "rows only" : "full packet");
    base->writerMode = writerMode;
    const Saved whole = SaveWay(base, true), plain = SaveWay(base, false);
    EXPECT_EQ(whole.status, plain.status);
    if (expected != -1) {
      EXPECT_EQ(whole.status, expected);
    }
    EXPECT_TRUE(whole.bytes == plain.bytes) << whole.bytes.size() << " bytes whole, " << plain.bytes.size() << " plain";
  }
  base->writerMode = mode;
  return WholeRowsSaved() - before;
}

// ---- tables of every flat type ----

std::vector<FieldDescriptor> FlatFields() {
  return {Fld("I", fldINT32),          Fld("S", fldZSTRING, 10),    Fld("F", fldFLOAT),
          Fld("D", fldDATE),           Fld("L", fldBOOL),           Fld("B", fldBLOB),
          Fld("M", fldBLOB, 0, 0, fldstMEMO), Fld("N", fldBCD, 12, 2), Fld("FMT", fldFMTBCD, 32, 4),
          Fld("BY", fldBYTES, 3),      Fld("VB", fldVARBYTES, 4),   Fld("W", fldUNICODE, 6),
          Fld("I64", fldINT64),        Fld("SQL", fldSQLTIMESTAMP), Fld("T", fldTIME),
          Fld("TS", fldTIMESTAMP),     Fld("U8", fldUINT8),         Fld("I16", fldINT16),
          Fld("U32", fldUINT32),       Fld("E", fldFLOATIEEE),      Fld("LS", fldZSTRING, 300),
          Fld("LW", fldUNICODE, 300),  Fld("L8", fldBOOL8)};
}

uint8_t* StoreValue(DSBASE* base, uint32_t r, uint32_t f) {
  return base->columns[f - 1] + size_t{r - 1} * static_cast<uint32_t>(base->Field(f).length);
}
uint8_t& StoreBlank(DSBASE* base, uint32_t r, uint32_t f) { return base->blankRows[size_t{r - 1} * base->fieldCount + f - 1]; }

// A random value for field f of record r, straight into the store: texts
// of every length up to the full width, varying lengths past the field's,
// blobs empty, absent or of a few bytes, and blank states 1, 2 and 3.
void PokeValue(DSBASE* base, std::mt19937& random, uint32_t r, uint32_t f) {
  const FieldDescriptor& d = base->Field(f);
  const auto length = static_cast<uint32_t>(d.length);
  uint8_t* value = StoreValue(base, r, f);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  const uint32_t blank = pick(16);
  StoreBlank(base, r, f) = blank < 2 ? BLANKSTATE_BLANK : blank == 2 ? BLANKSTATE_UNCHANGED : blank == 3 ? 3 : 0;
  for (uint32_t i = 0; i < length; ++i) value[i] = static_cast<uint8_t>(random());
  if (d.fieldType == fldZSTRING) {
    const uint32_t n = pick(length + 1);
    for (uint32_t i = 0; i < length; ++i) value[i] = i < n ? static_cast<uint8_t>(1 + pick(255)) : 0;
  } else if (d.fieldType == fldVARBYTES || d.fieldType == fldUNICODE) {
    const auto n = static_cast<uint16_t>(pick(length + 2));
    std::memcpy(value, &n, sizeof n);
  } else if (d.fieldType == fldBCD || d.fieldType == fldFMTBCD) {
    // Precision, sign and places, then decimal digits: a value the store takes again.
    value[0] = static_cast<uint8_t>(d.units1);
    value[1] = static_cast<uint8_t>(d.units2 | (pick(2) << 7));
    for (uint32_t i = 2; i < length; ++i) value[i] = static_cast<uint8_t>(pick(10) << 4 | pick(10));
  } else if (d.fieldType == fldBLOB) {
    BlobHandle h = 0;
    if (pick(4) != 0) {
      std::vector<uint8_t> bytes(pick(40));
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
      ASSERT_EQ(base->blobStore->AddBlob(bytes.data(), static_cast<uint32_t>(bytes.size()), &h), 0);
    }
    std::memcpy(value, &h, sizeof h);
  }
}

// `rows` records of random values, stored without logging.
void FillFlatTable(DatasetRef& ds, uint32_t rows, uint32_t seed) {
  ASSERT_EQ(ds.Define(FlatFields()), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) ASSERT_EQ(ds->WriteBufferField(b.data(), f, nullptr), 0);
  for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  std::mt19937 random(seed);
  for (uint32_t r = 1; r <= rows; ++r)
    for (uint32_t f = 1; f <= ds->fieldCount; ++f) PokeValue(ds.get(), random, r, f);
}

void SetBlob(DSBASE* base, uint32_t r, uint32_t f, BlobHandle h) {
  StoreBlank(base, r, f) = BLANKSTATE_VALUE;
  std::memcpy(StoreValue(base, r, f), &h, sizeof h);
}

// Modifies, deletes and inserts a few records; a modified record keeps its
// blobs, which its original shares.
void EditSome(DSBASE* base, bool logging) {
  ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging ? 1 : 0), 0);
  std::vector<uint8_t> b(base->recordSize, 0);
  for (uint32_t r : {2u, 5u, 9u}) {
    ASSERT_EQ(base->ReadRecordSlot(r, b.data()), 0);
    const int32_t id = static_cast<int32_t>(1000 + r);
    ASSERT_EQ(base->WriteBufferField(b.data(), 1, &id), 0);
    ASSERT_EQ(base->ModifyStored(r, b.data(), nullptr), 0);
  }
  ASSERT_EQ(base->DeleteStored(3), 0);
  ASSERT_EQ(base->ReadRecordSlot(4, b.data()), 0);
  ASSERT_EQ(base->InsertStored(b.data(), nullptr), 0);
}

TEST(FastSave, FlatTablesSaveAlikeBothWays) {
  struct Case {
    const char* what;
    void (*change)(DSBASE*);
    bool takesWholeRows;
    DSStatus status = 0;
  };
  const Case cases[] = {
      {"stored as filled", [](DSBASE*) {}, true},
      {"edited without logging", [](DSBASE* b) { EditSome(b, false); }, true},
      {"edited with logging", [](DSBASE* b) { EditSome(b, true); }, true},
      {"random row states", [](DSBASE* b) {
         const uint8_t states[] = {0, 1, 2, 4, 8, 0x20, 0x40, 4 | 8, 1 | 0x40};
         for (uint32_t r = 1; r < b->nextRecordNo; ++r) b->stateColumn[r - 1] = states[r % std::size(states)];
       }, true},
      {"the same as a delta", [](DSBASE* b) { EditSome(b, true); b->isDelta = 1; }, true},
      {"a descending default order", [](DSBASE* b) {
         IndexDescriptor order{};
         std::strcpy(order.name, kDefaultOrderName);
         order.fieldCount = 1;
         order.fields[0] = 1;
         order.descending[0] = 1;
         ASSERT_EQ(b->DefineIndex(&order), 0);
       }, true},
      {"a client's calculated field", [](DSBASE* b) {
         FieldDescriptor added = Fld("CALC", fldINT32);
         added.calcKind = 1;
         ASSERT_EQ(b->AddFieldDescriptor(&added), 0);
       }, true},
      {"blobs not fetched", [](DSBASE* b) { SetBlob(b, 4, 6, -12); SetBlob(b, 7, 7, -1); }, true},
      {"a blob the store lacks", [](DSBASE* b) { SetBlob(b, 6, 6, 9999); }, true, 10030},
      // The full packet fails alike (a 10-byte float has no XML form); rows
      // only are binary always.
      {"as XML", [](DSBASE* b) { b->SetBaseProperty(BASEPROP_STREAM_FORMAT, kXml); }, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    FillFlatTable(ds, 40, 7);
    c.change(ds.get());
    const uint64_t whole = ExpectSameSaves(ds.get(), c.status);
    if (c.takesWholeRows) {
      EXPECT_GT(whole, 0u);
    }
  }
}

// Many seeds of one table, each saved both ways.
TEST(FastSave, RandomFlatTablesSaveAlikeBothWays) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    DatasetRef ds;
    FillFlatTable(ds, 1 + seed * 3, seed);
    ExpectSameSaves(ds.get());
  }
}

// ---- packets from elsewhere ----

// Loads a packet and saves it both ways, as loaded and in the binary form.
void ExpectPacketSavesAlike(const std::vector<uint8_t>& packet) {
  DatasetRef ds;
  if (LoadBytes(ds, packet) != 0) return;
  ExpectSameSaves(ds.get());
  if (ds->streamFormat == 0) return;
  ds->SetBaseProperty(BASEPROP_STREAM_FORMAT, 0);
  ExpectSameSaves(ds.get());
}

TEST(FastSave, FixturesAndSeedsSaveAlikeBothWays) {
  std::vector<std::vector<uint8_t>> packets = SamplePackets();
  for (std::vector<uint8_t>& p : LoadablePackets()) packets.push_back(std::move(p));
  for (std::vector<uint8_t>& p : XmlDocuments()) packets.push_back(std::move(p));
  const uint64_t before = WholeRowsSaved();
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    ExpectPacketSavesAlike(packets[i]);
  }
  EXPECT_GT(WholeRowsSaved(), before);
}

// The packets of a local fuzzing run, when there are any.
TEST(FastSave, FuzzCorpusSavesAlikeBothWays) {
  const bool found = ForEachCorpusInput([](const std::string& path, const std::vector<uint8_t>& input) {
    SCOPED_TRACE(path);
    if (input.size() > 1) ExpectPacketSavesAlike(std::vector<uint8_t>(input.begin() + 1, input.end()));
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

// ---- a plain blob through the XML form ----

// A blob column without a subtype is written as bytes without a width, which
// read back as the blob they were (they once failed the load with 9986): a
// binary table saved as XML, loaded and saved as binary again gives its
// packet to the byte, in both XML modes.
TEST(FastSave, APlainBlobComesBackFromXml) {
  DatasetRef defined;
  ASSERT_EQ(defined.Define({Fld("ID", fldINT32), Fld("B", fldBLOB)}), 0);
  ASSERT_EQ(defined->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> every(256);
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(i);
  const std::vector<std::vector<uint8_t>> blobs = {{'a', 'b', 'c'}, every, {}, {0}};
  for (size_t i = 0; i < blobs.size(); ++i) {
    std::vector<uint8_t> b(defined->recordSize, 0);
    const auto id = static_cast<int32_t>(i + 1);
    ASSERT_EQ(defined->WriteBufferField(b.data(), 1, &id), 0);
    // The third row's blob is blank.
    if (blobs[i].empty()) {
      ASSERT_EQ(defined->WriteBufferField(b.data(), 2, nullptr), 0);
    } else {
      ASSERT_EQ(defined->WriteBufferBlob(b.data(), 2, 0, blobs[i].data(), static_cast<uint32_t>(blobs[i].size())), 0);
    }
    ASSERT_EQ(defined->InsertStored(b.data(), nullptr), 0);
  }
  const std::vector<uint8_t> original = SaveBytes(defined.get());
  for (uint32_t mode : {kXml, 13u}) {
    SCOPED_TRACE(mode);
    DatasetRef binary;
    ASSERT_EQ(LoadBytes(binary, original), 0);
    ASSERT_EQ(binary->SetBaseProperty(BASEPROP_STREAM_FORMAT, mode), 0);
    DSStatus status = -1;
    const std::vector<uint8_t> document = SaveBytes(binary.get(), &status);
    ASSERT_EQ(status, 0);
    DatasetRef loaded;
    ASSERT_EQ(LoadBytes(loaded, document), 0) << std::string(document.begin(), document.end());
    EXPECT_EQ(+loaded->Field(2).fieldType, fldBLOB);
    EXPECT_EQ(+loaded->Field(2).subtype, 0);
    ASSERT_EQ(loaded->SetBaseProperty(BASEPROP_STREAM_FORMAT, mode), 0);
    EXPECT_EQ(SaveBytes(loaded.get()), document);
    // The reader marks the columns whose values were row attributes; that
    // mark aside, the table is the one saved.
    for (uint32_t f = 1; f <= loaded->fieldCount; ++f) loaded->fields[f - 1].attributes &= ~FIELDATTR_XMLATTRIBUTE;
    ASSERT_EQ(loaded->SetBaseProperty(BASEPROP_STREAM_FORMAT, 0), 0);
    EXPECT_EQ(SaveBytes(loaded.get()), original);
  }
}

}  // namespace
}  // namespace packet_test
