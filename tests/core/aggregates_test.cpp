// Aggregates kept over a cursor's index: grand totals and per-group values
// followed through inserts, modifications and deletions, group numbers and
// states, lazy MIN and MAX rebuilds, handles and their refusals, and values
// across filters attached and detached.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

#include "engine/core/aggmanager.h"
#include "engine/core/aggregate.h"
#include "engine/core/grouplevel.h"
#include "tests/core/aggregates_fixture.h"

namespace {

using exprtest::ExprProgram;

// Runs 400 random edits against the dataset and a plain map, and after each one compares the
// aggregates and group state at every record. The fixed seed makes a failing step repeatable.
TEST_F(AggregateTest, GroupValuesFollowRandomEditsAsAModelDoes) {
  SelectByGroup();
  const AggregateHandle total = Attach(0, Sum());
  const AggregateHandle sum = Attach(1, Sum());
  const AggregateHandle max = Attach(1, Max());
  std::mt19937 random(21);
  std::map<uint32_t, Row> model;  // record number -> row
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int action = static_cast<int>(random() % 4);
    // Actions 0 and 1 insert, 2 deletes and 3 modifies, so the dataset tends to grow; below three
    // rows every step inserts.
    if (action <= 1 || model.size() < 3) {
      Row row{static_cast<int32_t>(random() % 6), static_cast<int32_t>(random() % 20), random() % 7 == 0};
      model[Insert(row)] = row;
    } else {
      auto it = model.begin();
      std::advance(it, static_cast<long>(random() % model.size()));
      if (action == 2) {
        ASSERT_EQ(ds->DeleteStored(it->first), 0);
        model.erase(it);
      } else {
        Row row = it->second;
        // Half the edits move the record to another group.
        if (random() % 2) row.group = static_cast<int32_t>(random() % 6);
        row.value = static_cast<int32_t>(random() % 20);
        // A modified row always gets a value, so blanks come only from inserts, and this edit also
        // covers a blank turning into a number.
        row.blank = false;
        ASSERT_EQ(Modify(it->first, row), 0);
        it->second = row;
      }
    }
    // Every record reads its group's values as the model gives them, and
    // its group state from its neighbours.
    std::map<int32_t, std::vector<Row>> groups;
    double all = 0;
    for (const auto& [r, row] : model) {
      groups[row.group].push_back(row);
      if (!row.blank) all += row.value;
    }
    C()->GoBeforeFirst();
    // No generated group is negative, so the first record always counts as the start of a group.
    int32_t previous = -1;
    size_t seen = 0;
    while (C()->StepBy(1) == 0) {
      const int32_t g = CurrentGroup();
      const std::vector<Row>& members = groups[g];
      // Values run from 0 to 19, so a maximum still at -1 means that the group holds only blanks.
      double expectSum = 0, expectMax = -1;
      for (const Row& m : members)
        if (!m.blank) {
          expectSum += m.value;
          expectMax = std::max<double>(expectMax, m.value);
        }
      EXPECT_EQ(ReadDouble(total), all);
      // A group of blanks expects 0 here, which is what ReadDouble makes of a blank sum.
      EXPECT_EQ(ReadDouble(sum), expectSum);
      BOOL blank = 0;
      const int32_t got = ReadInt(max, &blank);
      if (expectMax < 0) EXPECT_EQ(blank, 1);
      else EXPECT_EQ(got, static_cast<int32_t>(expectMax));
      // Within a group the records stand together.
      const bool first = g != previous;
      // `index` is the record's 0-based place in its group, and `seen` counts the group's records
      // up to and including this one.
      const size_t index = first ? 0 : seen;
      seen = index + 1;
      previous = g;
      uint32_t state = 0;
      ASSERT_EQ(C()->GetGroupState(1, &state), 0);
      // Bit 1 marks the first record of a group and bit 2 the last: a group of three reads 1, 0, 2
      // and a group of one reads 3.
      EXPECT_EQ((state & 1) != 0, first);
      EXPECT_EQ((state & 2) != 0, seen == members.size());
    }
  }
}

// A sum can be corrected by subtracting, but a lost maximum can only be found by going over the
// group again. The test looks into the slot between the deletion and the read to show that the
// rebuild waits for the read.
TEST_F(AggregateTest, MaxThatLosesItsValueIsRebuiltOnRead) {
  SelectByGroup();
  const uint32_t a = Insert({1, 5}), b = Insert({1, 9});
  Insert({1, 7});
  Insert({2, 30});
  const AggregateHandle max = Attach(1, Max());
  ToGroup(1);
  EXPECT_EQ(ReadInt(max), 9);
  DSGroupLevel* level = Level(1);
  ASSERT_NE(level, nullptr);
  // GroupOf takes a 1-based position in the index, not a record number; position 1 is in group 1.
  const uint32_t group = level->GroupOf(1);
  ASSERT_EQ(ds->DeleteStored(b), 0);
  int32_t records = 0, status = 0;
  // The handle's low 16 bits are the aggregate's id within its level. Reading the slot directly
  // shows its state without causing the rebuild that a read through the cursor does.
  level->Aggregates()->At(max & 0xFFFF)->ReadGroup(group, nullptr, &records, &status, nullptr);
  EXPECT_EQ(status, 3) << "the maximum left: marked for a rebuild";
  // Two records are left, but the marked slot still counts the deleted one; the rebuild corrects
  // it to 2.
  EXPECT_EQ(records, 3);
  ToGroup(1);
  EXPECT_EQ(ReadInt(max), 7);
  level->Aggregates()->At(max & 0xFFFF)->ReadGroup(group, nullptr, &records, &status, nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(records, 2);
  // A removal that keeps the maximum keeps the slot valid.
  ASSERT_EQ(ds->DeleteStored(a), 0);
  // Removing 5 leaves the maximum at 7, so the count drops from 2 to 1 at once and the status
  // stays 1 with no read between.
  level->Aggregates()->At(max & 0xFFFF)->ReadGroup(group, nullptr, &records, &status, nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(records, 1);
}

TEST_F(AggregateTest, GroupNumbersAreIdentifiersThatAreNotReused) {
  SelectByGroup();
  Insert({1, 1});
  Insert({3, 1});
  Attach(1, Sum());
  DSGroupLevel* level = Level(1);
  // The first use numbers the groups in index order from 0.
  EXPECT_EQ(level->GroupOf(1), 0u);
  EXPECT_EQ(level->GroupOf(2), 1u);
  EXPECT_EQ(level->highestGroup(), 1u);
  // Between two groups and equal to neither: a new number above the highest.
  Insert({2, 1});
  // The new record takes position 2 and number 2, while group 3 moves to position 3 and keeps
  // number 1. Numbers therefore say nothing about order.
  EXPECT_EQ(level->GroupOf(2), 2u);
  EXPECT_EQ(level->GroupOf(3), 1u);
  // Joining a neighbour on either side takes its number.
  Insert({2, 5});
  Insert({1, 5});
  // In index order the Groups are now 1, 1, 2, 2, 3.
  EXPECT_EQ(std::vector<uint32_t>({level->GroupOf(1), level->GroupOf(2), level->GroupOf(3),
                                   level->GroupOf(4), level->GroupOf(5)}),
            std::vector<uint32_t>({0, 0, 2, 2, 1}));
  // After every record went, numbering starts again above 0 and the first
  // read rebuilds.
  const AggregateHandle total = Attach(0, Sum());
  ASSERT_EQ(ds->RemoveAllRecords(), 0);
  BOOL blank = 0;
  double v = -1;
  // Read directly because ReadDouble would turn the blank into 0. The grand total can be read
  // although there is no current record.
  ASSERT_EQ(C()->ReadAggregate(total, &v, &blank), 0);
  EXPECT_EQ(blank, 1) << "a group rebuilt from no records is blank";
  Insert({4, 6});
  EXPECT_EQ(level->GroupOf(1), 1u);
  ToGroup(4);
  EXPECT_EQ(ReadDouble(Attach(1, Sum())), 6.0);
}

TEST_F(AggregateTest, GroupMovesAndStates) {
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 1}, {1, 2}, {2, 3}, {3, 4}, {3, 5}}) Insert(r);
  Attach(1, nullptr);  // the level alone, for group navigation
  C()->GoBeforeFirst();
  ASSERT_EQ(C()->StepBy(1), 0);
  std::vector<int32_t> starts = {CurrentValue()};
  while (C()->GoToNextGroup(1) == 0) starts.push_back(CurrentValue());
  // These are the Values of the first record in groups 1, 2 and 3; records 2 and 5 are skipped.
  EXPECT_EQ(starts, std::vector<int32_t>({1, 3, 4}));
  uint32_t state = 0;
  EXPECT_EQ(C()->GetGroupState(1, &state), DSERR_EOF) << "after the last group, off the records";
  ToValue(3);
  ASSERT_EQ(C()->GetGroupState(1, &state), 0);
  EXPECT_EQ(state, 3u) << "a group of one is first and last";
  EXPECT_EQ(C()->GetGroupState(2, &state), DSERR_INVALIDPARAM) << "no level 2 in use";
  EXPECT_EQ(C()->GetGroupState(0, &state), DSERR_INVALIDPARAM) << "no grand total in use";
  // Value 4 is the first of the two records in group 3, so only the first bit is set.
  ToValue(4);
  ASSERT_EQ(C()->GetGroupState(1, &state), 0);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(C()->GoToNextGroup(1), DSERR_EOF);
  // A next group past the key range is none.
  const auto low = Image({1, 0}), high = Image({2, 0});
  // Both bounds are included and only the one key field, Group, is compared, so the range holds
  // groups 1 and 2 and leaves out group 3.
  ASSERT_EQ(C()->LimitToKeyRange(1, low.data(), TRUE, high.data(), TRUE), 0);
  ASSERT_EQ(C()->StepBy(1), 0);
  ASSERT_EQ(C()->GoToNextGroup(1), 0);
  EXPECT_EQ(CurrentValue(), 3);
  EXPECT_EQ(C()->GoToNextGroup(1), DSERR_EOF);
  // The failed move does not stay on the last group; it leaves the cursor without a current
  // record.
  EXPECT_EQ(C()->ReadCurrentRecord(nullptr), DSERR_EOF);
}

// A handle holds the level in its high 16 bits and an id in its low 16 bits. Ids count from 1
// separately for each level, and id 0 stands for the level itself.
TEST_F(AggregateTest, HandlesAndRefusals) {
  SelectByGroup();
  Insert({1, 2});
  const Program sum = Sum();
  AggregateHandle h = 0;
  struct Case {
    const char* name;
    uint32_t level;
    const Program* program;
    DSStatus status;
    AggregateHandle handle;
  };
  const Program constant = Prog([](ExprProgram& p) { return p.Int32(3); });
  // The order of the cases matters, as each expected id depends on the attachments before it: the
  // second sum at level 0 gets 2, while the first at level 1 gets 1 again.
  const Case cases[] = {
      {"grand total", 0, &sum, 0, 1},
      {"second at level 0", 0, &sum, 0, 2},
      {"level 1", 1, &sum, 0, (1u << 16) | 1},
      {"level alone", 1, nullptr, 0, 1u << 16},
      {"above the key count", 3, &sum, DSERR_OUTOFRANGE, 0xEEEE},
      {"no instructions", 0, &constant, DSERR_TYPEMISMATCH, 0xEEEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refused attach must leave the handle alone, so it starts from a value that no case here
    // hands out.
    h = 0xEEEE;
    EXPECT_EQ(C()->AttachAggregate(c.level, c.program ? static_cast<uint32_t>(c.program->size()) : 0,
                                      c.program ? c.program->data() : nullptr, &h),
              c.status);
    EXPECT_EQ(h, c.handle);
  }
  FieldDescriptor f{};
  ASSERT_EQ(C()->DescribeAggregate(1, &f), 0);
  // A sum over int32 values comes out as an 8-byte float, which is why sums are read with
  // ReadDouble and maxima of Value with ReadInt.
  EXPECT_EQ(f.fieldType, fldFLOAT);
  EXPECT_EQ(f.length, 8);
  EXPECT_EQ(C()->DescribeAggregate(9, &f), DSERR_INVALIDPARAM);
  EXPECT_EQ(C()->DescribeAggregate(17u << 16 | 1, &f), DSERR_INVALIDPARAM);
  BOOL blank = 0;
  double v = 0;
  ASSERT_EQ(C()->StepBy(1), 0);
  EXPECT_EQ(C()->ReadAggregate(17u << 16 | 1, &v, &blank), DSERR_INVALIDPARAM);
  // Removal: ids are not reused, and the level goes with its last install.
  EXPECT_EQ(C()->DetachAggregate(1), 0);
  EXPECT_EQ(C()->DetachAggregate(1), DSERR_INVALIDPARAM);
  // Id 2 is still attached and id 1 is free again, yet the next one is 3.
  EXPECT_EQ(Attach(0, Sum()), 3u);
  EXPECT_EQ(C()->DetachAggregate((1u << 16) | 1), 0);
  // The level was also attached alone, and that attachment keeps it alive until the next detach.
  EXPECT_NE(Level(1), nullptr);
  EXPECT_EQ(C()->DetachAggregate(1u << 16), 0);
  EXPECT_EQ(Level(1), nullptr);
  EXPECT_EQ(C()->DetachAggregate((1u << 16) | 1), DSERR_INVALIDPARAM);
}

TEST_F(AggregateTest, GroupLevelsNeedAnOrdinaryIndex) {
  Insert({1, 2});
  const Program sum = Sum();
  AggregateHandle h = 0;
  // The default order here has no keys: group levels are out of range.
  EXPECT_EQ(C()->AttachAggregate(1, static_cast<uint32_t>(sum.size()), sum.data(), &h), DSERR_OUTOFRANGE);
  const uint32_t fields[] = {kGroup};
  // This order is made for the cursor and not defined on the dataset. It has a key, so the refusal
  // changes from out of range to not supported.
  ASSERT_EQ(C()->OrderByFields(1, fields, nullptr, nullptr), 0);
  EXPECT_EQ(C()->AttachAggregate(1, static_cast<uint32_t>(sum.size()), sum.data(), &h), DSERR_NOTSUPPORTED)
      << "a temporary order";
  // A grand total compares no keys, so it can be attached even here, but detaching it under this
  // order is refused.
  EXPECT_EQ(C()->AttachAggregate(0, static_cast<uint32_t>(sum.size()), sum.data(), &h), 0);
  EXPECT_EQ(C()->DetachAggregate(h), DSERR_NOTSUPPORTED);
  // A group level read where no aggregates are kept.
  CursorRef other(ds.get());
  // The handle's level is valid for this index, which has one key, so the error is that no
  // aggregate was found and not that the parameter is invalid.
  ASSERT_EQ(other->SelectIndex("ByGroup"), 0);
  ASSERT_EQ(other->StepBy(1), 0);
  double v = 0;
  EXPECT_EQ(other->ReadAggregate((1u << 16) | 1, &v, nullptr), DSERR_AGGNOTFOUND);
  // A grand total is read from whichever index holds it.
  BOOL blank = 1;
  ASSERT_EQ(other->ReadAggregate(h, &v, &blank), 0);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(blank, 0);
}

// Follows one pair of handles through two filters, attached and then detached in the same order.
// The handles stay valid throughout, while the values count only the records that pass.
TEST_F(AggregateTest, ValuesAcrossFiltersAttachedAndDetached) {
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 5}, {1, 7}, {2, 3}}) Insert(r);
  const AggregateHandle total = Attach(0, Sum());
  const AggregateHandle perGroup = Attach(1, Sum());
  EXPECT_EQ(ReadDouble(total), 15.0);
  FilterHandle f1 = 0, f2 = 0;
  const Program overFour = ValueAbove(4);
  ASSERT_EQ(C()->AttachFilter(overFour.data(), static_cast<uint32_t>(overFour.size()), &f1), 0);
  EXPECT_EQ(f1, 1u);
  // Values above 4 are 5 and 7; the 3 in group 2 drops out.
  EXPECT_EQ(ReadDouble(total), 12.0) << "the copy on the filter index";
  ToGroup(1);
  EXPECT_EQ(ReadDouble(perGroup), 12.0);
  const Program belowSix = ValueBelow(6);
  ASSERT_EQ(C()->AttachFilter(belowSix.data(), static_cast<uint32_t>(belowSix.size()), &f2), 0);
  EXPECT_EQ(f2, 2u);
  // A record must pass both filters, and only 5 is above 4 and below 6.
  EXPECT_EQ(ReadDouble(total), 5.0);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5}));
  EXPECT_EQ(C()->DetachFilter(9), DSERR_OBJNOTFOUND);
  ASSERT_EQ(C()->DetachFilter(f1), 0);
  // With only the second filter left, 7 stays out and 3 comes back, in Group order.
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 3}));
  ASSERT_EQ(C()->DetachFilter(f2), 0);
  EXPECT_EQ(ReadDouble(total), 15.0) << "every record once, not added again by the rebuild";
  // Detaching the last filter does not return the cursor to ByGroup: it stays on the filter index,
  // which now holds every record.
  EXPECT_EQ(C()->CurrentIndex()->kind, IDXKIND_FILTER);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 7, 3}));
  // Records still come and go through the filter index's groups.
  Insert({2, 10});
  ToGroup(2);
  // Group 2 holds 3 and the new 10.
  EXPECT_EQ(ReadDouble(perGroup), 13.0);
  EXPECT_EQ(C()->DetachFilter(1), DSERR_NOTSUPPORTED) << "no filters left";
}

// With a handler filter the cursor moves to an index that keeps no aggregates. A grand total is
// still found on another index, but a group value is not, because it belongs to the groups of the
// current index.
TEST_F(AggregateTest, HandlerFilterIndexCarriesNoAggregates) {
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 5}, {2, 3}}) Insert(r);
  const AggregateHandle total = Attach(0, Sum());
  const AggregateHandle perGroup = Attach(1, Sum());
  FilterHandle h = 0;
  ASSERT_EQ(C()->AttachFilterHandler(0, &OddValues, &h), 0);
  EXPECT_EQ(h, 1u);
  EXPECT_EQ(Walk(), std::vector<int32_t>({5, 3}));
  C()->GoBeforeFirst();
  ASSERT_EQ(C()->StepBy(1), 0);
  EXPECT_EQ(ReadDouble(total), 8.0) << "from the ordinary index";
  double v = 0;
  EXPECT_EQ(C()->ReadAggregate(perGroup, &v, nullptr), DSERR_AGGNOTFOUND);
}

TEST_F(AggregateTest, LevelsFollowTheFilterIndexIntoAnotherOrder) {
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 5}, {2, 7}, {2, 1}, {3, 9}}) Insert(r);
  const AggregateHandle perGroup = Attach(1, Sum());
  // Leaves 5, 7 and 9, one record in each group.
  const Program over = ValueAbove(4);
  FilterHandle h = 0;
  ASSERT_EQ(C()->AttachFilter(over.data(), static_cast<uint32_t>(over.size()), &h), 0);
  ToGroup(2);
  EXPECT_EQ(ReadDouble(perGroup), 7.0);
  // The default order has no keys: the level compares none, so every record
  // is in one group.
  ASSERT_EQ(C()->SelectIndex(nullptr), 0);
  ToGroup(2);
  // The single group adds up 5, 7 and 9.
  EXPECT_EQ(ReadDouble(perGroup), 21.0);
  uint32_t state = 0;
  ASSERT_EQ(C()->GetGroupState(1, &state), 0);
  // The record with 7 stands between 5 and 9, so it is neither first nor last.
  EXPECT_EQ(state, 0u) << "inside the one group";
  // Going back to ByGroup splits the groups again, and the handle taken before the filter still
  // reads them.
  ASSERT_EQ(C()->SelectIndex("ByGroup"), 0);
  ToGroup(3);
  EXPECT_EQ(ReadDouble(perGroup), 9.0);
}

TEST_F(AggregateTest, StaleLevelIsRenumberedBeforeItsNextUse) {
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 5}, {3, 7}}) Insert(r);
  const AggregateHandle perGroup = Attach(1, Sum());
  ToGroup(3);
  EXPECT_EQ(ReadDouble(perGroup), 7.0);
  // As after an array that could not grow: the numbers missed insertions.
  Level(1)->MarkStale();
  Insert({3, 2});
  Insert({2, 4});
  // The first insertion after the mark already renumbers the level, before any read.
  EXPECT_FALSE(Level(1)->Stale());
  ToGroup(3);
  // Group 3 holds 7 and 2; the insertions made around the mark are counted once.
  EXPECT_EQ(ReadDouble(perGroup), 9.0);
  // Marked again with no edit following, so this time the read has to do the renumbering.
  Level(1)->MarkStale();
  ToGroup(2);
  EXPECT_EQ(ReadDouble(perGroup), 4.0);
  uint32_t state = 0;
  ASSERT_EQ(C()->GetGroupState(1, &state), 0);
  EXPECT_EQ(state, 3u);
}

TEST_F(AggregateTest, AggregatesReadWithinRecordsWhoseSizeChanged) {
  SelectByGroup();
  Insert({1, 5});
  // Compiled while an added field makes records larger...
  FieldDescriptor extra = Fld("Extra", fldFLOAT);
  extra.calcKind = 1;
  // From here until the field is removed, both programs are compiled against the larger record.
  ASSERT_EQ(ds->AddFieldDescriptor(&extra), 0);
  const AggregateHandle count =
      Attach(0, Prog([](auto& p) { return p.Function("count", {p.Field("Extra")}); }));
  const AggregateHandle sum = Attach(0, Sum());
  // ...then kept and rebuilt over records without it.
  ASSERT_EQ(ds->AddFieldDescriptor(nullptr), 0);
  Insert({2, 6});
  ToGroup(2);
  // Only the status matters, checked inside ReadInt: the counted field is gone, so no value is
  // expected.
  ReadInt(count);
  // The sum, 5 + 6, must not depend on the record size at the time it was attached.
  EXPECT_EQ(ReadDouble(sum), 11.0);
}

TEST_F(AggregateTest, LoggedEditsAndTheirUndoLeaveTheGroupsRight) {
  SelectByGroup();
  // Set before the first insert so that both inserts are logged and can be undone.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  const AggregateHandle sum = Attach(1, Sum());
  const AggregateHandle max = Attach(1, Max());
  const uint32_t a = Insert({1, 5});
  Insert({1, 9});
  struct Step {
    const char* name;
    std::function<void()> edit;
    double sum;
    int32_t max;
  };
  // The steps build on each other. Modifying 5 to 20 gives 20 + 9 = 29; undoing that gives 14
  // again, and the next undo takes back the last insert, the 9, leaving 5.
  const Step steps[] = {
      {"inserted", [] {}, 14, 9},
      {"a new version", [&] { ASSERT_EQ(Modify(a, {1, 20}), 0); }, 29, 20},
      {"the version undone", [&] { ASSERT_EQ(C()->UndoLastEdit(FALSE), 0); }, 14, 9},
      {"the insert undone", [&] { ASSERT_EQ(C()->UndoLastEdit(FALSE), 0); }, 5, 5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.edit();
    // Each edit is followed by a fresh search, so the reads do not depend on where the edit or
    // undo left the cursor.
    ToGroup(1);
    EXPECT_EQ(ReadDouble(sum), s.sum);
    EXPECT_EQ(ReadInt(max), s.max);
  }
}

// A detail's levels do not count its first key field, the link field; Group
// stands in for it here.
TEST_F(AggregateTest, DetailLevelsLeaveTheLinkFieldOut) {
  DatasetRef masterData;
  ds->master = masterData.get();
  // Clears the link even when an assertion ends the test early. It is declared after masterData
  // and so runs before the master is destroyed, and the detail never points at a dead one.
  struct Unlink {
    DSBASE* detail;
    ~Unlink() { detail->master = nullptr; }
  } unlink{ds.get()};
  SelectByGroup();
  for (const Row& r : std::vector<Row>{{1, 5}, {1, 7}, {2, 3}}) Insert(r);
  const AggregateHandle perMaster = Attach(0, Sum());
  // Level 0 was asked for, but the link field takes up the first key, so a detail's total is a
  // group value for each master.
  EXPECT_EQ(perMaster, (1u << 16) | 1) << "kept at level 1";
  // Read whatever the status: before the first record, the first group.
  C()->GoBeforeFirst();
  EXPECT_EQ(ReadDouble(perMaster), 12.0);
  ToGroup(2);
  EXPECT_EQ(ReadDouble(perMaster), 3.0);
  uint32_t state = 0;
  // The level is shifted here too: 0 means the group of the link field, and group 2 has a single
  // record.
  ASSERT_EQ(C()->GetGroupState(0, &state), 0);
  EXPECT_EQ(state, 3u);
  ToGroup(1);
  ASSERT_EQ(C()->GoToNextGroup(0), 0);
  EXPECT_EQ(CurrentValue(), 3);
  // A level at or above the key count is left as it is.
  EXPECT_EQ(Attach(1, Max()), (1u << 16) | 2);
}

// Ids have 16 bits in a handle, and 0 is kept for a level alone, so a list can give out 65535 ids
// in its lifetime. Removing an aggregate does not make room for another.
TEST(AggregateList, IdsFitTheHandlesLowHalf) {
  DSAggList list(nullptr);
  uint32_t id = 0;
  for (uint32_t i = 1; i <= 0xFFFF; ++i) ASSERT_EQ(list.Add(0, nullptr, &id), 0);
  EXPECT_EQ(id, 0xFFFFu);
  EXPECT_EQ(list.Add(0, nullptr, &id), DSERR_INVALIDPARAM);
  ASSERT_EQ(list.Remove(7), 0);
  EXPECT_EQ(list.Remove(7), DSERR_INVALIDPARAM);
  EXPECT_EQ(list.Add(0, nullptr, &id), DSERR_INVALIDPARAM) << "ids are not reused";
}

}  // namespace
