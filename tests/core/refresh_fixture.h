// Builders for the refresh and delayed-fetch tests: rows stored straight
// into a dataset, read back field by field, and a three-level master/detail
// tree (masters, their kids, the kids' toys) tied by link ids.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/dataset_state.h"
#include "tests/packet/save_fixture.h"

namespace refresh_test {

// A value that leaves the field blank, and one that marks it not changed.
constexpr int64_t kBlank = -1;
constexpr int64_t kUnchanged = -2;

// A buffer of the dataset's layout with fields 1 .. values.size() set (32-bit).
inline std::vector<uint8_t> Buffer(DSBASE* b, const std::vector<int64_t>& values) {
  std::vector<uint8_t> r(b->recordSize, 0);
  for (uint32_t f = 1; f <= b->fieldCount; ++f) b->SetBlankState(r.data(), 0, f, BLANKSTATE_BLANK);
  for (uint32_t f = 1; f <= values.size(); ++f) {
    const int64_t v = values[f - 1];
    if (v == kBlank) continue;
    if (v == kUnchanged) {
      b->SetBlankState(r.data(), 0, f, BLANKSTATE_UNCHANGED);
      continue;
    }
    const uint32_t word = static_cast<uint32_t>(v);
    EXPECT_EQ(b->WriteBufferField(r.data(), f, &word), 0);
  }
  return r;
}

// Inserts a row (state 0 with logging off); its record number.
inline uint32_t Insert(DSBASE* b, const std::vector<int64_t>& values) {
  auto r = Buffer(b, values);
  uint32_t made = 0;
  EXPECT_EQ(b->InsertStored(r.data(), &made), 0);
  return made;
}

// A new logged version of record r with the given values; its number.
inline uint32_t Modify(DSBASE* b, uint32_t r, const std::vector<int64_t>& values) {
  auto buffer = Buffer(b, values);
  uint32_t made = 0;
  EXPECT_EQ(b->ModifyStored(r, buffer.data(), &made), 0);
  return made;
}

// Field f of record r: its 32-bit value, kBlank or kUnchanged.
inline int64_t Value(DSBASE* b, uint32_t r, uint32_t f) {
  uint32_t v = 0;
  uint8_t blank = 0;
  EXPECT_EQ(b->ReadStoredField(r, f, &v, &blank), 0);
  if (blank == BLANKSTATE_BLANK) return kBlank;
  if (blank == BLANKSTATE_UNCHANGED) return kUnchanged;
  return v;
}

inline std::vector<int64_t> Row(DSBASE* b, uint32_t r, uint32_t fields) {
  std::vector<int64_t> out;
  for (uint32_t f = 1; f <= fields; ++f) out.push_back(Value(b, r, f));
  return out;
}

inline void Logging(DSBASE* b, bool on) { ASSERT_EQ(b->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0); }

// Masters: 1 Id, 2 Kids (nested). Kids: 1 Qty, 2 Toys (nested), 3 link
// field. Toys: 1 ToyNo, 2 link field. Logging is off until a test turns it on.
struct Tree {
  enum : uint32_t { kId = 1, kKids = 2 };
  enum : uint32_t { kQty = 1, kToys = 2, kKidLink = 3 };
  enum : uint32_t { kToyNo = 1, kToyLink = 2 };

  Tree() {
    EXPECT_EQ(master.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 2, 3), Fld("Qty", fldINT32),
                             Fld("Toys", fldTABLE, 1, 1), Fld("ToyNo", fldINT32)}),
              0);
    kids = master->links->LinkAt(1)->detail;
    toys = kids->links->LinkAt(1)->detail;
    for (DSBASE* b : {master.get(), kids, toys}) Logging(b, false);
  }
  void LogAll(bool on) {
    for (DSBASE* b : {master.get(), kids, toys}) Logging(b, on);
  }
  DetailLink* KidsLink() const { return master->links->LinkAt(1); }
  DetailLink* ToysLink() const { return kids->links->LinkAt(1); }
  // A new link id of a level, as a master row takes it.
  static uint32_t NewId(DSBASE* b) { return b->nextLinkId++; }

  // A master row whose kids come under a new link id (or blank, or the
  // value given); its record number.
  uint32_t AddMaster(int32_t id, int64_t kidsId) { return Insert(master.get(), {id, kidsId}); }
  uint32_t AddKid(uint32_t masterId, int32_t qty, int64_t toysId = kBlank) {
    return Insert(kids, {qty, toysId, masterId});
  }
  uint32_t AddToy(uint32_t kidId, int32_t no) { return Insert(toys, {no, kidId}); }

  // A field of the live rows of a level under one link id, in slot order.
  static std::vector<int64_t> Under(DetailLink* link, uint32_t linkId, uint32_t field) {
    uint32_t count = 0, *rows = nullptr;
    EXPECT_EQ(ListDetailRows(link, TRUE, linkId, &count, &rows), 0);
    std::vector<int64_t> out;
    for (uint32_t i = 0; i < count; ++i)
      if (IsLiveRecordState(link->detail->stateColumn[rows[i] - 1])) out.push_back(Value(link->detail, rows[i], field));
    return out;
  }

  DatasetRef master;
  DSBASE* kids = nullptr;
  DSBASE* toys = nullptr;
};

// Runs `op` on a fresh scene with the n-th allocation failing, n = 1, 2, ...
// until a run no longer reaches the failure: every failing run answers 9473
// (or one of `also`, what a layer below answers for memory it lacks) and
// leaves the scene's dataset (`Top()`) as it was, and the run that succeeds
// leaves it as a run without the hook does.
template <typename Scene, typename Op>
void EveryAllocationFails(Op op, std::vector<DSStatus> also = {}) {
  also.push_back(DSERR_NOMEMORY);
  DatasetState unhooked;
  {
    Scene scene;
    EXPECT_EQ(op(scene), 0);
    unhooked = StateOf(scene.Top());
  }
  for (uint64_t n = 1; n < 100000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    Scene scene;
    const DatasetState before = StateOf(scene.Top());
    DSStatus status = 0;
    bool fired = false;
    {
      AllocFailGuard guard(n);
      status = op(scene);
      fired = guard.Fired(n);
    }
    if (!fired) {
      EXPECT_EQ(status, 0);
      if (!(StateOf(scene.Top()) == unhooked)) ADD_FAILURE() << "the run differs from one without the hook";
      return;
    }
    // A failure the engine gets round (a cache it does without) is no failure.
    if (status == 0) {
      if (!(StateOf(scene.Top()) == unhooked)) ADD_FAILURE() << "the run differs from one without the hook";
      continue;
    }
    EXPECT_TRUE(std::find(also.begin(), also.end(), status) != also.end()) << status;
    if (!(StateOf(scene.Top()) == before)) ADD_FAILURE() << "the dataset changed";
  }
}

// Hands `op` every cut of a good packet and the packet with each byte
// turned over, on a fresh scene each time: nothing crashes or reads past
// the bytes, and a refusal leaves the scene's dataset (`Top()`) as it was.
template <typename Scene, typename Op>
void EveryDamagedPacket(const std::vector<uint8_t>& good, Op op) {
  std::vector<std::vector<uint8_t>> damaged;
  for (size_t n = 0; n < good.size(); ++n) damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
  for (size_t i = 0; i < good.size(); ++i) {
    damaged.push_back(good);
    damaged.back()[i] ^= 0xFF;
  }
  for (size_t k = 0; k < damaged.size(); ++k) {
    SCOPED_TRACE("damaged packet " + std::to_string(k));
    Scene scene;
    const std::vector<uint8_t> before = packet_test::SaveBytes(scene.Top());
    packet_test::ArrayPtr array = packet_test::MakeArray(damaged[k]);
    if (op(scene, array.get()) != 0) {
      EXPECT_EQ(packet_test::SaveBytes(scene.Top()), before);
    }
  }
}

}  // namespace refresh_test
