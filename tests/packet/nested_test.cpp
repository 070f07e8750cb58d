// Nested datasets: details made from a packet's nested columns or from
// field descriptors, their rows under their master rows' link ids, and the
// detail handed out by field.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/dscursor.h"
#include "engine/core/dslinklist.h"
#include "tests/packet/load_fixture.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {
namespace {

constexpr uint32_t kNestedField = 2;

DSBASE* DetailOf(DSBASE* master, uint32_t entry = 1) {
  if (!master->links || !master->links->LinkAt(entry)) return nullptr;
  return master->links->LinkAt(entry)->detail;
}

// A stored 32-bit value of any dataset.
uint32_t Stored(DSBASE* base, uint32_t r, uint32_t f) {
  uint32_t v = 0;
  EXPECT_EQ(base->ReadStoredField(r, f, &v, nullptr), 0);
  return v;
}

// A cursor's walk over a dataset: field `f` of each record in its order.
std::vector<uint32_t> Walk(DSBASE* base, uint32_t f) {
  std::vector<uint32_t> out;
  ForEachRecord(base, [&](DSCursor* cursor, uint8_t* record) {
    uint32_t v = 0;
    int32_t blank = 0;
    EXPECT_EQ(cursor->ReadField(record, f, &v, &blank), 0);
    out.push_back(v);
  });
  return out;
}

using NestedLoad = LoadTest;

TEST_F(NestedLoad, DetailRowsFollowTheirMasterRowUnderItsLinkId) {
  ASSERT_EQ(Load(NestedTable()), 0);
  DSBASE* detail = DetailOf(ds.get());
  ASSERT_NE(detail, nullptr);
  // One link id per master row, given out in row order; details not
  // fetched keep bit 31.
  EXPECT_EQ(Value<uint32_t>(1, kNestedField), 1u);
  EXPECT_EQ(Value<uint32_t>(2, kNestedField), 2u);
  EXPECT_EQ(Value<uint32_t>(3, kNestedField), 3u | kLinkIdNotFetched);
  EXPECT_EQ(ds->nextLinkId, 4u);
  EXPECT_EQ(ds->links->LinkAt(1)->nestedField, kNestedField);
  EXPECT_EQ(+ds->Field(kNestedField).units1, 2);
  // The detail: X, Y and its hidden link field, which leads its order.
  ASSERT_EQ(detail->fieldCount, 3u);
  const FieldDescriptor link = detail->Field(3);
  EXPECT_STREQ(link.name, "LINK_FIELD");
  EXPECT_EQ(+link.fieldType, fldUINT32);
  EXPECT_EQ(+link.attributes, FIELDATTR_HIDDEN | FIELDATTR_LINKFIELD);
  EXPECT_EQ(detail->linkFieldNo, 3u);
  EXPECT_EQ(+detail->defaultIndex->descriptor.fields[0], 3);
  EXPECT_EQ(detail->nextRecordNo, 3u);
  EXPECT_EQ(detail->liveCount, 2u);
  EXPECT_EQ(Stored(detail, 1, 1), 10u);
  EXPECT_EQ(Stored(detail, 2, 1), 11u);
  EXPECT_EQ(Stored(detail, 1, 3), 1u);
  EXPECT_EQ(Stored(detail, 2, 3), 1u);
  // Link flags on both sides, and the details' own change index.
  EXPECT_EQ(ds.Prop(BASEPROP_LINK_FLAGS), LINKFLAG_HAS_DETAILS);
  uint32_t flags = 0;
  EXPECT_EQ(detail->GetBaseProperty(BASEPROP_LINK_FLAGS, &flags), 0);
  EXPECT_EQ(flags, LINKFLAG_IS_DETAIL | LINKFLAG_NESTED);
  EXPECT_EQ(detail->master, ds.get());
  EXPECT_NE(detail->changeIndex, nullptr);
}

TEST_F(NestedLoad, EachLevelOfATwoLevelTreeHasItsOwnLinkIds) {
  ASSERT_EQ(Load(TwoLevelTable()), 0);
  DSBASE* detail = DetailOf(ds.get());
  ASSERT_NE(detail, nullptr);
  DSBASE* grand = DetailOf(detail);
  ASSERT_NE(grand, nullptr);
  EXPECT_EQ(grand->master, detail);
  // X, M, LINK_FIELD; Z, LINK_FIELD.
  EXPECT_EQ(Stored(detail, 1, 1), 5u);
  EXPECT_EQ(Stored(detail, 2, 1), 6u);
  EXPECT_EQ(Stored(detail, 1, 2), 1u);  // M's link ids come from the detail
  EXPECT_EQ(Stored(detail, 2, 2), 2u);
  EXPECT_EQ(Stored(detail, 1, 3), 1u);  // N's from the master
  EXPECT_EQ(Stored(detail, 2, 3), 2u);
  EXPECT_EQ(Walk(grand, 1), (std::vector<uint32_t>{50, 51}));
  EXPECT_EQ(Stored(grand, 1, 2), 1u);
  EXPECT_EQ(Stored(grand, 2, 2), 1u);
}

TEST_F(NestedLoad, LoggedDetailRowsGoBackToTheirSlots) {
  ASSERT_EQ(Load(LoggedDetailTable()), 0);
  DSBASE* detail = DetailOf(ds.get());
  ASSERT_NE(detail, nullptr);
  // The packet's link column is the detail's link field, within its
  // defined fields.
  EXPECT_EQ(detail->linkFieldNo, 2u);
  EXPECT_EQ(detail->definedFieldCount, 2u);
  const std::vector<uint32_t> xs = {Stored(detail, 1, 1), Stored(detail, 2, 1), Stored(detail, 3, 1)};
  EXPECT_EQ(xs, (std::vector<uint32_t>{10, 20, 11}));
  const std::vector<uint32_t> ids = {Stored(detail, 1, 2), Stored(detail, 2, 2), Stored(detail, 3, 2)};
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 1}));
  EXPECT_EQ(detail->nextRecordNo, 4u);
  EXPECT_EQ(detail->liveCount, 2u);  // the original version is not live
  // Saved again, the link column is written.
  EXPECT_EQ(Occurrences(SaveBytes(ds.get()), "LINK_FIELD"), 1);
}

TEST_F(NestedLoad, AModifiedVersionSharesItsOriginalsDetails) {
  ASSERT_EQ(Load(LoggedMasterTable()), 0);
  EXPECT_EQ(Blank(2, kNestedField), 0);
  EXPECT_EQ(Value<uint32_t>(2, kNestedField), Value<uint32_t>(1, kNestedField));
  EXPECT_EQ(DetailOf(ds.get())->nextRecordNo, 2u);
}

TEST_F(NestedLoad, ADeletedMasterWithoutDetailsSavesItsNestedValueAsNotChanged) {
  PacketBuilder p;
  p.Header(3, 2).Column("ID", kInt32).Column("N", NestedColumn(1)).Column("X", kInt32).DatasetParams(0);
  p.DatasetParams(1).Param("CHANGE_LOG", kLogWords, Words({1, 0, 2})).FirstRowHere();
  p.Row(2, {kValue, kValue}).I32(1).I32(0);
  p.Row(0, {kValue, kValue}).I32(2).I32(1).Row(0, {kValue}).I32(20);
  ASSERT_EQ(Load(p), 0);
  DatasetRef loaded;
  ASSERT_EQ(LoadBytes(loaded, SaveBytes(ds.get())), 0);
  uint8_t blank = 0xFF;
  EXPECT_EQ(loaded->ReadStoredField(1, kNestedField, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_UNCHANGED);
  EXPECT_EQ(loaded->ReadStoredField(2, kNestedField, nullptr, &blank), 0);
  EXPECT_EQ(blank, BLANKSTATE_VALUE);
  EXPECT_EQ(DetailOf(loaded.get())->liveCount, 1u);
}

TEST_F(NestedLoad, FieldLinksGoToTheirLinkAndAreWrittenBack) {
  ASSERT_EQ(Load(NestedTable(true)), 0);
  const DetailLink* link = ds->links->LinkAt(1);
  EXPECT_EQ(link->linkFieldCount, 1u);
  EXPECT_EQ(+link->masterLinkFields[0], 1);
  EXPECT_EQ(+link->detail->linkFields[0], 1);
  const std::vector<uint8_t> saved = SaveBytes(ds.get());
  EXPECT_EQ(Occurrences(saved, "MD_FIELDLINKS"), 1);
  EXPECT_EQ(Occurrences(SaveBytes(ds.get()), "LINK_FIELD"), 0);  // no change log in the detail
}

TEST_F(NestedLoad, ForwardedPropertiesReachTheDetails) {
  ASSERT_EQ(Load(TwoLevelTable()), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_EDITS_DISABLED, 1), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_READ_ONLY, 1), 0);
  DSBASE* grand = DetailOf(DetailOf(ds.get()));
  EXPECT_EQ(grand->editsDisabled, 1);
  EXPECT_EQ(grand->readOnly, 0);
  ASSERT_EQ(ds->RemoveAllRecords(), 0);
  EXPECT_EQ(grand->nextRecordNo, 1u);
}

TEST_F(NestedLoad, AFurtherPacketsNestedRowsJoinTheDetail) {
  ASSERT_EQ(Load(NestedTable(), FALSE), 0);
  PacketBuilder rows;
  rows.Header(0, 1, 0);
  rows.Row(0, {kValue, kValue}).I32(4).I32(1);
  rows.Row(0, {kValue, kBlank}).I32(40);
  ASSERT_EQ(Append(rows.bytes()), 0);
  DSBASE* detail = DetailOf(ds.get());
  EXPECT_EQ(Value<uint32_t>(4, kNestedField), 4u);
  EXPECT_EQ(detail->liveCount, 3u);
  EXPECT_EQ(Stored(detail, 3, 1), 40u);
  EXPECT_EQ(Stored(detail, 3, 3), 4u);
  // In the detail's order: by link id, so after master 1's rows.
  EXPECT_EQ(Walk(detail, 1), (std::vector<uint32_t>{10, 11, 40}));
}

// A cursor bound to `base`, released with the test.
struct Cursor {
  explicit Cursor(DSBASE* base) : c(new DSCursor()) {
    c->AddRef();
    EXPECT_EQ(c->AttachBase(base), 0);
  }
  ~Cursor() { c->Release(); }
  DSCursor* operator->() const { return c; }
  DSCursor* c;
};

// Erasing a master row: refused while its nested detail holds rows under
// its link id (or they were not fetched), unless deletes cascade.
TEST_F(NestedLoad, AMasterRowWithDetailsIsNotErasedUnlessDeletesCascade) {
  struct Case {
    uint32_t ordinal;  // master 1: two detail rows, 2: none, 3: not fetched
    bool cascade;
    DSStatus status;
  };
  const Case cases[] = {{1, false, DSERR_DETAILRECORDSEXIST}, {2, false, 0}, {3, false, DSERR_DETAILRECORDSEXIST},
                        {1, true, 0}, {3, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ordinal);
    ds->FreeAll();
    ASSERT_EQ(Load(NestedTable()), 0);
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
    if (c.cascade) {
      ASSERT_EQ(ds->SetBaseProperty(BASEPROP_LINK_FLAGS, LINKFLAG_CASCADE_DELETES), 0);
    }
    Cursor cursor(ds.get());
    ASSERT_EQ(cursor->GoToOrdinal(c.ordinal), 0);
    EXPECT_EQ(cursor->EraseCurrent(), c.status);
    EXPECT_EQ(ds->liveCount, c.status ? 3u : 2u);
    // The erased master's rows stay in the detail for an undo to find; the
    // save leaves them out with their master.
    if (c.cascade && c.ordinal == 1) {
      EXPECT_EQ(DetailOf(ds.get())->liveCount, 2u);
      DatasetRef loaded;
      ASSERT_EQ(LoadBytes(loaded, SaveBytes(ds.get())), 0);
      EXPECT_EQ(DetailOf(loaded.get())->liveCount, 0u);
    }
  }
}

// A master row whose only detail row was deleted, saved with the detail's
// log: the deleted row counts as a detail while the log is kept, and not
// once logging is off (as the viewer edits).
TEST_F(NestedLoad, ADeletedDetailRowCountsOnlyWhileTheDetailLogsChanges) {
  PacketBuilder p;
  p.Header(4, 2).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  p.Column("LINK_FIELD", kLinkColumn, kLinkColumnAttr).DatasetParams(1);
  p.Param("CHANGE_LOG", kLogWords, Words({1, 0, 2})).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(1);
  p.Row(ROWSTATE_DELETED, {kValue, kValue}).I32(10).U32(1);
  p.Row(0, {kValue, kValue}).I32(2).I32(0);
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging ? "logging" : "not logging");
    ds->FreeAll();
    ASSERT_EQ(Load(p), 0);
    ASSERT_EQ(DetailOf(ds.get())->liveCount, 0u);
    ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, logging ? 1 : 0), 0);
    Cursor cursor(ds.get());
    ASSERT_EQ(cursor->GoToOrdinal(1), 0);
    EXPECT_EQ(cursor->EraseCurrent(), logging ? DSERR_DETAILRECORDSEXIST : 0);
    EXPECT_EQ(ds->liveCount, logging ? 2u : 1u);
  }
}

// A master row added through a cursor takes the next link id; edits of a
// master row keep its details.
TEST_F(NestedLoad, MasterRowsAreAddedAndReplacedWithTheirDetailsKept) {
  ASSERT_EQ(Load(NestedTable()), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  const uint32_t nextId = ds->nextLinkId;
  {
    Cursor cursor(ds.get());
    std::vector<uint8_t> record(ds->recordSize, 0);
    ASSERT_EQ(cursor->BlankRecord(record.data()), 0);
    const int32_t id = 4;
    ASSERT_EQ(cursor->WriteField(record.data(), 1, &id), 0);
    ASSERT_EQ(cursor->AddRecord(record.data()), 0);
    EXPECT_EQ(Value<uint32_t>(4, kNestedField), nextId);
    EXPECT_EQ(ds->nextLinkId, nextId + 1);
    ASSERT_EQ(cursor->GoToOrdinal(1), 0);
    ASSERT_EQ(cursor->ReadCurrentRecord(record.data()), 0);
    const int32_t renumbered = 100;
    ASSERT_EQ(cursor->WriteField(record.data(), 1, &renumbered), 0);
    ASSERT_EQ(cursor->ReplaceCurrent(record.data()), 0);
  }
  DatasetRef loaded;
  ExpectRoundTrip(ds.get(), loaded);
  EXPECT_EQ(Value<int32_t>(1, 1), 100);
  EXPECT_EQ(Walk(DetailOf(loaded.get()), 1), (std::vector<uint32_t>{10, 11}));

  // The detail's own rows are edited too, and a master tied to its detail
  // by link fields is checked like any master.
  Cursor onDetail(DetailOf(ds.get()));
  ASSERT_EQ(onDetail->GoToOrdinal(1), 0);
  EXPECT_EQ(onDetail->EraseCurrent(), 0);
  EXPECT_EQ(DetailOf(ds.get())->liveCount, 1u);
  DatasetRef linked;
  ArrayPtr array = MakeArray(NestedTable(true).bytes());
  ASSERT_EQ(linked->AppendPacket(array.get(), TRUE), 0);
  ASSERT_EQ(linked->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  Cursor onLinked(linked.get());
  ASSERT_EQ(onLinked->GoToOrdinal(1), 0);
  EXPECT_EQ(onLinked->EraseCurrent(), DSERR_DETAILRECORDSEXIST);
  ASSERT_EQ(onLinked->GoToOrdinal(2), 0);
  EXPECT_EQ(onLinked->EraseCurrent(), 0);
}

TEST(GetNestedBase, HandsOutTheDetailOfANestedField) {
  DatasetRef flat;
  ASSERT_EQ(flat.Define({Fld("ID", fldINT32)}), 0);
  TDSBASE* out = reinterpret_cast<TDSBASE*>(&flat);
  EXPECT_EQ(flat->GetNestedBase(0, &out), DSERR_NOTSUPPORTED);
  EXPECT_EQ(out, nullptr);

  DatasetRef ds;
  ASSERT_EQ(LoadBytes(ds, NestedTable().bytes()), 0);
  DSBASE* detail = DetailOf(ds.get());
  struct Case {
    uint32_t field;
    DSStatus status;
  };
  for (const Case& c : {Case{0, 0}, Case{kNestedField, 0}, Case{1, DSERR_NOTSUPPORTED}, Case{3, DSERR_NOTSUPPORTED}}) {
    SCOPED_TRACE(c.field);
    TDSBASE* got = nullptr;
    EXPECT_EQ(ds->GetNestedBase(c.field, &got), c.status);
    EXPECT_EQ(got, c.status == 0 ? static_cast<TDSBASE*>(detail) : nullptr);
    if (got) {
      EXPECT_EQ(static_cast<DSBASE*>(got)->Release(), 1u);  // the list keeps its own
    }
  }
  // Through the detail handed out, a cursor reads the detail rows in link
  // order, the hidden link field among their fields.
  TDSBASE* got = nullptr;
  ASSERT_EQ(ds->GetNestedBase(kNestedField, &got), 0);
  auto* handed = static_cast<DSBASE*>(got);
  EXPECT_EQ(Walk(handed, 1), (std::vector<uint32_t>{10, 11}));
  EXPECT_EQ(Walk(handed, handed->linkFieldNo), (std::vector<uint32_t>{1, 1}));
  handed->Release();
}

// Details added between two saves show in the second: the rows a save
// groups by link id serve that save alone.
TEST(NestedSave, EachSaveListsTheDetailRowsAsTheyAreThen) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("N", fldTABLE, 1, 1), Fld("X", fldINT32)}), 0);
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  DSBASE* detail = DetailOf(ds.get());
  ASSERT_NE(detail, nullptr);
  auto addDetail = [&](uint32_t id, int32_t x) {
    std::vector<uint8_t> row(detail->recordSize, 0);
    ASSERT_EQ(detail->WriteBufferField(row.data(), 1, &x), 0);
    ASSERT_EQ(detail->WriteBufferField(row.data(), detail->linkFieldNo, &id), 0);
    ASSERT_EQ(detail->InsertStored(row.data(), nullptr), 0);
  };
  // Detail rows stored out of master order still come out under their master.
  for (const auto& [id, x] : {std::pair{2u, 20}, std::pair{1u, 10}, std::pair{2u, 21}}) addDetail(id, x);
  for (uint32_t id : {1u, 2u}) {
    std::vector<uint8_t> row(ds->recordSize, 0);
    ASSERT_EQ(ds->WriteBufferField(row.data(), 1, &id), 0);
    ASSERT_EQ(ds->WriteBufferField(row.data(), kNestedField, &id), 0);
    ASSERT_EQ(ds->InsertStored(row.data(), nullptr), 0);
  }
  // The detail's X values as a reload orders them (by link id first).
  auto reloaded = [&]() {
    DatasetRef loaded;
    EXPECT_EQ(LoadBytes(loaded, SaveBytes(ds.get())), 0);
    return Walk(DetailOf(loaded.get()), 1);
  };
  EXPECT_EQ(reloaded(), (std::vector<uint32_t>{10, 20, 21}));
  addDetail(1, 11);
  EXPECT_EQ(reloaded(), (std::vector<uint32_t>{10, 11, 20, 21}));
}

// A logged detail whose link column (LINK_FIELD, attributes 9) has the given
// type word: two master rows with one detail row each.
PacketBuilder LinkColumnOf(uint32_t typeWord, uint32_t width) {
  PacketBuilder p;
  p.Header(4, 2).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  p.Column("LINK_FIELD", typeWord, kLinkColumnAttr).DatasetParams(1);
  p.Param("CHANGE_LOG", kLogWords, Words({2, 0, 4})).DatasetParams(0).FirstRowHere();
  for (uint32_t slot : {1u, 2u}) {
    p.Row(0, {kValue, kValue}).I32(static_cast<int32_t>(slot)).I32(1);
    p.Row(slot == 2 ? 4 : 0, {kValue, kValue}).I32(static_cast<int32_t>(slot * 10));
    if (width == 2) p.U16(static_cast<uint16_t>(slot));
    else if (width == 8) p.U64(slot);
    else p.U32(slot);
  }
  return p;
}

// What a detail made from a packet refuses or must survive: packets and
// fields of its own, link columns that are not 32-bit, rows-only saves of
// its master, a further packet whose master row fails part way.
TEST(NestedBounds, DetailsStayWhatTheirMastersPacketMade) {
  DatasetRef ds;
  ASSERT_EQ(LoadBytes(ds, NestedTable().bytes()), 0);
  DSBASE* detail = DetailOf(ds.get());
  const uint32_t fields = detail->fieldCount;
  ArrayPtr other = MakeArray(FlatTable().bytes());
  EXPECT_EQ(detail->AppendPacket(other.get(), TRUE), DSERR_NOTSUPPORTED);
  FieldDescriptor q[] = {Fld("Q", fldINT32)};
  EXPECT_EQ(detail->DefineFields(1, q, nullptr), 0);  // already defined: nothing changes
  EXPECT_EQ(detail->fieldCount, fields);
  EXPECT_EQ(detail->master, ds.get());
  DatasetRef same;
  ExpectRoundTrip(ds.get(), same);

  // Link ids and slots are 32-bit: another width is refused, not cut.
  struct LinkCase {
    uint32_t typeWord, width;
    DSStatus status;
  };
  for (const LinkCase& c : {LinkCase{kLinkColumn, 4, 0}, LinkCase{TypeWord(2, 2), 2, DSERR_INVALIDFLDTYPE},
                            LinkCase{TypeWord(2, 8), 8, DSERR_INVALIDFLDTYPE}}) {
    SCOPED_TRACE(c.width);
    DatasetRef linked;
    EXPECT_EQ(LoadBytes(linked, LinkColumnOf(c.typeWord, c.width).bytes()), c.status);
    if (c.status) {
      EXPECT_EQ(linked->links, nullptr);
    }
  }

  // A rows-only packet announces one level of columns.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_WRITER_MODE, 1), 0);
  DSStatus saved = 0;
  EXPECT_TRUE(SaveBytes(ds.get(), &saved).empty());
  EXPECT_EQ(saved, DSERR_NOTSUPPORTED);
}

TEST(NestedBounds, AFurtherPacketsFailedRowTakesItsDetailRowsBack) {
  DatasetRef ds;
  ArrayPtr first = MakeArray(NestedTable().bytes());
  ASSERT_EQ(ds->AppendPacket(first.get(), FALSE), 0);
  DSBASE* detail = DetailOf(ds.get());
  const uint32_t live = detail->liveCount, slots = detail->nextRecordNo;
  PacketBuilder rows;
  rows.Header(0, 1, 0);
  rows.Row(0, {kValue, kValue}).I32(4).I32(2);
  rows.Row(0, {kValue, kBlank}).I32(40);
  rows.Row(0, {kValue, kBlank});  // the second detail row ends early
  ArrayPtr further = MakeArray(rows.bytes());
  EXPECT_EQ(ds->AppendPacket(further.get(), TRUE), DSERR_DATAPACKETMISMATCH);
  EXPECT_EQ(ds->liveCount, 3u);
  EXPECT_EQ(detail->liveCount, live);
  EXPECT_EQ(detail->nextRecordNo, slots);
  DatasetRef loaded;
  ExpectRoundTrip(ds.get(), loaded);
}

// One field of a detail carries the link id: a detail with two columns
// marked as link fields is refused.
TEST(NestedBounds, ADetailWithTwoLinkColumnsIsRefused) {
  PacketBuilder p;
  p.Header(4, 1).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32, kLinkColumnAttr);
  p.Column("Y", kInt32, kLinkColumnAttr).DatasetParams(0).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(1);
  p.Row(0, {kValue, kValue}).I32(10).I32(11);
  DatasetRef ds;
  EXPECT_EQ(LoadBytes(ds, p.bytes()), DSERR_INVALIDFLDTYPE);
  EXPECT_EQ(ds->links, nullptr);
  EXPECT_EQ(ds->fieldCount, 0u);
}

TEST(CreateNestedBases, ANestedDescriptorTakesItsDescendantsIntoTheDetail) {
  DatasetRef ds;
  ASSERT_EQ(ds.Define({Fld("ID", fldINT32), Fld("N", fldTABLE, 2, 2), Fld("X", fldINT32),
                       Fld("Y", fldZSTRING, 6), Fld("AFTER", fldINT16)}),
            0);
  ASSERT_EQ(ds->fieldCount, 3u);
  EXPECT_STREQ(ds->Field(3).name, "AFTER");
  EXPECT_EQ(ds->clientFieldCount, 3u);
  EXPECT_EQ(+ds->Field(kNestedField).units2, 0);
  DSBASE* detail = DetailOf(ds.get());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(ds->links->LinkAt(1)->nestedField, kNestedField);
  EXPECT_EQ(+ds->Field(kNestedField).units1, 2);  // the detail's defined fields
  ASSERT_EQ(detail->fieldCount, 3u);
  EXPECT_STREQ(detail->Field(1).name, "X");
  EXPECT_STREQ(detail->Field(2).name, "Y");
  EXPECT_EQ(detail->linkFieldNo, 3u);
  EXPECT_EQ(detail->master, ds.get());
  // Rows stored under link ids save and load back with the details.
  ASSERT_EQ(ds->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  for (uint32_t id : {1u, 1u, 2u}) {
    std::vector<uint8_t> row(detail->recordSize, 0);
    const int32_t x = static_cast<int32_t>(id * 10);
    ASSERT_EQ(detail->WriteBufferField(row.data(), 1, &x), 0);
    ASSERT_EQ(detail->WriteBufferField(row.data(), 2, nullptr), 0);
    ASSERT_EQ(detail->WriteBufferField(row.data(), 3, &id), 0);
    ASSERT_EQ(detail->InsertStored(row.data(), nullptr), 0);
  }
  for (uint32_t id : {1u, 2u, 3u}) {
    std::vector<uint8_t> row(ds->recordSize, 0);
    ASSERT_EQ(ds->WriteBufferField(row.data(), 1, &id), 0);
    ASSERT_EQ(ds->WriteBufferField(row.data(), kNestedField, &id), 0);
    ASSERT_EQ(ds->WriteBufferField(row.data(), 3, nullptr), 0);
    ASSERT_EQ(ds->InsertStored(row.data(), nullptr), 0);
  }
  DatasetRef loaded;
  const std::vector<uint8_t> saved = ExpectRoundTrip(ds.get(), loaded);
  EXPECT_EQ(DetailOf(loaded.get())->liveCount, 3u);
  EXPECT_EQ(Occurrences(saved, "LINK_FIELD"), 0);
  // A detail that claims more descendants than follow it is refused, and
  // nothing is kept.
  DatasetRef bad;
  EXPECT_EQ(bad.Define({Fld("ID", fldINT32), Fld("N", fldTABLE, 1, 3), Fld("X", fldINT32)}),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(bad->links, nullptr);
  EXPECT_EQ(bad->fieldCount, 0u);
}

}  // namespace
}  // namespace packet_test
