// Cursors over a small dataset: 1 Id (int32), 2 Name (string of 9), 3 Price
// (decimal 6.2), 4 Memo (blob). Records are stored through the record
// operations, as loading stores them; the cursors read and edit them.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "tests/core/record_images.h"
#include "tests/core/store_fixture.h"

// A cursor with one reference, bound to a dataset, released at the end.
class CursorRef {
 public:
  explicit CursorRef(DSBASE* base) : cursor_(new DSCursor()) {
    cursor_->AddRef();
    status = cursor_->AttachBase(base);
  }
  ~CursorRef() { cursor_->Release(); }
  CursorRef(const CursorRef&) = delete;
  CursorRef& operator=(const CursorRef&) = delete;
  DSCursor* operator->() const { return cursor_; }
  DSCursor* get() const { return cursor_; }

  DSStatus status;

 private:
  DSCursor* cursor_;
};

// A dataset of the four fields with the builders the cursor tests share. A
// test that needs several fresh datasets makes one of these per case.
class CursorData {
 public:
  enum : uint32_t { kId = 1, kName = 2, kPrice = 3, kMemo = 4 };

  // The four fields; `nameAttributes` go on Name, `idSubtype` on Id.
  void Define(int32_t nameAttributes = 0, int32_t idSubtype = 0) {
    std::vector<FieldDescriptor> f = {Fld("Id", fldINT32, 0, 0, idSubtype), Fld("Name", fldZSTRING, 9),
                                      Fld("Price", fldBCD, 6, 2), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)};
    f[1].attributes = nameAttributes;
    ASSERT_EQ(ds.Define(f), 0);
  }

  // Keys the dataset's default order on one field (before any cursor sees it).
  void OrderDefaultBy(uint32_t fieldNo, int32_t unique) {
    IndexDescriptor d{};
    d.fieldCount = 1;
    d.fields[0] = static_cast<int32_t>(fieldNo);
    d.unique = unique;
    ASSERT_EQ(ds->DefineIndex(&d), 0);
  }
  // A further index, unique on Id.
  void AddUniqueIdIndex() {
    IndexDescriptor d{};
    std::strcpy(d.name, "ById");
    d.fieldCount = 1;
    d.fields[0] = kId;
    d.unique = 1;
    ASSERT_EQ(ds->DefineIndex(&d), 0);
  }

  void SetLogging(bool on) { ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on ? 1 : 0), 0); }

  // An image in the dataset's (and the cursors') layout: Id and Name, the
  // rest blank.
  std::vector<uint8_t> Image(int32_t id, const char* name) { return IdNameRecord(ds.get(), id, name); }
  // Stores records with these ids, named "r<id>", logging off; then logging
  // as asked and the edit counter back to 0.
  void Load(const std::vector<int32_t>& ids, bool logging = true) {
    SetLogging(false);
    for (int32_t id : ids) {
      auto b = Image(id, ("r" + std::to_string(id)).c_str());
      ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    }
    SetLogging(logging);
    ds->editCounter = 0;
  }

  // The current record's Id through the cursor, or 0 when it has none.
  static int32_t CurrentId(DSCursor* c) {
    std::vector<uint8_t> record(RecordSize(c), 0);
    if (c->ReadCurrentRecord(record.data()) != 0) return 0;
    int32_t id = 0;
    EXPECT_EQ(c->ReadField(record.data(), kId, &id, nullptr), 0);
    return id;
  }
  static std::string CurrentName(DSCursor* c) {
    std::vector<uint8_t> record(RecordSize(c), 0);
    if (c->ReadCurrentRecord(record.data()) != 0) return "-";
    char name[10] = {};
    EXPECT_EQ(c->ReadField(record.data(), kName, name, nullptr), 0);
    return name;
  }
  static uint32_t RecordSize(DSCursor* c) {
    BaseInfo info{};
    c->GetCursorInfo(&info);
    return static_cast<uint32_t>(info.recordSize);
  }
  static uint32_t Ordinal(DSCursor* c) {
    uint32_t ordinal = 0;
    return c->GetOrdinal(&ordinal) == 0 ? ordinal : 0;
  }
  // Every Id in the cursor's order, from the first record to the last.
  static std::vector<int32_t> Walk(DSCursor* c) {
    std::vector<int32_t> ids;
    c->GoBeforeFirst();
    while (c->StepBy(1) == 0) ids.push_back(CurrentId(c));
    return ids;
  }
  // The current record, edited: Name (and Id when given) replaced.
  static std::vector<uint8_t> Edited(DSCursor* c, const char* name, const int32_t* id = nullptr) {
    std::vector<uint8_t> record(RecordSize(c), 0);
    EXPECT_EQ(c->ReadCurrentRecord(record.data()), 0);
    EXPECT_EQ(c->WriteField(record.data(), kName, name), 0);
    if (id) {
      EXPECT_EQ(c->WriteField(record.data(), kId, id), 0);
    }
    return record;
  }
  // A blank record with Id and Name written, as the platform starts an insert.
  static std::vector<uint8_t> NewRecord(DSCursor* c, int32_t id, const char* name) {
    std::vector<uint8_t> record(RecordSize(c), 0);
    EXPECT_EQ(c->BlankRecord(record.data()), 0);
    EXPECT_EQ(c->WriteField(record.data(), kId, &id), 0);
    if (name) {
      EXPECT_EQ(c->WriteField(record.data(), kName, name), 0);
    }
    return record;
  }
  uint32_t LiveCount() { return ds.Prop(BASEPROP_LIVE_RECORDS); }
  uint32_t LogCount() { return ds->changeLog ? ds->changeLog->Count() : 0; }
  uint8_t StateOf(uint32_t recordNo) {
    uint8_t state = 0xEE;
    EXPECT_EQ(ds->ReadStoredField(recordNo, 0, &state, nullptr), 0);
    return state;
  }

  DatasetRef ds;
};

class CursorTest : public testing::Test, public CursorData {
 protected:
  void SetUp() override { Define(); }
};
