// Committing the change log and settling single changes: chains leave the
// log, old, deleted and reverted versions are freed, the rest return to
// state 0; the one-pass forms equal the one-chain-at-a-time forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "engine/core/savepoints.h"
#include "engine/core/settle.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/masterdetail_fixture.h"
#include "tests/packet/save_fixture.h"

namespace {

using packet_test::LoadBytes;
using packet_test::SaveBytes;
using Log = Entries;

Log LogOf(DSBASE* b) {
  Log out;
  for (uint32_t i = 0; b->changeLog && i < b->changeLog->Count(); ++i) {
    const ChangeLogEntry e = b->changeLog->EntryAt(i);
    out.push_back({e.record, e.original, e.action});
  }
  return out;
}

uint8_t StateOf(DSBASE* b, uint32_t r) { return b->stateColumn[r - 1]; }

int32_t IdOf(DSBASE* b, uint32_t r) {
  int32_t id = 0;
  EXPECT_EQ(b->ReadStoredField(r, 1, &id, nullptr), 0);
  return id;
}

// The Ids of the records the default order holds, sorted.
std::vector<int32_t> Visible(DSBASE* b) {
  std::vector<int32_t> out;
  for (uint32_t p = 1; p <= b->defaultIndex->entryCount; ++p) out.push_back(IdOf(b, b->defaultIndex->RecordAt(p)));
  std::sort(out.begin(), out.end());
  return out;
}

// Every slot below the next record number is free, an old or deleted version
// that no index holds, or a live record that the default order holds.
void ExpectSlotsConsistent(DSBASE* b) {
  std::vector<bool> held(b->nextRecordNo + 1, false);
  for (uint32_t p = 1; p <= b->defaultIndex->entryCount; ++p) held[b->defaultIndex->RecordAt(p)] = true;
  uint32_t live = 0;
  for (uint32_t r = 1; r < b->nextRecordNo; ++r) {
    const uint8_t s = StateOf(b, r);
    const bool out = (s & (ROWSTATE_FREE | ROWSTATE_ORIGINAL | ROWSTATE_DELETED)) != 0;
    EXPECT_EQ(held[r], !out) << "slot " << r << " state " << +s;
    live += out ? 0 : 1;
  }
  EXPECT_EQ(b->liveCount, live);
}

// The live records a save of `b` brings back when loaded.
uint32_t SavedRows(DSBASE* b) {
  DSStatus status = -1;
  const std::vector<uint8_t> bytes = SaveBytes(b, &status);
  EXPECT_EQ(status, 0);
  DatasetRef loaded;
  EXPECT_EQ(LoadBytes(loaded, bytes), 0);
  return loaded->liveCount;
}

// A flat dataset: 1 Id, 2 Name; records with Ids 1, 2, 3 in slots 1 to 3,
// loaded without logging.
struct Flat {
  Flat() {
    EXPECT_EQ(ds.Define({Fld("Id", fldINT32), Fld("Name", fldZSTRING, 9)}), 0);
    Logging(false);
    for (int32_t id = 1; id <= 3; ++id) Insert(id);
    Logging(true);
  }
  void Logging(bool on) { EXPECT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0); }
  std::vector<uint8_t> Buffer(int32_t id) {
    std::vector<uint8_t> b(ds->recordSize, 0);
    EXPECT_EQ(ds->WriteBufferField(b.data(), 1, &id), 0);
    EXPECT_EQ(ds->WriteBufferField(b.data(), 2, nullptr), 0);
    return b;
  }
  uint32_t Insert(int32_t id) {
    auto b = Buffer(id);
    uint32_t r = 0;
    EXPECT_EQ(ds->InsertStored(b.data(), &r), 0);
    return r;
  }
  uint32_t Modify(uint32_t r, int32_t id) {
    auto b = Buffer(id);
    uint32_t n = 0;
    EXPECT_EQ(ds->ModifyStored(r, b.data(), &n), 0);
    return n;
  }
  void Delete(uint32_t r) { EXPECT_EQ(ds->DeleteStored(r), 0); }

  DatasetRef ds;
};

TEST(Commit, AcceptsInsertModifyAndDeleteLeavingOnlyLiveRows) {
  Flat t;
  const uint32_t inserted = t.Insert(7);      // slot 4
  const uint32_t modified = t.Modify(2, 20);  // slot 5, slot 2 its original
  t.Delete(3);
  ASSERT_EQ(t.ds->CommitChanges(), 0);
  EXPECT_TRUE(LogOf(t.ds.get()).empty());
  EXPECT_EQ(StateOf(t.ds.get(), inserted), ROWSTATE_UNMODIFIED);
  EXPECT_EQ(StateOf(t.ds.get(), modified), ROWSTATE_UNMODIFIED);
  EXPECT_TRUE(StateOf(t.ds.get(), 2) & ROWSTATE_FREE);
  EXPECT_TRUE(StateOf(t.ds.get(), 3) & ROWSTATE_FREE);
  EXPECT_EQ(t.ds->freedSlots, 2u);
  EXPECT_EQ(Visible(t.ds.get()), (std::vector<int32_t>{1, 7, 20}));
  EXPECT_EQ(t.ds->changeIndex->entryCount, 0u);
  ExpectSlotsConsistent(t.ds.get());
  EXPECT_EQ(SavedRows(t.ds.get()), 3u);
  // A later change is logged and committed as any other.
  t.Modify(inserted, 8);
  ASSERT_EQ(t.ds->CommitChanges(), 0);
  EXPECT_EQ(Visible(t.ds.get()), (std::vector<int32_t>{1, 8, 20}));
  ExpectSlotsConsistent(t.ds.get());
}

TEST(Commit, ADeltaHasNothingToCommit) {
  Flat t;
  t.Insert(7);
  t.Modify(1, 10);
  HandedOut delta;
  ASSERT_EQ(t.ds->ExtractDelta(delta.out()), 0);
  ASSERT_TRUE(delta->isDelta);
  std::vector<uint8_t> states(delta->stateColumn, delta->stateColumn + delta->nextRecordNo - 1);
  EXPECT_EQ(delta->CommitChanges(), 0);
  EXPECT_EQ(std::vector<uint8_t>(delta->stateColumn, delta->stateColumn + delta->nextRecordNo - 1), states);
  EXPECT_EQ(LogOf(t.ds.get()).size(), 2u);  // the dataset's own log is not touched
}

// SettleChange for each kind of chain, with and without revert. A later
// insert (Id 9) stays logged, so a save writes slot by slot and shows any
// row left behind by a revert.
TEST(SettleChange, EachKindOfChainWithAndWithoutRevert) {
  struct Case {
    const char* name;
    std::function<void(Flat&, uint32_t* original, uint32_t* record, uint32_t* state)> change;
    bool revert;
    std::vector<int32_t> visible;
    uint32_t freed;
  };
  auto insert = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    *o = 0, *r = t.Insert(7), *s = ROWSTATE_INSERTED;
  };
  auto insertModify = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    *o = 0, *r = t.Modify(t.Insert(7), 8), *s = ROWSTATE_INSERTED;
  };
  auto modify = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    *o = 2, *r = t.Modify(2, 20), *s = ROWSTATE_MODIFIED;
  };
  auto modifyTwice = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    *o = 2, *r = t.Modify(t.Modify(2, 20), 21), *s = ROWSTATE_MODIFIED;
  };
  auto erase = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    t.Delete(2);
    *o = 0, *r = 2, *s = ROWSTATE_DELETED;
  };
  // The log compacts a modification then deletion into a delete of the original.
  auto modifyDelete = [](Flat& t, uint32_t* o, uint32_t* r, uint32_t* s) {
    t.Delete(t.Modify(2, 20));
    *o = 0, *r = 2, *s = ROWSTATE_DELETED;
  };
  const Case cases[] = {
      {"insert", insert, false, {1, 2, 3, 7, 9}, 0},
      {"insert reverted", insert, true, {1, 2, 3, 9}, 1},
      {"insert, modify", insertModify, false, {1, 2, 3, 8, 9}, 1},
      {"insert, modify reverted", insertModify, true, {1, 2, 3, 9}, 2},
      {"modify", modify, false, {1, 3, 9, 20}, 1},
      {"modify reverted", modify, true, {1, 2, 3, 9}, 1},
      {"modify twice", modifyTwice, false, {1, 3, 9, 21}, 2},
      {"modify twice reverted", modifyTwice, true, {1, 2, 3, 9}, 2},
      {"delete", erase, false, {1, 3, 9}, 1},
      {"delete reverted", erase, true, {1, 2, 3, 9}, 0},
      {"modify, delete", modifyDelete, false, {1, 3, 9}, 2},
      {"modify, delete reverted", modifyDelete, true, {1, 2, 3, 9}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Flat t;
    uint32_t original = 0, record = 0, state = 0;
    c.change(t, &original, &record, &state);
    const uint32_t later = t.Insert(9);
    ASSERT_EQ(t.ds->SettleChange(original, record, c.revert, state), 0);
    EXPECT_EQ(LogOf(t.ds.get()), (Log{{later, 0, ROWSTATE_INSERTED}}));
    EXPECT_EQ(Visible(t.ds.get()), c.visible);
    EXPECT_EQ(t.ds->freedSlots, c.freed);
    ExpectSlotsConsistent(t.ds.get());
    EXPECT_EQ(SavedRows(t.ds.get()), c.visible.size());
    if (c.revert) {
      // Every record is back as it was: record 2 with its own Id.
      EXPECT_EQ(IdOf(t.ds.get(), 2), 2);
      EXPECT_EQ(StateOf(t.ds.get(), 2), ROWSTATE_UNMODIFIED);
    }
  }
}

TEST(SettleChange, ARevertedLastVersionGivesItsSlotBackAndAnUnloggedChainIsRefused) {
  Flat t;
  const uint32_t r = t.Modify(t.Insert(7), 8);  // slots 4 and 5, the last
  ASSERT_EQ(t.ds->SettleChange(0, r, TRUE, ROWSTATE_INSERTED), 0);
  EXPECT_EQ(t.ds->nextRecordNo, 4u);
  EXPECT_EQ(t.ds->freedSlots, 0u);
  EXPECT_EQ(Visible(t.ds.get()), (std::vector<int32_t>{1, 2, 3}));
  ExpectSlotsConsistent(t.ds.get());
  // Nothing logged names record 1: refused before anything is undone.
  EXPECT_EQ(t.ds->SettleChange(0, 1, TRUE, ROWSTATE_DELETED), DSERR_NOTSUPPORTED);
  EXPECT_EQ(Visible(t.ds.get()), (std::vector<int32_t>{1, 2, 3}));
}

// Entries that the chain search never removes as their own: accepting
// everything removes each by itself instead of taking it again forever.
TEST(AcceptAll, EntriesTheirChainLeavesBehindAreRemovedByThemselves) {
  struct Case {
    const char* name;
    Log log;          // appended to a fresh Flat's empty log
    Log remaining;    // none in every case
    std::vector<uint8_t> states;  // slots 1 to 3 afterwards
  };
  const Case cases[] = {
      {"a lone detail-updated entry", {{1, 1, ROWSTATE_DETAILUPDATED}}, {}, {0, 0, 0}},
      // Its record's chain lies later: taken, the entry itself stays.
      {"a detail-updated entry before its record's modify",
       {{1, 1, ROWSTATE_DETAILUPDATED}, {3, 1, ROWSTATE_MODIFIED}},
       {},
       {ROWSTATE_FREE, 0, 0}},
      {"an order marker", {{2, 1, kLogActionOrderMarker}}, {}, {0, 0, 0}},
      {"an empty entry", {{0, 0, kLogActionEmpty}}, {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (int onePass = 0; onePass < 2; ++onePass) {
      for (BOOL fromOriginal : {FALSE, TRUE}) {
        SCOPED_TRACE(std::string(c.name) + (onePass ? " one pass" : " one by one") +
                     (fromOriginal ? " from originals" : ""));
        Flat t;
        ASSERT_EQ(t.ds->CreateChangeIndex(FALSE), 0);
        for (const auto& e : c.log) {
          if (e[2] == ROWSTATE_MODIFIED) t.ds->stateColumn[e[1] - 1] |= ROWSTATE_ORIGINAL;
          ASSERT_EQ(t.ds->changeLog->AppendEntry(e[0], e[1], e[2] > 0xFF ? e[2] : 0,
                                                 static_cast<uint8_t>(e[2])),
                    0);
        }
        ASSERT_EQ(onePass ? t.ds->AcceptAllChanges(fromOriginal) : t.ds->AcceptAllChangesOneByOne(fromOriginal), 0);
        EXPECT_EQ(LogOf(t.ds.get()), c.remaining);
        for (uint32_t r = 1; r <= 3; ++r)
          EXPECT_EQ(StateOf(t.ds.get(), r) & ~BLANKSTATE_BLANK, c.states[r - 1] & ~BLANKSTATE_BLANK) << r;
      }
    }
  }
}

// ---- Master and detail ----

// A master/detail pair whose edits go through its cursors.
struct Tree : Links {
  explicit Tree(bool linkFields, uint32_t flags = 0) { Define(linkFields, flags); }
};

TEST(Commit, DetailsAreCommittedWithTheirMaster) {
  Tree t(true);
  ASSERT_EQ(t.AddMaster(1, 100), 0);
  ASSERT_EQ(t.AddDetail(5), 0);
  ASSERT_EQ(t.AddDetail(6), 0);
  ASSERT_EQ(t.Replace(t.dc->c, Tree::kQty, 60), 0);
  ASSERT_EQ((*t.dc)->GoToOrdinal(1), 0);
  ASSERT_EQ((*t.dc)->EraseCurrent(), 0);
  ASSERT_FALSE(LogOf(t.detail).empty());
  // The master logs the detail's changes beside its own insert.
  ASSERT_GT(LogOf(t.master.get()).size(), 1u);
  ASSERT_EQ(t.master->CommitChanges(), 0);
  EXPECT_TRUE(LogOf(t.master.get()).empty());
  EXPECT_TRUE(LogOf(t.detail).empty());
  EXPECT_EQ(t.master->changeIndex->entryCount, 0u);
  EXPECT_EQ(t.detail->changeIndex->entryCount, 0u);
  for (DSBASE* b : {t.master.get(), t.detail}) {
    for (uint32_t r = 1; r < b->nextRecordNo; ++r)
      EXPECT_TRUE(StateOf(b, r) == ROWSTATE_UNMODIFIED || (StateOf(b, r) & ROWSTATE_FREE)) << r;
  }
  EXPECT_EQ(t.detail->liveCount, 1u);
  ASSERT_EQ((*t.mc)->GoToOrdinal(1), 0);
  EXPECT_EQ(Tree::Count(t.dc->c), 1u);
  // Nothing is left to undo on either side.
  EXPECT_EQ((*t.mc)->UndoLastEdit(FALSE), DSERR_NOTHINGTOUNDO);
  EXPECT_EQ((*t.dc)->UndoLastEdit(FALSE), DSERR_NOTHINGTOUNDO);
}

// Three nested levels, each with logged inserts, modifications and
// deletes: one commit of the top accepts every level.
TEST(Commit, EveryNestedLevelIsCommitted) {
  DatasetRef top;
  ASSERT_EQ(top.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 2, 3), Fld("Qty", fldINT32),
                        Fld("Sub", fldTABLE, 1, 1), Fld("Q", fldINT32)}),
            0);
  ASSERT_NE(top->links, nullptr);
  DSBASE* kids = top->links->LinkAt(1)->detail;
  ASSERT_NE(kids->links, nullptr);
  DSBASE* sub = kids->links->LinkAt(1)->detail;
  std::vector<DSBASE*> levels = {top.get(), kids, sub};
  for (DSBASE* b : levels) {
    std::vector<uint8_t> record(b->recordSize, 0);
    for (int32_t v = 1; v <= 3; ++v) {
      ASSERT_EQ(b->WriteBufferField(record.data(), 1, &v), 0);
      ASSERT_EQ(b->InsertStored(record.data(), nullptr), 0);
    }
    const int32_t changed = 30;
    ASSERT_EQ(b->WriteBufferField(record.data(), 1, &changed), 0);
    ASSERT_EQ(b->ModifyStored(3, record.data(), nullptr), 0);
    ASSERT_EQ(b->DeleteStored(1), 0);
    ASSERT_EQ(LogOf(b).size(), 5u);
  }
  ASSERT_EQ(top->CommitChanges(), 0);
  for (DSBASE* b : levels) {
    EXPECT_TRUE(LogOf(b).empty());
    EXPECT_EQ(b->changeIndex->entryCount, 0u);
    EXPECT_EQ(b->liveCount, 2u);
    EXPECT_EQ(b->freedSlots, 2u);  // the deleted record and the old version
    EXPECT_EQ(StateOf(b, 2), ROWSTATE_UNMODIFIED);
    EXPECT_EQ(StateOf(b, 4), ROWSTATE_UNMODIFIED);
  }
}

// ---- The one-pass forms against the one-by-one forms ----

// Everything the settling may touch, as text: per dataset (details after
// their master) the counters, every slot's state, blank row and values, the
// log, the savepoint table and every index's entries.
std::string Dump(DSBASE* b) {
  std::string out = "next " + std::to_string(b->nextRecordNo) + " freed " + std::to_string(b->freedSlots) +
                    " live " + std::to_string(b->liveCount) + " autoinc " + std::to_string(b->nextAutoInc) +
                    "\nslots";
  for (uint32_t r = 1; r <= b->nextRecordNo && r <= b->capacity; ++r) {
    out += " " + std::to_string(StateOf(b, r)) + ":";
    std::vector<uint8_t> buffer(b->recordSize, 0);
    EXPECT_EQ(b->ReadRecordSlot(r, buffer.data()), 0);
    for (uint8_t byte : buffer) out += std::to_string(byte) + ".";
  }
  out += "\nlog";
  for (const auto& e : LogOf(b)) out += " " + std::to_string(e[0]) + "/" + std::to_string(e[1]) + "/" + std::to_string(e[2]);
  if (b->changeLog && b->changeLog->SavePoints()) {
    const DSSavePointTable* table = b->changeLog->SavePoints();
    out += "\nsavepoints gen " + std::to_string(table->Generation());
    for (uint32_t i = 1; i <= table->items.count; ++i) {
      const SavePointEntry* s = table->EntryAt(i);
      out += " " + std::to_string(s->generation) + "/" + std::to_string(s->length) + "/" + std::to_string(s->useCount);
    }
  }
  for (DSIDX* index = b->firstIndex; index; index = index->next) {
    out += "\nindex " + std::to_string(index->kind) + ":";
    for (uint32_t p = 1; p <= index->entryCount; ++p) out += " " + std::to_string(index->RecordAt(p));
  }
  for (uint32_t i = 1; b->links && i <= b->links->Count(); ++i) out += "\n-- detail\n" + Dump(b->links->LinkAt(i)->detail);
  return out + "\n";
}

// Random edits of masters and details: inserts, modifies, deletes with
// cascades, moves under other masters, undo, savepoints and undo to them,
// logging switched off and on.
void RandomEdits(Tree& t, uint32_t seed, bool linkFields) {
  uint32_t rng = seed * 2654435761u;
  auto next = [&](uint32_t n) {
    rng = rng * 1664525u + 1013904223u;
    return (rng >> 8) % n;
  };
  int32_t ids = 0;
  std::vector<uint32_t> masterPoints, detailPoints;
  for (int step = 0; step < 80; ++step) {
    const uint32_t masters = Tree::Count(t.mc->c);
    const uint32_t op = next(14);
    if (op == 0 || masters == 0) {
      ++ids;
      t.AddMaster(ids, ids * 10);
      continue;
    }
    (*t.mc)->GoToOrdinal(1 + next(masters));
    const uint32_t rows = Tree::Count(t.dc->c);
    if (rows) (*t.dc)->GoToOrdinal(1 + next(rows));
    switch (op) {
      case 1: case 2: t.AddDetail(static_cast<int32_t>(next(50))); break;
      case 3: if (rows) Tree::Replace(t.dc->c, Tree::kQty, 100 + step); break;
      case 4: if (rows) (*t.dc)->EraseCurrent(); break;
      case 5: Tree::Replace(t.mc->c, Tree::kCode, 1000 + step); break;
      case 6: Tree::Replace(t.mc->c, Tree::kId, 2000 + step); break;
      case 7: (*t.mc)->EraseCurrent(); break;
      case 8:
        // Under another master by its link value, or a new one.
        if (rows && linkFields) Tree::Replace(t.dc->c, Tree::kMCode, static_cast<int32_t>(10 * (1 + next(ids))));
        break;
      case 9: (next(2) ? (*t.mc)->UndoLastEdit(FALSE) : (*t.dc)->UndoLastEdit(FALSE)); break;
      case 10: {
        uint32_t id = 0;
        if (t.master->GetBaseProperty(BASEPROP_SAVEPOINT, &id) == 0) masterPoints.push_back(id);
        if (t.detail->GetBaseProperty(BASEPROP_SAVEPOINT, &id) == 0) detailPoints.push_back(id);
        break;
      }
      case 11:
        if (!masterPoints.empty() && next(2)) t.master->UndoToSavePoint(masterPoints[next(static_cast<uint32_t>(masterPoints.size()))]);
        break;
      case 12: t.Logging(next(3) != 0); break;
      default: if (rows) (*t.dc)->RevertCurrent(); break;
    }
  }
  t.Logging(true);
}

// Chains named by the logs' own entries (some gone by the time they come),
// in a random order, as a reconcile would hand them over.
std::vector<SettleChainItem> RandomChains(DSBASE* b, uint32_t seed) {
  std::vector<SettleChainItem> out;
  uint32_t rng = seed * 40503u + 7;
  for (const auto& e : LogOf(b)) {
    rng = rng * 1664525u + 1013904223u;
    if ((rng >> 9) % 3 == 0) continue;
    const uint32_t record = (rng >> 12) % 2 && e[1] ? e[1] : e[0];
    out.push_back({e[2], record});
  }
  for (size_t i = out.size(); i > 1; --i) {
    rng = rng * 1664525u + 1013904223u;
    if ((rng >> 10) % 4 == 0) std::swap(out[i - 1], out[(rng >> 14) % i]);
  }
  return out;
}

TEST(SettleOnePass, EqualsSettlingOneChainAtATime) {
  // How the chains are accepted: the commit's order (details first) or the
  // master alone first, every entry's original (the error-packet rule), or
  // a list of chains.
  enum Way { kCommit, kMasterFirst, kFromOriginal, kList, kWays };
  auto settle = [](Tree& t, Way way, bool onePass, uint32_t seed) {
    DSBASE* levels[] = {t.detail, t.master.get()};
    if (way == kMasterFirst) std::swap(levels[0], levels[1]);
    for (DSBASE* b : levels) {
      if (way == kList) {
        const std::vector<SettleChainItem> chains = RandomChains(b, seed);
        const uint32_t n = static_cast<uint32_t>(chains.size());
        ASSERT_EQ(onePass ? b->SettleChains(chains.data(), n) : b->SettleChainsOneByOne(chains.data(), n), 0);
      } else {
        const BOOL fromOriginal = way == kFromOriginal;
        ASSERT_EQ(onePass ? b->AcceptAllChanges(fromOriginal) : b->AcceptAllChangesOneByOne(fromOriginal), 0);
      }
    }
  };
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const bool linkFields = seed % 2 == 0;
    const uint32_t flags = seed % 3 == 0 ? 0 : LINKFLAG_CASCADE_UPDATES | LINKFLAG_CASCADE_DELETES;
    const Way way = static_cast<Way>(seed % kWays);
    SCOPED_TRACE("seed " + std::to_string(seed) + " way " + std::to_string(way));
    Tree slow(linkFields, flags), fast(linkFields, flags);
    RandomEdits(slow, seed, linkFields);
    RandomEdits(fast, seed, linkFields);
    ASSERT_EQ(Dump(slow.master.get()), Dump(fast.master.get()));
    settle(slow, way, false, seed);
    settle(fast, way, true, seed);
    ASSERT_EQ(Dump(slow.master.get()), Dump(fast.master.get()));
  }
}

// Three levels edited through their cursors: a grand-detail's changes are
// logged up both masters, and accepting them takes them out of both logs.
TEST(SettleOnePass, ThreeLevelsEqualOneChainAtATime) {
  struct Levels {
    Levels() {
      EXPECT_EQ(top.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 2, 3), Fld("Qty", fldINT32),
                            Fld("Sub", fldTABLE, 1, 1), Fld("Q", fldINT32)}),
                0);
      kids = top->links->LinkAt(1)->detail;
      sub = kids->links->LinkAt(1)->detail;
      DSBASE* bases[] = {top.get(), kids, sub};
      for (int i = 0; i < 3; ++i) cursors[i] = std::make_unique<Cur>(bases[i]);
      EXPECT_EQ(cursors[0]->c->LinkDetailCursor(0, nullptr, nullptr, cursors[1]->c), 0);
      EXPECT_EQ(cursors[1]->c->LinkDetailCursor(0, nullptr, nullptr, cursors[2]->c), 0);
    }
    DatasetRef top;
    DSBASE* kids = nullptr;
    DSBASE* sub = nullptr;
    std::unique_ptr<Cur> cursors[3];
  };
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::string dumps[2];
    for (int onePass = 0; onePass < 2; ++onePass) {
      Levels t;
      uint32_t rng = seed * 2654435761u;
      auto next = [&](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
      };
      for (int step = 0; step < 60; ++step) {
        const uint32_t level = next(3), op = next(8);
        DSCursor* c = t.cursors[level]->c;
        // Each level's cursor on some record of what its master shows.
        for (uint32_t k = 0; k < level; ++k) {
          DSCursor* above = t.cursors[k]->c;
          const uint32_t n = Links::Count(above);
          if (n) above->GoToOrdinal(1 + next(n));
        }
        const uint32_t n = Links::Count(c);
        if (op < 4 || n == 0) {
          std::vector<uint8_t> r = Links::Blank(c);
          const auto v = static_cast<int32_t>(step);
          c->WriteField(r.data(), 1, &v);
          c->AddRecord(r.data());
          continue;
        }
        c->GoToOrdinal(1 + next(n));
        if (op == 4 || op == 5) Links::Replace(c, 1, 100 + step);
        else if (op == 6) c->EraseCurrent();
        else {
          uint32_t id = 0;
          t.top->GetBaseProperty(BASEPROP_SAVEPOINT, &id);
          t.kids->GetBaseProperty(BASEPROP_SAVEPOINT, &id);
        }
      }
      ASSERT_FALSE(LogOf(t.sub).empty());
      if (seed % 2) {
        // The grand-detail alone: both masters' logs keep the rest.
        ASSERT_EQ(onePass ? t.sub->AcceptAllChanges(FALSE) : t.sub->AcceptAllChangesOneByOne(FALSE), 0);
      } else if (onePass) {
        ASSERT_EQ(t.top->CommitChanges(), 0);
      } else {
        for (DSBASE* b : {t.sub, t.kids, t.top.get()}) {
          ASSERT_EQ(b->AcceptAllChangesOneByOne(FALSE), 0);
          ASSERT_EQ(b->changeIndex->BuildOrder(nullptr, nullptr), 0);
        }
      }
      dumps[onePass] = Dump(t.top.get());
    }
    ASSERT_EQ(dumps[0], dumps[1]);
  }
}

// Logs the edits do not make: a backward walk through a detail-updated
// entry, entries removed by themselves under savepoints, chains that share
// versions. Each log is built entry by entry with a savepoint after the
// entries marked, and settled both ways.
TEST(SettleOnePass, EqualsOneChainAtATimeOnHandMadeLogs) {
  struct Case {
    const char* name;
    Log log;
    std::vector<uint32_t> savepointsAfter;  // log lengths
    std::vector<SettleChainItem> chains;    // none: accept everything
  };
  const uint32_t D = ROWSTATE_DETAILUPDATED, M = ROWSTATE_MODIFIED, I = ROWSTATE_INSERTED,
                 X = ROWSTATE_DELETED;
  const Case cases[] = {
      {"backward through a detail-updated entry", {{4, 0, I}, {4, 1, D}, {5, 4, M}}, {1, 2}, {{I, 5}}},
      {"detail-updated entries first", {{1, 1, D}, {2, 1, D}, {4, 1, M}, {2, 0, X}}, {1, 2, 3}, {}},
      {"a chain through two modifies and a delete", {{4, 1, M}, {5, 4, M}, {5, 0, X}, {6, 0, I}}, {2, 4},
       {{M, 1}, {I, 6}, {X, 5}}},
      {"order markers and empty entries", {{4, 0, I}, {0, 0, 0}, {4, 2, kLogActionOrderMarker}, {5, 3, M}},
       {1, 3}, {}},
      {"a chain asked for twice", {{4, 2, M}, {5, 0, I}, {6, 5, M}}, {3}, {{M, 2}, {M, 4}, {I, 6}, {I, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dumps[2];
    for (int onePass = 0; onePass < 2; ++onePass) {
      Flat t;
      // Slots 4 to 6 hold records the entries can name.
      t.Logging(false);
      for (int32_t id = 4; id <= 6; ++id) t.Insert(id);
      t.Logging(true);
      ASSERT_EQ(t.ds->CreateChangeIndex(FALSE), 0);
      for (size_t i = 0; i < c.log.size(); ++i) {
        const auto& e = c.log[i];
        ASSERT_EQ(t.ds->changeLog->AppendEntry(e[0], e[1], e[2] > 0xFF ? e[2] : 0, static_cast<uint8_t>(e[2])), 0);
        if (std::find(c.savepointsAfter.begin(), c.savepointsAfter.end(), i + 1) != c.savepointsAfter.end()) {
          uint32_t id = 0;
          ASSERT_EQ(t.ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
        }
      }
      const uint32_t n = static_cast<uint32_t>(c.chains.size());
      if (n == 0) ASSERT_EQ(onePass ? t.ds->AcceptAllChanges(FALSE) : t.ds->AcceptAllChangesOneByOne(FALSE), 0);
      else ASSERT_EQ(onePass ? t.ds->SettleChains(c.chains.data(), n) : t.ds->SettleChainsOneByOne(c.chains.data(), n), 0);
      dumps[onePass] = Dump(t.ds.get());
    }
    EXPECT_EQ(dumps[0], dumps[1]);
  }
}

// ---- Allocation failures ----

// Every allocation a settle makes, failed in turn, answers 9473 and leaves
// the dataset exactly as it was.
TEST(SettleAllocation, EveryFailureLeavesTheDatasetAsItWas) {
  struct Case {
    const char* name;
    std::function<DSStatus(Tree&)> run;
  };
  const Case cases[] = {
      {"commit", [](Tree& t) { return t.master->CommitChanges(); }},
      {"accept one by one", [](Tree& t) { return t.master->AcceptAllChangesOneByOne(FALSE); }},
      {"settle a list",
       [](Tree& t) {
         const std::vector<SettleChainItem> chains = RandomChains(t.master.get(), 3);
         return t.master->SettleChains(chains.data(), static_cast<uint32_t>(chains.size()));
       }},
      {"settle with revert",
       [](Tree& t) {
         const ChangeLogEntry e = t.detail->changeLog->EntryAt(t.detail->changeLog->Count() - 1);
         return t.detail->SettleChange(e.original, e.record, TRUE, e.action);
       }},
      {"cursor revert", [](Tree& t) { return (*t.dc)->RevertCurrent(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool reached = true;
    for (uint64_t n = 1; reached; ++n) {
      SCOPED_TRACE(n);
      Tree t(true, LINKFLAG_CASCADE_UPDATES);
      ASSERT_EQ(t.AddMaster(1, 10), 0);
      ASSERT_EQ(t.AddMaster(2, 20), 0);
      ASSERT_EQ(t.AddDetail(5), 0);
      ASSERT_EQ(t.Replace(t.dc->c, Tree::kQty, 6), 0);
      ASSERT_EQ(t.Replace(t.mc->c, Tree::kCode, 30), 0);
      ASSERT_EQ((*t.dc)->GoToOrdinal(1), 0);
      const std::string before = Dump(t.master.get());
      DSStatus status = 0;
      {
        AllocFailGuard guard(n);
        status = c.run(t);
        reached = guard.Fired(n);
      }
      if (!reached) {
        EXPECT_EQ(status, 0);
        break;
      }
      if (status == 0) continue;  // a failure the operation could work around
      EXPECT_EQ(status, DSERR_NOMEMORY);
      EXPECT_EQ(Dump(t.master.get()), before);
    }
  }
}

}  // namespace
