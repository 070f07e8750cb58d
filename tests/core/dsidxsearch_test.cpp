// The fast record search against the plain one over random records of every
// integer width and a few other kinds, with many equal keys, blanks and the
// extremes of each type, in indexes on one and on several fields, both
// directions, unique or not, reaching over several blocks: every search in
// every mode, and the entries, counters and statuses of the same inserts,
// removals and replacements run through each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "platform/nls.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/index_fixture.h"
#include "tests/core/search_equivalence.h"

namespace {

constexpr uint32_t kLive = 3 * DSIDXBlocks::kBlockEntries + 321;
constexpr uint32_t kAside = 1200;
constexpr uint32_t kFresh = 1500;  // slots for replacements
constexpr uint32_t kBlankOneIn = 8;
constexpr int32_t kTextUnits = 6;

// The fields, in this order: field numbers 1 .. 11.
enum Field : int32_t { kI8 = 1, kU8, kI16, kU16, kI32, kU32, kI64, kU64, kDate, kText, kFloat };

// Little-endian bytes of an integer type T: a few values near zero (many
// equal keys), now and then the type's extremes.
template <typename T>
std::vector<uint8_t> IntegerBytes(std::mt19937& random) {
  T v;
  const uint32_t pick = random() % 20;
  if (pick == 0) v = std::numeric_limits<T>::min();
  else if (pick == 1) v = std::numeric_limits<T>::max();
  else v = static_cast<T>(static_cast<int32_t>(random() % 60) - (std::numeric_limits<T>::is_signed ? 30 : 0));
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &v, sizeof(T));
  return bytes;
}

class FastSearch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("I8", fldINT8), Fld("U8", fldUINT8), Fld("I16", fldINT16), Fld("U16", fldUINT16),
                         Fld("I32", fldINT32), Fld("U32", fldUINT32), Fld("I64", fldINT64),
                         Fld("U64", fldUINT64), Fld("D", fldDATE), Fld("S", fldZSTRING, kTextUnits),
                         Fld("F", fldFLOAT)}),
              0);
    ds->localeId = kLocaleEnglishUS;
    ASSERT_EQ(ds->ReserveRecords(kLive + kAside + kFresh + 1, 0), 0);
    for (uint32_t i = 0; i < kLive; ++i) Store(true);
    for (uint32_t i = 0; i < kAside; ++i) aside.push_back(Store(false));
  }

  // A record of random values in the next slot, live or set aside; its number.
  uint32_t Store(bool live) {
    static const char* const kTexts[] = {"apple", "Apple", "b", "B", "cherry", "", "Ch"};
    const uint32_t r = ds->nextRecordNo;
    const uint8_t state = live ? 0 : ROWSTATE_FREE;
    EXPECT_EQ(ds->WriteStoredField(r, 0, &state), 0);
    for (int32_t f = kI8; f <= kFloat; ++f) {
      std::vector<uint8_t> bytes;
      switch (f) {
        case kI8: bytes = IntegerBytes<int8_t>(random); break;
        case kU8: bytes = IntegerBytes<uint8_t>(random); break;
        case kI16: bytes = IntegerBytes<int16_t>(random); break;
        case kU16: bytes = IntegerBytes<uint16_t>(random); break;
        case kI32: bytes = IntegerBytes<int32_t>(random); break;
        case kU32: case kDate: bytes = IntegerBytes<uint32_t>(random); break;
        case kI64: bytes = IntegerBytes<int64_t>(random); break;
        case kU64: bytes = IntegerBytes<uint64_t>(random); break;
        case kText: {
          bytes.assign(kTextUnits + 1, 0);
          const char* t = kTexts[random() % std::size(kTexts)];
          std::memcpy(bytes.data(), t, std::strlen(t));
          break;
        }
        default: {
          const double d = static_cast<double>(static_cast<int32_t>(random() % 40) - 20) / 4;
          bytes.resize(sizeof d);
          std::memcpy(bytes.data(), &d, sizeof d);
        }
      }
      // The store copies the field's whole length.
      bytes.resize(std::max<size_t>(bytes.size(), static_cast<size_t>(ds->Field(static_cast<uint32_t>(f)).length)));
      const bool blank = random() % kBlankOneIn == 0;
      EXPECT_EQ(ds->WriteStoredField(r, static_cast<uint32_t>(f), blank ? nullptr : bytes.data()), 0);
    }
    EXPECT_EQ(ds->NextRecordSlot(), 0);
    if (live) ++ds->liveCount;
    return r;
  }
  void SetLive(uint32_t r) {
    const uint8_t live = 0;
    ASSERT_EQ(ds->WriteStoredField(r, 0, &live), 0);
  }

  // Random edits through both indexes: inserts of set-aside records,
  // removals (and a second, refused one), replacements by a fresh record
  // with the old one's values or others; searches and entries compared on
  // the way.
  void Edit(TwinIndexes& twins, uint32_t steps) {
    for (uint32_t step = 0; step < steps; ++step) {
      SCOPED_TRACE(step);
      const uint32_t action = random() % 10;
      const DSIDX& fast = twins.Fast();
      if (action < 4 && !aside.empty()) {
        const uint32_t r = aside.back();
        aside.pop_back();
        SetLive(r);
        twins.Apply([r](DSIDX& index) { return index.InsertEntry(r); });
      } else if (action < 8 && fast.entryCount > 0) {
        const uint32_t r = fast.RecordAt(1 + random() % fast.entryCount);
        twins.Apply([r](DSIDX& index) { return index.RemoveEntry(r); });
        twins.Apply([r](DSIDX& index) { return index.RemoveEntry(r); });
      } else if (fast.entryCount > 0 && ds->nextRecordNo <= ds->capacity) {
        const uint32_t old = fast.RecordAt(1 + random() % fast.entryCount);
        const uint32_t fresh = Store(true);
        if (random() % 2) {
          std::vector<uint8_t> record(ds->recordSize);
          ASSERT_EQ(ds->ReadRecordSlot(old, record.data()), 0);
          ASSERT_EQ(ds->WriteRecordSlot(fresh, record.data()), 0);
        }
        twins.Apply([&](DSIDX& index) { return index.ReplaceEntry(fresh, old); });
      }
      if (step % 400 == 0) {
        ASSERT_NO_FATAL_FAILURE(twins.ExpectSame());
        ASSERT_NO_FATAL_FAILURE(ExpectSameSearches(ds.get(), fast, random, 200));
      }
    }
    ASSERT_NO_FATAL_FAILURE(twins.ExpectSame());
  }

  DatasetRef ds;
  std::mt19937 random{23};
  std::vector<uint32_t> aside;
};

TEST_F(FastSearch, AnswersAsThePlainSearchOnEveryKeyKind) {
  struct Case {
    const char* name;
    std::vector<int> fields;
    bool descending = false, caseInsensitive = false, unique = false;
    const char* indexName = "BYKEY";
  };
  const Case cases[] = {
      {"int8", {kI8}},
      {"uint8 descending", {kU8}, true},
      {"int16", {kI16}},
      {"uint16 descending", {kU16}, true},
      {"int32", {kI32}},
      {"int32 descending", {kI32}, true},
      {"uint32", {kU32}},
      {"int64 descending", {kI64}, true},
      {"uint64", {kU64}},
      {"date", {kDate}},
      {"text ignoring case", {kText}, false, true},
      {"float descending", {kFloat}, true},
      {"int16 then text", {kI16, kText}},
      {"text then int32, descending", {kText, kI32}, true, true},
      {"three integers", {kU8, kI8, kI64}},
      {"float then int16", {kFloat, kI16}},
      {"unique int32 over equal keys", {kI32}, false, false, true},
      {"unique int64 and int8", {kI64, kI8}, false, false, true},
      {"default order on int32", {kI32}, false, false, false, kDefaultOrderName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flags = std::string(c.descending ? "d" : "") + (c.caseInsensitive ? "i" : "");
    const IndexDescriptor d = Key(c.indexName, c.fields, c.unique, std::vector<std::string>(c.fields.size(), flags));
    const uint64_t misses = EntryHintMissesForTest();
    TwinIndexes twins(ds.get(), d);
    ASSERT_EQ(twins.Built(), c.unique ? DSERR_KEYVIOL : DS_OK);
    // Integers of up to 32 bits first (dates among them): the entries carry hints.
    const int first = c.fields[0];
    EXPECT_EQ(twins.Fast().entries.Keyed(), (first >= kI8 && first <= kU32) || first == kDate);
    ASSERT_NO_FATAL_FAILURE(twins.ExpectSame());
    ASSERT_NO_FATAL_FAILURE(ExpectSameSearches(ds.get(), twins.Fast(), random, 800));
    ASSERT_NO_FATAL_FAILURE(Edit(twins, 1200));
    // Hints of 8 and 16 bits share no value with a blank, and every edit
    // keeps them: they never fail to say.
    if (first >= kI8 && first <= kU16) {
      EXPECT_EQ(EntryHintMissesForTest(), misses);
    }
    if (aside.size() < kAside / 2) {
      // Later cases start again from as many records to insert.
      for (uint32_t i = 0; i < 400 && ds->nextRecordNo <= ds->capacity; ++i) aside.push_back(Store(false));
    }
  }
}

// Stored key values changed under standing entries, the order kept (each
// takes a neighbour's value, blank or not): the hints read when the entries
// went in no longer match the store, and the searches still answer as the
// plain one, through the store; so do the edits after.
TEST_F(FastSearch, AnswersAsThePlainSearchWhenTheStoreChangedUnderItsHints) {
  struct Case {
    const char* name;
    int field;
    bool descending;
  };
  const Case cases[] = {{"int32", kI32, false}, {"uint8 descending", kU8, true}, {"uint32", kU32, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwinIndexes twins(ds.get(), Key("BYKEY", {c.field}, false, {c.descending ? "d" : ""}));
    ASSERT_EQ(twins.Built(), DS_OK);
    const DSIDX& fast = twins.Fast();
    ASSERT_TRUE(fast.entries.Keyed());
    const auto f = static_cast<uint32_t>(c.field);
    std::vector<uint8_t> value(static_cast<size_t>(ds->Field(f).length));
    for (int i = 0; i < 600; ++i) {
      const uint32_t p = 2 + random() % (fast.entryCount - 2);
      const uint32_t from = fast.RecordAt(random() % 2 ? p - 1 : p + 1);
      uint8_t blank = 0;
      ASSERT_EQ(ds->ReadStoredField(from, f, value.data(), &blank), 0);
      ASSERT_EQ(ds->WriteStoredField(fast.RecordAt(p), f, blank == BLANKSTATE_VALUE ? value.data() : nullptr), 0);
    }
    const uint64_t misses = EntryHintMissesForTest();
    ASSERT_NO_FATAL_FAILURE(ExpectSameSearches(ds.get(), fast, random, 1500));
    EXPECT_GT(EntryHintMissesForTest(), misses);
    ASSERT_NO_FATAL_FAILURE(Edit(twins, 600));
    if (aside.size() < kAside / 2) {
      for (uint32_t i = 0; i < 400 && ds->nextRecordNo <= ds->capacity; ++i) aside.push_back(Store(false));
    }
  }
}

// A record search on an empty index, one of one entry, on a keyless index
// and for records outside the store: alike both ways.
TEST_F(FastSearch, AnswersAsThePlainSearchAtTheEdges) {
  const IndexDescriptor d = Key("BYKEY", {kI32});
  DSIDX index(ds.get());
  ASSERT_EQ(index.SetKeyDescription(d), 0);
  for (uint32_t r : {0u, 1u, 2u, kLive, kLive + kAside + kFresh + 5})
    ASSERT_NO_FATAL_FAILURE(ExpectSameSearchesFor(index, r));
  ASSERT_EQ(index.InsertEntry(7), 0);
  for (uint32_t r : {0u, 1u, 7u, 8u, kLive}) ASSERT_NO_FATAL_FAILURE(ExpectSameSearchesFor(index, r));
  TwinIndexes twins(ds.get(), Key("PLAIN", {}));
  ASSERT_EQ(twins.Built(), DS_OK);
  for (uint32_t r : {0u, 1u, kLive / 2, kLive}) ASSERT_NO_FATAL_FAILURE(ExpectSameSearchesFor(twins.Fast(), r));
}

// Inserts into full blocks, through each search, with each of their
// allocations failing in turn: a failing insert answers 9473 and leaves the
// entries and counters as they were; one that gets through leaves what the
// same insert leaves in a twin index without the hook.
TEST_F(FastSearch, InsertsIntoFullBlocksFailCleanlyAtEachAllocation) {
  const IndexDescriptor d = Key("BYKEY", {kI32, kText});
  for (bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast search" : "plain search");
    DSIDX index(ds.get()), twin(ds.get());
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
    ASSERT_EQ(twin.BuildOrder(&d, nullptr), 0);
    const auto entriesOf = [](const DSIDX& x) {
      std::vector<uint32_t> entries(x.entryCount);
      for (uint32_t p = 1; p <= x.entryCount; ++p) entries[p - 1] = x.RecordAt(p);
      return entries;
    };
    for (int i = 0; i < 3 && !aside.empty(); ++i) {
      const uint32_t r = aside.back();
      aside.pop_back();
      SetLive(r);
      const std::vector<uint32_t> before = entriesOf(index);
      ASSERT_EQ(entriesOf(twin), before);
      ASSERT_EQ(WithFastSearch(fast, [&] { return twin.InsertEntry(r); }), 0);
      uint64_t failed = 0;
      for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "record " << r << ", allocation " << n);
        const uint32_t changes = index.changeCounter;
        DSStatus status = 0;
        bool fired = false;
        {
          AllocFailGuard guard(n);
          status = WithFastSearch(fast, [&] { return index.InsertEntry(r); });
          fired = guard.Fired(n);
        }
        if (status) {
          ASSERT_TRUE(fired);
          ASSERT_EQ(status, DSERR_NOMEMORY);
          ASSERT_EQ(index.changeCounter, changes);
          ASSERT_EQ(entriesOf(index), before);
          ++failed;
          continue;
        }
        ASSERT_EQ(index.changeCounter, changes + 1);
        ASSERT_EQ(entriesOf(index), entriesOf(twin));
        if (!fired) break;
        // The failure was absorbed: the record goes out for the next run.
        ASSERT_EQ(index.RemoveEntry(r), 0);
        ASSERT_EQ(entriesOf(index), before);
      }
      // The first insert splits a full block: its new block can fail.
      if (i == 0) {
        EXPECT_GT(failed, 0u);
      }
    }
  }
}

}  // namespace
