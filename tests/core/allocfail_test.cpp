// Allocation failures: the hook that fails the n-th allocation, and the
// operations that make new datasets from a dataset, run with each of their
// allocations failing in turn: each failure answers a status, hands out
// nothing and leaves the sources as they were.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/memory.h"
#include "engine/packet/optparams.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/dataset_state.h"
#include "tests/core/delta_fixture.h"

namespace {

TEST(AllocFail, TheHookFailsTheNthAllocationOnceAndCountsThem) {
  // Each allocator the engine uses, tried three times with the second set to fail.
  struct Case {
    const char* what;
    bool (*allocate)();  // true when the allocation succeeded (and is freed)
  } cases[] = {
      {"locked block", [] { void* p = AllocLocked(8); FreeLocked(p); return p != nullptr; }},
      {"zeroed locked block", [] { void* p = AllocLockedZeroed(2, 4); FreeLocked(p); return p != nullptr; }},
      {"heap block", [] { void* p = nullptr; bool ok = AllocBlock(8, &p, true) == 0 && p; FreeBlock(p); return ok; }},
      {"malloc", [] { void* p = TryMalloc(8); std::free(p); return p != nullptr; }},
      {"realloc", [] { void* p = TryRealloc(nullptr, 8); std::free(p); return p != nullptr; }},
      {"tagged new", [] { int* p = new (kNoThrow) int[4]; delete[] p; return p != nullptr; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      AllocFailGuard guard(2);
      EXPECT_TRUE(c.allocate());
      EXPECT_FALSE(guard.Fired(2));
      EXPECT_FALSE(c.allocate());
      EXPECT_TRUE(c.allocate());
      EXPECT_EQ(AllocationCount(), 3u);
    }
    // The guard turned the hook off.
    EXPECT_TRUE(c.allocate());
    EXPECT_EQ(AllocationCount(), 0u);
  }
}

// The datasets one case works on.
struct Scene {
  Table t, u;
  DatasetRef master;
  DSBASE* detail = nullptr;
  std::vector<DSBASE*> sources;  // what the operation must leave as it was
};

using MakeFrom = std::function<DSStatus(Scene&, DSBASE**)>;

// Runs `make` with allocation n failing, n = 1, 2, ... until a run no longer
// reaches the failure. A failing run answers 9473 (10756 for a dataset that
// cannot be made) and hands out nothing, or absorbs the failure and hands
// out what a run without the hook does; either way the sources stay as they
// were. Answers the number of failing runs.
uint64_t FailEachAllocation(Scene& scene, const MakeFrom& make) {
  const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int failuresBefore = result.total_part_count();
  std::vector<DatasetState> before;
  for (DSBASE* s : scene.sources) before.push_back(StateOf(s));
  DSBASE* made = nullptr;
  EXPECT_EQ(make(scene, &made), 0);
  if (!made) return 0;
  const DatasetState expected = StateOf(made);
  made->Release();
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    made = nullptr;
    DSStatus status = 0;
    bool fired = false;
    {
      AllocFailGuard guard(n);
      status = make(scene, &made);
      fired = guard.Fired(n);
    }
    if (status) {
      // 10756 where a new dataset cannot be made.
      EXPECT_TRUE(fired && (status == DSERR_NOMEMORY || status == DSERR_NOTSUPPORTED)) << status;
      EXPECT_EQ(made, nullptr);
    } else {
      EXPECT_NE(made, nullptr);
      if (made) {
        EXPECT_TRUE(StateOf(made) == expected);
      }
    }
    if (made) made->Release();
    for (size_t i = 0; i < scene.sources.size(); ++i)
      EXPECT_TRUE(StateOf(scene.sources[i]) == before[i]) << "source " << i;
    // One failing run tells enough; the runs after it would repeat it.
    if (!fired || result.total_part_count() != failuresBefore) return fired ? n : n - 1;
  }
}

// A master and its detail, each with a logged change, and parameters for
// deltas and writable clones.
void LinkedWithChanges(Scene& s) {
  ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(s.master, &s.detail));
  const uint32_t v = 7;
  ASSERT_EQ(s.master->StoreParam(OPTFLAG_DELTA, 0, "FOR_DELTA", 0x10004, 4, &v), 0);
  ASSERT_EQ(s.master->StoreParam(OPTFLAG_WRITABLE_CLONE, 0, "FOR_CLONE", 0x10004, 4, &v), 0);
  ASSERT_EQ(s.detail->StoreParam(OPTFLAG_DELTA_AND_CLONE, 0, "DETAIL_PARAM", 0x10004, 4, &v), 0);
  ASSERT_NO_FATAL_FAILURE(MoveLinkedMaster(s.master, s.detail));
  s.sources = {s.master.get()};
}

DSStatus Clone(DSBASE* source, int32_t kind, DSBASE** out) {
  return source->CloneBase(kind, TRUE, TRUE, reinterpret_cast<TDSBASE**>(out));
}

DSStatus Extract(DSBASE* source, DSBASE** out) {
  return source->ExtractDelta(reinterpret_cast<TDSBASE**>(out));
}

TEST(AllocFail, MakingCloneAndDeltasFailsCleanlyAtEachAllocation) {
  struct Case {
    const char* what;
    void (*setup)(Scene&);
    MakeFrom make;
  } cases[] = {
      {"plain clone", LinkedWithChanges, [](Scene& s, DSBASE** out) { return Clone(s.master.get(), 0, out); }},
      {"delta clone", LinkedWithChanges, [](Scene& s, DSBASE** out) { return Clone(s.master.get(), 1, out); }},
      {"error clone", LinkedWithChanges, [](Scene& s, DSBASE** out) { return Clone(s.master.get(), 2, out); }},
      {"writable clone", LinkedWithChanges,
       [](Scene& s, DSBASE** out) { return Clone(s.master.get(), 4, out); }},
      {"error clone of array fields",
       [](Scene& s) {
         ASSERT_EQ(s.master.Define({Fld("Id", fldINT32), Fld("Pts", fldARRAY, 2), Fld("Pt", fldADT, 2),
                                    Fld("X", fldINT32), Fld("Y", fldINT16), Fld("Tags", fldARRAY, 3),
                                    Fld("Tag", fldZSTRING, 4)}),
                   0);
         s.sources = {s.master.get()};
       },
       [](Scene& s, DSBASE** out) { return Clone(s.master.get(), 2, out); }},
      {"delta of a detail row added under its master through cursors",
       [](Scene& s) {
         ASSERT_NO_FATAL_FAILURE(DefineLinkedMaster(s.master, &s.detail));
         ASSERT_NO_FATAL_FAILURE(AddDetailRowThroughCursors(s.master, s.detail));
         s.sources = {s.master.get()};
       },
       [](Scene& s, DSBASE** out) { return Extract(s.master.get(), out); }},
      {"delta of inserts with memos",
       [](Scene& s) {
         s.t.Insert(1, 10, "first");
         s.t.Insert(2, 20, "second");
         s.t.Insert(3, 30);
         s.sources = {s.t.base.get()};
       },
       [](Scene& s, DSBASE** out) { return Extract(s.t.base.get(), out); }},
      {"delta of modifies and a delete, memos within the blob limit",
       [](Scene& s) {
         s.t.Logging(false);
         s.t.Insert(1, 10, "memo");
         s.t.Insert(2, 20, "long memo");
         s.t.Insert(3, 30, "m3");
         s.t.Logging(true);
         ASSERT_EQ(s.t.base->SetBaseProperty(BASEPROP_DELTA_BLOB_LIMIT, 4), 0);
         s.t.Modify(1, 1, 11);
         s.t.Modify(2, 2, 20, "new");
         s.t.base->DeleteStored(3);
         s.t.Insert(4, 40, "ins");
         s.sources = {s.t.base.get()};
       },
       [](Scene& s, DSBASE** out) { return Extract(s.t.base.get(), out); }},
      {"delta of a master whose link values moved", LinkedWithChanges,
       [](Scene& s, DSBASE** out) { return Extract(s.master.get(), out); }},
      {"delta of two tables' differences",
       [](Scene& s) {
         KeyOnId(s.t);
         KeyOnId(s.u);
         for (Table* t : {&s.t, &s.u}) t->Logging(false);
         s.t.Insert(1, 10);
         s.t.Insert(2, 20, "old");
         s.t.Insert(3, 30, "m");
         s.u.Insert(2, 21, "new");
         s.u.Insert(3, 30, "m");
         s.u.Insert(4, 40, "ins");
         s.sources = {s.t.base.get(), s.u.base.get()};
       },
       [](Scene& s, DSBASE** out) { return s.t.base->DiffToDelta(s.u.base.get(), out); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    ASSERT_NO_FATAL_FAILURE(c.setup(scene));
    EXPECT_GT(FailEachAllocation(scene, c.make), 0u);
  }
}

}  // namespace
