// A dataset for record operations: four fields, the built-in indexes taken
// out (their entry operations come with the indexes), and an index of our
// own that keeps its entries, can hold the Id field unique, notes the
// RecordState of every record it is told about and refuses on demand.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/memory.h"
#include "tests/core/record_images.h"
#include "tests/core/store_fixture.h"

class KeptIndex : public DSIDX {
 public:
  KeptIndex(DSBASE* base, bool uniqueId) : uniqueId_(uniqueId) { owner = base; }

  DSStatus InsertEntry(uint32_t r) override {
    Note("ins", r);
    if (refuse == "ins" || Collides(r, 0)) return DSERR_KEYVIOL;
    // Entries at positions 1 .. entry count, as the renumbering reads them.
    if (!entries.Insert(entryCount + 1, r)) return DSERR_NOMEMORY;
    ++entryCount;
    return DS_OK;
  }
  DSStatus RemoveEntry(uint32_t r) override {
    Note("rem", r);
    if (refuse == "rem") return DSERR_KEYVIOL;
    const uint32_t at = PositionOf(r);
    if (at == 0) return DSERR_NOTSUPPORTED;
    entries.Erase(at);
    --entryCount;
    return DS_OK;
  }
  DSStatus ReplaceEntry(uint32_t n, uint32_t o) override {
    Note("rep", n, o);
    if (refuse == "rep" || Collides(n, o)) return DSERR_KEYVIOL;
    const uint32_t at = PositionOf(o);
    if (at == 0) return DSERR_NOTSUPPORTED;
    entries.Set(at, n);
    return DS_OK;
  }

  // The record numbers held, in the order they came.
  std::vector<uint32_t> Held() const {
    std::vector<uint32_t> held(entryCount);
    entries.CopyTo(held.data());
    return held;
  }
  std::vector<uint32_t> Sorted() const {
    std::vector<uint32_t> s = Held();
    std::sort(s.begin(), s.end());
    return s;
  }

  std::string refuse;  // the call ("ins", "rem", "rep") that answers 9729
  // Each call with the RecordState of its records at that moment, and the
  // change index's suspend counter: "rep 4 s8 2 s1 c1".
  std::vector<std::string> calls;

 private:
  uint32_t PositionOf(uint32_t r) const {
    for (uint32_t at = 1; at <= entryCount; ++at)
      if (entries[at] == r) return at;
    return 0;
  }
  std::string StateOf(uint32_t r) const {
    uint8_t state = 0;
    owner->ReadStoredField(r, 0, &state, nullptr);
    return " s" + std::to_string(state);
  }
  void Note(const char* call, uint32_t a, uint32_t b = 0) {
    std::string line = std::string(call) + " " + std::to_string(a) + StateOf(a);
    if (b) line += " " + std::to_string(b) + StateOf(b);
    if (owner->changeIndex) line += " c" + std::to_string(owner->changeIndex->suspendCounter);
    calls.push_back(line);
  }
  int32_t IdOf(uint32_t r) const {
    int32_t id = 0;
    owner->ReadStoredField(r, 1, &id, nullptr);
    return id;
  }
  // A unique Id may stand once; `replaced` is the entry the record takes over.
  bool Collides(uint32_t r, uint32_t replaced) const {
    if (!uniqueId_) return false;
    for (uint32_t other : Held())
      if (other != r && other != replaced && IdOf(other) == IdOf(r)) return true;
    return false;
  }
  bool uniqueId_;
};

// Fields: 1 Id (int32, autoincrement), 2 Name (string of 9), 3 Price
// (decimal 6.2), 4 Memo (blob).
class RecordOps : public testing::Test {
 public:  // the case tables' lambdas reach in through a reference
  enum : uint32_t { kId = 1, kName = 2, kPrice = 3, kMemo = 4 };

  void SetUp() override {
    ASSERT_EQ(ds.Define({Fld("Id", fldINT32, 0, 0, fldstAUTOINC), Fld("Name", fldZSTRING, 9),
                         Fld("Price", fldBCD, 6, 2), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)}),
              0);
    ASSERT_EQ(ds->autoIncField, kId);
    while (ds->firstIndex) {
      ds->firstIndex->userCount = 1;
      ds->ReleaseIndex(ds->firstIndex);
    }
    index = new KeptIndex(ds.get(), true);
    ASSERT_EQ(ds->RegisterIndex(index), 0);
  }
  void TearDown() override { ds->changeIndex = nullptr; }
  // Starts a case of a table over: a fresh dataset holding `records` records.
  void Fresh(int32_t records) {
    TearDown();
    ds->FreeAll();
    RecordOps::SetUp();
    Load(records);
  }

  // A change index that is not in the index list: the record operations
  // raise its suspend counter, which KeptIndex notes.
  void AttachChangeIndex() {
    changeIndex = std::make_unique<DSIDXCHG>(ds.get());
    ds->changeIndex = changeIndex.get();
  }

  // A record buffer: Id and Name given, Price and Memo blank.
  std::vector<uint8_t> Buffer(int32_t id, const char* name) { return IdNameRecord(ds.get(), id, name); }
  // A buffer that changes nothing: every field BlankState 2.
  std::vector<uint8_t> Unchanged() {
    std::vector<uint8_t> b(ds->recordSize, 0);
    std::memset(b.data() + ds->valueAreaSize, BLANKSTATE_UNCHANGED, ds->fieldCount);
    return b;
  }
  void SetLogging(bool on) { ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on ? 1 : 0), 0); }
  // Inserts records with Ids 1 .. n and names "r1" ..., logging off, then
  // switches logging on.
  void Load(int32_t n) {
    SetLogging(false);
    for (int32_t id = 1; id <= n; ++id) {
      auto b = Buffer(id, ("r" + std::to_string(id)).c_str());
      ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    }
    SetLogging(true);
    ds->editCounter = 0;
  }
  DSStatus Modify(uint32_t r, int32_t id, const char* name, uint32_t* out = nullptr) {
    auto b = Buffer(id, name);
    return ds->ModifyStored(r, b.data(), out);
  }
  DSStatus Insert(int32_t id, const char* name, uint32_t* out = nullptr) {
    auto b = Buffer(id, name);
    return ds->InsertStored(b.data(), out);
  }

  uint8_t StateOf(uint32_t r) {
    uint8_t state = 0xEE;
    EXPECT_EQ(ds->ReadStoredField(r, 0, &state, nullptr), 0);
    return state;
  }
  std::vector<uint8_t> RecordStates() {
    std::vector<uint8_t> s;
    for (uint32_t r = 1; r < ds->nextRecordNo; ++r) s.push_back(StateOf(r));
    return s;
  }
  int32_t IdOf(uint32_t r) {
    int32_t id = 0;
    EXPECT_EQ(ds->ReadStoredField(r, kId, &id, nullptr), 0);
    return id;
  }
  std::string NameOf(uint32_t r) {
    char name[10] = {};
    EXPECT_EQ(ds->ReadStoredField(r, kName, name, nullptr), 0);
    return name;
  }
  uint8_t BlankOf(uint32_t r, uint32_t f) {
    uint8_t blank = 0xEE;
    EXPECT_EQ(ds->ReadStoredField(r, f, nullptr, &blank), 0);
    return blank;
  }
  std::vector<ChangeLogEntry> Log() {
    std::vector<ChangeLogEntry> entries;
    for (uint32_t i = 0; ds->changeLog && i < ds->changeLog->Count(); ++i)
      entries.push_back(ds->changeLog->EntryAt(i));
    return entries;
  }

  std::unique_ptr<DSIDXCHG> changeIndex;
  DatasetRef ds;
  KeptIndex* index = nullptr;  // owned by the dataset
};

inline bool operator==(const ChangeLogEntry& a, const ChangeLogEntry& b) {
  return a.record == b.record && a.original == b.original && a.action == b.action;
}
inline std::ostream& operator<<(std::ostream& out, const ChangeLogEntry& e) {
  const uint32_t record = e.record, original = e.original, action = e.action;
  return out << "{" << record << ", " << original << ", " << action << "}";
}
