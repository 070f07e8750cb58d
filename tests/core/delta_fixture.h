// Builders for delta tests: a table with a memo, a master whose code moves
// under a changed detail row, and a detail row added through cursors.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/dscursor.h"
#include "tests/core/dataset_fixture.h"

// 1 Id, 2 Qty, 3 Memo (blob).
struct Table {
  DatasetRef base;
  Table() {
    EXPECT_EQ(base.Define({Fld("Id", fldINT32), Fld("Qty", fldINT32), Fld("Memo", fldBLOB, 0, 0, 0,
                                                                         sizeof(BlobHandle))}),
              0);
  }
  std::vector<uint8_t> Image(int32_t id, int32_t qty, const std::string& memo) {
    std::vector<uint8_t> r(base->recordSize, 0);
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &qty);
    EXPECT_EQ(base->WriteBufferBlob(r.data(), 3, 0, memo.data(), static_cast<uint32_t>(memo.size())), 0);
    return r;
  }
  uint32_t Insert(int32_t id, int32_t qty, const std::string& memo = "") {
    auto r = Image(id, qty, memo);
    uint32_t n = 0;
    EXPECT_EQ(base->InsertStored(r.data(), &n), 0);
    return n;
  }
  // Record r with new values (the memo rewritten only when given).
  uint32_t Modify(uint32_t r, int32_t id, int32_t qty, const char* memo = nullptr) {
    std::vector<uint8_t> image(base->recordSize, 0);
    EXPECT_EQ(base->ReadRecordSlot(r, image.data()), 0);
    base->WriteBufferField(image.data(), 1, &id);
    base->WriteBufferField(image.data(), 2, &qty);
    if (memo) {
      EXPECT_EQ(base->WriteBufferBlob(image.data(), 3, 0, memo, static_cast<uint32_t>(std::strlen(memo))), 0);
    }
    uint32_t n = 0;
    EXPECT_EQ(base->ModifyStored(r, image.data(), &n), 0);
    return n;
  }
  void Logging(bool on) { ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0); }
};

// Keyed on Id, so that two tables can be walked side by side.
inline void KeyOnId(Table& t) {
  IndexDescriptor order{};
  order.fieldCount = 1;
  order.fields[0] = 1;
  ASSERT_EQ(t.base->DefineIndex(&order), 0);
}

// DefineLinkedMaster's pair with one master row (Id 1, Code 100, link id 7)
// and one detail row under it, loaded without logging; then, logged, the
// detail row's Qty changes from 5 to 6 and the master's Code moves to 200.
inline void MoveLinkedMaster(DatasetRef& master, DSBASE* detail) {
  auto row = [](DSBASE* b, std::vector<std::pair<uint32_t, int32_t>> values) {
    std::vector<uint8_t> r(b->recordSize, 0);
    for (uint32_t f = 1; f <= b->fieldCount; ++f) b->SetBlankState(r.data(), 0, f, BLANKSTATE_BLANK);
    for (auto [f, v] : values) b->WriteBufferField(r.data(), f, &v);
    return r;
  };
  for (DSBASE* b : {master.get(), detail}) ASSERT_EQ(b->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  auto m = row(master.get(), {{1, 1}, {2, 100}, {3, 7}});
  ASSERT_EQ(master->InsertStored(m.data(), nullptr), 0);
  auto d = row(detail, {{1, 100}, {2, 5}, {3, 7}});
  ASSERT_EQ(detail->InsertStored(d.data(), nullptr), 0);
  for (DSBASE* b : {master.get(), detail}) ASSERT_EQ(b->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  // The detail row changes; the master's code moves to 200.
  auto d2 = row(detail, {{1, 100}, {2, 6}, {3, 7}});
  ASSERT_EQ(detail->ModifyStored(1, d2.data(), nullptr), 0);
  auto m2 = row(master.get(), {{1, 1}, {2, 200}, {3, 7}});
  ASSERT_EQ(master->ModifyStored(1, m2.data(), nullptr), 0);
}

// DefineLinkedMaster's pair with one master row (Id 1, Code 100) loaded
// without logging, then, logged, a detail row (Qty 4) added under it
// through cursors, as a user does.
inline void AddDetailRowThroughCursors(DatasetRef& master, DSBASE* detail) {
  ASSERT_EQ(master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> m(master->recordSize, 0);
  const int32_t id = 1, code = 100;
  master->WriteBufferField(m.data(), 1, &id);
  master->WriteBufferField(m.data(), 2, &code);
  ASSERT_EQ(master->InsertStored(m.data(), nullptr), 0);
  ASSERT_EQ(master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  auto cursor = [](DSBASE* b) {
    auto* c = new DSCursor();
    c->AddRef();
    EXPECT_EQ(c->AttachBase(b), 0);
    return c;
  };
  DSCursor* mc = cursor(master.get());
  DSCursor* dc = cursor(detail);
  ASSERT_EQ(mc->LinkDetailCursor(0, nullptr, nullptr, dc), 0);
  mc->GoBeforeFirst();
  ASSERT_EQ(mc->StepBy(1), 0);
  std::vector<uint8_t> d(detail->recordSize, 0);
  ASSERT_EQ(dc->BlankRecord(d.data()), 0);
  const int32_t qty = 4;
  dc->WriteField(d.data(), 2, &qty);
  ASSERT_EQ(dc->AddRecord(d.data()), 0);
  dc->Release();
  mc->Release();
}
