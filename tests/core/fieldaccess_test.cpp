/*
 * Checks how field values and their blank states are written, read and addressed, both in a
 * caller's record buffer and in the stored records of a dataset. The fixture defines one dataset
 * with nested containers and an array, and Targets wraps the two places in the same set of
 * callables so that one table of cases runs against both. A Row holds one state byte per field,
 * which lets a test compare the effect on ancestors, descendants and unrelated fields in one step.
 * Later tests cover number checks, field 0, null pointers for blank values and the calls that
 * store without touching ancestors.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "tests/core/store_fixture.h"

namespace {
// 1 Addr{2 City, 3 Geo{4 Lat, 5 Lon}}, 6 Id, 7 Arr[8, 9], 10 Amount(5,2)
constexpr uint32_t kAddr = 1, kCity = 2, kGeo = 3, kLat = 4, kLon = 5, kId = 6, kArr = 7,
                   kElem0 = 8, kElem1 = 9, kAmount = 10, kFields = 10;
using Row = std::array<uint8_t, kFields>;

// Fields are numbered from 1 and a container comes directly before its descendants, so Geo is 3
// and its children are 4 and 5. The state of field f sits at index f - 1 of a Row.
class FieldAccess : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("Addr", fldADT, 2), Fld("City", fldZSTRING, 20), Fld("Geo", fldADT, 2),
                         Fld("Lat", fldFLOAT), Fld("Lon", fldFLOAT), Fld("Id", fldINT32),
                         Fld("Arr", fldARRAY, 2), Fld("E", fldINT16), Fld("Amount", fldBCD, 5, 2)}),
              0);
    // Nine descriptors give ten fields: the one element descriptor E becomes fields 8 and 9,
    // because Arr has two elements.
    ASSERT_EQ(ds->fieldCount, kFields);
    // Gives records 1 and 2, whose fields start out blank, and a spare slot 3.
    AddSlots(ds.get(), 2);
    // Zero bytes mean that each field in the buffer starts in the state BLANKSTATE_VALUE.
    buffer.assign(ds->recordSize, 0);
  }

  // The two places a field can be written: a caller's buffer and stored record 1.
  struct Target {
    const char* name;
    // Takes the field number and the value; a null value blanks the field.
    std::function<DSStatus(uint32_t, const void*)> write;
    // Takes the field number and the new state, and changes that one state only.
    std::function<DSStatus(uint32_t, uint32_t)> setBlank;
    std::function<Row()> row;
  };
  // The callables capture raw pointers to the dataset and to the buffer's bytes, so neither may be
  // replaced or resized while a Target is in use.
  std::vector<Target> Targets() {
    DSBASE* base = ds.get();
    uint8_t* record = buffer.data();
    // SetBlankState picks its place by the first argument: with a buffer the record number is 0,
    // and with null it names the stored record.
    return {
        {"buffer", [=](uint32_t f, const void* v) { return base->WriteBufferField(record, f, v); },
         [=](uint32_t f, uint32_t s) { return base->SetBlankState(record, 0, f, s); },
         [=] {
           // In a record buffer the state bytes follow the value area, one per field in field
           // order, so a single copy fetches the row.
           Row r;
           std::memcpy(r.data(), record + base->valueAreaSize, kFields);
           return r;
         }},
        {"store", [=](uint32_t f, const void* v) { return base->WriteStoredField(1, f, v); },
         [=](uint32_t f, uint32_t s) { return base->SetBlankState(nullptr, 1, f, s); },
         [=] {
           Row r;
           // The null value pointer asks for the state only.
           for (uint32_t f = 1; f <= kFields; ++f) base->ReadStoredField(1, f, nullptr, &r[f - 1]);
           return r;
         }},
    };
  }
  // Stored record r's field f: its value bytes, or its BlankState.
  template <typename T>
  T ValueOf(uint32_t r, uint32_t f) {
    // T must be as wide as the field, since the read fills it with the field's bytes. They are
    // delivered for a blank field too.
    T value{};
    EXPECT_EQ(ds->ReadStoredField(r, f, &value, nullptr), 0);
    return value;
  }
  uint8_t StateOf(uint32_t r, uint32_t f) {
    // 9 is no valid state, so a read that leaves the byte alone is noticed.
    uint8_t state = 9;
    EXPECT_EQ(ds->ReadStoredField(r, f, nullptr, &state), 0);
    return state;
  }
  // Brings the ten fields to a known state and reads the row back, which also proves that setting
  // one state does not spread to ancestors or children. A failed ASSERT leaves only this helper,
  // not the calling test.
  void Start(const Target& t, const Row& row) {
    for (uint32_t f = 1; f <= kFields; ++f) ASSERT_EQ(t.setBlank(f, row[f - 1]), 0);
    ASSERT_EQ(t.row(), row);
  }

  DatasetRef ds;
  std::vector<uint8_t> buffer;
};
}  // namespace

TEST_F(FieldAccess, WriteRuleWithContainers) {
  const double lat = 55.75;
  const int16_t element = 3;
  const int32_t id = 3;
  // Rows list Addr, City, Geo, Lat, Lon, Id, Arr, its two elements and Amount, with 0 for a value,
  // 1 for blank and 2 for unchanged. In the first case Lat is written into a fully blank row: Lat,
  // its parent Geo and its grandparent Addr become 0, while the siblings Lon and City stay 1,
  // giving 0, 1, 0, 0, 1 for the first five fields.
  struct Case {
    const char* what;
    Row start;
    uint32_t field;
    const void* value;
    Row want;
  } cases[] = {
      {"a value makes blank ancestors present", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kLat, &lat,
       {0, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"an unchanged ancestor stays unchanged", {2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kLat, &lat,
       {2, 1, 0, 0, 1, 1, 1, 1, 1, 1}},
      {"blanking an ADT blanks every descendant", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kAddr, nullptr,
       {1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"blanking a nested ADT", {0, 0, 0, 0, 2, 0, 0, 0, 0, 0}, kGeo, nullptr,
       {0, 0, 1, 1, 1, 0, 0, 0, 0, 0}},
      {"a container gets a value without its children", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kGeo, &lat,
       {0, 1, 0, 1, 1, 1, 1, 1, 1, 1}},
      {"blanking an array blanks its elements", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kArr, nullptr,
       {0, 0, 0, 0, 0, 0, 1, 1, 1, 0}},
      {"an element makes its array present", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, kElem1, &element,
       {1, 1, 1, 1, 1, 1, 0, 1, 0, 1}},
      {"a top-level field touches nothing else", {1, 1, 1, 1, 1, 2, 1, 1, 1, 1}, kId, &id,
       {1, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
  };
  for (const Target& t : Targets()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << t.name << ": " << c.what);
      // The cases share one record, so the whole row is set again before each write.
      Start(t, c.start);
      ASSERT_EQ(t.write(c.field, c.value), 0);
      EXPECT_EQ(t.row(), c.want);
    }
  }
}

TEST_F(FieldAccess, ValuesAreCopiedAndNullZeroFills) {
  for (const Target& t : Targets()) {
    SCOPED_TRACE(t.name);
    // City holds 20 characters and a zero, so the source has the full 21 bytes of the field.
    char city[21] = "Moscow";
    ASSERT_EQ(t.write(kCity, city), 0);
    uint8_t* where = nullptr;
    uint8_t state = 9;
    if (std::string(t.name) == "buffer") {
      ASSERT_EQ(ds->BufferFieldPtr(buffer.data(), kCity, &where, &state), 0);
    } else {
      ASSERT_EQ(ds->StoredFieldPtr(1, kCity, &where, &state), 0);
    }
    ASSERT_NE(where, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(where), "Moscow");
    EXPECT_EQ(state, BLANKSTATE_VALUE);
    // The address was taken before this write on purpose: once the field is blank, asking for
    // address and state together yields null.
    ASSERT_EQ(t.write(kCity, nullptr), 0);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(where[i], 0) << i;
  }
}

// Amount has five digits with two places, which leaves three before the point. 12.5 is therefore
// stored as 012.50, while 1234.5 needs four and is refused.
TEST_F(FieldAccess, DecimalsAreRescaledAndAFailureKeepsTheOldValue) {
  for (const Target& t : Targets()) {
    for (bool blankBefore : {false, true}) {
      SCOPED_TRACE(testing::Message() << t.name << (blankBefore ? ", blank before" : ""));
      BcdBytes fits = Bcd("12.5");
      ASSERT_EQ(t.write(kAmount, fits.data()), 0);
      if (blankBefore) {
        // Only the state changes, so the digits of 12.50 can still be read afterwards.
        ASSERT_EQ(t.setBlank(kAmount, BLANKSTATE_BLANK), 0);
      }
      // Two leading bytes and three bytes for five packed digits make 5.
      uint8_t stored[5] = {};
      uint8_t state = 9;
      auto read = [&] {
        if (std::string(t.name) == "buffer") return ds->ReadBufferField(buffer.data(), kAmount, stored, &state);
        return ds->ReadStoredField(1, kAmount, stored, &state);
      };
      ASSERT_EQ(read(), 0);
      EXPECT_EQ(BcdText(stored), "012.50");
      BcdBytes tooBig = Bcd("1234.5");
      // A refused write must leave both the value and the state as they were, whichever state that
      // was.
      EXPECT_EQ(t.write(kAmount, tooBig.data()), DSERR_OUTOFRANGE);
      ASSERT_EQ(read(), 0);
      EXPECT_EQ(BcdText(stored), "012.50");
      EXPECT_EQ(state, blankBefore ? BLANKSTATE_BLANK : BLANKSTATE_VALUE);
    }
  }
}

TEST_F(FieldAccess, RecordAndFieldNumbersAreChecked) {
  int32_t v = 1;
  uint8_t state = 0;
  uint8_t* where = nullptr;
  // Records 1 and 2 and the spare slot 3 are reachable.
  for (uint32_t r : {0u, 4u, 100000u}) {
    SCOPED_TRACE(r);
    EXPECT_EQ(ds->ReadStoredField(r, kId, &v, &state), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->WriteStoredField(r, kId, &v), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->StoredFieldPtr(r, kId, &where, &state), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->SetStoredValue(r, kId, &v, 0), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->SetBlankState(nullptr, r, kId, 1), DSERR_OUTOFRANGE);
  }
  EXPECT_EQ(ds->WriteStoredField(3, kId, &v), 0);
  // The largest number would wrap to 0 in a check that adds 1 before comparing. Field 0 is absent
  // because stored records accept it as the record state.
  for (uint32_t f : {kFields + 1, 0xFFFFFFFFu}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ds->ReadStoredField(1, f, &v, &state), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->WriteStoredField(1, f, &v), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->SetBlankState(nullptr, 1, f, 1), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->SetBlankState(buffer.data(), 0, f, 1), DSERR_OUTOFRANGE);
  }
  // A buffer has no record state, so here field 0 is refused as well.
  for (uint32_t f : {0u, kFields + 1}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(ds->ReadBufferField(buffer.data(), f, &v, &state), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->WriteBufferField(buffer.data(), f, &v), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->BufferFieldPtr(buffer.data(), f, &where, &state), DSERR_OUTOFRANGE);
    EXPECT_EQ(ds->SetBlankState(buffer.data(), 0, f, 1), DSERR_OUTOFRANGE);
  }
  EXPECT_EQ(ds->ReadBufferField(nullptr, kId, &v, &state), DSERR_INVALIDPARAM);
  // 3 is the first number past the three valid states 0, 1 and 2.
  EXPECT_EQ(ds->SetBlankState(buffer.data(), 0, kId, 3), DSERR_INVALIDPARAM);

  // A dataset without slots has no spare slot to reach.
  DatasetRef empty;
  ASSERT_EQ(empty.Define({Fld("Id", fldINT32)}), 0);
  EXPECT_EQ(empty->ReadStoredField(1, 1, &v, &state), DSERR_OUTOFRANGE);
  EXPECT_EQ(empty->SetBlankState(nullptr, 1, 1, 1), DSERR_OUTOFRANGE);
}

TEST_F(FieldAccess, FieldZeroIsTheRecordState) {
  uint8_t state = ROWSTATE_INSERTED;
  ASSERT_EQ(ds->WriteStoredField(2, 0, &state), 0);
  ASSERT_EQ(ds->WriteStoredField(2, 0, nullptr), 0);  // nothing happens
  // The odd start value 7 shows whether the state byte gets written.
  uint8_t read = 0, blank = 7;
  ASSERT_EQ(ds->ReadStoredField(2, 0, &read, &blank), 0);
  EXPECT_EQ(read, ROWSTATE_INSERTED);
  EXPECT_EQ(blank, 7);  // left alone
  uint8_t* where = nullptr;
  ASSERT_EQ(ds->StoredFieldPtr(2, 0, &where, &blank), 0);
  EXPECT_EQ(*where, ROWSTATE_INSERTED);
  // StoredFieldPtr reports state 0 for field 0, whereas ReadStoredField leaves the caller's byte
  // alone.
  EXPECT_EQ(blank, 0);
  state = ROWSTATE_MODIFIED;
  ASSERT_EQ(ds->SetStoredValue(2, 0, &state, BLANKSTATE_VALUE), 0);
  // The pointer obtained earlier leads to the stored byte itself, so the later change shows
  // through it.
  EXPECT_EQ(*where, ROWSTATE_MODIFIED);
}

TEST_F(FieldAccess, PointersAreNullForBlankValues) {
  // Starts non-null so that a null result must have been written by the call.
  uint8_t* where = reinterpret_cast<uint8_t*>(1);
  uint8_t state = 9;
  ASSERT_EQ(ds->StoredFieldPtr(1, kId, &where, &state), 0);  // blank from AddSlots
  EXPECT_EQ(state, BLANKSTATE_BLANK);
  EXPECT_EQ(where, nullptr);
  ASSERT_EQ(ds->StoredFieldPtr(1, kId, &where, nullptr), 0);  // not asked: the address
  EXPECT_NE(where, nullptr);
  // Unchanged counts like blank here: there is no value to point to.
  ASSERT_EQ(ds->SetBlankState(buffer.data(), 0, kId, BLANKSTATE_UNCHANGED), 0);
  ASSERT_EQ(ds->BufferFieldPtr(buffer.data(), kId, &where, &state), 0);
  EXPECT_EQ(state, BLANKSTATE_UNCHANGED);
  EXPECT_EQ(where, nullptr);
}

// Unlike WriteStoredField, SetStoredValue sets exactly one field with the state it is given and
// does not make blank ancestors present.
TEST_F(FieldAccess, SetStoredValueStoresAsItStands) {
  const double lat = 1.25;
  ASSERT_EQ(ds->SetStoredValue(1, kLat, &lat, BLANKSTATE_VALUE), 0);
  EXPECT_EQ(ValueOf<double>(1, kLat), 1.25);
  EXPECT_EQ(StateOf(1, kLat), BLANKSTATE_VALUE);
  EXPECT_EQ(StateOf(1, kGeo), BLANKSTATE_BLANK);  // ancestors are not touched

  ASSERT_EQ(ds->SetStoredValue(1, kLat, nullptr, BLANKSTATE_VALUE), 0);  // null: blank
  EXPECT_EQ(StateOf(1, kLat), BLANKSTATE_BLANK);
  EXPECT_EQ(ValueOf<double>(1, kLat), 1.25);  // the value bytes stay
  ASSERT_EQ(ds->SetStoredValue(1, kLat, &lat, BLANKSTATE_UNCHANGED), 0);
  EXPECT_EQ(StateOf(1, kLat), BLANKSTATE_UNCHANGED);

  BcdBytes tooBig = Bcd("1234.5");
  // Decimals are fitted to the field on this path too, and a refusal leaves the state blank.
  EXPECT_EQ(ds->SetStoredValue(1, kAmount, tooBig.data(), BLANKSTATE_VALUE), DSERR_OUTOFRANGE);
  EXPECT_EQ(StateOf(1, kAmount), BLANKSTATE_BLANK);
}

TEST_F(FieldAccess, SetBlankStateLeavesTheValueBytes) {
  const int32_t id = 42;
  ASSERT_EQ(ds->WriteStoredField(2, kId, &id), 0);
  ASSERT_EQ(ds->SetBlankState(nullptr, 2, kId, BLANKSTATE_BLANK), 0);
  // Blanking through SetBlankState keeps the old 42, unlike a null write, which fills the value
  // with zeros.
  EXPECT_EQ(ValueOf<int32_t>(2, kId), 42);
  EXPECT_EQ(StateOf(2, kId), BLANKSTATE_BLANK);
  // Each slot has its own row.
  ASSERT_EQ(ds->WriteStoredField(1, kId, &id), 0);
  EXPECT_EQ(StateOf(1, kId), BLANKSTATE_VALUE);
  EXPECT_EQ(StateOf(2, kId), BLANKSTATE_BLANK);
}
