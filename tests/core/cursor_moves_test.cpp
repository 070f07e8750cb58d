// Moves, ordinals, counts and bookmarks, and how a cursor keeps its place
// while its index changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>

#include "tests/core/cursor_fixture.h"

namespace {
// One move and what the cursor must answer and stand on afterwards.
struct Move {
  enum Kind { kBefore, kAfter, kStep, kOrdinal, kCrack } kind;
  int64_t n;
  DSStatus status;
  int32_t id;  // the record then current, 0 for none
};

DSStatus Apply(DSCursor* c, const Move& m) {
  switch (m.kind) {
    case Move::kBefore: return c->GoBeforeFirst();
    case Move::kAfter: return c->GoAfterLast();
    case Move::kStep: return c->StepBy(static_cast<int32_t>(m.n));
    case Move::kOrdinal: return c->GoToOrdinal(static_cast<uint32_t>(m.n));
    case Move::kCrack: return c->SetCursorProperty(CURPROP_POSITION_STATUS, 0);
  }
  return -1;
}

// The orders the edit tests run in: record-number order, or by Id.
enum KeySetup { kNoKey, kKey, kUniqueKey };
const char* const kKeyNames[] = {"no key", "a key", "a unique key"};
void OrderAs(CursorData& t, KeySetup key) {
  if (key != kNoKey) t.OrderDefaultBy(CursorData::kId, key == kUniqueKey ? 1 : 0);
}
}  // namespace

TEST_F(CursorTest, NavigationStatuses) {
  using M = Move;
  struct Case {
    const char* what;
    std::vector<Move> moves;
  } cases[] = {
      {"forward to the end and beyond",
       {{M::kStep, 1, 0, 10}, {M::kStep, 1, 0, 20}, {M::kStep, 1, 0, 30},
        {M::kStep, 1, DSERR_EOF, 0}, {M::kStep, 1, DSERR_EOF, 0}}},
      {"backward from after the last",
       {{M::kAfter, 0, 0, 0}, {M::kStep, -1, 0, 30}, {M::kStep, -2, 0, 10},
        {M::kStep, -1, DSERR_BOF, 0}, {M::kStep, -1, DSERR_BOF, 0}, {M::kStep, 1, 0, 10}}},
      {"steps of several records",
       {{M::kStep, 2, 0, 20}, {M::kStep, 5, DSERR_EOF, 0}, {M::kStep, -10, DSERR_BOF, 0},
        {M::kStep, 3, 0, 30}, {M::kStep, -2, 0, 10}, {M::kStep, 2, 0, 30}}},
      {"steps at the limits of the count",
       {{M::kStep, INT32_MAX, DSERR_EOF, 0}, {M::kStep, INT32_MIN, DSERR_BOF, 0},
        {M::kStep, INT32_MAX, DSERR_EOF, 0}, {M::kStep, -INT32_MAX, DSERR_BOF, 0}}},
      {"before the first, backward", {{M::kStep, -1, DSERR_BOF, 0}, {M::kStep, 0, DSERR_BOF, 0}}},
      {"ordinals",
       {{M::kOrdinal, 0, DSERR_BOF, 0}, {M::kOrdinal, 4, DSERR_EOF, 0}, {M::kOrdinal, 3, 0, 30},
        {M::kOrdinal, 1, 0, 10}, {M::kOrdinal, UINT32_MAX, DSERR_EOF, 0}, {M::kStep, -1, 0, 30},
        {M::kOrdinal, 2, 0, 20}, {M::kStep, 0, 0, 20}}},
      {"from a crack after a record, forward",
       {{M::kOrdinal, 2, 0, 20}, {M::kCrack, 0, 0, 0}, {M::kStep, 1, 0, 30}}},
      {"from a crack after a record, backward",
       {{M::kOrdinal, 2, 0, 20}, {M::kCrack, 0, 0, 0}, {M::kStep, -1, 0, 20}, {M::kStep, -1, 0, 10}}},
      {"a crack on a crack changes nothing",
       {{M::kAfter, 0, 0, 0}, {M::kCrack, 0, 0, 0}, {M::kStep, 0, DSERR_EOF, 0}}},
  };
  Load({10, 20, 30});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    for (size_t i = 0; i < k.moves.size(); ++i) {
      SCOPED_TRACE(i);
      const Move& m = k.moves[i];
      EXPECT_EQ(Apply(c.get(), m), m.status);
      EXPECT_EQ(CurrentId(c.get()), m.id);
      if (m.id) {
        EXPECT_EQ(Ordinal(c.get()), static_cast<uint32_t>(m.id / 10));
      }
    }
  }
}

TEST_F(CursorTest, AnEmptyDataset) {
  CursorRef c(ds.get());
  EXPECT_EQ(c->StepBy(1), DSERR_EOF);
  CursorBookmark mark{};
  ASSERT_EQ(c->TakeBookmark(&mark), 0);
  EXPECT_EQ(+mark.position, 1u);
  EXPECT_EQ(+mark.recordNo, 0u);
  EXPECT_EQ(c->StepBy(-1), DSERR_BOF);
  uint32_t n = 7;
  EXPECT_EQ(c->CountRecords(&n), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(c->GetOrdinal(&n), DSERR_BOF);
  EXPECT_EQ(c->GoToOrdinal(1), DSERR_EOF);
  EXPECT_EQ(c->ReadCurrentRecord(nullptr), DSERR_EOF);
}

TEST_F(CursorTest, StepByZeroChangesNothing) {
  Load({10, 20});
  CursorRef c(ds.get());
  ASSERT_EQ(c->StepBy(1), 0);
  const uint32_t sequence = c->SequenceCounter();
  CursorBookmark before{}, after{};
  c->TakeBookmark(&before);
  EXPECT_EQ(c->StepBy(0), 0);
  c->TakeBookmark(&after);
  EXPECT_EQ(c->SequenceCounter(), sequence);
  EXPECT_EQ(+after.position, +before.position);
  // A real move counts.
  EXPECT_EQ(c->StepBy(1), 0);
  EXPECT_GT(c->SequenceCounter(), sequence);
}

TEST_F(CursorTest, CountsOrdinalsAndRecordNumbers) {
  Load({10, 20, 30});
  CursorRef c(ds.get());
  uint32_t n = 0;
  ASSERT_EQ(c->CountRecords(&n), 0);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(c->GetRecordNo(&n), DSERR_BOF);
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  ASSERT_EQ(c->GetRecordNo(&n), 0);
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(c->GetOrdinal(nullptr), 0);
  ASSERT_EQ(c->GetRecordNo(nullptr), 0);
  // A record inserted through the dataset is counted at the next look.
  auto b = Image(40, "r40");
  ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
  ASSERT_EQ(c->CountRecords(&n), 0);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(CurrentId(c.get()), 30);
}

// After an erase the cursor stays with 8708 where the record was; the next
// forward step lands on the record that followed, without moving.
TEST_F(CursorTest, ErasingKeepsThePlace) {
  struct Case {
    uint32_t erased;  // ordinal of the erased record among 10, 20, 30, 40
    DSStatus forwardStatus;
    int32_t forward;  // after StepBy(1)
    DSStatus backwardStatus;
    int32_t backward;  // after StepBy(-1) instead
  } cases[] = {
      {1, 0, 20, DSERR_BOF, 0},
      {2, 0, 30, 0, 10},
      {3, 0, 40, 0, 20},  // the second-to-last record
      {4, DSERR_EOF, 0, 0, 30},
  };
  for (bool logging : {true, false}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << "erased " << k.erased << (logging ? ", logging" : ""));
      for (bool forward : {true, false}) {
        CursorData t;
        t.Define();
        t.Load({10, 20, 30, 40}, logging);
        CursorRef c(t.ds.get());
        ASSERT_EQ(c->GoToOrdinal(k.erased), 0);
        ASSERT_EQ(c->EraseCurrent(), 0);
        EXPECT_EQ(c->StepBy(0), DSERR_RECDELETED);
        EXPECT_EQ(c->ReadCurrentRecord(nullptr), DSERR_RECDELETED);
        if (forward) {
          EXPECT_EQ(c->StepBy(1), k.forwardStatus);
          EXPECT_EQ(CurrentId(c.get()), k.forward);
        } else {
          EXPECT_EQ(c->StepBy(-1), k.backwardStatus);
          EXPECT_EQ(CurrentId(c.get()), k.backward);
        }
      }
    }
  }
}

TEST_F(CursorTest, ErasedAfterTheLastStepThenBack) {
  Load({10, 20, 30});
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  ASSERT_EQ(c->EraseCurrent(), 0);
  EXPECT_EQ(c->StepBy(1), DSERR_EOF);
  EXPECT_EQ(c->StepBy(-1), 0);
  EXPECT_EQ(CurrentId(c.get()), 20);
}

TEST_F(CursorTest, LongerStepsFromAnErasedPlaceCountTheFollowingRecordFirst) {
  Load({10, 20, 30, 40});
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(2), 0);
  ASSERT_EQ(c->EraseCurrent(), 0);
  EXPECT_EQ(c->StepBy(2), 0);
  EXPECT_EQ(CurrentId(c.get()), 40);
}

TEST_F(CursorTest, ARecordErasedThroughAnotherCursor) {
  Load({10, 20, 30});
  CursorRef reader(ds.get()), eraser(ds.get());
  ASSERT_EQ(reader->GoToOrdinal(2), 0);
  ASSERT_EQ(eraser->GoToOrdinal(2), 0);
  ASSERT_EQ(eraser->EraseCurrent(), 0);
  EXPECT_EQ(reader->ReadCurrentRecord(nullptr), DSERR_RECDELETED);
  EXPECT_EQ(reader->StepBy(1), 0);
  EXPECT_EQ(CurrentId(reader.get()), 30);
}

TEST_F(CursorTest, EmptiedUnderTheCursor) {
  for (int32_t step : {1, -1, 0}) {
    SCOPED_TRACE(step);
    CursorData t;
    t.Define();
    t.Load({10, 20, 30, 40});
    CursorRef c(t.ds.get());
    ASSERT_EQ(c->GoToOrdinal(3), 0);
    ASSERT_EQ(t.ds->RemoveAllRecords(), 0);
    const DSStatus expected = step > 0 ? DSERR_EOF : step < 0 ? DSERR_BOF : DSERR_RECDELETED;
    EXPECT_EQ(c->StepBy(step), expected);
    EXPECT_EQ(c->ReadCurrentRecord(nullptr), expected);
    CursorBookmark mark{};
    ASSERT_EQ(c->TakeBookmark(&mark), 0);
    EXPECT_LE(+mark.position, 1u);
    uint32_t n = 9;
    ASSERT_EQ(c->CountRecords(&n), 0);
    EXPECT_EQ(n, 0u);
  }
}

TEST_F(CursorTest, AnErasedRecordInAUniqueOrderLeavesTheCursorBeforeTheNextKey) {
  OrderDefaultBy(kId, 1);
  Load({30, 10, 20, 40});
  CursorRef reader(ds.get()), eraser(ds.get());
  ASSERT_EQ(reader->GoToOrdinal(2), 0);
  EXPECT_EQ(CurrentId(reader.get()), 20);
  // A record with a smaller key goes as well, so the place moves down.
  ASSERT_EQ(eraser->GoToOrdinal(1), 0);
  ASSERT_EQ(eraser->EraseCurrent(), 0);
  ASSERT_EQ(eraser->StepBy(1), 0);
  ASSERT_EQ(CurrentId(eraser.get()), 20);
  ASSERT_EQ(eraser->EraseCurrent(), 0);
  EXPECT_EQ(reader->StepBy(1), 0);
  EXPECT_EQ(CurrentId(reader.get()), 30);
}

TEST_F(CursorTest, AModifiedRecordIsFoundAgainByKey) {
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "logging" : "in place");
    CursorData t;
    t.Define();
    t.OrderDefaultBy(kId, 1);
    t.Load({10, 20, 30, 40}, logging);
    CursorRef editor(t.ds.get()), reader(t.ds.get());
    ASSERT_EQ(editor->GoToOrdinal(2), 0);
    ASSERT_EQ(reader->GoToOrdinal(2), 0);
    const int32_t moved = 35;
    auto image = Edited(editor.get(), "moved", &moved);
    ASSERT_EQ(editor->ReplaceCurrent(image.data()), 0);
    // The editor notes the new version and finds it at its new key.
    EXPECT_EQ(CurrentId(editor.get()), 35);
    EXPECT_EQ(Ordinal(editor.get()), 3u);
    if (logging) {
      // The other cursor's version was replaced: its place holds the next key.
      EXPECT_EQ(reader->ReadCurrentRecord(nullptr), DSERR_RECDELETED);
      EXPECT_EQ(reader->StepBy(1), 0);
      EXPECT_EQ(CurrentId(reader.get()), 30);
    } else {
      EXPECT_EQ(CurrentId(reader.get()), 35);
      EXPECT_EQ(Ordinal(reader.get()), 3u);
    }
    EXPECT_EQ(Walk(editor.get()), (std::vector<int32_t>{10, 30, 35, 40}));
  }
}

TEST_F(CursorTest, TheOrderChangingUnderTheCursor) {
  Load({30, 10, 20});
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(1), 0);
  ASSERT_EQ(CurrentId(c.get()), 30);
  // Keys given to the default order re-sort it; the cursor stays on its record.
  OrderDefaultBy(kId, 0);
  EXPECT_EQ(CurrentId(c.get()), 30);
  EXPECT_EQ(Ordinal(c.get()), 3u);
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(CursorTest, BookmarksAcrossInsertsAndDeletes) {
  OrderDefaultBy(kName, 0);
  Load({20, 40, 60});
  CursorRef c(ds.get()), editor(ds.get());
  ASSERT_EQ(c->GoToOrdinal(2), 0);
  CursorBookmark mark{};
  ASSERT_EQ(c->TakeBookmark(&mark), 0);
  EXPECT_EQ(+mark.recordNo, 2u);
  EXPECT_EQ(+mark.indexId, ds->defaultIndex->id);
  // Unchanged order: back by position.
  ASSERT_EQ(c->GoAfterLast(), 0);
  ASSERT_EQ(c->GoToBookmark(&mark), 0);
  EXPECT_EQ(CurrentId(c.get()), 40);
  // A record inserted in front: found by its record number.
  auto image = NewRecord(editor.get(), 5, "a");
  ASSERT_EQ(editor->AddRecord(image.data()), 0);
  ASSERT_EQ(c->GoToOrdinal(1), 0);
  EXPECT_EQ(CurrentId(c.get()), 5);
  ASSERT_EQ(c->GoToBookmark(&mark), 0);
  EXPECT_EQ(CurrentId(c.get()), 40);
  EXPECT_EQ(Ordinal(c.get()), 3u);
  // Deleted: the bookmark leads before the first record.
  ASSERT_EQ(editor->GoToBookmark(&mark), 0);
  ASSERT_EQ(editor->EraseCurrent(), 0);
  ASSERT_EQ(c->GoToBookmark(&mark), 0);
  EXPECT_EQ(c->StepBy(0), DSERR_BOF);
  // A bookmark of nothing, or of a record number outside the store.
  CursorBookmark stray = mark;
  stray.changeCounter ^= 0x5A5A;
  for (uint32_t recordNo : {0u, 99u, UINT32_MAX}) {
    stray.recordNo = recordNo;
    ASSERT_EQ(c->GoToBookmark(&stray), 0);
    EXPECT_EQ(c->StepBy(0), DSERR_BOF);
  }
  EXPECT_EQ(c->GoToBookmark(nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(c->TakeBookmark(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(CursorTest, OrderOfBookmarksComparesPositionsOnly) {
  CursorRef c(ds.get());
  struct Case {
    uint32_t first, second;
    int32_t order;
  } cases[] = {{1, 2, -1}, {2, 1, 1}, {3, 3, 0}, {0, UINT32_MAX, -1}, {0x80000000u, 1, 1}};
  for (const Case& k : cases) {
    CursorBookmark a{}, b{};
    a.position = k.first;
    b.position = k.second;
    a.indexId = 1;  // other indexes, statuses and records do not count
    b.indexId = 2;
    b.status = DSERR_EOF;
    b.recordNo = 7;
    int32_t order = 99;
    ASSERT_EQ(c->OrderOfBookmarks(&a, &b, &order), 0);
    EXPECT_EQ(order, k.order);
  }
  CursorBookmark a{};
  EXPECT_EQ(c->OrderOfBookmarks(&a, nullptr, nullptr), DSERR_INVALIDPARAM);
}

// A record added through a cursor that stood on no record, which then goes
// before any move placed the cursor on it: the cursor is left with 8708
// where the record was, and its next step lands on the record that followed
// it in the order, or after the last.
TEST(CursorNewRecordGoes, TheNextStepLandsOnTheRecordAfterIt) {
  enum Goes { kUndone, kErased, kEmptied };
  const char* goesNames[] = {"undone", "erased through another cursor", "emptied"};
  struct Case {
    std::vector<int32_t> loaded;
    int32_t added;
    int32_t nextWithoutKey, nextByKey;  // the Id StepBy(1) lands on, 0 for 8706
  } cases[] = {
      {{10, 20, 30}, 15, 0, 20},  // appended without a key, in the middle by key
      {{10, 20, 30}, 40, 0, 0},
      {{10, 20, 30}, 5, 0, 10},
      {{}, 15, 0, 0},
  };
  for (const Case& k : cases) {
    for (Goes goes : {kUndone, kErased, kEmptied}) {
      for (KeySetup key : {kNoKey, kKey, kUniqueKey}) {
        for (bool logging : {true, false}) {
          if (goes == kUndone && !logging) continue;  // nothing to undo
          for (int from = 0; from < 4; ++from) {
            const bool fromEnd = from & 1, moved = from & 2;
            SCOPED_TRACE(testing::Message() << "added " << k.added << " to " << k.loaded.size() << " records, "
                                            << goesNames[goes] << ", " << kKeyNames[key]
                                            << (logging ? ", logging" : "")
                                            << (fromEnd ? ", from the end" : ", from the start")
                                            << (moved ? ", moved onto it" : ""));
            CursorData t;
            t.Define();
            OrderAs(t, key);
            t.Load(k.loaded, logging);
            CursorRef c(t.ds.get()), other(t.ds.get());
            if (fromEnd) {
              ASSERT_EQ(c->GoAfterLast(), 0);
            }
            auto image = CursorData::NewRecord(c.get(), k.added, "new");
            ASSERT_EQ(c->AddRecord(image.data()), 0);
            if (moved) {
              ASSERT_EQ(c->StepBy(0), 0);
              ASSERT_EQ(CursorData::CurrentId(c.get()), k.added);
            }
            switch (goes) {
              case kUndone:
                ASSERT_EQ(c->UndoLastEdit(TRUE), 0);
                break;
              case kErased:
                ASSERT_EQ(other->GoBeforeFirst(), 0);
                while (other->StepBy(1) == 0 && CursorData::CurrentId(other.get()) != k.added) {
                }
                ASSERT_EQ(CursorData::CurrentId(other.get()), k.added);
                ASSERT_EQ(other->EraseCurrent(), 0);
                break;
              case kEmptied:
                ASSERT_EQ(t.ds->RemoveAllRecords(), 0);
                break;
            }
            EXPECT_EQ(c->StepBy(0), DSERR_RECDELETED);
            EXPECT_EQ(c->ReadCurrentRecord(nullptr), DSERR_RECDELETED);
            const int32_t next = goes == kEmptied ? 0 : key == kNoKey ? k.nextWithoutKey : k.nextByKey;
            EXPECT_EQ(c->StepBy(1), next ? DS_OK : DSERR_EOF);
            EXPECT_EQ(CursorData::CurrentId(c.get()), next);
            // Stepping on from there reaches only records, or an end.
            const DSStatus back = c->StepBy(-1);
            EXPECT_TRUE(back == DSERR_BOF || (back == DS_OK && c->ReadCurrentRecord(nullptr) == DS_OK)) << back;
          }
        }
      }
    }
  }
}

// Random edits and moves through two cursors, checked against the set of
// records they should leave: a cursor that answers 0 stands on a record the
// set holds, one that moved answers 0 or an end, and in a keyed order a
// step forward from a record reaches the next greater key.
TEST(CursorRandomEdits, CursorsStandOnRecordsOrAtAnEnd) {
  for (KeySetup key : {kNoKey, kKey, kUniqueKey}) {
    for (bool logging : {true, false}) {
      for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(testing::Message() << kKeyNames[key] << (logging ? ", logging" : "") << ", seed " << seed);
        std::mt19937 random(seed);
        auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        CursorData t;
        t.Define();
        OrderAs(t, key);
        t.Load({}, logging);
        CursorRef a(t.ds.get()), b(t.ds.get());
        DSCursor* cursors[] = {a.get(), b.get()};
        std::set<int32_t> model, used;
        struct Undo {
          int32_t added, removed;  // the ids the edit added and removed, 0 for none
        };
        std::vector<Undo> undo;  // newest last
        auto freshId = [&] {
          int32_t id = 0;
          do id = static_cast<int32_t>(below(1000)) + 1;
          while (!used.insert(id).second);
          return id;
        };
        // On a record the set holds, or at an end; its answer when it moved.
        auto check = [&](DSCursor* c, DSStatus moved) {
          const DSStatus s = c->StepBy(0);
          ASSERT_TRUE(s == 0 || s == DSERR_BOF || s == DSERR_EOF || s == DSERR_RECDELETED || s == DSERR_NOCURRREC)
              << s;
          ASSERT_EQ(c->ReadCurrentRecord(nullptr), s);
          if (s == 0) {
            ASSERT_EQ(model.count(CursorData::CurrentId(c)), 1u);
          }
          ASSERT_TRUE(moved < 0 || moved == s);
          ASSERT_TRUE(moved < 0 || moved == 0 || moved == DSERR_BOF || moved == DSERR_EOF) << moved;
        };
        for (int step = 0; step < 150; ++step) {
          SCOPED_TRACE(step);
          DSCursor* c = cursors[below(2)];
          DSStatus moved = -1;
          switch (below(11)) {
            case 0:
            case 1: {
              const int32_t id = freshId();
              auto image = CursorData::NewRecord(c, id, "x");
              ASSERT_EQ(c->AddRecord(image.data()), 0);
              model.insert(id);
              undo.push_back({id, 0});
              break;
            }
            case 2: {
              const int32_t id = CursorData::CurrentId(c);
              const DSStatus s = c->EraseCurrent();
              if (id == 0) {
                ASSERT_NE(s, 0);
                break;
              }
              ASSERT_EQ(s, 0);
              model.erase(id);
              undo.push_back({0, id});
              // As the platform does: a step forward reaches the record that
              // followed the erased one.
              if (key != kNoKey && below(2)) {
                auto next = model.upper_bound(id);
                moved = c->StepBy(1);
                ASSERT_EQ(moved, next == model.end() ? DSERR_EOF : DS_OK);
                ASSERT_EQ(CursorData::CurrentId(c), next == model.end() ? 0 : *next);
              }
              break;
            }
            case 3:
              if (!logging || undo.empty()) break;
              ASSERT_EQ(c->UndoLastEdit(TRUE), 0);
              model.erase(undo.back().added);
              if (undo.back().removed) model.insert(undo.back().removed);
              undo.pop_back();
              break;
            case 4:
              if (below(4) != 0) break;
              ASSERT_EQ(t.ds->RemoveAllRecords(), 0);
              model.clear();
              undo.clear();
              break;
            case 5: {
              const int32_t from = CursorData::CurrentId(c);
              moved = c->StepBy(1);
              if (key != kNoKey && from != 0 && model.count(from)) {
                auto next = model.upper_bound(from);
                ASSERT_EQ(moved, next == model.end() ? DSERR_EOF : DS_OK);
                ASSERT_EQ(CursorData::CurrentId(c), next == model.end() ? 0 : *next);
              }
              break;
            }
            case 6:
              moved = c->StepBy(-1);
              break;
            case 7:
              moved = c->StepBy(below(2) ? 2 : -2);
              break;
            case 8:
              moved = c->GoToOrdinal(below(static_cast<uint32_t>(model.size()) + 2));
              break;
            case 9: {
              const int32_t id = CursorData::CurrentId(c);
              if (id == 0) break;
              const int32_t renumbered = freshId();
              auto image = CursorData::Edited(c, "y", &renumbered);
              ASSERT_EQ(c->ReplaceCurrent(image.data()), 0);
              model.erase(id);
              model.insert(renumbered);
              undo.push_back({renumbered, id});
              break;
            }
            default:
              ASSERT_EQ(below(2) ? c->GoBeforeFirst() : c->GoAfterLast(), 0);
              break;
          }
          // A look at a cursor resynchronises it: only now and then, so that
          // changes also meet a cursor that has not looked since its edit.
          for (DSCursor* each : cursors)
            if ((each == c && (moved >= 0 || below(2))) || below(4) == 0) check(each, each == c ? moved : -1);
          std::vector<int32_t> ids = CursorData::Walk(CursorRef(t.ds.get()).get());
          if (key == kNoKey) std::sort(ids.begin(), ids.end());
          ASSERT_EQ(ids, std::vector<int32_t>(model.begin(), model.end()));
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}
