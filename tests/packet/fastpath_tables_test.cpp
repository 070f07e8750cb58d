// Random flat tables through both save paths and both load paths: tables of
// random field sets (strings at the one- and two-byte prefix boundary,
// varying bytes whose stored length passes the field's, blobs past 64 KiB,
// decimals of every width, integers of one byte in the packet and two in the
// record), random values, blank states and row states. Saving whole rows and
// value by value gives the same status and bytes; loading the packet, cut
// short or with bytes overwritten, rows whole and value by value, gives the
// same statuses, slots, values, blank states, order and saved bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/packet/load.h"
#include "engine/packet/saverows_fast.h"
#include "tests/core/allocfail_guard.h"
#include "tests/packet/save_ways.h"

namespace packet_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The field kinds a table draws from.
std::vector<FieldDescriptor> FieldPool() {
  return {Fld("Z1", fldZSTRING, 1),       Fld("Z254", fldZSTRING, 254),  Fld("Z255", fldZSTRING, 255),
          Fld("Z300", fldZSTRING, 300),   Fld("V1", fldVARBYTES, 1),     Fld("V253", fldVARBYTES, 253),
          Fld("V254", fldVARBYTES, 254),  Fld("V400", fldVARBYTES, 400), Fld("W10", fldUNICODE, 10),
          Fld("W300", fldUNICODE, 300),   Fld("BY1", fldBYTES, 1),       Fld("BY40", fldBYTES, 40),
          Fld("B", fldBLOB),              Fld("M", fldBLOB, 0, 0, fldstMEMO),
          Fld("G", fldBLOB, 0, 0, fldstGRAPHIC), Fld("N0", fldBCD, 0),   Fld("N5", fldBCD, 5, 2),
          Fld("N32", fldBCD, 32, 4),      Fld("FMT", fldFMTBCD, 18, 3),  Fld("I8", fldINT8),
          Fld("U8", fldUINT8),            Fld("L8", fldBOOL8),           Fld("I16", fldINT16),
          Fld("U16", fldUINT16),          Fld("L", fldBOOL),             Fld("I32", fldINT32),
          Fld("U32", fldUINT32),          Fld("L32", fldBOOL32),         Fld("I64", fldINT64),
          Fld("U64", fldUINT64),          Fld("F", fldFLOAT),            Fld("E", fldFLOATIEEE),
          Fld("D", fldDATE),              Fld("T", fldTIME),             Fld("TS", fldTIMESTAMP),
          Fld("SQL", fldSQLTIMESTAMP)};
}

class TableMaker {
 public:
  explicit TableMaker(uint32_t seed) : random_(seed) {}

  uint32_t Pick(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  // 1 to 12 fields drawn from the pool, names made unique.
  std::vector<FieldDescriptor> Fields() {
    const std::vector<FieldDescriptor> pool = FieldPool();
    std::vector<FieldDescriptor> out;
    // Now and then enough fields for a blank map of many bytes.
    const uint32_t n = 1 + Pick(Pick(5) == 0 ? 60 : 12);
    for (uint32_t i = 0; i < n; ++i) {
      FieldDescriptor f = pool[Pick(static_cast<uint32_t>(pool.size()))];
      const std::string name = std::string(f.name) + "_" + std::to_string(i);
      std::strncpy(f.name, name.c_str(), kMaxFieldName);
      out.push_back(f);
    }
    return out;
  }

  // A random value and blank state for field f of record r, in the store.
  void Poke(DSBASE* base, uint32_t r, uint32_t f) {
    const FieldDescriptor& d = base->Field(f);
    const auto length = static_cast<uint32_t>(d.length);
    uint8_t* value = base->columns[f - 1] + size_t{r - 1} * length;
    const uint32_t blank = Pick(12);
    base->blankRows[size_t{r - 1} * base->fieldCount + f - 1] =
        static_cast<uint8_t>(blank == 0 ? BLANKSTATE_BLANK : blank == 1 ? BLANKSTATE_UNCHANGED : blank == 2 ? 3 : 0);
    for (uint32_t i = 0; i < length; ++i) value[i] = static_cast<uint8_t>(random_());
    switch (d.fieldType) {
      case fldZSTRING: {
        // Any length up to the whole field, terminated or not.
        const uint32_t n = Pick(length + 1);
        for (uint32_t i = 0; i < length; ++i) value[i] = i < n ? static_cast<uint8_t>(1 + Pick(255)) : 0;
        break;
      }
      case fldVARBYTES:
      case fldUNICODE: {
        // Stored lengths up to a little past the field's, and now and then any.
        const auto n = static_cast<uint16_t>(Pick(8) == 0 ? random_() : Pick(length + 4));
        std::memcpy(value, &n, sizeof n);
        break;
      }
      case fldBCD:
      case fldFMTBCD:
        value[0] = static_cast<uint8_t>(d.units1);
        value[1] = static_cast<uint8_t>(d.units2 | (Pick(2) << 7));
        for (uint32_t i = 2; i < length; ++i) value[i] = static_cast<uint8_t>(Pick(10) << 4 | Pick(10));
        break;
      case fldBLOB: {
        BlobHandle h = 0;
        const uint32_t kind = Pick(10);
        if (kind == 0) {
          h = -static_cast<BlobHandle>(1 + Pick(1000));  // not fetched
        } else if (kind > 2) {
          // Empty, small, and now and then past what a u16 counts.
          Bytes bytes(kind == 3 ? 0 : kind == 4 ? 65536 + Pick(5000) : Pick(300));
          for (uint8_t& b : bytes) b = static_cast<uint8_t>(random_());
          EXPECT_EQ(base->blobStore->AddBlob(bytes.data(), static_cast<uint32_t>(bytes.size()), &h), 0);
        }
        std::memcpy(value, &h, sizeof h);
        break;
      }
      default: break;
    }
  }

  // A table of random fields and rows, stored without logging, with some
  // row states changed.
  void Fill(DatasetRef& ds) {
    ASSERT_EQ(ds.Define(Fields()), 0);
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
    Bytes b(ds->recordSize, 0);
    for (uint32_t f = 1; f <= ds->fieldCount; ++f) ASSERT_EQ(ds->WriteBufferField(b.data(), f, nullptr), 0);
    const uint32_t rows = 1 + Pick(30);
    for (uint32_t r = 0; r < rows; ++r) ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    for (uint32_t r = 1; r <= rows; ++r) {
      for (uint32_t f = 1; f <= ds->fieldCount; ++f) Poke(ds.get(), r, f);
      const uint8_t states[] = {0, 0, 0, 1, 2, 4, 8, 4 | 8, 1 | 0x40};
      if (Pick(4) == 0) ds->stateColumn[r - 1] = states[Pick(std::size(states))];
    }
    if (Pick(2) == 0) Edit(ds.get(), rows);
  }

  // With logging: a few records modified (a modified version shares its
  // original's blobs), deleted and inserted again.
  void Edit(DSBASE* base, uint32_t rows) {
    ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
    Bytes b(base->recordSize, 0);
    for (uint32_t i = 0; i < 1 + rows / 3; ++i) {
      const uint32_t r = 1 + Pick(base->nextRecordNo - 1);
      if (!IsLiveRecordState(base->stateColumn[r - 1])) continue;
      ASSERT_EQ(base->ReadRecordSlot(r, b.data()), 0);
      switch (Pick(3)) {
        case 0: {
          const uint32_t f = 1 + Pick(base->fieldCount);
          if (base->Field(f).fieldType != fldBLOB) {
            ASSERT_EQ(base->WriteBufferField(b.data(), f, nullptr), 0);
          }
          ASSERT_EQ(base->ModifyStored(r, b.data(), nullptr), 0);
          break;
        }
        case 1: ASSERT_EQ(base->DeleteStored(r), 0); break;
        default: ASSERT_EQ(base->InsertStored(b.data(), nullptr), 0); break;
      }
    }
  }

 private:
  std::mt19937 random_;
};

// What a load leaves that a caller or a save can see, as text.
struct Loaded {
  std::vector<DSStatus> statuses;
  std::vector<std::string> rows;  // per slot: the state, then each field
  Bytes saved;
  bool operator==(const Loaded&) const = default;
};

Loaded LoadWay(const Bytes& packet, bool whole) {
  SetFlatRowLoading(whole);
  Loaded out;
  DatasetRef ds;
  ArrayPtr array = MakeArray(packet);
  out.statuses.push_back(ds->AppendPacket(array.get(), FALSE));
  // Again, as a further packet to what loaded.
  out.statuses.push_back(ds->AppendPacket(array.get(), TRUE));
  for (uint32_t r = 1; ds->stateColumn && r < ds->nextRecordNo && r <= ds->capacity; ++r) {
    std::string row = std::to_string(ds->stateColumn[r - 1]);
    for (uint32_t f = 1; f <= ds->fieldCount; ++f) row += "|" + StoredText(ds.get(), r, f);
    out.rows.push_back(std::move(row));
  }
  for (uint32_t r : SavedOrder(ds.get())) out.rows.push_back("at " + std::to_string(r));
  DSStatus status = -1;
  out.saved = SaveBytes(ds.get(), &status);
  out.statuses.push_back(status);
  SetFlatRowLoading(true);
  return out;
}

// The packet, and a few of it cut short or with a byte overwritten.
std::vector<Bytes> Variants(const Bytes& packet, TableMaker& maker) {
  std::vector<Bytes> out{packet};
  const auto n = static_cast<uint32_t>(packet.size());
  for (int i = 0; i < 6 && n > 1; ++i) out.emplace_back(packet.begin(), packet.begin() + 1 + maker.Pick(n - 1));
  for (int i = 0; i < 6 && n > 0; ++i) {
    Bytes changed = packet;
    changed[maker.Pick(n)] = static_cast<uint8_t>(maker.Pick(256));
    out.push_back(std::move(changed));
  }
  return out;
}

TEST(FastPathTables, RandomTablesSaveAndLoadAlikeBothWays) {
  uint64_t savedWhole = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TableMaker maker(seed);
    DatasetRef ds;
    maker.Fill(ds);
    if (HasFatalFailure()) return;
    const uint64_t before = WholeRowsSaved();
    const Saved whole = SaveWay(ds.get(), true), plain = SaveWay(ds.get(), false);
    savedWhole += WholeRowsSaved() - before;
    ASSERT_EQ(whole.status, plain.status);
    ASSERT_TRUE(whole.bytes == plain.bytes) << whole.bytes.size() << " bytes whole, " << plain.bytes.size() << " plain";
    if (whole.status != 0) continue;
    const std::vector<Bytes> variants = Variants(whole.bytes, maker);
    for (size_t v = 0; v < variants.size(); ++v) {
      const Loaded flat = LoadWay(variants[v], true), valueByValue = LoadWay(variants[v], false);
      EXPECT_EQ(flat.statuses, valueByValue.statuses) << "variant " << v;
      EXPECT_TRUE(flat == valueByValue) << "variant " << v << " (" << variants[v].size() << " bytes)";
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(savedWhole, 0u);
}

// Each allocation of a save and of a load failing in turn, both ways: a
// failure is 9473 with nothing handed out (or 8451 where the writer's codecs
// cannot be made), a run that absorbs it gives what a run without failures
// gives. A load once took a parameter it could not measure for want of
// memory for the end of the list and read it as what follows (9986, 10756).
TEST(FastPathTables, RandomTablesFailCleanlyAtEachAllocationBothWays) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    TableMaker maker(seed);
    DatasetRef ds;
    maker.Fill(ds);
    if (HasFatalFailure()) return;
    const Saved reference = SaveWay(ds.get(), true);
    ASSERT_EQ(reference.status, 0);
    DatasetRef first;
    ASSERT_EQ(LoadBytes(first, reference.bytes), 0);
    const Bytes loaded = SaveBytes(first.get());
    for (bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "whole rows" : "value by value");
      for (uint64_t n = 1;; ++n) {
        Saved s;
        bool fired = false;
        {
          AllocFailGuard guard(n);
          s = SaveWay(ds.get(), whole);
          fired = guard.Fired(n);
        }
        if (!fired) break;
        if (s.status) {
          EXPECT_TRUE(s.status == DSERR_NOMEMORY || s.status == DSERR_WRITER_CONVERTERS) << n << ": " << s.status;
        } else {
          EXPECT_TRUE(s.bytes == reference.bytes) << n;
        }
        if (HasFailure()) return;
      }
      EXPECT_TRUE(SaveWay(ds.get(), whole).bytes == reference.bytes);
      for (uint64_t n = 1;; ++n) {
        SetFlatRowLoading(whole);
        DatasetRef again;
        DSStatus status = 0;
        bool fired = false;
        {
          AllocFailGuard guard(n);
          status = LoadBytes(again, reference.bytes);
          fired = guard.Fired(n);
        }
        SetFlatRowLoading(true);
        if (!fired) break;
        if (status) {
          EXPECT_EQ(status, DSERR_NOMEMORY) << n;
        } else {
          EXPECT_TRUE(SaveBytes(again.get()) == loaded) << n;
        }
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace packet_test
