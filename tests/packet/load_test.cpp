// Loading a dataset from packets: the shapes a packet can have, read back
// through the dataset's own operations, and the statuses of the packets it
// refuses.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/packet/dsextract.h"
#include "tests/packet/load_fixture.h"
#include "tests/packet/load_packets.h"

using namespace packet_test;

namespace {
// Feeds packet bytes to AppendPacket and reads the result back as stored fields, blank states,
// blobs, row states and index orders. A first packet defines the fields and indexes; later ones
// add rows through the reader that a load not marked as last keeps. A refused first packet must
// leave the dataset undefined, so that another can still be loaded. The cursor tests read the same
// data in default order, and the link slot tests call the metadata and row steps directly, in the
// order these depend on.
constexpr DSStatus kMismatch = 16389;
// The link-field bit alone, without the hidden bit that kLinkColumnAttr adds.
constexpr uint32_t kLinkFieldAttr = 8;
}  // namespace

TEST_F(LoadTest, FlatTableLoadsEveryTypeWithItsBlanks) {
  ASSERT_EQ(Load(FlatTable()), 0);
  const BaseInfo info = ds.Info();
  // Unary plus hands the macro a value instead of a reference to the struct's member.
  EXPECT_EQ(+info.fieldCount, 6);
  EXPECT_EQ(+info.optParamCount, 0);  // WIDTH and a known SUBTYPE are not kept
  const std::vector<FieldDescriptor> fields = ds.Descriptors();
  const int32_t types[] = {fldINT32, fldZSTRING, fldFLOAT, fldDATE, fldBOOL, fldBLOB};
  for (size_t i = 0; i < fields.size(); ++i) EXPECT_EQ(+fields[i].fieldType, types[i]) << i;
  EXPECT_EQ(+fields[1].units1, 10);
  // The width of 10 plus a terminating NUL.
  EXPECT_EQ(+fields[1].length, 11);
  EXPECT_EQ(+fields[5].subtype, fldstMEMO);
  EXPECT_EQ(ds->liveCount, 3u);
  // Records are numbered from 1, so after three rows the next one is 4.
  EXPECT_EQ(ds->nextRecordNo, 4u);

  const std::vector<int32_t> ids = {Value<int32_t>(1, 1), Value<int32_t>(2, 1), Value<int32_t>(3, 1)};
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Text(1, 2), "alpha");
  EXPECT_EQ(Blank(2, 2), BLANKSTATE_BLANK);
  EXPECT_EQ(Text(3, 2), "a name far");  // cut to the width
  EXPECT_EQ(Value<double>(2, 3), 2.5);
  EXPECT_EQ(Value<int32_t>(3, 4), 730002);
  EXPECT_EQ(Value<uint16_t>(1, 5), 1);
  EXPECT_EQ(Value<uint16_t>(2, 5), 0);
  EXPECT_EQ(Blob(1, 6), "memo one");
  EXPECT_EQ(Blank(2, 6), BLANKSTATE_BLANK);
  EXPECT_EQ(Blob(3, 6), "x");
  for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(RowState(r), 0);

  // The packet was loaded as the last one, so no reader stays behind for more rows.
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 0u);
  EXPECT_EQ(ds.Prop(BASEPROP_EDIT_COUNTER), 0u);  // a first packet is no edit
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 1u);
  EXPECT_EQ(ds.Prop(BASEPROP_STREAM_FORMAT), 0u);
  EXPECT_EQ(ds.Prop(BASEPROP_LIVE_RECORDS), 3u);
  const std::vector<IndexDescriptor> indexes = Indexes();
  ASSERT_EQ(indexes.size(), 2u);
  EXPECT_STREQ(indexes[0].name, "DEFAULT_ORDER");
  EXPECT_STREQ(indexes[1].name, "CHANGEINDEX");
  // Without a DEFAULT_ORDER parameter the default index still exists and simply follows record
  // order.
  EXPECT_EQ(Order("DEFAULT_ORDER"), (std::vector<uint32_t>{1, 2, 3}));
  ASSERT_NE(ds->workBuffer, nullptr);
}

TEST_F(LoadTest, PacketWithoutRowsGivesFieldsOrderAndChangeIndex) {
  PacketBuilder p;
  p.Header(1, 0).Column("ID", kInt32).DatasetParams(0);
  ASSERT_EQ(Load(p), 0);
  EXPECT_EQ(+ds.Info().fieldCount, 1);
  EXPECT_EQ(ds->liveCount, 0u);
  ASSERT_NE(ds->defaultIndex, nullptr);
  // Change logging is ready after any ordinary first packet, even one without rows: the log exists
  // and is empty.
  ASSERT_NE(ds->changeLog, nullptr);
  EXPECT_EQ(ds->changeLog->Count(), 0u);
  EXPECT_NE(ds->changeIndex, nullptr);
}

TEST_F(LoadTest, ValuesAreCutToWhatTheirFieldsHold) {
  const std::string longText(300, 'q');  // longer than the scratch buffer
  PacketBuilder q;
  q.Header(5, 1);
  StringColumn(q, "S", 10);
  // WIDTH is smaller than the six bytes sent, so four are kept; the row reader must still skip the
  // other two to find the next value.
  q.Column("V", TypeWord(11, 2, kVarying), 0, 1).Param("WIDTH", kUInt16, LE<uint16_t>(4));
  q.Column("W", TypeWord(10, 2, kVarying), 0, 1).Param("WIDTH", kUInt16, LE<uint16_t>(4));
  q.Column("B", TypeWord(11, 3)).Column("M", kBlob).DatasetParams(0).FirstRowHere();
  q.Row(0, {kValue, kValue, kValue, kValue, kValue});
  // 255 is the longest text a one-byte length can announce.
  q.U8(255).Text(longText.substr(0, 255));
  q.U16(6).Bytes({1, 2, 3, 4, 5, 6});
  q.U16(6).Bytes({'a', 0, 'b', 0, 'c', 0});
  q.Bytes({7, 8, 9});
  q.I32(INT32_MIN);  // a blob that was not fetched
  ASSERT_EQ(Load(q), 0);
  EXPECT_EQ(Text(1, 1), std::string(10, 'q'));
  EXPECT_EQ(Prefixed(1, 2), std::string("\x01\x02\x03\x04"));
  // The width counts bytes, not characters: of three 2-byte characters two remain. The explicit
  // length is needed because the expected text contains NULs.
  EXPECT_EQ(Prefixed(1, 3), std::string("a\0b\0", 4));
  EXPECT_EQ(Raw(1, 4), (std::vector<uint8_t>{7, 8, 9}));
  // The marker is stored in place of a blob handle and the field counts as a value, which keeps
  // "not fetched" apart from blank.
  EXPECT_EQ(Value<BlobHandle>(1, 5), INT32_MIN);
  EXPECT_EQ(Blank(1, 5), BLANKSTATE_VALUE);
}

TEST_F(LoadTest, ChangeLogKeepsSlotsStatesAndSharedBlobs) {
  ASSERT_EQ(Load(ChangeLogTable()), 0);
  const std::vector<uint8_t> states = {RowState(1), RowState(2), RowState(3),
                                       RowState(4), RowState(5), RowState(6)};
  // Slot states come straight from the packet, and the free slot 4 keeps its place; otherwise the
  // record numbers in the log would point at the wrong rows.
  EXPECT_EQ(states, (std::vector<uint8_t>{1, 8, 4, 0x20, 2, 0}));
  EXPECT_EQ(ds->liveCount, 3u);
  ASSERT_NE(ds->changeLog, nullptr);
  // Nine words make three entries of record, original and action.
  ASSERT_EQ(ds->changeLog->Count(), 3u);
  const ChangeLogEntry first = ds->changeLog->EntryAt(0);
  const std::vector<uint32_t> words = {first.record, first.original, first.action};
  EXPECT_EQ(words, (std::vector<uint32_t>{2, 1, 8}));
  EXPECT_EQ(+ds.Info().optParamCount, 0);  // consumed by the load
  // The modified version shares its original's memo.
  EXPECT_EQ(Value<BlobHandle>(2, 2), Value<BlobHandle>(1, 2));
  EXPECT_EQ(Blob(2, 2), "old");
  EXPECT_EQ(Value<int32_t>(2, 1), 10);
  EXPECT_EQ(Order("DEFAULT_ORDER"), (std::vector<uint32_t>{2, 3, 6}));
  // Compared as a set, since only membership matters here. The original in slot 1 and the deleted
  // slot 5 belong to it; the free slot 4 and the unchanged slot 6 do not.
  const std::vector<uint32_t> changed = Order("CHANGEINDEX");
  EXPECT_EQ(std::set<uint32_t>(changed.begin(), changed.end()), (std::set<uint32_t>{1, 2, 3, 5}));

  int32_t original = 0;
  uint8_t blank = 0xFF;
  // Slot 2 now holds 10, but its log entry leads to slot 1, where the ID is 1.
  EXPECT_EQ(ds->OriginalFieldValue(2, 1, &original, &blank), 0);
  EXPECT_EQ(original, 1);
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
  // Slot 3 was inserted, so its entry names no original to read from.
  EXPECT_EQ(ds->OriginalFieldValue(3, 1, &original, &blank), 10756);
}

TEST_F(LoadTest, BadChangeLogsLeaveAFreshDataset) {
  std::vector<uint8_t> countBeyondValue = Words({2, 1, 8});
  // The lowest byte of the leading count; the three words behind it stay as they are.
  countBeyondValue[0] = 6;  // six words claimed, three there
  struct Case {
    const char* what;
    std::vector<uint8_t> log;
    uint32_t type;
    DSStatus status;
  };
  // The packet has six slots, so 7 and 9 are out of range. A well-typed log with impossible
  // contents or a false count gives kMismatch; one with the wrong type, or with fewer than the
  // three words of an entry, gives 9986.
  const Case cases[] = {
      {"record 0", Words({0, 0, 4}), kLogWords, kMismatch},
      {"record beyond the rows", Words({7, 0, 4}), kLogWords, kMismatch},
      {"original beyond the rows", Words({2, 9, 8}), kLogWords, kMismatch},
      {"modify without original", Words({2, 0, 8}), kLogWords, kMismatch},
      {"detail updated without details", Words({2, 1, 0x40}), kLogWords, kMismatch},
      {"count beyond the value", countBeyondValue, kLogWords, kMismatch},
      {"no entry", Words({2, 1}), kLogWords, 9986},
      {"not an array", LE<uint32_t>(5), TypeWord(2, 4), 9986},
      {"16-bit words", Words({2, 1, 8}), kKeyList16, 9986},
  };
  for (const Case& c : cases) {
    DatasetRef fresh;
    ArrayPtr array = MakeArray(ChangeLogTable(c.log, c.type).bytes());
    EXPECT_EQ(fresh->AppendPacket(array.get(), TRUE), c.status) << c.what;
    EXPECT_EQ(+fresh.Info().fieldCount, 0) << c.what;
    EXPECT_EQ(fresh->defineState, DEFSTATE_UNDEFINED) << c.what;
    EXPECT_EQ(fresh->readerInUse, nullptr) << c.what;
    // Loading a good packet into the same dataset shows that the refusal left nothing behind that
    // blocks a new start.
    ArrayPtr good = MakeArray(ChangeLogTable().bytes());
    EXPECT_EQ(fresh->AppendPacket(good.get(), TRUE), 0) << c.what;
  }
}

TEST_F(LoadTest, KeysAndDefaultOrderConfigureTheIndexes) {
  struct Case {
    const char* what;
    KeyParams keys;
    std::vector<uint8_t> order;
    std::vector<uint32_t> expectedOrder;
    std::vector<int32_t> orderKeys;
    int32_t orderUnique;
    const char* otherIndex;  // another index the keys made, or null
    int32_t otherUnique;
  };
  // By name the rows run alpha, bravo, charlie, delta, which is records 2, 4, 3, 1. Bit 0x8000
  // reverses a key without changing its field number. A primary key on the ordering field only
  // makes the default index unique. On another field it is also appended to the default keys, {2,
  // 1}, and gets an index of its own. A unique key leaves the default order alone.
  const Case cases[] = {
      {"default order", {}, Words({2}), {2, 4, 3, 1}, {2}, 0, nullptr, 0},
      {"descending", {}, Words({2 | 0x8000}), {1, 3, 4, 2}, {2}, 0, nullptr, 0},
      {"primary key on the order's field", {{"PRIMARY_KEY", Words({2})}}, Words({2}), {2, 4, 3, 1}, {2}, 2, nullptr, 0},
      {"primary key on another field", {{"PRIMARY_KEY", Words({1})}}, Words({2}), {2, 4, 3, 1}, {2, 1}, 1, "PRIMARY_KEY", 2},
      {"unique key", {{"UNIQUE_KEY", Words({1})}}, Words({2}), {2, 4, 3, 1}, {2}, 0, "UNIQUE_KEY", 1},
  };
  for (const Case& c : cases) {
    DatasetRef fresh;
    ArrayPtr array = MakeArray(KeyedTable(c.keys, c.order).bytes());
    ASSERT_EQ(fresh->AppendPacket(array.get(), TRUE), 0) << c.what;
    ASSERT_NE(fresh->defaultIndex, nullptr);
    const IndexDescriptor order = fresh->defaultIndex->descriptor;
    std::vector<int32_t> keys(order.fields, order.fields + order.fieldCount);
    EXPECT_EQ(keys, c.orderKeys) << c.what;
    EXPECT_EQ(+order.unique, c.orderUnique) << c.what;
    std::vector<uint32_t> records;
    // Index positions start at 1, so the last one equals entryCount.
    for (uint32_t p = 1; p <= fresh->defaultIndex->entryCount; ++p)
      records.push_back(fresh->defaultIndex->RecordAt(p));
    EXPECT_EQ(records, c.expectedOrder) << c.what;
    DSIDX* other = nullptr;
    if (c.otherIndex) {
      ASSERT_EQ(fresh->FindIndexByName(c.otherIndex, &other), 0) << c.what;
      EXPECT_EQ(+other->descriptor.unique, c.otherUnique) << c.what;
      // The default order, the change index and the key's own index.
      EXPECT_EQ(+fresh.Info().indexCount, 3) << c.what;
    } else {
      EXPECT_EQ(+fresh.Info().indexCount, 2) << c.what;  // no second index
    }
    // Unlike WIDTH, the order and key parameters stay with the dataset: one DEFAULT_ORDER plus
    // each key given.
    EXPECT_EQ(+fresh.Info().optParamCount, static_cast<int32_t>(1 + c.keys.size())) << c.what;
  }
}

TEST_F(LoadTest, FurtherPacketsAppendThroughTheInsertPath) {
  // FALSE announces more packets. A rows-only packet carries no columns, so its rows can be read
  // only with what the kept reader knows.
  ASSERT_EQ(Load(FlatTable(), FALSE), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 1u);
  ASSERT_EQ(Append(FlatTableRows().bytes(), FALSE), 0);
  EXPECT_EQ(ds->liveCount, 5u);
  // Record numbers go on from the three rows already loaded.
  EXPECT_EQ(Value<int32_t>(5, 1), 5);
  EXPECT_EQ(Text(4, 2), "more");
  EXPECT_EQ(Blank(4, 3), BLANKSTATE_BLANK);
  EXPECT_EQ(ds.Prop(BASEPROP_EDIT_COUNTER), 2u);  // appended rows are edits
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 1u);

  // A packet announcing no rows changes nothing, even as the last one.
  PacketBuilder none;
  none.Header(0, 0, 0).FirstRowHere();
  ASSERT_EQ(Append(none.bytes(), TRUE), 0);
  // The reader is still kept although the call said last: with no rows announced, that flag has no
  // effect.
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 1u);

  // A full packet after the first: its rows from the first-row offset.
  ASSERT_EQ(Append(FlatTable().bytes(), TRUE), 0);
  EXPECT_EQ(ds->liveCount, 8u);
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 0u);
  // After the last packet the kept reader is taken back into use.
  ASSERT_EQ(Append(FlatTableRows().bytes(), TRUE), 0);
  EXPECT_EQ(ds->liveCount, 10u);
  // These are record numbers, not IDs: 3 + 2 + 3 + 2 rows, with the order index extended at each
  // append.
  EXPECT_EQ(Order("DEFAULT_ORDER"), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(ds->changeLog->Count(), 0u);  // appended rows make no log entries
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 1u);
}

TEST_F(LoadTest, FurtherPacketsThatCannotBeAppended) {
  // Metadata without a first-row offset: its rows cannot be found.
  std::vector<uint8_t> noOffset = FlatTable().bytes();
  // Offset 18 is the low byte of the header's flags; only the rows-offset bit is cleared, so the
  // metadata flag stays set.
  noOffset[18] &= static_cast<uint8_t>(~kFlagRowsOffset);
  ASSERT_EQ(Load(FlatTable(), FALSE), 0);
  EXPECT_EQ(Append(noOffset, FALSE), kMismatch);
  // A null packet is an empty last one.
  EXPECT_EQ(ds->AppendPacket(nullptr, TRUE), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_KEPT_READER), 0u);

  DatasetRef defined;
  ASSERT_EQ(defined.Define({Fld("ID", fldINT32)}), 0);
  ArrayPtr rows = MakeArray(FlatTableRows().bytes());
  // The dataset has fields but they came from no packet, so there is no reader for the rows. An
  // undefined dataset gives 16387 for the same packet.
  EXPECT_EQ(defined->AppendPacket(rows.get(), TRUE), 16388);
}

TEST_F(LoadTest, FirstPacketsThatAreRefusedLeaveAFreshDataset) {
  // The header starts out claiming three columns; each case patches the count at offset 12 to suit
  // what it adds, so that only the intended defect is met.
  auto columnsOnly = [](auto addColumns) {
    PacketBuilder p;
    p.Header(3, 0);
    addColumns(p);
    return p.bytes();
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    DSStatus status;
  };
  // The missing detail row is announced by a count of 2 with one row behind it. In the elements
  // case the type word says 2 while the ELEMENTS parameter says 3. A repeated column is refused at
  // the top level and inside a detail alike, with the same status.
  const Case cases[] = {
      {"no metadata", FlatTableRows().bytes(), 16387},
      {"no columns", columnsOnly([](PacketBuilder& p) { p.PatchU16(12, 0).DatasetParams(0); }), kMismatch},
      {"repeated column", columnsOnly([](PacketBuilder& p) {
         p.PatchU16(12, 1).Column("R", TypeWord(1, 4, kRepeated)).DatasetParams(0);
       }), 10000},
      {"a detail's repeated column", columnsOnly([](PacketBuilder& p) {
         p.PatchU16(12, 2).Column("N", TypeWord(14, 1)).Column("R", TypeWord(1, 4, kRepeated));
         p.DatasetParams(0).DatasetParams(0);
       }), 10000},
      {"a detail row that is not there", [] {
         PacketBuilder p;
         p.Header(2, 1).Column("N", TypeWord(14, 1)).Column("X", kInt32).DatasetParams(0).DatasetParams(0);
         p.FirstRowHere().Row(0, {kValue}).I32(2).Row(0, {kValue}).I32(1);
         return p.bytes();
       }(), kMismatch},
      {"elements against the reader's", columnsOnly([](PacketBuilder& p) {
         p.PatchU16(12, 2).Column("A", TypeWord(13, 2), 0, 1).Param("ELEMENTS", kUInt16, LE<uint16_t>(3));
         p.Column("e", kInt32).DatasetParams(0);
       }), kMismatch},
      {"decimals on an array", columnsOnly([](PacketBuilder& p) {
         p.PatchU16(12, 2).Column("A", TypeWord(13, 2), 0, 1).Param("DECIMALS", kUInt16, LE<uint16_t>(1));
         p.Column("e", kInt32).DatasetParams(0);
       }), kMismatch},
  };
  for (const Case& c : cases) {
    DatasetRef fresh;
    ArrayPtr array = MakeArray(c.bytes);
    // Some of these fail only after columns or rows have been read, so fields, state, reader,
    // indexes and links must all be undone.
    EXPECT_EQ(fresh->AppendPacket(array.get(), TRUE), c.status) << c.what;
    EXPECT_EQ(fresh->fieldCount, 0u) << c.what;
    EXPECT_EQ(fresh->defineState, DEFSTATE_UNDEFINED) << c.what;
    EXPECT_EQ(fresh->readerInUse, nullptr) << c.what;
    EXPECT_EQ(fresh->firstIndex, nullptr) << c.what;
    EXPECT_EQ(fresh->links, nullptr) << c.what;
  }
  // With no load in progress a null packet has nothing to end, so it is an error here and not an
  // empty last packet.
  EXPECT_EQ(ds->AppendPacket(nullptr, TRUE), 10756);
  // Not a one-dimensional array of bytes.
  ArrayPtr wide = MakeArray(FlatTable().bytes());
  wide->cbElements = 2;
  EXPECT_EQ(ds->AppendPacket(wide.get(), TRUE), kMismatch);
  // Restored so that the array is valid again for the load below and is released as it was made.
  wide->cbElements = 1;
  EXPECT_EQ(Load(FlatTable()), 0);
}

TEST_F(LoadTest, DeltaPacketMakesADeltaWithoutChangeLog) {
  PacketBuilder p;
  // The parameter's value is 0 and the dataset still becomes a delta: its presence decides, not
  // its value.
  p.Header(1, 2).Column("ID", kInt32).DatasetParams(1).Param("DATASET_DELTA", kInt32, LE<int32_t>(0));
  p.FirstRowHere();
  // States 1 and 8 are an original and its modified version. An ordinary dataset would count only
  // the second as live.
  p.Row(1, {kValue}).I32(1);
  p.Row(8, {kValue}).I32(2);
  ASSERT_EQ(Load(p), 0);
  EXPECT_EQ(ds.Prop(BASEPROP_IS_DELTA), 1u);
  EXPECT_EQ(ds.Prop(BASEPROP_CHANGE_LOGGING), 1u);  // as before the load
  EXPECT_EQ(ds->liveCount, 2u);                    // a delta's every version counts
  EXPECT_EQ(ds->changeLog, nullptr);
  EXPECT_EQ(ds->changeIndex, nullptr);
}

TEST_F(LoadTest, ZeroLengthParametersDoNotStopLoading) {
  PacketBuilder p;
  // A string with length byte 0 has no content at all. WIDTH comes after it, so the field's width
  // of 5 proves that reading went on past the empty value.
  p.Header(1, 0).Column("S", kVarString, 0, 2).Param("ORIGIN", kVarString, {0});
  p.Param("WIDTH", kUInt16, LE<uint16_t>(5)).DatasetParams(2).Param("NOTE", kVarString, {0});
  p.Param("DISABLE_EDITS", TypeWord(3, 1), {0});
  ASSERT_EQ(Load(p), 0);
  EXPECT_EQ(+ds->Field(1).units1, 5);
  // The byte sent is false, yet edits are disabled: being present is enough.
  EXPECT_EQ(ds.Prop(BASEPROP_EDITS_DISABLED), 1u);
  EXPECT_EQ(+ds.Info().optParamCount, 1);  // only DISABLE_EDITS is kept
}

TEST_F(LoadTest, ArrayColumnsExpandAndTheirParametersFollowTheFields) {
  // ID, R (an array of two S, each of a and b), Z: six columns, nine fields.
  PacketBuilder p;
  // The fields become ID 1, R 2, then S, a, b as 3 to 5 and again as 6 to 8, and Z 9.
  p.Header(6, 1).Column("ID", kInt32).Column("R", TypeWord(13, 2)).Column("S", TypeWord(12, 2));
  p.Column("a", TypeWord(2, 1)).Column("b", kInt32, 0, 1).Param("ORIGIN", kVarString, Text0("b"));
  p.Column("Z", kInt32, 0, 1).Param("ORIGIN", kVarString, Text0("z")).DatasetParams(0).FirstRowHere();
  // The row has a blank entry for all nine fields, R and both S included, but only the six plain
  // fields have bytes after it.
  p.Row(0, std::vector<uint8_t>(9, kValue)).I32(1).U8(7).I32(70).U8(8).I32(80).I32(9);
  ASSERT_EQ(Load(p), 0);
  EXPECT_EQ(ds->fieldCount, 9u);
  EXPECT_EQ(ds->clientFieldCount, 6u);
  const std::vector<int32_t> values = {Value<int32_t>(1, 1), Value<uint8_t>(1, 4), Value<int32_t>(1, 5),
                                       Value<uint8_t>(1, 7), Value<int32_t>(1, 8), Value<int32_t>(1, 9)};
  EXPECT_EQ(values, (std::vector<int32_t>{1, 7, 70, 8, 80, 9}));
  struct Case {
    uint32_t field;
    const char* origin;
  };
  // The ORIGIN of column b answers for both of its copies, and that of Z, the sixth column, moves
  // to field 9.
  const Case cases[] = {{5, "b"}, {8, "b"}, {9, "z"}};
  for (const Case& c : cases) {
    char name[] = "ORIGIN";
    void* value = nullptr;
    ASSERT_EQ(ds->GetOptionalParam(0, c.field, name, nullptr, nullptr, &value), 0) << c.field;
    EXPECT_STREQ(static_cast<const char*>(value), c.origin) << c.field;
  }
  char name[] = "ORIGIN";
  // Field 6 is the second S. It would wrongly answer "z" if parameters stayed at their packet
  // column numbers.
  EXPECT_EQ(ds->GetOptionalParam(0, 6, name, nullptr, nullptr, nullptr), 8712);
}

// What a cursor, as the platform drives one, sees of a loaded dataset: each
// record's first field, RecordState and memo, in the cursor's order.
struct Seen {
  // One entry per record in each list, except that memos stays empty when no memo field is asked
  // for.
  std::vector<int32_t> ids;
  std::vector<uint32_t> states;
  std::vector<std::string> memos;
};
static Seen WalkCursor(DSBASE* base, uint32_t memoField) {
  Seen seen;
  ForEachRecord(base, [&](DSCursor* cursor, uint8_t* record) {
    int32_t id = 0, blank = 0;
    cursor->ReadField(record, 1, &id, &blank);
    seen.ids.push_back(id);
    uint32_t state = 0;
    cursor->GetRecordState(&state);
    seen.states.push_back(state);
    if (!memoField) return;
    char memo[64] = {};
    // Passed in as the buffer's room and handed back as the number of bytes read, which sizes the
    // string below.
    uint32_t length = sizeof memo;
    const DSStatus status = cursor->ReadBlob(record, memoField, 0, memo, &length);
    // Any failing status is recorded as "<blank>", so the expected lists cannot tell a blank memo
    // from a failed read.
    seen.memos.push_back(status == 0 ? std::string(memo, length) : "<blank>");
  });
  return seen;
}

TEST_F(LoadTest, ACursorWalksWhatThePacketsHold) {
  ASSERT_EQ(Load(FlatTable(), FALSE), 0);
  ASSERT_EQ(Append(FlatTableRows().bytes(), TRUE), 0);
  Seen flat = WalkCursor(ds.get(), 6);
  EXPECT_EQ(flat.ids, (std::vector<int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(flat.memos, (std::vector<std::string>{"memo one", "<blank>", "x", "<blank>", "<blank>"}));

  DatasetRef logged;
  ArrayPtr log = MakeArray(ChangeLogTable().bytes());
  ASSERT_EQ(logged->AppendPacket(log.get(), TRUE), 0);
  Seen changes = WalkCursor(logged.get(), 2);
  // Only the live slots 2, 3 and 6 are visited; the original and the deleted row are passed over.
  EXPECT_EQ(changes.ids, (std::vector<int32_t>{10, 3, 6}));
  EXPECT_EQ(changes.states, (std::vector<uint32_t>{8, 4, 0}));
  // "old" is read through slot 2, whose row brought no memo of its own and shares that of slot 1.
  EXPECT_EQ(changes.memos, (std::vector<std::string>{"old", "new", "<blank>"}));

  DatasetRef keyed;
  ArrayPtr keys = MakeArray(KeyedTable().bytes());
  ASSERT_EQ(keyed->AppendPacket(keys.get(), TRUE), 0);
  EXPECT_EQ(WalkCursor(keyed.get(), 0).ids, (std::vector<int32_t>{2, 4, 3, 1}));
}

// A nested detail's rows go back to the slots their link field names when
// the detail was saved with a change log. Details come with master/detail
// links; the row placement is driven here as a detail's load will drive it.
class LinkSlotTest : public LoadTest {
 protected:
  DSStatus ReadDetailRows(const std::vector<std::pair<int32_t, uint32_t>>& rows, uint32_t* live) {
    PacketBuilder p;
    p.Header(2, static_cast<uint32_t>(rows.size())).Column("ID", kInt32);
    p.Column("LNK", TypeWord(2, 4), kLinkFieldAttr).DatasetParams(1);
    // The log marks the detail as saved with its changes; its single entry says that record 1 was
    // inserted.
    p.Param("CHANGE_LOG", kLogWords, Words({1, 0, 4})).FirstRowHere();
    for (const auto& [id, slot] : rows) p.Row(0, {kValue, kValue}).I32(id).U32(slot);
    // Held in a member so that the array lives as long as the reader opened on it.
    array_ = MakeArray(p.bytes());
    reader_ = new DSEXTRACT();
    reader_->AddRef();
    EXPECT_EQ(reader_->OpenPacket(array_.get()), 0);
    ds->packetBytes = static_cast<uint32_t>(p.size());
    EXPECT_EQ(ds->ReadMetadata(reader_, 2), 0);
    // Set between the two steps: the field must exist first, and the rows need the number to find
    // their slots.
    ds->linkFieldNo = 2;
    // kLinkId is the value that replaces the slot number in each row's link field.
    return ds->ReadRows(reader_, static_cast<uint32_t>(rows.size()), kLinkId, FALSE, live);
  }
  void TearDown() override {
    if (reader_) reader_->Release();
  }
  static constexpr uint32_t kLinkId = 7;
  ArrayPtr array_;
  DSEXTRACT* reader_ = nullptr;
};

TEST_F(LinkSlotTest, RowsGoToTheirSlotsAndLeaveNoCopies) {
  uint32_t live = 0;
  // The rows arrive as 10, 20, 30, 40 and go to slots 3, 1, 2, 4, so reading by slot gives 20, 30,
  // 10, 40. Some targets lie ahead of the arrival position and some behind it.
  ASSERT_EQ(ReadDetailRows({{10, 3}, {20, 1}, {30, 2}, {40, 4}}, &live), 0);
  EXPECT_EQ(live, 4u);
  // Four rows in four slots: placing them used no further record numbers.
  EXPECT_EQ(ds->nextRecordNo, 5u);
  const std::vector<int32_t> ids = {Value<int32_t>(1, 1), Value<int32_t>(2, 1), Value<int32_t>(3, 1),
                                    Value<int32_t>(4, 1)};
  EXPECT_EQ(ids, (std::vector<int32_t>{20, 30, 10, 40}));
  for (uint32_t r = 1; r <= 4; ++r) {
    // The slot number is gone once the row is placed; 7 matches none of the slots used, so it can
    // only be the link id.
    EXPECT_EQ(Value<uint32_t>(r, 2), kLinkId) << r;
    EXPECT_EQ(RowState(r), 0) << r;
  }
}

TEST_F(LinkSlotTest, SlotsPassedOverAndMovedFromAreFree) {
  // The only row is sent to slot 3, so slots 1 and 2 have to exist, but as free ones. The live
  // count is optional.
  ASSERT_EQ(ReadDetailRows({{10, 3}}, nullptr), 0);
  const std::vector<uint8_t> states = {RowState(1), RowState(2), RowState(3)};
  EXPECT_EQ(states, (std::vector<uint8_t>{ROWSTATE_FREE, ROWSTATE_FREE, 0}));
}

TEST_F(LinkSlotTest, SlotsNoPacketCanFillAreRefused) {
  // Slots are numbered from 1, so 0 names none.
  EXPECT_EQ(ReadDetailRows({{10, 0}}, nullptr), kMismatch);
  // Releases the first reader before the next call replaces it and the array it was opened on.
  TearDown();
  reader_ = nullptr;
  // Drops the fields of the first attempt so that metadata can be read into the dataset again.
  ds->FreeAll();
  // A packet with one row must not make the dataset create a billion slots to reach the one it
  // names.
  EXPECT_EQ(ReadDetailRows({{10, 1'000'000'000}}, nullptr), kMismatch);
}
