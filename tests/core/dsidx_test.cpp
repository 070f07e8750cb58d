/*
 * Exercises an index that keeps record numbers of a dataset in key order, at positions counted
 * from one. Add stores a record without entering it in these local indexes; BuildOrder gathers the
 * records and orders them, and InsertEntry, RemoveEntry and ReplaceEntry then change single
 * entries. Searches give a position, and on a miss the place after which the key would go. Keys
 * are read from the stored rows, so several tests change a row behind the index to see whether its
 * entry is still found. The change counter is followed throughout as the sign that the order has
 * moved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "engine/core/dsbase.h"
#include "tests/core/index_fixture.h"

namespace {
using Records = std::vector<uint32_t>;
using IdList = std::vector<int32_t>;

// An index on ID over records with ids 1, 2, 2, 2, 3 (records 1 to 5).
class Search : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    for (int32_t id : {1, 2, 2, 2, 3}) Add(id);
    IndexDescriptor d = Key("BYID", {kId});
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  }
  // Constructed before SetUp runs, so it only takes the dataset here; its key and entries come
  // with BuildOrder.
  DSIDX index{ds.get()};
};

TEST_F(Search, FindsRunsAndTheInsertPosition) {
  struct Case {
    const char* what;
    std::optional<int32_t> id;
    int32_t mode;
    DSStatus status;
    // On a miss this is the number of entries below the key: 9 lies above all five and gives 5, 0
    // lies below them and gives 0. An insertion then goes at this position plus one.
    uint32_t position;
  } cases[] = {
      {"first of the run", 2, 1, 0, 2},
      {"last of the run", 2, -1, 0, 4},
      {"any of the run: the bisection's", 2, 0, 0, 3},
      {"the last entry", 3, 0, 0, 5},
      {"the first entry", 1, 1, 0, 1},
      {"above every entry", 9, 0, DSERR_RECNOTFOUND, 5},
      {"below every entry", 0, 0, DSERR_RECNOTFOUND, 0},
      {"a blank is below every value", std::nullopt, 0, DSERR_RECNOTFOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No case expects 99, so a call that fails to write the position is caught.
    uint32_t position = 99;
    if (c.mode >= 0) {  // a key search has no mode for the last of a run
      std::vector<uint8_t> key = KeyBuffer(c.id);
      EXPECT_EQ(index.SearchKey(1, 0, &position, c.mode > 0, key.data()), c.status);
      EXPECT_EQ(position, c.position);
    }
    // The same through a stored record with that key.
    const uint32_t probe = Add(c.id);
    position = 99;
    EXPECT_EQ(index.SearchRecord(1, probe, &position, c.mode), c.status);
    EXPECT_EQ(position, c.position);
  }
}

TEST_F(Search, AnEmptyIndexAnswersNotFoundAtZero) {
  DSIDX empty(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  // Sets the key without building, which leaves the index with a key but no entries.
  ASSERT_EQ(empty.SetKeyDescription(d), 0);
  uint32_t position = 7;
  EXPECT_EQ(empty.SearchRecord(1, 1, &position, 0), DSERR_RECNOTFOUND);
  EXPECT_EQ(position, 0u);
}

TEST_F(Search, NumbersOutsideTheStoreOrTheEntriesAreNotFollowed) {
  uint32_t position = 7;
  EXPECT_EQ(index.SearchRecord(1, 0, &position, 0), DSERR_RECNOTFOUND);
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(index.SearchRecord(1, 1'000'000, &position, 1), DSERR_RECNOTFOUND);
  std::vector<uint8_t> key = KeyBuffer(2);
  // Entries stand at 1 to 5, so these lie just below, just above and far beyond. A comparison
  // answers 1, as it does for an entry below the key, and the lookup answers record 0, which is no
  // record's number.
  for (uint32_t p : {0u, 6u, 100u}) {
    EXPECT_EQ(index.CompareRecordToEntry(1, 1, p), 1) << p;
    EXPECT_EQ(index.CompareKeyToEntry(key.data(), 1, p, 0), 1) << p;
    EXPECT_EQ(index.RecordAt(p), 0u) << p;
  }
  EXPECT_EQ(index.CompareRecordToEntry(1'000'000, 1, 1), 1);
  EXPECT_EQ(index.SearchKey(1, 0, &position, TRUE, nullptr), DSERR_RECNOTFOUND);
  EXPECT_EQ(index.InsertEntry(0), DSERR_OUTOFRANGE);
  EXPECT_EQ(index.InsertEntry(1'000'000), DSERR_OUTOFRANGE);
  // A refused insertion must not leave a half-made entry behind.
  EXPECT_EQ(index.entryCount, 5u);
}

TEST_F(Search, AnEqualKeyGoesAfterItsRun) {
  const uint32_t r = Add(2);
  const uint32_t counter = index.changeCounter;
  // The 2s hold positions 2 to 4, so the new entry takes 5 and the entry for 3 moves up to 6.
  ASSERT_EQ(index.InsertEntry(r), 0);
  EXPECT_EQ(index.RecordAt(5), r);
  EXPECT_EQ(index.changeCounter, counter + 1);
  EXPECT_EQ(index.PositionOfRecord(r), 5u);
}

TEST_F(IndexTest, AUniqueIndexRefusesAnEqualKey) {
  struct Case {
    const char* what;
    std::optional<int32_t> existing, inserted;
  } cases[] = {{"equal values", 4, 4}, {"two blank keys are equal", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSIDX index(ds.get());
    IndexDescriptor d = Key("U", {kId}, 1);
    Add(c.existing);
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
    // Both are noted after the build, so the checks below prove that a refused insertion changes
    // neither the entries nor the counter.
    const uint32_t count = index.entryCount, counter = index.changeCounter;
    EXPECT_EQ(index.InsertEntry(Add(c.inserted)), DSERR_KEYVIOL);
    EXPECT_EQ(index.entryCount, count);
    EXPECT_EQ(index.changeCounter, counter);
    // The refused record is still in the dataset, since only the index turned it down. Without
    // this the next case would build over both records of this one.
    ds->RemoveAllRecords();
  }
}

TEST_F(IndexTest, BuildsWithDuplicateKeysInAUniqueIndexKeepEveryRecord) {
  for (int32_t id : {5, 3, 5, 1}) Add(id);
  struct Case {
    const char* name;
    IdList ids;
  } cases[] = {
      // The sort: every record, in key order.
      {"UNIQUE", {1, 3, 5, 5}},
      // One insertion after another: equal keys in record-number order.
      {kDefaultOrderName, {1, 3, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DSIDX index(ds.get());
    IndexDescriptor d = Key(c.name, {kId}, 1);
    // The violation is reported but does not stop the build: the index is complete and usable, and
    // the caller learns of the duplicates from the status alone.
    EXPECT_EQ(index.BuildOrder(&d, nullptr), DSERR_KEYVIOL);
    EXPECT_EQ(Ids(index), c.ids);
    EXPECT_EQ(index.changeCounter, 4u);
  }
  DSIDX order(ds.get());
  IndexDescriptor d = Key(kDefaultOrderName, {kId}, 1);
  // The status was checked above. Records 1 and 3 both have id 5, and the default order must place
  // 1 before 3.
  order.BuildOrder(&d, nullptr);
  EXPECT_EQ(Entries(order), (Records{4, 2, 1, 3}));
}

TEST_F(IndexTest, TheDefaultOrderKeepsEqualKeysInRecordOrder) {
  // Thirteen records with only two key values make long runs, in which a sort that does not keep
  // equal keys in order would show.
  for (int32_t id : {2, 1, 2, 1, 2, 2, 1, 2, 1, 1, 2, 1, 2}) Add(id);
  DSIDX index(ds.get());
  IndexDescriptor d = Key(kDefaultOrderName, {kId});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_EQ(Entries(index), (Records{2, 4, 7, 9, 10, 12, 1, 3, 5, 6, 8, 11, 13}));
}

TEST_F(IndexTest, TheQuicksortAndTheInsertionPassGiveTheSameKeyOrder) {
  // A fixed seed makes the data the same on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint32_t count : {2u, 10u, 11u, 12u, 100u, 3000u}) {
    SCOPED_TRACE(count);
    // Restarts record numbering at 1; the check on the largest record number depends on it.
    ds->RemoveAllRecords();
    IdList ids;
    for (uint32_t i = 0; i < count; ++i) {
      // Blanks and many equal keys among them.
      const int32_t id = static_cast<int32_t>(random() % (count / 2 + 2)) - 1;
      ids.push_back(id);
      Add(id < 0 ? std::nullopt : std::optional<int32_t>(id));
    }
    DSIDX index(ds.get());
    IndexDescriptor d = Key("BYID", {kId});
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(Ids(index), ids);
    Records records = Entries(index);
    std::sort(records.begin(), records.end());
    // Ids has already matched in length. With the largest number equal to count and no number
    // repeated, the entries are exactly records 1 to count, each once.
    EXPECT_EQ(records.back(), count);
    EXPECT_EQ(std::unique(records.begin(), records.end()), records.end());
  }
}

// The default order and subset builds sort once; inserting each record after
// its equals, one by one, must give the very same array.
TEST_F(IndexTest, TheDefaultOrderBuildEqualsOneInsertionAfterAnother) {
  std::mt19937 random(11);
  const char16_t* names[] = {u"Жуков", u"жуков", u"Абрамов", u"Яковлев", nullptr};
  for (int i = 0; i < 500; ++i) {
    // Of the 40 values drawn, the six multiples of 7 become blank and the rest fold onto 0 to 4.
    // With 500 records that leaves few distinct keys and many ties, which are what the two ways of
    // building could order differently.
    const auto id = static_cast<int32_t>(random() % 40);
    Add(id % 7 == 0 ? std::nullopt : std::optional<int32_t>(id % 5), names[random() % 5]);
  }
  IndexDescriptor d = Key(kDefaultOrderName, {kName, kId}, 0, {"i", "d"});
  DSIDX built(ds.get()), inserted(ds.get());
  ASSERT_EQ(built.BuildOrder(&d, nullptr), 0);
  ASSERT_EQ(inserted.SetKeyDescription(d), 0);
  // Records go in by ascending number and each lands after its equals, so every run ends up in
  // record-number order.
  for (uint32_t r = 1; r < ds->nextRecordNo; ++r) ASSERT_EQ(inserted.InsertEntry(r), 0);
  EXPECT_EQ(Entries(built), Entries(inserted));
  // The single sort must also count as many changes as there are entries, or the counter would
  // reveal which way the index was built.
  EXPECT_EQ(built.changeCounter, inserted.changeCounter);
}

TEST_F(IndexTest, OrdersByFlagsOfEachKeyField) {
  // 1..6; names Cyrillic in both cases, and blanks.
  Add(1, u"Петров");
  Add(2, u"иванов");
  Add(3);
  Add(4, u"Иванов");
  Add(5, u"жуков");
  Add(std::nullopt, u"Абрамов");
  // Records 2 and 4 differ only in the case of the name. Ignoring case they tie and the id
  // decides: 2, 4 when ids ascend and 4, 2 when they descend. A descending field turns its blanks
  // round too, from first to last.
  struct Case {
    const char* what;
    IndexDescriptor d;
    Records order;
  } cases[] = {
      {"ascending ids, blank first", Key("A", {kId}), {6, 1, 2, 3, 4, 5}},
      {"descending ids, blank last", Key("D", {kId}, 0, {"d"}), {5, 4, 3, 2, 1, 6}},
      {"names, lower case first, blank first", Key("N", {kName}), {3, 6, 5, 2, 4, 1}},
      {"names ignoring case, then ids", Key("NI", {kName, kId}, 0, {"i"}), {3, 6, 5, 2, 4, 1}},
      {"names ignoring case, ids descending", Key("NID", {kName, kId}, 0, {"i", "d"}),
       {3, 6, 5, 4, 2, 1}},
      {"names descending, blank last", Key("ND", {kName}, 0, {"d"}), {1, 4, 2, 5, 6, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* name : {kDefaultOrderName, "SORTED"}) {
      DSIDX index(ds.get());
      IndexDescriptor d = c.d;
      // The name selects how the order is built, so each case runs once as the default order and
      // once as an ordinary one, and both must agree.
      std::strcpy(d.name, name);
      ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
      EXPECT_EQ(Entries(index), c.order) << name;
    }
  }
}

TEST_F(IndexTest, CaseInsensitiveUniqueKeysClash) {
  Add(1, u"Иванов");
  DSIDX index(ds.get());
  // Uniqueness is given as 2 here, not 1, and equal keys are still refused.
  IndexDescriptor d = Key("U", {kName}, 2, {"i"});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_EQ(index.InsertEntry(Add(2, u"ИВАНОВ")), DSERR_KEYVIOL);
  // The whole of the stored name is a prefix of this one, but a unique key compares full values,
  // so the two do not clash.
  EXPECT_EQ(index.InsertEntry(Add(3, u"Иванова")), 0);
}

TEST_F(IndexTest, PartialKeysMatchPrefixes) {
  for (const char16_t* name : {u"Сидоров", u"Иванова", u"Петров", u"иванов", u"Иваненко", u"Абрамов"})
    Add(1, name);
  struct Case {
    const char* what;
    IndexDescriptor d;
    const char16_t* prefix;
    // Counted in characters. Ignoring case, four characters of the prefix match records 5, 4 and 2
    // in that order; descending, the same run begins with record 2.
    uint32_t partial;
    BOOL first;
    DSStatus status;
    uint32_t record;  // at the position found; 0: none
  } cases[] = {
      {"case-insensitive prefix: the first of the run", Key("I", {kName}, 0, {"i"}), u"ИВАН", 4,
       TRUE, 0, 5},
      {"descending: the first entry that begins with it", Key("D", {kName}, 0, {"di"}), u"иван",
       4, TRUE, 0, 2},
      {"case matters without the flag", Key("C", {kName}), u"ИВАН", 4, TRUE, DSERR_RECNOTFOUND, 0},
      {"one character", Key("I", {kName}, 0, {"i"}), u"П", 1, TRUE, 0, 3},
      {"a length beyond the field is cut to it", Key("I", {kName}, 0, {"i"}), u"Петров", 500, TRUE,
       0, 3},
      {"no prefix matches", Key("I", {kName}, 0, {"i"}), u"Я", 1, TRUE, DSERR_RECNOTFOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DSIDX index(ds.get());
    IndexDescriptor d = c.d;
    ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
    std::vector<uint8_t> key = KeyBuffer(std::nullopt, c.prefix);
    uint32_t position = 0;
    // Zero whole fields are compared, so the partial length applies to the first key field. The
    // key buffer has a blank id, which plays no part because the id is not in these keys.
    EXPECT_EQ(index.SearchKey(0, c.partial, &position, c.first, key.data()), c.status);
    if (c.record) {
      EXPECT_EQ(index.RecordAt(position), c.record);
    }
  }
}

TEST_F(IndexTest, FullAndPartialKeysOverTwoFields) {
  Add(1, u"б");
  Add(1, u"а");
  Add(2, u"в");
  Add(2, u"а");
  DSIDX index(ds.get());
  IndexDescriptor d = Key("IN", {kId, kName});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  ASSERT_EQ(Entries(index), (Records{2, 1, 4, 3}));
  struct Case {
    const char* what;
    // The first number says how many leading fields must match whole; the second, when not zero,
    // how many characters of the field after them are compared. With 1 and 1 the id must be equal
    // and the name must share its first character.
    uint32_t fields, partial;
    std::optional<int32_t> id;
    const char16_t* name;
    DSStatus status;
    uint32_t position;
  } cases[] = {
      {"both fields", 2, 0, 2, u"в", 0, 4},
      {"the first field: the first of its run", 1, 0, 2, nullptr, 0, 3},
      {"the first field and a prefix of the second", 1, 1, 1, u"б", 0, 2},
      {"a missing pair: after the last below", 2, 0, 1, u"в", DSERR_RECNOTFOUND, 2},
      {"more fields than the key counts as all of them", 5, 0, 2, u"а", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> key = KeyBuffer(c.id, c.name);
    uint32_t position = 99;
    EXPECT_EQ(index.SearchKey(c.fields, c.partial, &position, TRUE, key.data()), c.status);
    // Checked on a miss too: the pair (1, в) would follow (1, б) at position 2, although the
    // entries with id 2 come after it.
    EXPECT_EQ(position, c.position);
  }
  // With no field compared every entry counts as below the key.
  std::vector<uint8_t> key = KeyBuffer(1);
  EXPECT_EQ(index.CompareKeyToEntry(key.data(), 0, 1, 0), 1);
}

TEST_F(IndexTest, RefusedKeyDescriptionsLeaveTheIndexAsItWas) {
  Add(2);
  Add(1);
  DSIDX index(ds.get());
  IndexDescriptor good = Key("BYID", {kId});
  ASSERT_EQ(index.BuildOrder(&good, nullptr), 0);
  IndexDescriptor tooMany = Key("X", {kId});
  // Only the count is out of range here; the fields listed are valid, so the refusal must come
  // from the count itself.
  tooMany.fieldCount = kMaxKeyFields + 1;
  IndexDescriptor negative = Key("X", {kId});
  negative.fieldCount = -1;
  struct Case {
    const char* what;
    IndexDescriptor d;
    DSStatus status;
  } cases[] = {
      {"field 0", Key("X", {0}), DSERR_INVALIDPARAM},
      {"field beyond the count", Key("X", {kId, 5}), DSERR_INVALIDPARAM},
      {"17 key fields", tooMany, DSERR_INVALIDPARAM},
      {"a negative count", negative, DSERR_INVALIDPARAM},
      {"a blob", Key("X", {kId, kMemo}), DSERR_INVALIDFLDTYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The description has to be checked in full before any of it is taken over, because the name
    // and entries of the earlier build must survive each refusal.
    EXPECT_EQ(index.BuildOrder(&c.d, nullptr), c.status);
    EXPECT_STREQ(index.descriptor.name, "BYID");
    EXPECT_EQ(Entries(index), (Records{2, 1}));
  }
  const int32_t keyLength = index.descriptor.keyLength;
  EXPECT_EQ(keyLength, 4);
}

TEST_F(IndexTest, RebuildsCountOnAndNeverGoBack) {
  for (int32_t id : {3, 1, 2}) Add(id);
  DSIDX index(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_EQ(index.changeCounter, 3u);  // the first build: one per entry
  uint32_t seen = index.changeCounter;
  for (int round = 0; round < 3; ++round) {
    // A null description keeps the key the index already has and only gathers and orders the
    // entries anew.
    ASSERT_EQ(index.BuildOrder(nullptr, nullptr), 0);
    EXPECT_GT(index.changeCounter, seen);
    // Code that compares a remembered counter with the present one would miss a rebuild if the
    // number came back to an earlier value, so it must rise even when the order is the same.
    seen = index.changeCounter;
  }
  // A rebuild over fewer records, and one over none, count on too.
  SetState(1, ROWSTATE_DELETED);
  ASSERT_EQ(index.BuildOrder(nullptr, nullptr), 0);
  EXPECT_GT(index.changeCounter, seen);
  seen = index.changeCounter;
  SetState(2, ROWSTATE_DELETED);
  SetState(3, ROWSTATE_DELETED);
  // This build has no entries, so counting one change per entry would leave the counter where it
  // was; it must still move on.
  ASSERT_EQ(index.BuildOrder(nullptr, nullptr), 0);
  EXPECT_GT(index.changeCounter, seen);
}

TEST_F(IndexTest, TakesLiveRecordsOnly) {
  Add(1);
  Add(2, nullptr, ROWSTATE_ORIGINAL);
  // The deleted bit decides: a record both inserted and deleted is left out, while plain, inserted
  // and modified records are taken.
  Add(3, nullptr, ROWSTATE_DELETED | ROWSTATE_INSERTED);
  Add(4, nullptr, ROWSTATE_FREE);
  Add(5, nullptr, ROWSTATE_INSERTED);
  Add(6, nullptr, ROWSTATE_MODIFIED);
  DSIDX index(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_EQ(Entries(index), (Records{1, 5, 6}));
  // A delta keeps every version.
  ds->isDelta = 1;
  ASSERT_EQ(index.BuildOrder(nullptr, nullptr), 0);
  // The description is unchanged, yet the deleted, original and even the free record now come in,
  // because the dataset's delta flag is read at build time.
  EXPECT_EQ(Entries(index), (Records{1, 2, 3, 4, 5, 6}));
}

TEST_F(IndexTest, ASubsetGivesItsRecordsInKeyOrder) {
  for (int32_t id : {4, 2, 4, 1, 3}) Add(id);
  DSIDX byId(ds.get());
  IndexDescriptor d = Key("BYID", {kId}, 0, {"d"});
  ASSERT_EQ(byId.BuildOrder(&d, nullptr), 0);
  // Record 5 is still live in the dataset, so a subset build that gathered records from there
  // would bring it back.
  byId.RemoveEntry(5);
  ASSERT_EQ(Entries(byId), (Records{1, 3, 2, 4}));
  DSIDX subset(ds.get());
  IndexDescriptor ascending = Key("ASC", {kId});
  // The second argument supplies both the candidates and their starting order. Records 1 and 3
  // share id 4 and stand as 1, 3 in the source, which is how the stable sort leaves them although
  // the key direction is reversed.
  ASSERT_EQ(subset.BuildOrder(&ascending, &byId), 0);
  // Record 5 is not in the subset; equal keys keep the subset's order.
  EXPECT_EQ(Entries(subset), (Records{4, 2, 1, 3}));
}

TEST_F(IndexTest, RemoveAndReplace) {
  for (int32_t id : {1, 2, 3}) Add(id);
  DSIDX index(ds.get());
  IndexDescriptor d = Key("U", {kId}, 1);
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);

  // The record exists in the dataset but has no entry, and an index cannot give up or replace what
  // it does not hold.
  EXPECT_EQ(index.RemoveEntry(Add(9)), DSERR_NOTSUPPORTED);
  EXPECT_EQ(index.ReplaceEntry(1, 99), DSERR_NOTSUPPORTED);

  // A new version with the key of another record is refused; the old stays.
  const uint32_t clash = Add(3);
  // The new record comes first and the old one second. The clash with record 3 must be found
  // without losing the entry for record 1, so a failed replacement leaves the index whole.
  EXPECT_EQ(index.ReplaceEntry(clash, 1), DSERR_KEYVIOL);
  EXPECT_EQ(Entries(index), (Records{1, 2, 3}));

  // The same key: in place, the change counter unmoved.
  const uint32_t same = Add(2);
  const uint32_t counter = index.changeCounter;
  // In a unique index the new version has the key of the one it replaces. That must not count as a
  // violation, or no edit outside the key would be possible.
  ASSERT_EQ(index.ReplaceEntry(same, 2), 0);
  EXPECT_EQ(Entries(index), (Records{1, same, 3}));
  EXPECT_EQ(index.changeCounter, counter);

  // Another key: out and in again.
  const uint32_t moved = Add(7);
  ASSERT_EQ(index.ReplaceEntry(moved, 1), 0);
  EXPECT_EQ(Entries(index), (Records{same, 3, moved}));
  // The removal and the insertion count one change each.
  EXPECT_EQ(index.changeCounter, counter + 2);

  ASSERT_EQ(index.RemoveEntry(3), 0);
  EXPECT_EQ(Entries(index), (Records{same, moved}));
}

TEST_F(IndexTest, AKeylessIndexAppendsOrInsertsAtTheInsertPosition) {
  for (int32_t id : {3, 1, 2}) Add(id);
  DSIDX index(ds.get());
  IndexDescriptor d = Key("PLAIN", {});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  EXPECT_EQ(Entries(index), (Records{1, 2, 3}));
  // The insert position is still unset, which appends.
  ASSERT_EQ(index.InsertEntry(Add(0)), 0);
  EXPECT_EQ(Entries(index), (Records{1, 2, 3, 4}));
  index.insertPosition = 2;
  // The new record, number 5, takes position 2 itself and the entries from there on move up by
  // one.
  ASSERT_EQ(index.InsertEntry(Add(0)), 0);
  EXPECT_EQ(Entries(index), (Records{1, 5, 2, 3, 4}));
  index.insertPosition = 9;  // beyond the count: appended
  ASSERT_EQ(index.InsertEntry(Add(0)), 0);
  EXPECT_EQ(Entries(index), (Records{1, 5, 2, 3, 4, 6}));
  ASSERT_EQ(index.RemoveEntry(2), 0);
  EXPECT_EQ(Entries(index), (Records{1, 5, 3, 4, 6}));
  // Out of record-number order, every record is still found where it stands.
  const Records order = Entries(index);
  for (uint32_t p = 1; p <= order.size(); ++p) EXPECT_EQ(index.PositionOfRecord(order[p - 1]), p);
  EXPECT_EQ(index.PositionOfRecord(2), 0u);
}

TEST_F(IndexTest, CopiesKeyFieldsBothWays) {
  DSIDX index(ds.get());
  IndexDescriptor d = Key("NI", {kName, kId});
  ASSERT_EQ(index.SetKeyDescription(d), 0);
  const int32_t keyLength = index.descriptor.keyLength;
  // The name takes one byte per character plus a terminator in the key, and the 32-bit id follows
  // it directly.
  ASSERT_EQ(keyLength, kNameUnits + 1 + 4);
  std::vector<uint8_t> record = KeyBuffer(42, u"Жуков");
  // The filler is not zero, so the string read back below ends correctly only if the copy wrote
  // the terminator.
  std::vector<uint8_t> key(static_cast<size_t>(keyLength), 0xEE);
  ASSERT_EQ(index.CopyKeyFields(record.data(), key.data(), 0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data())), Ansi(u"Жуков"));
  std::vector<uint8_t> back(ds->recordSize, 0);
  // One blank-state byte per field follows the value area. All are set to blank beforehand so the
  // check at the end can tell whether the copy touched them.
  std::memset(back.data() + ds->valueAreaSize, BLANKSTATE_BLANK, ds->fieldCount);
  ASSERT_EQ(index.CopyKeyFields(back.data(), key.data(), 1), 0);
  int32_t id = 0;
  std::memcpy(&id, back.data() + ds->Field(kId).offset, sizeof id);
  EXPECT_EQ(id, 42);
  EXPECT_EQ(back[ds->Field(kId).blankOffset], BLANKSTATE_BLANK);  // blank states are not copied
  EXPECT_EQ(index.CopyKeyFields(nullptr, key.data(), 0), DSERR_INVALIDPARAM);
}

// The record operations may blank a slot or clear the spare slot's row
// around an index step; finding the entry must not depend on it.
TEST_F(IndexTest, FindsEntriesWhoseStoredKeyChanged) {
  for (int32_t id : {5, 1, 5, 3, 5}) Add(id);
  DSIDX index(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  ASSERT_EQ(Entries(index), (Records{2, 4, 1, 3, 5}));
  EXPECT_EQ(index.PositionOfRecord(3), 4u);  // among equal keys
  // A freed slot: every field blank before the index hears of it.
  for (uint32_t f = 1; f <= ds->fieldCount; ++f) ds->SetBlankState(nullptr, 3, f, BLANKSTATE_BLANK);
  SetState(3, ROWSTATE_FREE);
  EXPECT_EQ(index.PositionOfRecord(3), 4u);
  ASSERT_EQ(index.RemoveEntry(3), 0);
  EXPECT_EQ(Entries(index), (Records{2, 4, 1, 5}));
  // A key rewritten in place without telling the index.
  Write(4, 9);
  // The entry stands second, where its old id 3 put it, but the stored id 9 would lead a search
  // past the end. Removal must fall back on the record number.
  ASSERT_EQ(index.RemoveEntry(4), 0);
  EXPECT_EQ(Entries(index), (Records{2, 1, 5}));
}

// An in-place edit: the spare slot takes the record's place, is copied back
// over the record, its row cleared, and the record gets its number back.
TEST_F(IndexTest, RenumberFindsTheSpareSlotByKey) {
  for (int32_t id : {4, 2, 6}) Add(id);
  ASSERT_EQ(ds->RebuildIndexes(FALSE), 0);
  auto* index = new DSIDX(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  ASSERT_EQ(index->BuildOrder(&d, nullptr), 0);
  ASSERT_EQ(ds->RegisterIndex(index), 0);
  // The slot just past the last record, used as scratch space and not counted as a record.
  const uint32_t spare = ds->nextRecordNo;
  struct Case {
    const char* what;
    bool copyFirst;
  } cases[] = {{"copied back, then renumbered", true}, {"renumbered, then copied back", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(spare, 5);  // record 1 becomes 5
    // The spare slot enters in place of record 1 with id 5, so it stands between record 2 (id 2)
    // and record 3 (id 6).
    ASSERT_EQ(ds->IndexesReplace(spare, 1, ds->indexCount), 0);
    ASSERT_EQ(Entries(*index), (Records{2, spare, 3}));
    auto copyBack = [&] {
      Write(1, 5);
      for (uint32_t f = 1; f <= ds->fieldCount; ++f) ds->SetBlankState(nullptr, spare, f, 0);
      Write(spare, 0);  // what the spare slot holds no longer counts
    };
    if (c.copyFirst) copyBack();
    // Which row still has the entry's key, 5, depends on the order. Copied back first, it is
    // record 1 and the spare row is cleared; renumbered first, it is the spare and record 1 still
    // has 4. Finding the entry by one fixed row would fail in one of the cases.
    ASSERT_EQ(ds->RenumberInIndexes(1, spare, ds->indexCount), 0);
    if (!c.copyFirst) copyBack();
    EXPECT_EQ(Entries(*index), (Records{2, 1, 3}));
    // The default order must get record 1 back in its first place as well, although it has no key
    // on the id.
    EXPECT_EQ(Entries(*ds->defaultIndex), (Records{1, 2, 3}));
    // Back to 4, where the next case starts.
    Write(spare, 4);
    ASSERT_EQ(ds->IndexesReplace(spare, 1, ds->indexCount), 0);
    Write(1, 4);
    ASSERT_EQ(ds->RenumberInIndexes(1, spare, ds->indexCount), 0);
    ASSERT_EQ(Entries(*index), (Records{2, 1, 3}));
  }
}

TEST_F(IndexTest, LongRunsOfEqualKeysStaySearchable) {
  // The multiples of 3 from 0 to 1998 give 667 blanks, and the other 1333 records all have 7.
  for (int i = 0; i < 2000; ++i) Add(i % 3 == 0 ? std::nullopt : std::optional<int32_t>(7));
  DSIDX index(ds.get());
  IndexDescriptor d = Key("BYID", {kId});
  ASSERT_EQ(index.BuildOrder(&d, nullptr), 0);
  const uint32_t extra = Add(7);
  ASSERT_EQ(index.InsertEntry(extra), 0);
  // The equal key goes after its run, and the 7s are the last run, so the new entry is the last of
  // all.
  EXPECT_EQ(index.PositionOfRecord(extra), index.entryCount);
  uint32_t first = 0, last = 0;
  EXPECT_EQ(index.SearchRecord(1, extra, &first, 1), 0);
  EXPECT_EQ(index.SearchRecord(1, extra, &last, -1), 0);
  EXPECT_EQ(first, 668u);  // 667 blanks first
  EXPECT_EQ(last, index.entryCount);
  // Record 1000 was added at i = 999, a multiple of 3, so this takes an entry out of the long run
  // of blanks, where the key alone cannot tell one record from another.
  ASSERT_EQ(index.RemoveEntry(1000), 0);
  EXPECT_EQ(index.PositionOfRecord(1000), 0u);
}
}  // namespace
