// A cursor keeps the layout it was bound with. A calculated field added
// before the binding, removed after it and replaced by another at the same
// number, may hold values wider than the cursor's field there: the reads of
// the current record, the short ways and the plain ones alike, refuse them
// (10000) instead of writing past the field's room in the caller's buffer,
// and read a narrower or an equal one as before.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/core/cursor_fixture.h"

namespace {

FieldDescriptor Calculated(const char* name, int32_t type, int32_t units1 = 0) {
  FieldDescriptor f = Fld(name, type, units1);
  f.calcKind = 1;
  return f;
}

TEST(CursorLayout, AFieldWiderThanTheBoundOneIsRefusedNotOverrun) {
  struct Case {
    const char* name;
    FieldDescriptor replacement;
    DSStatus field, record;
  };
  const Case cases[] = {
      {"a wider string", Calculated("WIDE", fldZSTRING, 40), DSERR_INVALIDFLDTYPE, DSERR_INVALIDFLDTYPE},
      {"a narrower integer", Calculated("NARROW", fldINT16), DS_OK, DS_OK},
      {"one as wide", Calculated("SAME", fldINT32), DS_OK, DS_OK},
  };
  for (const Case& c : cases) {
    for (bool shortWays : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (shortWays ? ", short ways" : ", plain ways"));
      SetCursorNotedFieldReads(shortWays);
      SetCursorShortSteps(shortWays);
      CursorData d;
      d.Define();
      d.Load({1, 2, 3}, false);
      FieldDescriptor added = Calculated("EXTRA", fldINT32);
      ASSERT_EQ(d.ds->AddFieldDescriptor(&added), 0);
      CursorRef cursor(d.ds.get());
      ASSERT_EQ(cursor.status, 0);
      ASSERT_EQ(d.ds->AddFieldDescriptor(nullptr), 0);
      FieldDescriptor replacement = c.replacement;
      ASSERT_EQ(d.ds->AddFieldDescriptor(&replacement), 0);
      ASSERT_EQ(cursor->GoBeforeFirst(), 0);
      ASSERT_EQ(cursor->StepBy(1), 0);
      // Buffers of exactly the cursor's sizes, so that a write past them is seen.
      for (int read = 0; read < 2; ++read) {
        auto value = std::make_unique<uint8_t[]>(sizeof(int32_t));
        int32_t blank = -1;
        EXPECT_EQ(cursor->ReadField(nullptr, 5, value.get(), &blank), c.field);
        std::vector<uint8_t> record(CursorData::RecordSize(cursor.get()));
        EXPECT_EQ(cursor->ReadCurrentRecord(record.data()), c.record);
        int32_t id = 0;
        EXPECT_EQ(cursor->ReadField(nullptr, CursorData::kId, &id, nullptr), 0);
        EXPECT_EQ(id, 1);
      }
    }
  }
  SetCursorNotedFieldReads(true);
  SetCursorShortSteps(true);
}

}  // namespace
