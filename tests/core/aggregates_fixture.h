// A dataset of groups for the aggregate, filter and locate tests: 1 Group
// (int32), 2 Value (int32), with an index ByGroup on Group, and one cursor
// over it; expression programs built with the program builder.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/core/aggmanager.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/grouplevel.h"
#include "tests/core/cursor_fixture.h"
#include "tests/expr/expr_builder.h"

using Program = std::vector<uint8_t>;

// Builds a program from the root node that `shape` returns. The builder lives only for this call;
// just the finished bytes leave it.
inline Program Prog(const std::function<exprtest::ExprProgram::Node(exprtest::ExprProgram&)>& shape) {
  exprtest::ExprProgram p;
  const auto root = shape(p);
  return p.Build(root);
}
inline Program Sum() { return Prog([](auto& p) { return p.Function("sum", {p.Field("Value")}); }); }
inline Program Max() { return Prog([](auto& p) { return p.Function("max", {p.Field("Value")}); }); }
inline Program ValueAbove(int32_t n) {
  return Prog([n](auto& p) { return p.Binary(exprtest::opGt, p.Field("Value"), p.Int32(n)); });
}
inline Program ValueBelow(int32_t n) {
  return Prog([n](auto& p) { return p.Binary(exprtest::opLt, p.Field("Value"), p.Int32(n)); });
}

// One record's fields; a blank Value when `blank`.
struct Row {
  int32_t group;
  int32_t value;
  bool blank = false;
};

// A handler filter that passes records whose Value is odd.
inline int32_t OddValues(ClientData, uint8_t* record) {
  // Value lies 4 bytes into the record, behind the int32 Group; memcpy reads it whatever the
  // record's alignment.
  int32_t v = 0;
  std::memcpy(&v, record + 4, sizeof v);
  // An odd negative number leaves -1 in C++, so the remainder is compared with 0 and not with 1.
  return v % 2 != 0;
}

class AggregateTest : public testing::Test {
 protected:
  // Field numbers count from 1 in the order SetUp defines the fields.
  enum : uint32_t { kGroup = 1, kValue = 2 };

  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("Group", fldINT32), Fld("Value", fldINT32)}), 0);
    IndexDescriptor d{};
    std::strcpy(d.name, "ByGroup");
    d.fieldCount = 1;
    d.fields[0] = kGroup;
    ASSERT_EQ(ds->DefineIndex(&d), 0);
    // Edits go straight to the stored records; a test that needs the change log turns it on
    // itself.
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
    cursor = std::make_unique<CursorRef>(ds.get());
    ASSERT_EQ(cursor->status, 0);
  }
  DSCursor* operator->() { return cursor->get(); }

  void SelectByGroup() { ASSERT_EQ(C()->SelectIndex("ByGroup"), 0); }
  DSCursor* C() { return cursor->get(); }

  std::vector<uint8_t> Image(const Row& row) {
    // The buffer starts zeroed at the dataset's current record size, so it must be built anew
    // after a field is added or removed.
    std::vector<uint8_t> b(ds->recordSize, 0);
    EXPECT_EQ(ds->WriteBufferField(b.data(), kGroup, &row.group), 0);
    // A null value pointer writes the field as blank.
    EXPECT_EQ(ds->WriteBufferField(b.data(), kValue, row.blank ? nullptr : &row.value), 0);
    return b;
  }
  // Returns the record number, which Modify and DeleteStored take; it is not the record's position
  // in an index.
  uint32_t Insert(const Row& row) {
    auto b = Image(row);
    uint32_t r = 0;
    EXPECT_EQ(ds->InsertStored(b.data(), &r), 0);
    return r;
  }
  DSStatus Modify(uint32_t recordNo, const Row& row) {
    auto b = Image(row);
    return ds->ModifyStored(recordNo, b.data(), nullptr);
  }

  AggregateHandle Attach(uint32_t level, const Program& program) {
    AggregateHandle h = 0;
    EXPECT_EQ(C()->AttachAggregate(level, static_cast<uint32_t>(program.size()), program.data(), &h), 0);
    return h;
  }
  // Attaches a level with no aggregate on it, which is enough for group moves and states.
  AggregateHandle Attach(uint32_t level, std::nullptr_t) {
    AggregateHandle h = 0;
    EXPECT_EQ(C()->AttachAggregate(level, 0, nullptr, &h), 0);
    return h;
  }
  // A blank result reads as 0 here, so a test that must tell blank from 0 calls ReadAggregate
  // itself.
  double ReadDouble(AggregateHandle h) {
    double v = -1;
    BOOL blank = -1;
    EXPECT_EQ(C()->ReadAggregate(h, &v, &blank), 0);
    return blank ? 0 : v;
  }
  int32_t ReadInt(AggregateHandle h, BOOL* blank = nullptr) {
    int32_t v = -1;
    EXPECT_EQ(C()->ReadAggregate(h, &v, blank), 0);
    return v;
  }
  int32_t Field(uint32_t f) {
    int32_t v = 0;
    EXPECT_EQ(C()->ReadField(nullptr, f, &v, nullptr), 0);
    return v;
  }
  int32_t CurrentGroup() { return Field(kGroup); }
  int32_t CurrentValue() { return Field(kValue); }
  // Onto the first record with that Group (or Value).
  void ToGroup(int32_t g) { To(kGroup, g); }
  void ToValue(int32_t v) { To(kValue, v); }
  // Scans from the top in the cursor's own order, so filters and key ranges apply. When nothing
  // matches, the test fails but goes on, with the cursor past the last record.
  void To(uint32_t f, int32_t want) {
    C()->GoBeforeFirst();
    while (C()->StepBy(1) == 0)
      if (Field(f) == want) return;
    ADD_FAILURE() << "no record with " << want;
  }
  // Every Value in the cursor's order.
  std::vector<int32_t> Walk() {
    // The walk moves the cursor and leaves it past the last record; position it again before
    // reading a current value.
    std::vector<int32_t> values;
    C()->GoBeforeFirst();
    while (C()->StepBy(1) == 0) values.push_back(CurrentValue());
    return values;
  }
  // The level of the current index's manager.
  DSGroupLevel* Level(uint32_t level) {
    // The manager belongs to the index, so selecting another index or attaching a filter can
    // change the level returned. Null means that the current index keeps no such level.
    DSIDX* index = C()->CurrentIndex();
    return index->aggManager ? index->aggManager->LevelAt(level) : nullptr;
  }

  // Declared before the cursor so that the cursor, which refers to the dataset, is destroyed
  // first.
  DatasetRef ds;
  std::unique_ptr<CursorRef> cursor;
};
