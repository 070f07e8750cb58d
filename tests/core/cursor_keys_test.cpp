// Key search, key ranges and the choice of order through a cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "tests/core/cursor_fixture.h"

namespace {
// Records (id, name) 10 a, 20 b, 20 c, 20 d, 30 e in a default order keyed
// on Id; further indexes on (Id, Name) and on Name.
class CursorKeys : public testing::Test, public CursorData {
 protected:
  // The order of the calls matters: the default order is keyed before a cursor sees the dataset,
  // and the indexes exist before the rows are stored, so storing also fills them. The three
  // records with id 20 keep the order they were stored in, which is why a walk by Id alone gives
  // b, c, d.
  void SetUp() override {
    Define();
    OrderDefaultBy(kId, 0);
    DefineIndex("ByIdName", {kId, kName});
    DefineIndex("ByName", {kName});
    Store({{10, "a"}, {20, "b"}, {20, "c"}, {20, "d"}, {30, "e"}});
  }

  // The descriptor starts zeroed, so an index made here is ascending, case-sensitive and not
  // unique; DefineFlagged below is the variant that sets the flags. Name and field list are copied
  // without a length check and must fit the descriptor's arrays.
  void DefineIndex(const char* name, std::vector<int32_t> fields) {
    IndexDescriptor d{};
    std::strcpy(d.name, name);
    d.fieldCount = static_cast<int32_t>(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) d.fields[k] = fields[k];
    ASSERT_EQ(ds->DefineIndex(&d), 0);
  }
  // Logging is switched off around the inserts so that the rows count as loaded data rather than
  // as changes, and it is on again for the test itself. Tests call this a second time to add rows
  // to the five of SetUp. Unlike Load, it leaves the edit counter alone.
  void Store(const std::vector<std::pair<int32_t, const char*>>& rows) {
    SetLogging(false);
    for (const auto& [id, name] : rows) {
      auto b = Image(id, name);
      ASSERT_EQ(ds->InsertStored(b.data(), nullptr), 0);
    }
    SetLogging(true);
  }
  // A search or range key is handed over as a whole record image, not as packed key bytes. The
  // cursor takes the key fields out of it, so the name matters only when the index holds Name and
  // the field count reaches it.
  std::vector<uint8_t> KeyOf(int32_t id, const char* name = "") { return Image(id, name); }

  // The names of the records in the cursor's order (its range), first to last.
  static std::string Names(DSCursor* c) {
    std::string out;
    // The walk moves the cursor and leaves it past the last record, so a test that checks a
    // position either does so before calling this or positions the cursor again afterwards.
    c->GoBeforeFirst();
    while (c->StepBy(1) == 0) out += CurrentName(c);
    return out;
  }
  // Where one step leads: the record's name, or "|" at either end.
  static std::string Step(DSCursor* c, int32_t n) { return c->StepBy(n) == 0 ? CurrentName(c) : "|"; }
  // The count covers the cursor's range, not the whole dataset: with a range on id 20 it is 3, not
  // 5.
  static uint32_t Count(DSCursor* c) {
    uint32_t n = 0;
    EXPECT_EQ(c->CountRecords(&n), 0);
    return n;
  }
};
}  // namespace

TEST_F(CursorKeys, SearchConditionsLeaveTheCursorOnACrack) {
  struct Case {
    // Condition 0 stops before the first record with an equal key, 1 after the last one, and 2
    // before the first key that is equal or greater. For id 20, condition 1 lands between d and e,
    // so a step forward reads e and a step backward d. Condition 7 lands between b and c, behind
    // just the first of the equal keys.
    int32_t condition;
    int32_t id;
    std::string forward, backward;  // after the search, from two cursors
  } cases[] = {
      {0, 20, "b", "a"},  {0, 10, "a", "|"}, {0, 30, "e", "d"},
      {1, 20, "e", "d"},  {1, 5, "a", "|"},  {1, 25, "e", "d"}, {1, 99, "|", "e"},
      {2, 20, "b", "a"},  {2, 25, "e", "d"}, {2, 5, "a", "|"},  {2, 99, "|", "e"},
      // Another condition is "after" without passing the equal keys.
      {7, 20, "c", "b"},  {-1, 25, "e", "d"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.condition) + " " + std::to_string(k.id));
    const auto key = KeyOf(k.id);
    // A step takes the cursor off the crack, so looking at both sides of it takes two searches. An
    // expected "|" means the crack is at an end: searching for 99 with condition 1 leaves nothing
    // ahead and e behind.
    for (const auto& [steps, seen] : {std::pair{1, k.forward}, std::pair{-1, k.backward}}) {
      CursorRef c(ds.get());
      ASSERT_EQ(c->PositionOnKey(k.condition, 1, 0, key.data()), 0);
      EXPECT_EQ(Step(c.get(), steps), seen);
    }
  }
}

TEST_F(CursorKeys, AnExactSearchForAnAbsentKeyLeavesTheCursorWhereItWas) {
  CursorRef c(ds.get());
  ASSERT_EQ(c->GoToOrdinal(4), 0);
  // Id 25 would belong between d and e. Had the failed search moved the cursor to that crack,
  // there would be no current record and CurrentName would return "-" instead of d.
  const auto key = KeyOf(25);
  EXPECT_EQ(c->PositionOnKey(0, 0, 0, key.data()), DSERR_RECNOTFOUND);
  EXPECT_EQ(CurrentName(c.get()), "d");
  EXPECT_EQ(Ordinal(c.get()), 4u);
  // The null buffer asks SeekKey for the move alone, without a copy of the record; the failure
  // must leave the place untouched here too.
  EXPECT_EQ(c->SeekKey(0, 0, key.data(), nullptr), DSERR_RECNOTFOUND);
  EXPECT_EQ(CurrentName(c.get()), "d");
}

TEST_F(CursorKeys, FieldCountsAndPartialLengths) {
  // By name the records now run a, b, bo, bob, bobby, c, d, e. A prefix "bob" of three characters
  // covers bob and bobby, so the search ends before c, while the whole field "bob" covers one
  // record and ends before bobby.
  Store({{40, "bobby"}, {41, "bob"}, {42, "bo"}});
  struct Case {
    const char* what;
    const char* index;
    // fieldCount counts the key fields compared whole, and partialLength then applies to the field
    // after them. Both at 0 mean the full key. With ByIdName, two whole fields and a partial one
    // would need a third key field, hence the refusal. Values with the top bit set are refused
    // rather than wrapped round.
    uint32_t fieldCount, partialLength;
    const char* name;
    DSStatus status;
    std::string after;  // condition 1, then one step forward
  } cases[] = {
      {"a prefix of three characters", "ByName", 0, 3, "bob", 0, "c"},
      {"a prefix of two", "ByName", 0, 2, "bo", 0, "c"},
      // The field holds 9 characters: a longer partial length is the whole field.
      {"a length beyond the field", "ByName", 0, 50, "bob", 0, "bobby"},
      {"the whole field", "ByName", 1, 0, "bob", 0, "bobby"},
      {"all key fields by 0", "ByIdName", 0, 0, "", 0, "b"},
      {"more fields than the key", "ByName", 2, 0, "bob", DSERR_OUTOFRANGE, ""},
      {"a partial field beyond the key", "ByIdName", 2, 1, "c", DSERR_OUTOFRANGE, ""},
      {"a count read as negative", "ByName", 0x80000000u, 0, "bob", DSERR_OUTOFRANGE, ""},
      {"the largest count", "ByName", 0xFFFFFFFFu, 0, "bob", DSERR_OUTOFRANGE, ""},
      {"a length read as negative", "ByName", 0, 0x80000000u, "bob", DSERR_OUTOFRANGE, ""},
      {"a partial length on a number", "ByIdName", 0, 2, "c", DSERR_INVALIDPARAM, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    ASSERT_EQ(c->SelectIndex(k.index), 0);
    const auto key = KeyOf(20, k.name);
    // The cursor starts on a, which is first in both indexes used here, so that a refused search
    // can be seen to leave it there.
    ASSERT_EQ(c->GoToOrdinal(1), 0);
    EXPECT_EQ(c->PositionOnKey(1, k.fieldCount, k.partialLength, key.data()), k.status);
    if (k.status) {
      EXPECT_EQ(CurrentName(c.get()), "a");  // not moved
      continue;
    }
    EXPECT_EQ(Step(c.get(), 1), k.after);
  }
}

TEST_F(CursorKeys, SearchesOnAnOrderWithoutKeysOrWithoutAKey) {
  // A second dataset with its own records stands beside the fixture's. Define without
  // OrderDefaultBy leaves its default order without key fields, so there is nothing to compare a
  // key with, and searches and ranges alike are refused.
  CursorData plain;
  plain.Define();
  plain.Load({1, 2});
  CursorRef c(plain.ds.get());
  const auto key = plain.Image(1, "r1");
  EXPECT_EQ(c->PositionOnKey(0, 0, 0, key.data()), DSERR_NOTINDEXED);
  EXPECT_EQ(c->SeekKey(0, 0, key.data(), nullptr), DSERR_NOTINDEXED);
  EXPECT_EQ(c->LimitToKeyRange(0, key.data(), TRUE, key.data(), TRUE), DSERR_NOTINDEXED);
  // The order has a key this time, so the status shows that the missing key image is what gets
  // refused.
  CursorRef keyed(ds.get());
  EXPECT_EQ(keyed->PositionOnKey(0, 1, 0, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(CursorKeys, SeekKeyReadsTheFirstRecordOfTheRangeWithTheKey) {
  struct Range {
    uint32_t fieldCount;
    int32_t lowId;
    // The low name takes part only in the case that compares two fields. There the range begins at
    // (20, c), so b, though its id is 20, lies before it.
    const char* lowName;
    BOOL lowInclusive;
    int32_t highId;
    BOOL highInclusive;
  };
  struct Case {
    const char* what;
    const char* index;
    bool ranged;
    Range range;
    int32_t id;
    DSStatus status;
    std::string read;  // "-": the cursor did not move from before the first
  } cases[] = {
      {"the first record", "", false, {}, 10, 0, "a"},
      {"the first of equal keys", "", false, {}, 20, 0, "b"},
      {"the last record", "", false, {}, 30, 0, "e"},
      {"an absent key", "", false, {}, 15, DSERR_RECNOTFOUND, "-"},
      {"a match before the range", "", true, {1, 10, "", FALSE, 30, TRUE}, 10, DSERR_RECNOTFOUND, "-"},
      {"a match after the range", "", true, {1, 10, "", TRUE, 20, TRUE}, 30, DSERR_EOF, "-"},
      {"inside the range", "", true, {1, 10, "", FALSE, 30, TRUE}, 20, 0, "b"},
      // The run of 20s begins before the range and goes on inside it.
      {"a run into the range", "ByIdName", true, {2, 20, "c", TRUE, 30, TRUE}, 20, 0, "c"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    // The empty name chooses the default order, which is keyed on Id.
    ASSERT_EQ(c->SelectIndex(k.index), 0);
    if (k.ranged) {
      const auto low = KeyOf(k.range.lowId, k.range.lowName), high = KeyOf(k.range.highId);
      ASSERT_EQ(c->LimitToKeyRange(k.range.fieldCount, low.data(), k.range.lowInclusive, high.data(),
                                   k.range.highInclusive),
                0);
    }
    const auto key = KeyOf(k.id);
    std::vector<uint8_t> record(RecordSize(c.get()), 0);
    // One field is compared, so under ByIdName the search matches on Id alone whatever the name in
    // the key. With the range starting at (20, c), the first 20 inside it is c, and that is the
    // record read.
    EXPECT_EQ(c->SeekKey(1, 0, key.data(), record.data()), k.status);
    if (k.status == 0) {
      // The Id fills the first four bytes of the record and the zero-terminated name follows at
      // offset 4, so the text can be read straight from the buffer.
      EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()) + 4), k.read);
      EXPECT_EQ(CurrentName(c.get()), k.read);
    } else if (k.status == DSERR_RECNOTFOUND) {
      // StepBy(0) does not move; it reports where the cursor stands. DSERR_BOF shows that it is
      // still before the first record, where binding or setting the range put it.
      EXPECT_EQ(c->StepBy(0), DSERR_BOF);
    }
  }
}

TEST_F(CursorKeys, RangeBounds) {
  struct Side {
    bool given;
    int32_t id;
    BOOL inclusive;
  };
  // A side that is not given is passed as a null key. Its id and its inclusive flag then have no
  // effect on the result.
  constexpr Side kNone{false, 0, TRUE};
  struct Case {
    const char* what;
    // An exclusive side leaves out the whole run of equal keys, not one record: exclusive at 20 on
    // the low side starts at e, and on the high side ends at a. Sides that cross, such as 25 to
    // 15, give an empty range and status 0, not an error.
    Side low, high;
    std::string names;
  } cases[] = {
      {"one key, inclusive", {true, 20, TRUE}, {true, 20, TRUE}, "bcd"},
      {"one key, exclusive", {true, 20, FALSE}, {true, 20, FALSE}, ""},
      {"one key, low side exclusive", {true, 20, FALSE}, {true, 20, TRUE}, ""},
      {"one key, high side exclusive", {true, 20, TRUE}, {true, 20, FALSE}, ""},
      {"inclusive on both sides", {true, 10, TRUE}, {true, 20, TRUE}, "abcd"},
      {"exclusive on both sides", {true, 10, FALSE}, {true, 30, FALSE}, "bcd"},
      {"inclusive, then exclusive", {true, 20, TRUE}, {true, 30, FALSE}, "bcd"},
      {"exclusive, then inclusive", {true, 20, FALSE}, {true, 30, TRUE}, "e"},
      {"keys no record holds", {true, 15, TRUE}, {true, 25, TRUE}, "bcd"},
      {"platform truth values", {true, 20, -1}, {true, 20, -1}, "bcd"},
      {"a low side alone", {true, 20, TRUE}, kNone, "bcde"},
      {"a low side alone, exclusive", {true, 20, FALSE}, kNone, "e"},
      {"a high side alone", kNone, {true, 20, TRUE}, "abcd"},
      {"a high side alone, exclusive", kNone, {true, 20, FALSE}, "a"},
      {"a low key above every key", {true, 40, TRUE}, kNone, ""},
      {"a high key below every key", kNone, {true, 5, TRUE}, ""},
      {"crossed sides", {true, 25, TRUE}, {true, 15, TRUE}, ""},
      {"no sides", kNone, kNone, "abcde"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    const auto low = KeyOf(k.low.id), high = KeyOf(k.high.id);
    ASSERT_EQ(c->LimitToKeyRange(1, k.low.given ? low.data() : nullptr, k.low.inclusive,
                                 k.high.given ? high.data() : nullptr, k.high.inclusive),
              0);
    // Setting a range puts the cursor before the first record of the range, even when the range is
    // empty.
    EXPECT_EQ(c->StepBy(0), DSERR_BOF);
    EXPECT_EQ(Names(c.get()), k.names);
    // The names are one letter each, so the length of the expected string is also the number of
    // records.
    EXPECT_EQ(Count(c.get()), k.names.size());
    // Backward from the end sees the same records.
    std::string back;
    // The walk from the other end meets the high side first, so a bound honoured in one direction
    // only would show up here.
    c->GoAfterLast();
    while (c->StepBy(-1) == 0) back.insert(0, CurrentName(c.get()));
    EXPECT_EQ(back, k.names);
  }
}

TEST_F(CursorKeys, RangeSidesAcrossCallsAndClears) {
  // The cases below hold raw pointers into these images, which must therefore live until the last
  // case has run.
  const auto k10 = KeyOf(10), k20 = KeyOf(20), k30 = KeyOf(30);
  // A call: a range (both keys may be null), or with `clear` ClearKeyRange,
  // or with `order` SelectIndex of that name ("*": OrderByFields on Id, Name).
  struct Call {
    bool clear;
    // A null key leaves that side as it was and does not remove it. After 20 to 20, a call with a
    // null low and a high of 30 gives 20 to 30, so b, c, d, e. With a clear in between, the low
    // side is gone and a high of 20 gives a, b, c, d.
    const uint8_t* low;
    const uint8_t* high;
    const char* order = nullptr;
  };
  const uint32_t byIdName[] = {kId, kName};
  struct Case {
    const char* what;
    std::vector<Call> calls;
    std::string names;
  } cases[] = {
      {"a null side keeps its key while the range is set",
       {{false, k20.data(), k20.data()}, {false, nullptr, k30.data()}},
       "bcde"},
      {"a cleared side takes no part afterwards",
       {{false, k20.data(), k20.data()}, {true, nullptr, nullptr}, {false, nullptr, k20.data()}},
       "abcd"},
      {"cleared on both sides", {{false, k30.data(), k30.data()}, {true, nullptr, nullptr}}, "abcde"},
      {"a new range after a clear",
       {{false, k10.data(), k10.data()}, {true, nullptr, nullptr}, {false, k30.data(), nullptr}},
       "e"},
      {"another index drops both sides",
       {{false, k20.data(), k20.data()}, {false, nullptr, nullptr, "ByIdName"}, {false, nullptr, k20.data()}},
       "abcd"},
      {"an order by fields drops both sides",
       {{false, k20.data(), k20.data()}, {false, nullptr, nullptr, "*"}, {false, nullptr, k20.data()}},
       "abcd"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    for (const Call& call : k.calls) {
      // The order of the tests matters: a clear or a change of order has null keys as well, so it
      // must be told apart before the keys are read as a range.
      if (call.clear) ASSERT_EQ(c->ClearKeyRange(), 0);
      else if (!call.order) ASSERT_EQ(c->LimitToKeyRange(1, call.low, TRUE, call.high, TRUE), 0);
      else if (std::string(call.order) == "*") ASSERT_EQ(c->OrderByFields(2, byIdName, nullptr, nullptr), 0);
      else ASSERT_EQ(c->SelectIndex(call.order), 0);
    }
    EXPECT_EQ(Names(c.get()), k.names);
  }
}

TEST_F(CursorKeys, RangeFieldCountsAndRefusals) {
  // The two keys share the id and differ in the name, so the result tells how many fields were
  // compared: both fields give c and d, the Id alone gives b, c and d.
  const auto lowKey = KeyOf(20, "c"), highKey = KeyOf(20, "d");
  struct Case {
    uint32_t fieldCount;
    DSStatus status;
    std::string names;
  } cases[] = {
      {0, 0, "cd"},
      {2, 0, "cd"},
      {1, 0, "bcd"},
      {0xFFFFFFFFu, 0, "bcd"},  // the link field alone: the first key field here
      {3, DSERR_OUTOFRANGE, "abcde"},
      {0x80000000u, DSERR_OUTOFRANGE, "abcde"},
      {0xFFFFFFFEu, DSERR_OUTOFRANGE, "abcde"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.fieldCount);
    CursorRef c(ds.get());
    ASSERT_EQ(c->SelectIndex("ByIdName"), 0);
    EXPECT_EQ(c->LimitToKeyRange(k.fieldCount, lowKey.data(), TRUE, highKey.data(), TRUE), k.status);
    // A refused call sets no range at all, so the walk sees the whole order.
    EXPECT_EQ(Names(c.get()), k.names);
  }
}

TEST_F(CursorKeys, ARangeFollowsTheRecordsOfItsIndex) {
  CursorRef c(ds.get());
  const auto key = KeyOf(20);
  ASSERT_EQ(c->LimitToKeyRange(1, key.data(), TRUE, key.data(), TRUE), 0);
  // The edits come from another cursor on the same dataset. The range is not a snapshot: f with id
  // 20 joins it behind the other 20s, while g with id 25 falls outside.
  CursorRef editor(ds.get());
  auto added = NewRecord(editor.get(), 20, "f");
  ASSERT_EQ(editor->AddRecord(added.data()), 0);
  auto outside = NewRecord(editor.get(), 25, "g");
  ASSERT_EQ(editor->AddRecord(outside.data()), 0);
  EXPECT_EQ(Names(c.get()), "bcdf");
  // Ordinals count within the range, which now holds b, c, d, f, so 2 is c and not the dataset's
  // second record, b. Once c is erased the cursor stands between b and d.
  ASSERT_EQ(c->GoToOrdinal(2), 0);
  ASSERT_EQ(c->EraseCurrent(), 0);
  EXPECT_EQ(Count(c.get()), 3u);
  EXPECT_EQ(Step(c.get(), 1), "d");  // the record that followed the erased one
  EXPECT_EQ(Names(c.get()), "bdf");
}

TEST_F(CursorKeys, KeyFromRecordPacksTheKeyFields) {
  CursorRef c(ds.get());
  ASSERT_EQ(c->SelectIndex("ByIdName"), 0);
  const auto record = KeyOf(7, "bob");
  // Without a destination the call still succeeds and writes nothing.
  EXPECT_EQ(c->KeyFromRecord(record.data(), nullptr), 0);
  // The packed key is four bytes of Id followed by ten of Name, nine characters and the
  // terminator. The filler makes bytes that were not written stand out.
  std::vector<uint8_t> key(4 + 10, 0xEE);
  key.push_back(0xAB);  // beyond the key
  ASSERT_EQ(c->KeyFromRecord(record.data(), key.data()), 0);
  int32_t id = 0;
  std::memcpy(&id, key.data(), 4);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(key.data()) + 4), "bob");
  // Offset 13 is the last byte of the name's ten. It must be zero although "bob" ends well before
  // it: the field is packed at its full width. The byte at 14 belongs to the caller and must
  // survive.
  EXPECT_EQ(key[13], 0);
  EXPECT_EQ(key[14], 0xAB);
}

TEST_F(CursorKeys, SelectIndex) {
  CursorRef c(ds.get());
  // An unknown name is refused before anything changes, so the cursor stays on the default order.
  EXPECT_EQ(c->SelectIndex("NoSuchIndex"), DSERR_NOSUCHINDEX);
  EXPECT_EQ(c->CurrentIndex(), ds->defaultIndex);
  // The current index's own name keeps the range.
  const auto key = KeyOf(20);
  ASSERT_EQ(c->LimitToKeyRange(1, key.data(), TRUE, key.data(), TRUE), 0);
  ASSERT_EQ(c->SelectIndex("DEFAULT_ORDER"), 0);
  EXPECT_EQ(Names(c.get()), "bcd");
  // Another order drops it, keeping the current record.
  ASSERT_EQ(c->GoToOrdinal(3), 0);
  // Within the range b, c, d the third record is d. The same record has ordinal 4 once the other
  // order has dropped the range and a is counted again.
  ASSERT_EQ(CurrentName(c.get()), "d");
  ASSERT_EQ(c->SelectIndex("ByName"), 0);
  EXPECT_EQ(CurrentName(c.get()), "d");
  EXPECT_EQ(Ordinal(c.get()), 4u);
  EXPECT_EQ(Names(c.get()), "abcde");
  IndexDescriptor current{};
  // With TRUE the call describes the current order, so room for a single descriptor is enough.
  ASSERT_EQ(c->GetIndexDescriptors(TRUE, &current), 0);
  EXPECT_STREQ(current.name, "ByName");
  // From a crack the cursor goes before the first record; an empty name
  // is the default order.
  c->GoAfterLast();
  ASSERT_EQ(c->SelectIndex(""), 0);
  EXPECT_EQ(c->StepBy(0), DSERR_BOF);
  EXPECT_EQ(c->CurrentIndex(), ds->defaultIndex);
  ASSERT_EQ(c->SelectIndex(nullptr), 0);
  EXPECT_EQ(c->CurrentIndex(), ds->defaultIndex);
}

TEST_F(CursorKeys, OrderByFieldsRefusals) {
  // A field may be repeated in an order. What is limited is the number of keys, with sixteen
  // accepted and seventeen refused, so two valid fields are enough to build both lists.
  const uint32_t sixteen[16] = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2};
  const uint32_t seventeen[17] = {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1};
  // Fields are numbered from 1 and the dataset has four, so 0 and 5 lie just outside on either
  // side. The blob exists but cannot be a key, which has its own status.
  const uint32_t zero = 0, beyond = 5, memo = kMemo;
  struct Case {
    const char* what;
    uint32_t n;
    const uint32_t* fields;
    DSStatus status;
  } cases[] = {
      {"no fields", 0, sixteen, DSERR_INVALIDPARAM},
      {"no field array", 1, nullptr, DSERR_INVALIDPARAM},
      {"a count read as negative", 0x80000000u, sixteen, DSERR_INVALIDPARAM},
      {"the largest count", 0xFFFFFFFFu, sixteen, DSERR_INVALIDPARAM},
      {"seventeen keys", 17, seventeen, DSERR_INVALIDPARAM},
      {"field 0", 1, &zero, DSERR_INVALIDPARAM},
      {"a field beyond the count", 1, &beyond, DSERR_INVALIDPARAM},
      {"a blob", 1, &memo, DSERR_INVALIDFLDTYPE},
      {"sixteen keys", 16, sixteen, 0},
  };
  // This count includes temporary indexes. An accepted order adds one, and the cursor, which is
  // released at the end of each pass, takes it away again; otherwise the count after the loop
  // would have grown.
  const uint32_t indexes = ds->indexCount;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    ASSERT_EQ(c->GoToOrdinal(2), 0);
    EXPECT_EQ(c->OrderByFields(k.n, k.fields, nullptr, nullptr), k.status);
    EXPECT_EQ(c->CurrentIndex() != ds->defaultIndex, k.status == 0);
    // The current record stays b whether the order was refused or accepted.
    EXPECT_EQ(CurrentName(c.get()), "b");
    EXPECT_EQ(ds->indexCount, indexes + (k.status == 0 ? 1 : 0));
  }
  EXPECT_EQ(ds->indexCount, indexes);  // each temporary index went with its cursor
}

TEST_F(CursorKeys, OrderByFieldsUsesATemporaryIndexOfItsOwn) {
  // Two counts are in play: Info reports the indexes a caller may see, while the dataset's own
  // indexCount also includes temporary ones. The first must not change in this test.
  const int32_t visible = ds.Info().indexCount;
  CursorRef c(ds.get());
  const auto key = KeyOf(20);
  ASSERT_EQ(c->LimitToKeyRange(1, key.data(), TRUE, key.data(), TRUE), 0);
  ASSERT_EQ(c->GoToOrdinal(2), 0);  // c
  const uint32_t byName = kName, byId = kId;
  // The platform's truth value is -1 as well as 1, so flags are to be tested against zero and not
  // compared with TRUE.
  const BOOL yes = -1;
  ASSERT_EQ(c->OrderByFields(1, &byName, &yes, nullptr), 0);
  // The pointer is kept to show later that a further OrderByFields rebuilds this same index
  // instead of adding another.
  DSIDX* temporary = c->CurrentIndex();
  EXPECT_TRUE(temporary->temporary);
  EXPECT_STREQ(temporary->descriptor.name, "Name");
  EXPECT_EQ(CurrentName(c.get()), "c");
  EXPECT_EQ(Names(c.get()), "edcba");  // descending, the range dropped
  // Not an index of the dataset's own: not by name, not among its descriptors.
  DSIDX* found = nullptr;
  EXPECT_EQ(ds->FindIndexByName("Name", &found), DSERR_NOSUCHINDEX);
  const int32_t listed = ds.Info().indexCount;  // a copy: the record is packed
  EXPECT_EQ(listed, visible);
  // Again: the same index rebuilt, named after the new first field, and the
  // bookmark still finds the record after the rebuild.
  ASSERT_EQ(c->GoToOrdinal(4), 0);  // b
  ASSERT_EQ(c->OrderByFields(1, &byId, nullptr, nullptr), 0);
  EXPECT_EQ(c->CurrentIndex(), temporary);
  EXPECT_STREQ(temporary->descriptor.name, "Id");
  EXPECT_EQ(CurrentName(c.get()), "b");
  // In the descending order e, d, c, b, a the record b was fourth; by ascending Id it is second.
  // The position follows the record, not the number.
  EXPECT_EQ(Ordinal(c.get()), 2u);
  EXPECT_EQ(Names(c.get()), "abcde");
  // Fields the order begins with already: nothing changes but the range.
  ASSERT_EQ(c->LimitToKeyRange(1, key.data(), TRUE, key.data(), TRUE), 0);
  ASSERT_EQ(c->OrderByFields(1, &byId, nullptr, nullptr), 0);
  EXPECT_EQ(c->CurrentIndex(), temporary);
  EXPECT_EQ(Names(c.get()), "abcde");
  // Leaving it for a named index destroys it.
  const uint32_t before = ds->indexCount;
  // The temporary index is gone after this call, so the pointer kept above must not be used from
  // here on.
  ASSERT_EQ(c->SelectIndex("ByName"), 0);
  EXPECT_EQ(ds->indexCount, before - 1);
}

TEST_F(CursorKeys, OrderByFieldsCaseInsensitive) {
  // The collation puts a small letter before its capital; folded, the two
  // are equal and the id decides.
  Store({{50, "B"}, {5, "A"}});
  CursorRef c(ds.get());
  const uint32_t byNameThenId[] = {kName, kId};
  // Folding is chosen for each key field by position, and here it applies to the name alone.
  const BOOL fold[] = {TRUE, FALSE};
  ASSERT_EQ(c->OrderByFields(2, byNameThenId, nullptr, fold), 0);
  // Folded, A (5) and a (10) are equal and the lower id goes first, and likewise b (20) comes
  // before B (50). c, d and e follow with 20, 20 and 30.
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{5, 10, 20, 50, 20, 20, 30}));
  // The fields are the same but the flags are not, so the order in force must not be taken as
  // already suitable. Unfolded, a (10) now comes before A (5).
  ASSERT_EQ(c->OrderByFields(2, byNameThenId, nullptr, nullptr), 0);
  EXPECT_EQ(Walk(c.get()), (std::vector<int32_t>{10, 5, 20, 50, 20, 20, 30}));
}

TEST_F(CursorKeys, ACloneTakesOverOrderRangeAndPlace) {
  // The low key is meant for two fields and the high key for one, so together they hold c, d and
  // e.
  const auto k20 = KeyOf(20, "c"), k30 = KeyOf(30);
  const uint32_t byIdName[] = {kId, kName};
  const uint32_t indexes = ds->indexCount;
  struct Case {
    const char* what;
    const char* index;  // null: ordered by Id, Name
    // Each side has its own field count and the clone must take over both. One count shared by the
    // sides would either let b in at the low end or compare e's name with the high key.
    uint32_t lowCount, highCount;
    bool clearFirst;
  } cases[] = {
      {"a named index", "ByIdName", 2, 1, false},
      {"a temporary order", nullptr, 2, 1, false},
      {"a high side alone after a clear", "ByIdName", 0, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef source(ds.get());
    if (k.index) ASSERT_EQ(source->SelectIndex(k.index), 0);
    else ASSERT_EQ(source->OrderByFields(2, byIdName, nullptr, nullptr), 0);
    if (k.clearFirst) {
      // This low side is set just to be cleared again. If the clone took it over from the source
      // regardless, its walk would start at c and not at a.
      ASSERT_EQ(source->LimitToKeyRange(2, k20.data(), TRUE, nullptr, TRUE), 0);
      ASSERT_EQ(source->ClearKeyRange(), 0);
    } else {
      ASSERT_EQ(source->LimitToKeyRange(k.lowCount, k20.data(), TRUE, nullptr, TRUE), 0);
    }
    ASSERT_EQ(source->LimitToKeyRange(k.highCount, nullptr, TRUE, k30.data(), TRUE), 0);
    const std::string names = Names(source.get());
    source->GoBeforeFirst();
    // The walk in Names left the source past its end, so it is placed again before cloning, on the
    // second record: d in the range c, d, e, or b when there is no low side.
    ASSERT_EQ(source->StepBy(2), 0);
    // The new cursor is bound to no dataset yet; AttachLikeCursor binds it to the source's.
    CursorRef clone(nullptr);
    ASSERT_EQ(clone->AttachLikeCursor(source.get()), 0);
    EXPECT_EQ(CurrentName(clone.get()), CurrentName(source.get()));
    EXPECT_EQ(Names(clone.get()), names);
    // A named index is shared by both cursors, whereas an order by fields is carried over as a
    // temporary index. The count after the loop shows that none of those outlives the cursors.
    EXPECT_EQ(clone->CurrentIndex()->temporary != 0, k.index == nullptr);
    if (k.index) {
      EXPECT_EQ(clone->CurrentIndex(), source->CurrentIndex());
    }
  }
  EXPECT_EQ(ds->indexCount, indexes);
}

// A nested detail's indexes all begin with its link field, which callers
// leave out of their counts; Id stands in for it here.
TEST_F(CursorKeys, CountsOfADetailLeaveItsLinkFieldOut) {
  // Setting the link field changes how counts are read: one is added for the link field. With the
  // two fields of ByIdName, a count of 1 already means both. A count of 2 is the full key and is
  // accepted, and the largest unsigned value means the link field alone.
  ds->linkFieldNo = kId;
  const auto low = KeyOf(20, "c"), high = KeyOf(20, "d");
  struct Case {
    const char* what;
    uint32_t fieldCount;
    std::string exact, range;  // the record an exact search leads to; the range
  } cases[] = {
      {"one field given: the link field and it", 1, "c", "cd"},
      {"all fields", 0, "c", "cd"},
      {"as many as the key holds", 2, "c", "cd"},
      {"the link field alone", 0xFFFFFFFFu, "", "bcd"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    ASSERT_EQ(c->SelectIndex("ByIdName"), 0);
    // The case with the link field alone expects no single record, so just its range is checked.
    if (!k.exact.empty()) {
      ASSERT_EQ(c->PositionOnKey(0, k.fieldCount, 0, low.data()), 0);
      EXPECT_EQ(Step(c.get(), 1), k.exact);
    }
    ASSERT_EQ(c->LimitToKeyRange(k.fieldCount, low.data(), TRUE, high.data(), TRUE), 0);
    EXPECT_EQ(Names(c.get()), k.range);
  }
  // A partial length on no whole fields compares the first field after the
  // link field.
  for (const auto& [partial, name, next] :
       {std::tuple{1u, "c", "c"}, std::tuple{1u, "x", ""}, std::tuple{9u, "d", "d"}}) {
    SCOPED_TRACE(name);
    CursorRef c(ds.get());
    ASSERT_EQ(c->SelectIndex("ByIdName"), 0);
    const auto key = KeyOf(20, name);
    // Without a link field the partial length would fall on Id, a number, and be refused with
    // DSERR_INVALIDPARAM. Here it falls on Name: one character of "c" finds c, one of "x" finds
    // nothing, and nine, the full width, finds d.
    const DSStatus status = c->PositionOnKey(0, 0, partial, key.data());
    EXPECT_EQ(status, *next ? 0 : DSERR_RECNOTFOUND);
    if (*next) {
      EXPECT_EQ(Step(c.get(), 1), next);
    }
  }
  // Ordering by fields puts the link field first, and a clone of that order
  // does not add it twice.
  CursorRef c(ds.get());
  const uint32_t byName = kName;
  // One field is asked for and two are keyed, Id and then Name, yet the index is named after the
  // first field the caller gave.
  ASSERT_EQ(c->OrderByFields(1, &byName, nullptr, nullptr), 0);
  const IndexDescriptor& d = c->CurrentIndex()->descriptor;
  EXPECT_EQ(d.fieldCount, 2);
  EXPECT_EQ(d.fields[0], static_cast<int32_t>(kId));
  EXPECT_EQ(d.fields[1], static_cast<int32_t>(kName));
  EXPECT_STREQ(d.name, "Name");
  CursorRef clone(nullptr);
  ASSERT_EQ(clone->AttachLikeCursor(c.get()), 0);
  EXPECT_EQ(clone->CurrentIndex()->descriptor.fieldCount, 2);
  // The added link field uses up one of the sixteen keys, so a caller may give fifteen fields here
  // but not sixteen.
  const uint32_t fifteen[15] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  const uint32_t sixteen[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  EXPECT_EQ(c->OrderByFields(16, sixteen, nullptr, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(c->OrderByFields(15, fifteen, nullptr, nullptr), 0);
  EXPECT_EQ(c->CurrentIndex()->descriptor.fieldCount, 16);
}

// A field added after the cursor was bound moves the dataset's BlankState
// bytes, not the cursor's: keys in the cursor's layout still find their
// records, and a range set before still holds its records afterwards.
TEST_F(CursorKeys, KeysKeepTheCursorsLayoutWhenTheDatasetGainsAField) {
  CursorRef c(ds.get());
  ASSERT_EQ(c->SelectIndex("ByIdName"), 0);
  // These images are built while the dataset and the cursor still share one layout, so they remain
  // valid for the cursor after the dataset has moved on.
  const auto k20 = KeyOf(20), k20c = KeyOf(20, "c");
  ASSERT_EQ(c->LimitToKeyRange(1, k20.data(), TRUE, k20.data(), TRUE), 0);
  FieldDescriptor extra = Fld("Extra", fldFLOAT);
  extra.calcKind = 1;
  ASSERT_EQ(ds->AddFieldDescriptor(&extra), 0);
  // This makes sure the test tests something: the dataset's records are now longer than the keys,
  // so reading a key in the dataset's layout would run beyond it.
  ASSERT_GT(ds->recordSize, k20.size());
  CursorRef editor(ds.get());
  // The editor was bound after the field was added, so its records have the new layout. The first
  // cursor must still find f in its range and read it in the old one.
  auto added = NewRecord(editor.get(), 20, "f");
  ASSERT_EQ(editor->AddRecord(added.data()), 0);
  EXPECT_EQ(Names(c.get()), "bcdf");
  ASSERT_EQ(c->ClearKeyRange(), 0);
  EXPECT_EQ(c->SeekKey(2, 0, k20c.data(), nullptr), 0);
  EXPECT_EQ(CurrentName(c.get()), "c");
  ASSERT_EQ(c->PositionOnKey(1, 1, 0, k20.data()), 0);
  EXPECT_EQ(Step(c.get(), 1), "e");
  // The low side is exclusive and compares both fields, so it leaves out c alone and keeps d and
  // f, which have the same id. e follows with id 30.
  ASSERT_EQ(c->LimitToKeyRange(2, k20c.data(), FALSE, nullptr, TRUE), 0);
  EXPECT_EQ(Names(c.get()), "dfe");
}

namespace {
// The same records as above and a few more, seen through a descending and
// a case-insensitive order: ids 10 a, 20 b, 20 c, 20 d, 30 e, 40 B, 41 Bob
// and a record without an id, z.
class CursorKeysOtherOrders : public CursorKeys {
 protected:
  void SetUp() override {
    CursorKeys::SetUp();
    // Unlike the indexes of the base fixture, these are defined when five records are already
    // stored, so they are built from existing records first and then kept up by the inserts that
    // follow.
    DefineFlagged("ByIdDown", {kId}, {TRUE}, {FALSE});
    DefineFlagged("ByNameFolded", {kName}, {FALSE}, {TRUE});
    DefineFlagged("ByNameFoldedDown", {kName}, {TRUE}, {TRUE});
    Store({{40, "B"}, {41, "Bob"}});
    SetLogging(false);
    auto z = Image(0, "z");
    // Writing a null value makes the Id blank, which is not the same as the 0 that Image put
    // there. Store cannot produce such a record, as it takes a number for the id. A blank sorts
    // below all numbers and so comes last in the descending order.
    ASSERT_EQ(ds->WriteBufferField(z.data(), kId, nullptr), 0);
    ASSERT_EQ(ds->InsertStored(z.data(), nullptr), 0);
    SetLogging(true);
  }
  // The three lists run in parallel, so down and folded must be at least as long as fields.
  void DefineFlagged(const char* name, std::vector<int32_t> fields, std::vector<BOOL> down,
                     std::vector<BOOL> folded) {
    IndexDescriptor d{};
    std::strcpy(d.name, name);
    d.fieldCount = static_cast<int32_t>(fields.size());
    for (size_t k = 0; k < fields.size(); ++k) {
      d.fields[k] = fields[k];
      d.descending[k] = down[k];
      d.caseInsensitive[k] = folded[k];
    }
    ASSERT_EQ(ds->DefineIndex(&d), 0);
  }
  // A key on Id (blank for `blankId`) and Name.
  std::vector<uint8_t> Key(int32_t id, const char* name, bool blankId = false) {
    auto key = Image(id, name);
    if (blankId) {
      EXPECT_EQ(ds->WriteBufferField(key.data(), kId, nullptr), 0);
    }
    return key;
  }
  // The names are separated by commas because Bob has more than one letter. This also allows the
  // records to be counted by their commas. The order is walked both ways and the two results must
  // agree.
  static std::string Listed(DSCursor* c) {
    std::string out;
    c->GoBeforeFirst();
    while (c->StepBy(1) == 0) out += CurrentName(c) + ",";
    std::string back;
    c->GoAfterLast();
    while (c->StepBy(-1) == 0) back.insert(0, CurrentName(c) + ",");
    EXPECT_EQ(back, out);
    return out;
  }
};
}  // namespace

TEST_F(CursorKeysOtherOrders, RangeBounds) {
  struct Side {
    bool given;
    int32_t id;
    const char* name;
    BOOL inclusive;
    bool blankId;
  };
  constexpr Side kNone{false, 0, "", TRUE, false};
  struct Case {
    const char* what;
    const char* index;
    // Low and high mean first and last in the order of the index, not smaller and greater. In the
    // descending order 30 to 10 gives e, b, c, d, a, while 10 to 30 is crossed and empty.
    Side low, high;
    // Folded, the names run a, b, B, Bob, c and on, with b and B as equal keys kept in stored
    // order. An exclusive low side at B therefore skips both and starts at Bob. The descending
    // index reverses the names but still has b before B.
    std::string names;
  } cases[] = {
      {"descending, one key", "ByIdDown", {true, 20, "", TRUE, false}, {true, 20, "", TRUE, false}, "b,c,d,"},
      {"descending, one key exclusive", "ByIdDown", {true, 20, "", FALSE, false}, {true, 20, "", FALSE, false}, ""},
      {"descending, high to low", "ByIdDown", {true, 30, "", TRUE, false}, {true, 10, "", TRUE, false}, "e,b,c,d,a,"},
      {"descending, exclusive", "ByIdDown", {true, 30, "", FALSE, false}, {true, 10, "", FALSE, false}, "b,c,d,"},
      {"descending, absent keys", "ByIdDown", {true, 25, "", TRUE, false}, {true, 15, "", TRUE, false}, "b,c,d,"},
      {"descending, crossed", "ByIdDown", {true, 10, "", TRUE, false}, {true, 30, "", TRUE, false}, ""},
      {"descending, low side alone, exclusive", "ByIdDown", {true, 20, "", FALSE, false}, kNone, "a,z,"},
      {"descending, high side alone, exclusive", "ByIdDown", kNone, {true, 20, "", FALSE, false}, "Bob,B,e,"},
      {"descending, up to a blank", "ByIdDown", {true, 10, "", FALSE, false}, {true, 0, "", TRUE, true}, "z,"},
      {"descending, blank on both sides", "ByIdDown", {true, 0, "", TRUE, true}, {true, 0, "", TRUE, true}, "z,"},
      {"folded, one key", "ByNameFolded", {true, 0, "B", TRUE, false}, {true, 0, "b", TRUE, false}, "b,B,"},
      {"folded, the same key", "ByNameFolded", {true, 0, "b", TRUE, false}, {true, 0, "b", TRUE, false}, "b,B,"},
      {"folded, exclusive low", "ByNameFolded", {true, 0, "B", FALSE, false}, {true, 0, "C", TRUE, false}, "Bob,c,"},
      {"folded, exclusive high", "ByNameFolded", {true, 0, "A", TRUE, false}, {true, 0, "b", FALSE, false}, "a,"},
      {"folded descending", "ByNameFoldedDown", {true, 0, "C", TRUE, false}, {true, 0, "b", TRUE, false}, "c,Bob,b,B,"},
      {"folded descending, one key", "ByNameFoldedDown", {true, 0, "B", TRUE, false}, {true, 0, "B", TRUE, false}, "b,B,"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    CursorRef c(ds.get());
    ASSERT_EQ(c->SelectIndex(k.index), 0);
    const auto low = Key(k.low.id, k.low.name, k.low.blankId), high = Key(k.high.id, k.high.name, k.high.blankId);
    ASSERT_EQ(c->LimitToKeyRange(1, k.low.given ? low.data() : nullptr, k.low.inclusive,
                                 k.high.given ? high.data() : nullptr, k.high.inclusive),
              0);
    EXPECT_EQ(Listed(c.get()), k.names);
    EXPECT_EQ(Count(c.get()) , static_cast<uint32_t>(std::count(k.names.begin(), k.names.end(), ',')));
  }
}

TEST_F(CursorKeysOtherOrders, SearchConditions) {
  struct Case {
    const char* index;
    // "After" follows the direction of the index. The descending ids run 41, 40, 30, 20, 20, 20,
    // 10, blank, so condition 1 with 20 ends between d and a, and condition 2 with 25 ends between
    // e and b.
    int32_t condition;
    uint32_t partialLength;
    int32_t id;
    const char* name;
    bool blankId;
    DSStatus status;
    // An empty seek means that SeekKey is not tried for the case.
    std::string forward, backward, seek;
  } cases[] = {
      {"ByIdDown", 0, 0, 20, "", false, 0, "b", "e", "b"},
      {"ByIdDown", 1, 0, 20, "", false, 0, "a", "d", ""},
      {"ByIdDown", 2, 0, 25, "", false, 0, "b", "e", ""},
      {"ByIdDown", 2, 0, 5, "", false, 0, "z", "a", ""},
      {"ByIdDown", 1, 0, 99, "", false, 0, "Bob", "|", ""},
      {"ByIdDown", 0, 0, 0, "", true, 0, "z", "a", "z"},
      {"ByIdDown", 1, 0, 0, "", true, 0, "|", "z", ""},
      {"ByNameFolded", 0, 0, 0, "B", false, 0, "b", "a", "b"},
      {"ByNameFolded", 1, 0, 0, "B", false, 0, "Bob", "B", ""},
      {"ByNameFolded", 0, 1, 0, "b", false, 0, "b", "a", "b"},
      {"ByNameFolded", 1, 1, 0, "b", false, 0, "c", "Bob", ""},
      {"ByNameFolded", 0, 2, 0, "BO", false, 0, "Bob", "B", "Bob"},
      {"ByNameFolded", 0, 2, 0, "bx", false, DSERR_RECNOTFOUND, "", "", ""},
      {"ByNameFoldedDown", 0, 0, 0, "B", false, 0, "b", "Bob", "b"},
      {"ByNameFoldedDown", 1, 1, 0, "B", false, 0, "a", "B", ""},
      {"ByNameFoldedDown", 2, 0, 0, "BA", false, 0, "b", "Bob", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.index) + " " + std::to_string(k.condition) + " " + k.name +
                 std::to_string(k.id));
    const auto key = Key(k.id, k.name, k.blankId);
    // A partial length applies to the field after the whole ones. These indexes have a single key
    // field, so for the partial length to reach it, no whole field may be counted.
    const uint32_t n = k.partialLength ? 0 : 1;
    for (const auto& [steps, seen] : {std::pair{1, k.forward}, std::pair{-1, k.backward}}) {
      CursorRef c(ds.get());
      ASSERT_EQ(c->SelectIndex(k.index), 0);
      ASSERT_EQ(c->PositionOnKey(k.condition, n, k.partialLength, key.data()), k.status);
      // A failed search leaves no new crack to look at, so there is nothing to step from.
      if (k.status) continue;
      EXPECT_EQ(Step(c.get(), steps), seen);
    }
    if (!k.seek.empty()) {
      CursorRef c(ds.get());
      ASSERT_EQ(c->SelectIndex(k.index), 0);
      ASSERT_EQ(c->SeekKey(n, k.partialLength, key.data(), nullptr), 0);
      EXPECT_EQ(CurrentName(c.get()), k.seek);
    }
  }
}

namespace {
// Adds the calculated float "Extra" (field 5) to a dataset of the four fields.
DSStatus AddExtraField(DSBASE* ds) {
  FieldDescriptor extra = Fld("Extra", fldFLOAT);
  extra.calcKind = 1;
  return ds->AddFieldDescriptor(&extra);
}
// Defines "ByIdExtra" on the Id and the added "Extra".
DSStatus IndexByIdAndExtra(DSBASE* ds) {
  // Field 5 exists once AddExtraField has run, so that call has to come first.
  IndexDescriptor d{};
  std::strcpy(d.name, "ByIdExtra");
  d.fieldCount = 2;
  d.fields[0] = CursorData::kId;
  d.fields[1] = 5;
  return ds->DefineIndex(&d);
}
}  // namespace

// A clone and its source may be bound on either side of a field added to
// the dataset: the range's keys pass from the one layout to the other.
TEST(CursorKeysLayouts, ACloneTakesOverARangeAcrossAnAddedField) {
  for (const bool cloneBoundFirst : {false, true}) {
    SCOPED_TRACE(cloneBoundFirst ? "the clone bound before the field" : "the source bound before it");
    CursorData data;
    data.Define();
    data.OrderDefaultBy(CursorData::kId, 0);
    data.Load({10, 20, 30, 40});
    // Binding fixes the cursor's layout: this one lacks the added field, while the one bound after
    // it has the longer records.
    CursorRef early(data.ds.get());
    ASSERT_EQ(AddExtraField(data.ds.get()), 0);
    CursorRef late(data.ds.get());
    DSCursor* source = cloneBoundFirst ? late.get() : early.get();
    DSCursor* clone = cloneBoundFirst ? early.get() : late.get();
    // If the two layouts were the same size, the clone could copy the keys byte for byte and the
    // test would prove nothing.
    ASSERT_NE(CursorData::RecordSize(source), CursorData::RecordSize(clone));
    // The keys are built through the source so that they have its layout, whichever of the two
    // cursors it is in this pass.
    const auto low = CursorData::NewRecord(source, 20, nullptr), high = CursorData::NewRecord(source, 30, nullptr);
    ASSERT_EQ(source->LimitToKeyRange(1, low.data(), TRUE, high.data(), FALSE), 0);
    ASSERT_EQ(CursorData::Walk(source), (std::vector<int32_t>{20}));
    // The clone is already bound to the dataset here, unlike the clones made from a null base
    // above. From 20 inclusive to 30 exclusive, just the record 20 may remain.
    ASSERT_EQ(clone->AttachLikeCursor(source), 0);
    EXPECT_EQ(CursorData::Walk(clone), (std::vector<int32_t>{20}));
  }
}

// A cursor bound before a field was added reads its records in its own,
// shorter layout: a key field it does not know packs as zeros.
TEST(CursorKeysLayouts, KeyFromRecordOnAFieldAddedAfterTheBinding) {
  CursorData data;
  data.Define();
  data.Load({10});
  CursorRef c(data.ds.get());
  ASSERT_EQ(AddExtraField(data.ds.get()), 0);
  ASSERT_EQ(IndexByIdAndExtra(data.ds.get()), 0);
  ASSERT_EQ(c->SelectIndex("ByIdExtra"), 0);
  // The image has no bytes for the added field, so packing the second key field has nothing to
  // read from it.
  const auto record = CursorData::NewRecord(c.get(), 7, "bob");
  // The key is four bytes of Id and eight of the float. The filler shows that the eight bytes are
  // written as zeros and not merely left alone.
  std::vector<uint8_t> key(4 + 8, 0xEE);
  ASSERT_EQ(c->KeyFromRecord(record.data(), key.data()), 0);
  int32_t id = 0;
  std::memcpy(&id, key.data(), 4);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(std::vector<uint8_t>(key.begin() + 4, key.end()), std::vector<uint8_t>(8, 0));
}

// An index keyed on a calculated field that was removed since: the field
// is blank in every record and in every key, and has no width to pack.
TEST(CursorKeysLayouts, AKeyFieldRemovedSinceTheIndexWasBuilt) {
  CursorData data;
  data.Define();
  data.Load({10, 20});
  ASSERT_EQ(AddExtraField(data.ds.get()), 0);
  ASSERT_EQ(IndexByIdAndExtra(data.ds.get()), 0);
  // A null descriptor removes the calculated field again, bringing the count back to four. The
  // index stays and still names field 5.
  ASSERT_EQ(data.ds->AddFieldDescriptor(nullptr), 0);
  ASSERT_EQ(data.ds->fieldCount, 4u);
  CursorRef c(data.ds.get());
  ASSERT_EQ(c->SelectIndex("ByIdExtra"), 0);
  const auto key = CursorData::NewRecord(c.get(), 10, "bob");
  std::vector<uint8_t> packed(64, 0xEE);
  // Packing needs a width for each key field and is refused, whereas searching compares values and
  // goes on working.
  EXPECT_EQ(c->KeyFromRecord(key.data(), packed.data()), DSERR_INVALIDPARAM);
  // Count 0 compares both key fields. The removed one is blank in the key and in the record, so
  // they are equal and the Id decides.
  EXPECT_EQ(c->SeekKey(0, 0, key.data(), nullptr), 0);
  EXPECT_EQ(CursorData::CurrentId(c.get()), 10);
  ASSERT_EQ(c->LimitToKeyRange(0, key.data(), TRUE, key.data(), TRUE), 0);
  EXPECT_EQ(CursorData::Walk(c.get()), (std::vector<int32_t>{10}));
}

// Runs of equal keys are passed in growing steps: runs of every length
// around the step sizes end where the run ends.
TEST(CursorKeysRuns, RunsOfEqualKeysEndWhereTheyEnd) {
  for (const int32_t length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65}) {
    SCOPED_TRACE(length);
    CursorData data;
    data.Define();
    data.OrderDefaultBy(CursorData::kId, 0);
    std::vector<int32_t> ids = {10, 30};
    // The run is stored after 10 and 30, so it is the index and not the order of storing that puts
    // the 20s between them.
    ids.insert(ids.end(), static_cast<size_t>(length), 20);
    data.Load(ids);
    const auto key = data.Image(20, "");
    CursorRef c(data.ds.get());
    uint32_t count = 0;
    struct Range {
      bool low, high;
      BOOL lowInclusive, highInclusive;
      // With a run of 8 the order holds ten records: 10, eight times 20, then 30. The five ranges
      // count 8, 1 (the 30), 9, 1 (the 10) and 9. An end of the run missed by one record changes
      // these numbers.
      uint32_t records;
    } ranges[] = {
        {true, true, TRUE, TRUE, static_cast<uint32_t>(length)},
        {true, false, FALSE, TRUE, 1},
        {false, true, TRUE, TRUE, static_cast<uint32_t>(length) + 1},
        {false, true, TRUE, FALSE, 1},
        {true, false, TRUE, TRUE, static_cast<uint32_t>(length) + 1},
    };
    for (const Range& r : ranges) {
      // One cursor serves all the ranges, and a null key keeps the side set before, so without the
      // clear a one-sided range would inherit the other side from the previous pass.
      ASSERT_EQ(c->ClearKeyRange(), 0);
      ASSERT_EQ(c->LimitToKeyRange(1, r.low ? key.data() : nullptr, r.lowInclusive,
                                   r.high ? key.data() : nullptr, r.highInclusive),
                0);
      ASSERT_EQ(c->CountRecords(&count), 0);
      EXPECT_EQ(count, r.records);
    }
    // The last range begins at the first 20 and hides 10. Left in place, it would give that 20
    // ordinal 1 in the last check.
    ASSERT_EQ(c->ClearKeyRange(), 0);
    ASSERT_EQ(c->PositionOnKey(1, 1, 0, key.data()), 0);
    ASSERT_EQ(c->StepBy(1), 0);
    EXPECT_EQ(CursorData::CurrentId(c.get()), 30);
    ASSERT_EQ(c->SeekKey(1, 0, key.data(), nullptr), 0);
    // The seek must land on the first record of the run, which is second in the order behind 10
    // whatever the length of the run.
    EXPECT_EQ(CursorData::Ordinal(c.get()), 2u);
  }
}
