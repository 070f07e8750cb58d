// Laying out fields that were laid out before: adding a field to a dataset
// that holds records, and a clone or delta made from a dataset's own
// descriptors. The fields keep their type, length, units and values. A
// units1 of 0 made 1, or a stream format set after the fields were laid
// out, once gave such a field another length or type over the same column,
// and a delta another record layout than the records copied into it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/core/dataset_fixture.h"

namespace {

constexpr uint32_t kXml = 5;

struct Shape {
  int32_t type, length, units1, offset;
};

std::vector<Shape> ShapesOf(DSBASE* base, uint32_t count) {
  std::vector<Shape> out;
  for (uint32_t f = 1; f <= count; ++f) {
    const FieldDescriptor& d = base->Field(f);
    out.push_back({d.fieldType, d.length, d.units1, d.offset});
  }
  return out;
}

// Every stored byte of the first `count` fields, record by record.
std::vector<uint8_t> StoredBytes(DSBASE* base, uint32_t count) {
  std::vector<uint8_t> out;
  for (uint32_t r = 1; r < base->nextRecordNo; ++r)
    for (uint32_t f = 1; f <= count; ++f) {
      std::vector<uint8_t> value(static_cast<size_t>(base->Field(f).length));
      uint8_t blank = 0xFF;
      EXPECT_EQ(base->ReadStoredField(r, f, value.data(), &blank), 0);
      out.insert(out.end(), value.begin(), value.end());
      out.push_back(blank);
    }
  return out;
}

TEST(Relayout, FieldsLaidOutBeforeKeepTheirShapeAndValues) {
  struct Case {
    const char* what;
    std::vector<FieldDescriptor> fields;
    uint32_t streamFormatAfter;  // set once the records are in; 0 leaves it
  };
  const std::vector<Case> cases = {
      {"units1 of 0", {Fld("B", fldBCD, 0), Fld("V", fldVARBYTES, 0), Fld("W", fldUNICODE, 0), Fld("I", fldINT32)}, 0},
      {"binary table turned XML",
       {Fld("V", fldVARBYTES, 10), Fld("G", fldVARBYTES, 10, 0, fldstGRAPHIC), Fld("I", fldINT32)}, kXml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef ds;
    ASSERT_EQ(ds.Define(c.fields), 0);
    const auto count = static_cast<uint32_t>(c.fields.size());
    for (uint8_t r = 1; r <= 5; ++r) {
      std::vector<uint8_t> b(ds->recordSize, 0);
      for (uint32_t f = 1; f <= count; ++f) {
        if (ds->Field(f).fieldType == fldBLOB) continue;
        std::vector<uint8_t> value(static_cast<size_t>(ds->Field(f).length), 0);
        for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>(r * 16 + i);
        if (ds->Field(f).fieldType == fldVARBYTES || ds->Field(f).fieldType == fldUNICODE) {
          const uint16_t n = static_cast<uint16_t>(value.size() - 2);
          std::memcpy(value.data(), &n, sizeof n);
        }
        if (ds->Field(f).fieldType == fldZSTRING) value.back() = 0;
        if (ds->Field(f).fieldType == fldBCD) continue;  // blank: any digits would do
        ASSERT_EQ(ds->WriteBufferField(b.data(), f, value.data()), 0) << f;
      }
      ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    }
    if (c.streamFormatAfter) {
      ASSERT_EQ(ds->SetBaseProperty(BASEPROP_STREAM_FORMAT, c.streamFormatAfter), 0);
    }
    const std::vector<Shape> shapes = ShapesOf(ds.get(), count);
    const std::vector<uint8_t> stored = StoredBytes(ds.get(), count);
    const uint32_t valueArea = ds->valueAreaSize;
    FieldDescriptor added = Fld("CALC", fldINT32);
    added.calcKind = 1;
    ASSERT_EQ(ds->AddFieldDescriptor(&added), 0);
    const std::vector<Shape> after = ShapesOf(ds.get(), count);
    for (uint32_t f = 0; f < count; ++f) {
      SCOPED_TRACE(f + 1);
      EXPECT_EQ(after[f].type, shapes[f].type);
      EXPECT_EQ(after[f].length, shapes[f].length);
      EXPECT_EQ(after[f].units1, shapes[f].units1);
      EXPECT_EQ(after[f].offset, shapes[f].offset);
    }
    EXPECT_EQ(ds->valueAreaSize, valueArea + 4);
    EXPECT_EQ(StoredBytes(ds.get(), count), stored);
    // Taking the added field away again leaves the same.
    ASSERT_EQ(ds->AddFieldDescriptor(nullptr), 0);
    EXPECT_EQ(ds->fieldCount, count);
    EXPECT_EQ(ds->valueAreaSize, valueArea);
    const std::vector<Shape> removed = ShapesOf(ds.get(), count);
    for (uint32_t f = 0; f < count; ++f) {
      EXPECT_EQ(removed[f].type, shapes[f].type) << f + 1;
      EXPECT_EQ(removed[f].length, shapes[f].length) << f + 1;
    }
    EXPECT_EQ(StoredBytes(ds.get(), count), stored);
  }
}

// Fields whose units1 of 0 the layout made 1, with a record inserted while
// logging: a delta, a clone and the same dataset again from its descriptors
// lay them out alike, and the delta's record is the dataset's byte for byte.
TEST(Relayout, CopiesOfLaidOutFieldsLayOutAlike) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("I", fldINT32), Fld("V", fldVARBYTES, 0), Fld("W", fldUNICODE, 0), Fld("N", fldBCD, 0),
                       Fld("FMT", fldFMTBCD, 0), Fld("S", fldZSTRING, 4)}),
            0);
  std::vector<uint8_t> b(ds->recordSize, 0);
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) ASSERT_EQ(ds->WriteBufferField(b.data(), f, nullptr), 0);
  const int32_t id = 7;
  ASSERT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
  const char text[5] = "abc";  // the field's whole width
  ASSERT_EQ(ds->WriteBufferField(b.data(), 6, text), 0);
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  const uint32_t count = ds->fieldCount;
  const std::vector<Shape> shapes = ShapesOf(ds.get(), count);
  const auto expectLaidOutAlike = [&](DSBASE* copy) {
    ASSERT_EQ(copy->fieldCount, count);
    EXPECT_EQ(copy->recordSize, ds->recordSize);
    const std::vector<Shape> got = ShapesOf(copy, count);
    for (uint32_t f = 0; f < count; ++f) {
      EXPECT_EQ(got[f].length, shapes[f].length) << f + 1;
      EXPECT_EQ(got[f].units1, shapes[f].units1) << f + 1;
      EXPECT_EQ(got[f].offset, shapes[f].offset) << f + 1;
    }
  };
  HandedOut delta;
  ASSERT_EQ(ds->ExtractDelta(delta.out()), 0);
  {
    SCOPED_TRACE("delta");
    expectLaidOutAlike(delta.base);
    ASSERT_GE(delta->nextRecordNo, 2u);
    std::vector<uint8_t> mine(ds->recordSize), theirs(ds->recordSize);
    ASSERT_EQ(ds->ReadRecordSlot(1, mine.data()), 0);
    ASSERT_EQ(delta->ReadRecordSlot(1, theirs.data()), 0);
    EXPECT_EQ(theirs, mine);
  }
  HandedOut clone;
  ASSERT_EQ(ds->CloneBase(0, TRUE, TRUE, clone.out()), 0);
  {
    SCOPED_TRACE("clone");
    expectLaidOutAlike(clone.base);
  }
  DatasetRef again;
  ASSERT_EQ(again->DefineFields(count, ds->fields, nullptr), 0);
  {
    SCOPED_TRACE("defined from the descriptors");
    expectLaidOutAlike(again.get());
  }
}

}  // namespace
