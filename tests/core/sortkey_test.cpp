// Index builds on sort keys against the same builds through the comparators:
// random tables of every field kind the keys cover, with many equal keys,
// blanks, signed extremes, -0 and NaNs, texts that differ only in case or by
// ignorable characters, counts beyond their field's room; every build kind
// (the quicksort, the default order, a subset, unique keys), several locales
// and both forms of wide-string comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/core/fldobj.h"
#include "platform/ansi.h"
#include "platform/nls.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/sortkey_fixture.h"

namespace {

constexpr uint32_t kRecords = 400;
constexpr uint32_t kCombinations = 40;
constexpr uint32_t kBlankOneIn = 7;
constexpr int32_t kTextUnits = 8;
constexpr int32_t kWideBytes = 12;
constexpr int32_t kVarBytes = 6;

// The fields of the table, one of each kind with a key form, and a decimal,
// which has none.
std::vector<FieldDescriptor> Fields() {
  return {Fld("I8", fldINT8),         Fld("U8", fldUINT8),        Fld("B8", fldBOOL8),
          Fld("I16", fldINT16),       Fld("B16", fldBOOL),        Fld("U16", fldUINT16),
          Fld("I32", fldINT32),       Fld("DAY", fldDATE),        Fld("TIME", fldTIME),
          Fld("U32", fldUINT32),      Fld("B32", fldBOOL32),      Fld("I64", fldINT64),
          Fld("U64", fldUINT64),      Fld("F", fldFLOAT),         Fld("DT", fldTIMESTAMP),
          Fld("TS", fldSQLTIMESTAMP), Fld("BYTES", fldBYTES, 3),  Fld("F80", fldFLOATIEEE),
          Fld("VB", fldVARBYTES, kVarBytes), Fld("S", fldZSTRING, kTextUnits),
          Fld("W", fldUNICODE, kWideBytes),  Fld("BCD", fldBCD, 4, 2)};
}
constexpr uint32_t kDecimalField = 22;

using Bytes = std::vector<uint8_t>;

template <typename T>
Bytes Of(T v, size_t length) {
  Bytes b(length, 0);
  std::memcpy(b.data(), &v, sizeof v < length ? sizeof v : length);
  return b;
}

// A value of field f drawn from a few, so that keys repeat.
Bytes RandomValue(const FieldDescriptor& f, std::mt19937& random) {
  const auto length = static_cast<size_t>(f.length);
  auto pick = [&random](auto first, auto... rest) {
    const decltype(first) all[] = {first, rest...};
    return all[random() % (1 + sizeof...(rest))];
  };
  switch (f.fieldType) {
    case fldINT8: return Of(pick(int8_t{-128}, int8_t{-1}, int8_t{0}, int8_t{1}, int8_t{127}), length);
    case fldUINT8: case fldBOOL8: return Of(pick(uint8_t{0}, uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF}), length);
    case fldINT16: return Of(pick(int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{32767}), length);
    case fldBOOL: case fldUINT16: return Of(pick(uint16_t{0}, uint16_t{1}, uint16_t{0x8000}, uint16_t{0xFFFF}), length);
    case fldINT32: return Of(pick(INT32_MIN, -1, 0, 1, 256, INT32_MAX), length);
    case fldDATE: case fldTIME: case fldUINT32: case fldBOOL32:
      return Of(pick(0u, 1u, 0x80000000u, 0xFFFFFFFFu, 730000u), length);
    case fldINT64: return Of(pick(INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{1} << 32, INT64_MAX), length);
    case fldUINT64: return Of(pick(uint64_t{0}, uint64_t{1}, uint64_t{1} << 63, ~uint64_t{0}), length);
    case fldFLOAT: case fldTIMESTAMP: {
      const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
      return Of(pick(-0.0, 0.0, 1.5, -1.5, nan, -nan, inf, -inf, 1e300, -1e-300), length);
    }
    case fldSQLTIMESTAMP: {
      Bytes b(length, 0);
      for (size_t part = 0; part < 6; ++part) {
        const uint16_t v = pick(uint16_t{0}, uint16_t{1}, uint16_t{2024}, uint16_t{0xFFFF});
        std::memcpy(b.data() + 2 * part, &v, 2);
      }
      const uint32_t fraction = pick(0u, 1u, 0x80000000u, 0xFFFFFFFFu);
      std::memcpy(b.data() + 12, &fraction, 4);
      return b;
    }
    case fldVARBYTES: case fldUNICODE: {
      // Counts beyond the field's room too, which count as the room; odd
      // counts of wide text; zeros, surrogates, combining marks, letters in
      // both cases.
      Bytes b(length, 0);
      const auto count = static_cast<uint16_t>(random() % 4 == 0 ? 200 : random() % (length - 1));
      std::memcpy(b.data(), &count, 2);
      for (size_t i = 2; i + 1 < length; i += 2) {
        const uint16_t unit = pick(uint16_t{0}, uint16_t{'a'}, uint16_t{'A'}, uint16_t{0x0301}, uint16_t{0xD83D},
                                   uint16_t{0x0451}, uint16_t{0x0401}, uint16_t{0x00FF}, uint16_t{0x0100});
        std::memcpy(b.data() + i, &unit, 2);
      }
      return b;
    }
    case fldZSTRING: {
      // Texts that differ in case, by controls, 0x98 or the soft hyphen;
      // sometimes filling the field without a zero.
      static const char kAlphabet[] = "aAbB \x01\x98\xAD\xA8\xB8\xE0\xC0l\xB7";
      Bytes b(length, 0);
      const size_t n = random() % 5 == 0 ? length : random() % 4;
      for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(kAlphabet[random() % (sizeof kAlphabet - 1)]);
      return b;
    }
    case fldBCD: {
      Bytes b(length, 0);
      b[0] = 4;
      b[1] = static_cast<uint8_t>(2 | (random() % 2 ? 0x80 : 0));
      b[2] = static_cast<uint8_t>(pick(0x00, 0x01, 0x12, 0x99));
      return b;
    }
    default: {  // bytes and 10-byte floats: unsigned bytes
      Bytes b(length);
      for (uint8_t& x : b) x = pick(uint8_t{0}, uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF});
      return b;
    }
  }
}

class SortKeyBuild : public testing::Test {
 protected:
  void SetUp() override {
    fields = Fields();
    ASSERT_EQ(ds.Define(fields), 0);
    fields = ds.Descriptors();
    std::mt19937 random(2024);
    for (uint32_t i = 0; i < kRecords; ++i) {
      const uint32_t r = ds->nextRecordNo;
      ASSERT_EQ(ds->EnsureSpareSlot(), 0);
      for (uint32_t f = 1; f <= fields.size(); ++f) {
        const Bytes v = RandomValue(fields[f - 1], random);
        ASSERT_EQ(ds->WriteStoredField(r, f, random() % kBlankOneIn == 0 ? nullptr : v.data()), 0);
      }
      const uint8_t live = 0;
      ASSERT_EQ(ds->WriteStoredField(r, 0, &live), 0);
      ASSERT_EQ(ds->NextRecordSlot(), 0);
      ++ds->liveCount;
    }
  }

  // One key description: the fields with their flags.
  static IndexDescriptor Describe(const char* name, const std::vector<int>& keyFields,
                                  const std::vector<std::pair<bool, bool>>& flags, int32_t unique) {
    IndexDescriptor d{};
    std::strncpy(d.name, name, kMaxFieldName);
    d.fieldCount = static_cast<int32_t>(keyFields.size());
    for (size_t k = 0; k < keyFields.size(); ++k) {
      d.fields[k] = keyFields[k];
      d.descending[k] = flags[k].first;
      d.caseInsensitive[k] = flags[k].second;
    }
    d.unique = unique;
    return d;
  }

  // Every field alone in each direction and letter case, then random
  // combinations of two or three, some unique.
  std::vector<IndexDescriptor> Descriptions(const char* name) {
    std::vector<IndexDescriptor> out;
    for (int f = 1; f <= static_cast<int>(fields.size()); ++f)
      for (int flags = 0; flags < 4; ++flags)
        out.push_back(Describe(name, {f}, {{flags & 1, flags & 2}}, 0));
    std::mt19937 random(77);
    for (uint32_t i = 0; i < kCombinations; ++i) {
      std::vector<int> keyFields;
      std::vector<std::pair<bool, bool>> flags;
      for (uint32_t k = 0, n = 2 + random() % 2; k < n; ++k) {
        keyFields.push_back(1 + static_cast<int>(random() % fields.size()));
        flags.emplace_back(random() % 2, random() % 2);
      }
      out.push_back(Describe(name, keyFields, flags, static_cast<int32_t>(random() % 4 == 0)));
    }
    return out;
  }

  // Every description built through the quicksort, as the default order and
  // over a subset (the records in descending I32 order), both ways.
  void ExpectSameBuildsOfEveryKind() {
    DSIDX subset(ds.get());
    const IndexDescriptor bySubset = Describe("SUB", {7}, {{true, false}}, 0);
    ASSERT_EQ(subset.BuildOrder(&bySubset, nullptr), 0);
    for (const char* name : {"ORDINARY", kDefaultOrderName}) {
      for (const IndexDescriptor& d : Descriptions(name)) {
        SCOPED_TRACE(testing::Message() << name << " on " << d.fieldCount << " fields, first " << d.fields[0]);
        ExpectSameBuilds(ds.get(), d);
        if (std::strcmp(name, kDefaultOrderName) != 0) ExpectSameBuilds(ds.get(), d, &subset);
      }
    }
  }

  DatasetRef ds;
  std::vector<FieldDescriptor> fields;
};

}  // namespace

TEST_F(SortKeyBuild, EveryBuildOrdersAsTheComparatorsInEveryLocale) {
  for (LCID locale : {kLocaleRussian, kLocaleEnglishUS, LCID{1031}, LCID{0x007F}}) {
    SCOPED_TRACE(locale);
    ds->localeId = locale;
    ExpectSameBuildsOfEveryKind();
  }
}

TEST_F(SortKeyBuild, WideTextsComparedBytewiseOrderTheSame) {
  const WideCompareFunction previous = SetWideCompareForTest(nullptr);
  ExpectSameBuildsOfEveryKind();
  SetWideCompareForTest(previous);
}

// The keys take every build they can: each field kind but the decimal, whose
// builds (and those of a wide comparison the keys do not know) go through the
// comparators.
TEST_F(SortKeyBuild, KeysCoverEveryKindButDecimalsAndForeignComparisons) {
  for (uint32_t f = 1; f <= fields.size(); ++f) {
    SCOPED_TRACE(fields[f - 1].name);
    DSIDX index(ds.get());
    const IndexDescriptor d = Describe("ONE", {static_cast<int>(f)}, {{false, true}}, 0);
    const bool was = SetSortKeysForTest(false);
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
    SetSortKeysForTest(was);
    EXPECT_EQ(SortKeyTable::Sort(index), f != kDecimalField);
  }
  const WideCompareFunction previous = SetWideCompareForTest(
      [](LCID, DWORD, LPCWSTR, int, LPCWSTR, int) { return CSTR_EQUAL; });
  DSIDX index(ds.get());
  const IndexDescriptor d = Describe("WIDE", {21}, {{false, false}}, 0);
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_FALSE(SortKeyTable::Sort(index));
  SetWideCompareForTest(previous);
}
