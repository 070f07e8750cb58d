// A master with a nested detail and a detail cursor following the master
// cursor, for the master/detail and commit tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/core/dslinklist.h"
#include "tests/core/dataset_fixture.h"

using Entries = std::vector<std::vector<uint32_t>>;

// A cursor with one reference.
struct Cur {
  explicit Cur(DSBASE* base) : c(new DSCursor()) {
    c->AddRef();
    EXPECT_EQ(c->AttachBase(base), 0);
  }
  ~Cur() {
    if (c) c->Release();
  }
  void Reset() {
    c->Release();
    c = nullptr;
  }
  DSCursor* operator->() const { return c; }
  DSCursor* c;
};

// Master: 1 Id, 2 Code, 3 Kids (nested: 1 MCode, 2 Qty, 3 its hidden link
// field). With link fields, the master's Code is the detail's MCode.
struct Links {
  enum : uint32_t { kId = 1, kCode = 2, kKids = 3 };
  enum : uint32_t { kMCode = 1, kQty = 2, kLink = 3 };

  void Define(bool linkFields, uint32_t flags = 0) {
    ASSERT_EQ(master.Define({Fld("Id", fldINT32), Fld("Code", fldINT32), Fld("Kids", fldTABLE, 2, 2),
                             Fld("MCode", fldINT32), Fld("Qty", fldINT32)}),
              0);
    ASSERT_NE(master->links, nullptr);
    detail = master->links->LinkAt(1)->detail;
    ASSERT_EQ(detail->linkFieldNo, kLink);
    if (linkFields) {
      const uint32_t mf = kCode, df = kMCode;
      uint32_t entry = detail->linkEntryNo;
      ASSERT_EQ(master->links->SetLinkFields(detail, 1, &mf, &df, &entry), 0);
    }
    ASSERT_EQ(master->SetBaseProperty(BASEPROP_LINK_FLAGS, flags), 0);
    ASSERT_EQ(detail->SetBaseProperty(BASEPROP_LINK_FLAGS, flags), 0);
    mc = std::make_unique<Cur>(master.get());
    dc = std::make_unique<Cur>(detail);
    ASSERT_EQ((*mc)->LinkDetailCursor(0, nullptr, nullptr, dc->c), 0);
  }
  void Logging(bool on) {
    ASSERT_EQ(master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0);
    ASSERT_EQ(detail->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0);
  }

  static std::vector<uint8_t> Blank(DSCursor* c) {
    BaseInfo info{};
    c->GetCursorInfo(&info);
    std::vector<uint8_t> record(info.recordSize, 0);
    EXPECT_EQ(c->BlankRecord(record.data()), 0);
    return record;
  }
  DSStatus AddMaster(int32_t id, int32_t code) {
    auto r = Blank(mc->c);
    (*mc)->WriteField(r.data(), kId, &id);
    (*mc)->WriteField(r.data(), kCode, &code);
    return (*mc)->AddRecord(r.data());
  }
  // A detail row under the master cursor's current record; its MCode is the
  // master's unless given.
  DSStatus AddDetail(int32_t qty, const int32_t* mcode = nullptr) {
    auto r = Blank(dc->c);
    (*dc)->WriteField(r.data(), kQty, &qty);
    if (mcode) (*dc)->WriteField(r.data(), kMCode, mcode);
    return (*dc)->AddRecord(r.data());
  }
  // Sets one field of the cursor's current record.
  static DSStatus Replace(DSCursor* c, uint32_t field, int32_t value) {
    BaseInfo info{};
    c->GetCursorInfo(&info);
    std::vector<uint8_t> r(info.recordSize, 0);
    DSStatus status = c->ReadCurrentRecord(r.data());
    if (status) return status;
    c->WriteField(r.data(), field, &value);
    return c->ReplaceCurrent(r.data());
  }
  // Field f of every record the cursor shows, in order.
  static std::vector<int32_t> Shown(DSCursor* c, uint32_t f) {
    std::vector<int32_t> out;
    c->GoBeforeFirst();
    BaseInfo info{};
    c->GetCursorInfo(&info);
    std::vector<uint8_t> r(info.recordSize, 0);
    while (c->StepBy(1) == 0) {
      int32_t v = 0, blank = 0;
      EXPECT_EQ(c->ReadCurrentRecord(r.data()), 0);
      c->ReadField(r.data(), f, &v, &blank);
      out.push_back(blank ? -1 : v);
    }
    return out;
  }
  static uint32_t Count(DSCursor* c) {
    uint32_t n = 0;
    c->CountRecords(&n);
    return n;
  }
  static Entries Log(DSBASE* b) {
    Entries out;
    for (uint32_t i = 0; b->changeLog && i < b->changeLog->Count(); ++i) {
      const ChangeLogEntry e = b->changeLog->EntryAt(i);
      out.push_back({e.record, e.original, e.action});
    }
    return out;
  }
  // Masters 1 (code 100), 2 (200), 3 (300); master 1 has details 1 and 2,
  // master 3 detail 3; the master cursor ends on master 1.
  void Fill() {
    ASSERT_EQ(AddMaster(1, 100), 0);
    ASSERT_EQ(AddMaster(2, 200), 0);
    ASSERT_EQ(AddMaster(3, 300), 0);
    ASSERT_EQ((*mc)->GoToOrdinal(3), 0);
    ASSERT_EQ(AddDetail(3), 0);
    ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
    ASSERT_EQ(AddDetail(1), 0);
    ASSERT_EQ(AddDetail(2), 0);
  }

  DatasetRef master;
  DSBASE* detail = nullptr;
  std::unique_ptr<Cur> mc, dc;
};
