/*
 * Tests the log of inserts, modifies and deletes: adding and removing entries, following a record
 * through its versions, savepoints, and compaction to one net entry per chain. Most tests build a
 * bare log from a list of entries, run one operation and read the entries back. Compaction is also
 * checked against a slow second implementation made of plain scans, first on fixed cases and then
 * on random logs. The last two tests use a loaded dataset instead, because they depend on
 * comparing stored field values.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/core/blobstore.h"
#include "engine/core/savepoints.h"
#include "tests/core/recordops_fixture.h"

namespace {
using Entries = std::vector<ChangeLogEntry>;
using Records = std::vector<uint32_t>;

// Entries below read {record, original, action}: {5, 4, kMod} says that record 5 is the new
// version of record 4. Such links, followed from entry to entry, form a chain.
constexpr uint32_t kDel = ROWSTATE_DELETED, kIns = ROWSTATE_INSERTED, kMod = ROWSTATE_MODIFIED,
                   kDetail = ROWSTATE_DETAILUPDATED, kMarker = kLogActionOrderMarker;

// A temporary log (no owner) holding the entries.
std::unique_ptr<DSChangeLog> LogOf(const Entries& entries) {
  auto log = std::make_unique<DSChangeLog>(0, nullptr);
  for (const ChangeLogEntry& e : entries) EXPECT_EQ(log->AppendEntry(e.record, e.original, e.action, 0), 0);
  return log;
}

Entries EntriesOf(const DSChangeLog& log) {
  Entries out;
  for (uint32_t i = 0; i < log.Count(); ++i) out.push_back(log.EntryAt(i));
  return out;
}

Entries Compacted(const Entries& entries) {
  auto log = LogOf(entries);
  DSChangeLog out(0, nullptr);
  EXPECT_EQ(log->Compact(&out), 0);
  return EntriesOf(out);
}

// The compaction rule read plainly, every search a scan of the later
// entries, for a log without an owner (versions never compare equal).
Entries ReferenceCompaction(const Entries& e) {
  const size_t n = e.size();
  // Marks entries already folded into an earlier chain, so that they yield nothing when their own
  // turn comes.
  std::vector<bool> consumed(n, false);
  Entries out;
  // Gives the 1-based position in out where the chain of r begins, or 0 if no entry names it. On
  // reaching a modify it goes on with the original, looking only at entries before that modify.
  // The limit therefore falls each round, and the loop ends even if a malformed log links records
  // in a circle. With {4, 0, kIns}, {5, 4, kMod}, record 5 leads to 4 and the result is 1.
  auto chainStart = [&](uint32_t r) {
    size_t start = 0, last = 0, limit = out.size();
    for (;;) {
      size_t stop = limit;
      for (size_t i = 0; i < limit; ++i) {
        if (out[i].record != r) continue;
        if (out[i].action & (kIns | kMod)) start = i + 1;
        last = i + 1;
        if ((out[i].action & kMod) && out[i].original) { stop = i; break; }
      }
      if (stop == limit) break;
      r = out[stop].original;
      limit = stop;
    }
    return start ? start : last;
  };
  // Takes the first modify in the whole input that made r, not just the entries before the current
  // one; 0 means none.
  auto originalOf = [&](uint32_t r) -> uint32_t {
    for (const auto& x : e) if (x.record == r && (x.action & kMod)) return x.original;
    return 0;
  };
  // Carries *c forward to the newest version and returns false if the chain ends in a delete. For
  // {4, 2, kMod}, {5, 4, kMod} it starts at 4 and ends at 5. Entries that name the current version
  // are used up on the way, but order markers are left for their own turn, since they move output
  // entries.
  auto follow = [&](size_t i, uint32_t* c) {
    for (size_t j = i + 1; j < n; ++j) {
      if (consumed[j]) continue;
      if (e[j].action != 0 && e[j].action != kMarker && e[j].record == *c) {
        consumed[j] = true;
        if (e[j].action == kDel) return false;
      } else if (e[j].action == kMod && e[j].original == *c) {
        consumed[j] = true;
        *c = e[j].record;
      }
    }
    return true;
  };
  for (size_t i = 0; i < n; ++i) {
    if (consumed[i]) continue;
    const ChangeLogEntry x = e[i];
    uint32_t c = x.record;
    if (x.action == kDel) {
      out.push_back(x);
    } else if (x.action == kIns) {
      // A record inserted and deleted within the log leaves no entry at all.
      if (follow(i, &c)) out.push_back({c, 0, kIns});
    } else if (x.action == kMod) {
      // The versions in between vanish, so the delete names the record the chain started from: {4,
      // 2, kMod}, {4, 0, kDel} becomes {2, 0, kDel}.
      if (!follow(i, &c)) out.push_back({x.original, 0, kDel});
      else out.push_back({c, x.original, kMod});
    } else if (x.action == kDetail) {
      // A detail update may name a later version of its master, so walk back to the oldest one;
      // output entries for modifies and deletes are known by that number.
      uint32_t s = x.record;
      for (size_t q = i; q-- > 0;)
        if (e[q].action == kMod && e[q].record == s) s = e[q].original;
      bool covered = false;
      for (const auto& d : out) {
        if (((d.action == kIns || d.action == kDel || d.action == kDetail) && d.record == s) ||
            (d.action == kMod && d.original == s))
          covered = true;
        // An output insert carries the newest version, so its originals are walked to find s. For
        // {4, 0, kIns}, {5, 4, kMod}, {9, 0, kIns}, {4, 1, kDetail} the output holds {5, 0, kIns},
        // and the original of 5 is 4, which covers the update. The step count stops circular
        // links, and the test on v keeps "no original" from matching a record 0.
        if (d.action == kIns)
          for (uint32_t v = d.record, steps = 0; v && steps < n; ++steps)
            if ((v = originalOf(v)) == s && v) covered = true;
      }
      // A later entry can also stand for this update. Of two equal detail updates the first gives
      // way and the second is written; a later modify of s moves p away from s, and that modify is
      // written in its own turn.
      uint32_t p = s;
      for (size_t j = i + 1; j < n && !covered; ++j) {
        if ((e[j].action == kDel || e[j].action == kDetail) && e[j].record == s) covered = true;
        else if (e[j].action == kMod && e[j].original == p) p = e[j].record;
      }
      if (!covered && p != s) covered = true;  // no owner: the versions differ
      if (!covered) out.push_back({s, 0, kDetail});
    } else if (x.action == kMarker) {
      // The entry of the marker's record moves in front of that of its original, and only if it
      // now stands behind it. Because b is less than a, erasing at a first does not shift position
      // b.
      const size_t a = chainStart(x.record);
      const size_t b = a ? chainStart(x.original) : 0;
      if (b && b < a) {
        const ChangeLogEntry moved = out[a - 1];
        out.erase(out.begin() + static_cast<long>(a - 1));
        out.insert(out.begin() + static_cast<long>(b - 1), moved);
      }
    }
  }
  return out;
}
}  // namespace

TEST(ChangeLog, AppendGrowsGeometricallyAndLastEntryGivesTheWholeAction) {
  DSChangeLog log(3, nullptr);
  EXPECT_EQ(log.Capacity(), 3u);
  uint32_t record = 9, original = 9, action = 9;
  EXPECT_EQ(log.LastEntry(&record, &original, &action), DSERR_NOTSUPPORTED);
  for (uint32_t i = 1; i <= 1000; ++i) ASSERT_EQ(log.AppendEntry(i, 0, 0, kIns), 0);
  // Growth by doubling from 3 would reach 1536 for 1000 entries, which is within this bound.
  EXPECT_LT(log.Capacity(), 2048u);
  ASSERT_EQ(log.AppendEntry(5, 4, kMarker, kIns), 0);
  ASSERT_EQ(log.LastEntry(&record, &original, &action), 0);
  EXPECT_EQ(record, 5u);
  EXPECT_EQ(original, 4u);
  EXPECT_EQ(action, kMarker);
  EXPECT_EQ(log.EntryAt(999), (ChangeLogEntry{1000, 0, kIns}));
}

TEST(ChangeLog, RemovingEntries) {
  auto log = LogOf({{1, 0, kIns}, {2, 0, kDel}, {3, 0, kIns}});
  // Positions count from 0 here, so 3 is one past the last entry and is refused.
  EXPECT_EQ(log->RemoveEntryAt(3), DSERR_NOTSUPPORTED);
  ASSERT_EQ(log->RemoveEntryAt(1), 0);
  EXPECT_EQ(EntriesOf(*log), (Entries{{1, 0, kIns}, {3, 0, kIns}}));
  ASSERT_EQ(log->DropLastEntry(), 0);
  ASSERT_EQ(log->DropLastEntry(), 0);
  ASSERT_EQ(log->DropLastEntry(), 0);  // empty: left alone
  EXPECT_EQ(log->Count(), 0u);
}

TEST(ChangeLog, ChainSearches) {
  auto log = LogOf({{9, 0, kDel}, {4, 0, kIns}, {5, 4, kMod}, {12, 2, kMod}, {6, 5, kMod}, {13, 12, kMod},
                    {3, 1, kDetail}});
  struct Case {
    uint32_t record;
    // start is a 1-based position, 0 if no entry names the record. Record 6 goes back through 5 to
    // 4, whose insert is the second entry, so start is 2 and oldest is 4. original goes back one
    // step only, to 5.
    uint32_t start, oldest, original;
  } cases[] = {
      {6, 2, 4, 5}, {5, 2, 4, 4}, {4, 2, 4, 0}, {13, 4, 2, 12}, {9, 1, 9, 0}, {3, 7, 3, 0}, {77, 0, 77, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    uint32_t oldest = 0;
    EXPECT_EQ(log->ChainStart(c.record, &oldest), c.start);
    EXPECT_EQ(oldest, c.oldest);
    EXPECT_EQ(log->OriginalOf(c.record), c.original);
  }
}

TEST(ChangeLog, RemoveChain) {
  struct Case {
    const char* what;
    Entries log;
    uint32_t action, record;
    DSStatus status;
    // Each position is 1-based and counted in the log as it stands at that removal. In the first
    // case entry 1 goes, then the modify of 4 is second, and after it the delete is second too: 1,
    // 2, 2.
    Records records, positions;
    Entries left;
  } cases[] = {
      {"forward through modifies to a delete",
       {{4, 2, kMod}, {7, 0, kIns}, {5, 4, kMod}, {5, 0, kDel}}, kMod, 2, 0,
       {2, 4, 5}, {1, 2, 2}, {{7, 0, kIns}}},
      {"forward from a delete", {{3, 0, kDel}, {7, 0, kIns}}, kDel, 3, 0, {3}, {1}, {{7, 0, kIns}}},
      {"backward from the newest version",
       {{4, 0, kIns}, {5, 4, kMod}, {8, 0, kIns}, {6, 5, kMod}}, kIns, 6, 0,
       {6, 5, 4}, {4, 2, 1}, {{8, 0, kIns}}},
      {"action 0: that entry alone", {{3, 1, kDetail}, {4, 3, kMod}, {5, 4, kMod}}, 0, 3, 0,
       {}, {2}, {{3, 1, kDetail}, {5, 4, kMod}}},
      {"no entry names the record", {{3, 1, kDetail}}, kMod, 3, DSERR_NOTSUPPORTED, {}, {},
       {{3, 1, kDetail}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto log = LogOf(c.log);
    std::vector<uint32_t> records(log->Count() + 1), positions(log->Count() + 1);
    uint32_t count = 0;
    EXPECT_EQ(log->RemoveChain(c.action, c.record, positions.data(), records.data(), &count), c.status);
    if (c.status) continue;
    EXPECT_EQ(Records(records.begin(), records.begin() + count), c.records);
    // count tells how many records came back, not how many positions: action 0 returns no records
    // but one position. The expected list therefore sets the length compared.
    EXPECT_EQ(Records(positions.begin(), positions.begin() + static_cast<long>(c.positions.size())), c.positions);
    EXPECT_EQ(EntriesOf(*log), c.left);
  }
}

// The savepoint starts at length 3 and the log grows to five entries. Removing one below the
// savepoint takes it to 2; it goes stale once the log, at one entry, is shorter than that.
TEST(ChangeLog, SavePointsFollowTheEntries) {
  auto log = LogOf({{1, 0, kIns}, {2, 0, kIns}, {3, 0, kIns}});
  uint32_t id = 0, same = 0;
  ASSERT_EQ(log->GetSavePoint(&id), 0);
  ASSERT_EQ(log->GetSavePoint(&same), 0);
  EXPECT_EQ(same, id);
  EXPECT_EQ(log->SavePoints()->EntryAt(1)->useCount, 2u);
  ASSERT_EQ(log->AppendEntry(4, 0, 0, kIns), 0);
  ASSERT_EQ(log->AppendEntry(5, 0, 0, kIns), 0);
  EXPECT_EQ(log->SavePointLength(id), 3);
  ASSERT_EQ(log->DropLastEntry(), 0);  // an undo of the newest keeps it
  EXPECT_EQ(log->SavePointLength(id), 3);
  ASSERT_EQ(log->RemoveEntryAt(0), 0);  // an entry below it goes
  EXPECT_EQ(log->SavePointLength(id), 2);
  ASSERT_EQ(log->RemoveEntryAt(2), 0);  // above it: no change
  EXPECT_EQ(log->SavePointLength(id), 2);
  ASSERT_EQ(log->DropLastEntry(), 0);
  EXPECT_EQ(log->SavePointLength(id), -1);  // stale
  // A removed chain leaves savepoints longer than the log stale too.
  ASSERT_EQ(log->AppendEntry(6, 0, 0, kIns), 0);
  ASSERT_EQ(log->GetSavePoint(&id), 0);
  EXPECT_EQ(id, (1u << 16) + 1);  // the stale entry reused
  uint32_t records[4], count = 0;
  ASSERT_EQ(log->RemoveChain(kIns, 6, nullptr, records, &count), 0);
  EXPECT_EQ(log->SavePointLength(id), -1);
  // Id 0 stands for the start of the log and needs no table entry.
  EXPECT_EQ(log->SavePointLength(0), 0);
}

// The low half of an id is the entry number, counted from 1. So 0x10000 names no entry, 0x10003
// lies past the two in use, and 0x20001 has the right entry but the wrong upper half.
TEST(SavePointTable, IdsAndStaleEntries) {
  DSSavePointTable table;
  ASSERT_EQ(table.Setup(), 0);
  EXPECT_EQ(table.items.capacity, DSSavePointTable::kFirstEntries);
  uint32_t a = 0, b = 0, c = 0;
  ASSERT_EQ(table.Acquire(3, &a), 0);
  ASSERT_EQ(table.Acquire(5, &b), 0);
  EXPECT_EQ(a, 0x10001u);
  EXPECT_EQ(b, 0x10002u);
  table.Adjust(4, 0);  // longer than 4: stale
  EXPECT_EQ(table.LengthOf(b), -1);
  ASSERT_EQ(table.Acquire(7, &c), 0);
  EXPECT_EQ(c, b);  // the stale entry reused
  // With a second argument of 2, lengths of 3 and more move up by 2 instead of going stale: 3
  // becomes 5 and 7 becomes 9.
  table.Adjust(3, 2);
  EXPECT_EQ(table.LengthOf(a), 5);
  EXPECT_EQ(table.LengthOf(c), 9);
  EXPECT_EQ(table.LengthOf(0x10000), -1);
  EXPECT_EQ(table.LengthOf(0x10003), -1);
  EXPECT_EQ(table.LengthOf(0x20001), -1);
}

TEST(ChangeLogCompaction, Cases) {
  struct Case {
    const char* what;
    Entries log, compacted;
  } cases[] = {
      {"insert, modified twice", {{4, 0, kIns}, {5, 4, kMod}, {6, 5, kMod}}, {{6, 0, kIns}}},
      {"insert then delete", {{4, 0, kIns}, {4, 0, kDel}}, {}},
      {"modify then delete", {{4, 2, kMod}, {4, 0, kDel}}, {{2, 0, kDel}}},
      {"modify twice", {{4, 2, kMod}, {5, 4, kMod}}, {{5, 2, kMod}}},
      {"chains in the order they began",
       {{4, 0, kIns}, {5, 2, kMod}, {6, 4, kMod}, {1, 0, kDel}, {7, 5, kMod}},
       {{6, 0, kIns}, {7, 2, kMod}, {1, 0, kDel}}},
      {"empty entries and unknown actions", {{0, 0, 0}, {5, 0, 0x80}, {3, 0, kDel}}, {{3, 0, kDel}}},
      {"a detail update of an unchanged master", {{3, 1, kDetail}, {3, 1, kDetail}}, {{3, 0, kDetail}}},
      {"a detail update of a modified master", {{5, 2, kMod}, {5, 1, kDetail}}, {{5, 2, kMod}}},
      {"a detail update of an inserted master", {{4, 0, kIns}, {4, 1, kDetail}}, {{4, 0, kIns}}},
      {"a detail update before the master is deleted", {{2, 1, kDetail}, {2, 0, kDel}}, {{2, 0, kDel}}},
      {"a detail update before the master is modified", {{2, 1, kDetail}, {5, 2, kMod}}, {{5, 2, kMod}}},
      {"a detail update of a master inserted and modified",
       {{4, 0, kIns}, {5, 4, kMod}, {9, 0, kIns}, {4, 1, kDetail}}, {{5, 0, kIns}, {9, 0, kIns}}},
      {"an order marker puts the new master first",
       {{3, 0, kIns}, {4, 0, kIns}, {4, 3, kMarker}}, {{4, 0, kIns}, {3, 0, kIns}}},
      {"an order marker between modified masters",
       {{5, 2, kMod}, {6, 0, kIns}, {7, 6, kMod}, {7, 5, kMarker}}, {{7, 0, kIns}, {5, 2, kMod}}},
      {"an order marker already in order", {{4, 0, kIns}, {3, 0, kIns}, {4, 3, kMarker}},
       {{4, 0, kIns}, {3, 0, kIns}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Compacted(c.log), c.compacted);
    // Holding the plain version to the same expected lists is what lets the random test use it as
    // a yardstick.
    EXPECT_EQ(ReferenceCompaction(c.log), c.compacted);
  }
  // Appended after what the destination already holds.
  auto log = LogOf({{4, 0, kIns}});
  auto out = LogOf({{1, 0, kDel}});
  ASSERT_EQ(log->Compact(out.get()), 0);
  EXPECT_EQ(EntriesOf(*out), (Entries{{1, 0, kDel}, {4, 0, kIns}}));
  EXPECT_EQ(log->Compact(nullptr), DSERR_NOMEMORY);
}

TEST(ChangeLogCompaction, SameResultAsTheRuleReadPlainly) {
  // Random logs over few record numbers, malformed ones included: every
  // chain search of the indexed compaction must find what the scans find.
  std::mt19937 random(20240611);
  // kMod is listed twice to make chains more common. Record numbers run only from 0 to 8, so they
  // repeat and can link in circles. The fixed seed gives the same logs on each run, so a failing
  // round can be repeated.
  const uint32_t actions[] = {kDel, kIns, kMod, kMod, kDetail, kMarker, 0, 0x10};
  for (int round = 0; round < 3000; ++round) {
    Entries log(random() % 40);
    for (ChangeLogEntry& e : log)
      e = {static_cast<uint32_t>(random() % 9), static_cast<uint32_t>(random() % 9), actions[random() % 8]};
    SCOPED_TRACE(round);
    ASSERT_EQ(Compacted(log), ReferenceCompaction(log));
  }
}

TEST_F(RecordOps, ChangeCountComparesVersionsFieldForField) {
  Load(3);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 0u);
  // Modified and modified back: no change.
  ASSERT_EQ(Modify(2, 9, "x"), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 1u);
  ASSERT_EQ(Modify(4, 2, "r2"), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 0u);
  // A memo written again with the same bytes is the same value.
  auto b = Buffer(1, "r1");
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), kMemo, 0, "memo", 4), 0);
  // With logging off the memo goes into record 1 itself and adds no log entry. The logged modify
  // that follows creates record 6, equal to record 1.
  SetLogging(false);
  ASSERT_EQ(ds->ModifyStored(1, b.data(), nullptr), 0);
  SetLogging(true);
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), kMemo, 0, "memo", 4), 0);
  ASSERT_EQ(ds->ModifyStored(1, b.data(), nullptr), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 0u);
  ASSERT_EQ(ds->WriteBufferBlob(b.data(), kMemo, 0, "memO", 4), 0);
  ASSERT_EQ(ds->ModifyStored(6, b.data(), nullptr), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 1u);
  // A field the new version leaves unchanged (2) does not count.
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  ASSERT_EQ(ds->UndoLastEntry(nullptr), 0);
  auto same = Unchanged();
  ASSERT_EQ(ds->ModifyStored(3, same.data(), nullptr), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 0u);
  ASSERT_EQ(Insert(7, "new"), 0);
  ASSERT_EQ(ds->DeleteStored(1), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), 2u);
  // A delta without a log counts its records.
  delete ds->changeLog;
  // Cleared at once, so that nothing reaches the freed log through the dataset.
  ds->changeLog = nullptr;
  ds->isDelta = 1;
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_COUNT), ds->nextRecordNo - 1);
}

TEST_F(RecordOps, RecordsEqualAcrossDatasets) {
  Load(2);
  DatasetRef other;
  ASSERT_EQ(other.Define({Fld("Id", fldINT32), Fld("Name", fldZSTRING, 9), Fld("Price", fldBCD, 6, 2),
                          Fld("Memo", fldBLOB, 0, 0, fldstMEMO), Fld("Extra", fldINT16)}),
            0);
  // The record is written into the spare slot 1 first, and NextRecordSlot then takes it into the
  // store.
  ASSERT_EQ(other->EnsureSpareSlot(), 0);
  const int32_t id = 2;
  ASSERT_EQ(other->WriteStoredField(1, kId, &id), 0);
  ASSERT_EQ(other->WriteStoredField(1, kName, NameValue("r2").data()), 0);
  for (uint32_t f : {uint32_t{kPrice}, uint32_t{kMemo}, 5u})
    ASSERT_EQ(other->SetBlankState(nullptr, 1, f, BLANKSTATE_BLANK), 0);
  ASSERT_EQ(other->NextRecordSlot(), 0);
  uint8_t flags[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(ds->RecordsEqualAcross(2, other.get(), 1, TRUE, flags), 1);
  EXPECT_EQ(ds->RecordsEqualAcross(1, other.get(), 1, TRUE, flags), 0);
  // Id and Name differ, while Price and Memo are blank on both sides and match. The fifth flag
  // keeps its 9, as only fields of ds are compared and Extra exists in the other dataset alone.
  EXPECT_EQ(std::vector<uint8_t>(flags, flags + 5), (std::vector<uint8_t>{0, 0, 1, 1, 9}));
  EXPECT_EQ(ds->RecordsEqualAcross(1, other.get(), 7, TRUE, nullptr), 0);  // not in its store
  // The other's BlankState 2 counts as equal.
  ASSERT_EQ(other->SetBlankState(nullptr, 1, kName, BLANKSTATE_UNCHANGED), 0);
  ASSERT_EQ(other->WriteStoredField(1, kId, std::vector<int32_t>{1}.data()), 0);
  EXPECT_EQ(ds->RecordsEqualAcross(1, other.get(), 1, TRUE, nullptr), 1);
}
