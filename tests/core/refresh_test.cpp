// Refreshing records from fresh rows: the client's own changes survive in
// every version, nested details follow the provider's rows, and a packet of
// rows finds its records by record number or by key, refusing packets that
// do not fit before anything changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "tests/core/refresh_fixture.h"
#include "tests/packet/save_fixture.h"

namespace {

using namespace refresh_test;
using Rows = std::vector<std::vector<int64_t>>;

// Fields 1 Id, 2 A, 3 B, 4 C.
void DefineFlat(DatasetRef& ds) {
  ASSERT_EQ(ds.Define({Fld("Id", fldINT32), Fld("A", fldINT32), Fld("B", fldINT32), Fld("C", fldINT32)}), 0);
  Logging(ds.get(), false);
}

TEST(RefreshRecord, TheClientsOwnChangesStayInEveryVersion) {
  // Versions oldest first: the first inserted (logged when `logInsert`),
  // each later one a logged modification of the one before.
  struct Case {
    const char* name;
    bool logInsert;
    Rows versions;
    std::vector<int64_t> source;
    Rows expected;  // every version after the refresh, oldest first
  } cases[] = {
      {"source unchanged", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}},
       {kUnchanged, kUnchanged, kUnchanged, kUnchanged},
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}}},
      {"source equal to the oldest", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}},
       {1, 10, 20, 30},
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}}},
      {"provider changed a field the client left", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}},
       {1, 10, 20, 99},
       {{1, 10, 20, 99}, {1, 11, 20, 99}, {1, 11, 21, 99}}},
      {"provider and client changed one field", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}},
       {1, 50, 20, 30},
       {{1, 50, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}}},
      {"provider changed what a later version changed", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 11, 21, 30}},
       {1, 10, 60, kBlank},
       {{1, 10, 60, kBlank}, {1, 11, 60, kBlank}, {1, 11, 21, kBlank}}},
      // Changed and changed back: that version takes everything, and the
      // versions before it are refreshed all the same.
      {"a version equal to the oldest", false,
       {{1, 10, 20, 30}, {1, 11, 20, 30}, {1, 10, 20, 30}},
       {1, 70, 80, 90},
       {{1, 70, 80, 90}, {1, 11, 80, 90}, {1, 70, 80, 90}}},
      {"unmodified", false, {{1, 10, 20, 30}}, {1, 70, kBlank, 90}, {{1, 70, kBlank, 90}}},
      {"inserted", true, {{1, 10, 20, 30}}, {1, 70, 80, kUnchanged}, {{1, 70, 80, 30}}},
      {"inserted and modified", true,
       {{1, 10, 20, 30}, {1, 11, 20, 30}},
       {1, 70, 80, 90},
       {{1, 70, 80, 90}, {1, 11, 80, 90}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatasetRef ds, src;
    DefineFlat(ds);
    DefineFlat(src);
    Logging(ds.get(), c.logInsert);
    std::vector<uint32_t> versions{Insert(ds.get(), c.versions[0])};
    Logging(ds.get(), true);
    for (size_t i = 1; i < c.versions.size(); ++i) versions.push_back(Modify(ds.get(), versions.back(), c.versions[i]));
    const uint32_t logged = ds->changeLog->Count();
    const uint32_t s = Insert(src.get(), c.source);
    ASSERT_EQ(ds->RefreshRecord(versions.back(), src.get(), s, nullptr, nullptr, TRUE), 0);
    for (size_t i = 0; i < versions.size(); ++i) EXPECT_EQ(Row(ds.get(), versions[i], 4), c.expected[i]) << i;
    // Refreshing is no change of the client's: the log stays as it was.
    EXPECT_EQ(ds->changeLog->Count(), logged);
    EXPECT_TRUE(IsLiveRecordState(ds->stateColumn[versions.back() - 1]));
  }
}

// ---- Nested details ----

// Provider rows in a tree of their own: one master with kids (qty values).
uint32_t ProviderMaster(Tree& src, int64_t kidsId, const std::vector<int32_t>& kids) {
  const uint32_t r = src.AddMaster(1, kidsId);
  for (int32_t q : kids) src.AddKid(static_cast<uint32_t>(kidsId), q);
  return r;
}

TEST(RefreshDetails, EachKindOfNestedValueTakesTheProvidersRowsItsOwnWay) {
  struct Case {
    const char* name;
    int64_t mine;      // the record's nested value: a link id, kBlank, or not fetched
    int64_t theirs;    // the provider's
    bool modified;     // the record has an older version
    std::vector<int32_t> providerKids;
    std::vector<int64_t> kidsAfter;  // qty under the record's (cleared) link id
    int64_t nestedAfter;
  } cases[] = {
      {"provider unchanged", 1, kUnchanged, false, {}, {5, 6}, 1},
      {"details not fetched", 1 | kLinkIdNotFetched, 1, true, {7, 8}, {7, 8}, 1},
      {"not fetched, provider blank", 1 | kLinkIdNotFetched, kBlank, false, {}, {}, kBlank},
      {"provider blank", 1, kBlank, false, {}, {}, kBlank},
      {"otherwise appended", 1, 1, false, {7}, {5, 6, 7}, 1},
      // A provider whose own details were not fetched sends no rows: what
      // the record holds stays, and a record without details learns of them.
      {"both not fetched", 1 | kLinkIdNotFetched, 1 | kLinkIdNotFetched, true, {}, {}, 1 | kLinkIdNotFetched},
      {"provider not fetched", 1, 1 | kLinkIdNotFetched, false, {}, {5, 6}, 1},
      {"blank, provider not fetched", kBlank, 1 | kLinkIdNotFetched, false, {}, {}, 2 | kLinkIdNotFetched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree t, src;
    const uint32_t kid = Tree::NewId(t.master.get());
    ASSERT_EQ(kid, 1u);
    uint32_t r = t.AddMaster(1, c.mine);
    if (!(c.mine & kLinkIdNotFetched)) {
      t.AddKid(kid, 5);
      t.AddKid(kid, 6);
    }
    uint32_t older = 0;
    if (c.modified) {
      t.LogAll(true);
      older = r;
      r = Modify(t.master.get(), r, {2, c.mine});
    }
    const uint32_t s = c.theirs == kUnchanged ? src.AddMaster(1, kUnchanged)
                                              : ProviderMaster(src, c.theirs, c.providerKids);
    ASSERT_EQ(t.master->RefreshRecord(r, src.master.get(), s, nullptr, nullptr, TRUE), 0);
    EXPECT_EQ(Tree::Under(t.KidsLink(), kid, Tree::kQty), c.kidsAfter);
    EXPECT_EQ(Value(t.master.get(), r, Tree::kKids), c.nestedAfter);
    // The cleared link id reaches the older version, so an undo finds the rows.
    if (older) {
      EXPECT_EQ(Value(t.master.get(), older, Tree::kKids), c.nestedAfter);
    }
  }
}

// A record that had no details takes the provider's under a new link id.
TEST(RefreshDetails, ARecordWithoutALinkIdGetsOneForTheProvidersRows) {
  Tree t, src;
  Tree::NewId(t.master.get());
  const uint32_t r = t.AddMaster(1, kBlank);
  const uint32_t s = ProviderMaster(src, Tree::NewId(src.master.get()), {7, 8});
  const uint32_t given = t.master->nextLinkId;
  ASSERT_EQ(t.master->RefreshRecord(r, src.master.get(), s, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(Value(t.master.get(), r, Tree::kKids), given);
  EXPECT_EQ(Tree::Under(t.KidsLink(), given, Tree::kQty), (std::vector<int64_t>{7, 8}));
  EXPECT_EQ(t.master->nextLinkId, given + 1);
}

// Link ids tie the dataset's own rows together: a provider's row, which
// has none of its own, leaves them as they are.
TEST(RefreshDetails, ARowKeepsItsLinkIdsWhereTheProviderHasNone) {
  Tree t, src;
  const uint32_t kid = t.AddKid(1, 5, 4);
  const uint32_t s = src.AddKid(0, 9);
  ASSERT_EQ(src.kids->SetStoredValue(s, Tree::kKidLink, nullptr, BLANKSTATE_BLANK), 0);
  ASSERT_EQ(t.kids->RefreshRecord(kid, src.kids, s, nullptr, nullptr, FALSE), 0);
  EXPECT_EQ(Row(t.kids, kid, 3), (std::vector<int64_t>{9, 4, 1}));
}

TEST(RefreshDetails, AppendedRowsMarkTheirOwnDetailsNotFetched) {
  Tree t, src;
  const uint32_t r = t.AddMaster(1, Tree::NewId(t.master.get()) | kLinkIdNotFetched);
  const uint32_t srcKids = Tree::NewId(src.master.get()), srcToys = Tree::NewId(src.kids);
  const uint32_t s = src.AddMaster(1, srcKids);
  src.AddKid(srcKids, 7, srcToys);
  src.AddToy(srcToys, 100);
  ASSERT_EQ(t.master->RefreshRecord(r, src.master.get(), s, nullptr, nullptr, TRUE), 0);
  ASSERT_EQ(t.kids->liveCount, 1u);
  const int64_t toys = Value(t.kids, 1, Tree::kToys);
  ASSERT_NE(toys, kBlank);
  EXPECT_NE(toys & kLinkIdNotFetched, 0);
  EXPECT_EQ(t.toys->liveCount, 0u);
}

TEST(RefreshDetails, ABlankProviderRemovesTheUnmodifiedRowsAllTheWayDown) {
  Tree t, src;
  const uint32_t kidsId = Tree::NewId(t.master.get());
  const uint32_t r = t.AddMaster(1, kidsId);
  const uint32_t toysA = Tree::NewId(t.kids), toysB = Tree::NewId(t.kids);
  t.AddKid(kidsId, 5, toysA);
  const uint32_t changed = t.AddKid(kidsId, 6, toysB);
  t.AddToy(toysA, 100);
  t.AddToy(toysA, 101);
  t.AddToy(toysB, 200);
  // One kid the client changed: it stays; its toys, unchanged, go.
  t.LogAll(true);
  Modify(t.kids, changed, {60, toysB, kidsId});
  t.LogAll(false);
  const uint32_t s = src.AddMaster(1, kBlank);
  ASSERT_EQ(t.master->RefreshRecord(r, src.master.get(), s, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(Tree::Under(t.KidsLink(), kidsId, Tree::kQty), (std::vector<int64_t>{60}));
  EXPECT_EQ(Tree::Under(t.ToysLink(), toysA, Tree::kToyNo), std::vector<int64_t>{});
  EXPECT_EQ(Tree::Under(t.ToysLink(), toysB, Tree::kToyNo), std::vector<int64_t>{});
  EXPECT_EQ(t.toys->liveCount, 0u);
  EXPECT_EQ(Value(t.master.get(), r, Tree::kKids), kBlank);
}

TEST(RefreshDetails, BothBlankMakesTheDetailCursorFollowItsMasterAgain) {
  Tree t, src;
  const uint32_t kidsId = Tree::NewId(t.master.get());
  const uint32_t r = t.AddMaster(1, kidsId);
  t.AddKid(kidsId, 5);
  DSCursor* mc = new DSCursor();
  DSCursor* dc = new DSCursor();
  mc->AddRef();
  dc->AddRef();
  ASSERT_EQ(mc->AttachBase(t.master.get()), 0);
  ASSERT_EQ(dc->AttachBase(t.kids), 0);
  ASSERT_EQ(mc->LinkDetailCursor(0, nullptr, nullptr, dc), 0);
  ASSERT_EQ(mc->StepBy(1), 0);
  uint32_t n = 0;
  ASSERT_EQ(dc->CountRecords(&n), 0);
  EXPECT_EQ(n, 1u);
  // The master's details go behind the cursors' backs; the detail cursor
  // still shows what it followed last.
  ASSERT_EQ(t.master->SetStoredValue(r, Tree::kKids, nullptr, BLANKSTATE_BLANK), 0);
  ASSERT_EQ(dc->CountRecords(&n), 0);
  EXPECT_EQ(n, 1u);
  const uint32_t s = src.AddMaster(1, kBlank);
  ASSERT_EQ(t.master->RefreshRecord(r, src.master.get(), s, nullptr, nullptr, TRUE), 0);
  ASSERT_EQ(dc->CountRecords(&n), 0);
  EXPECT_EQ(n, 0u);
  dc->Release();
  mc->Release();
}

// ---- Refresh from a packet ----

// Flat datasets whose default order is unique on Id.
void DefineKeyed(DatasetRef& ds, bool unique = true) {
  DefineFlat(ds);
  IndexDescriptor order{};
  std::strcpy(order.name, kDefaultOrderName);
  order.fieldCount = 1;
  order.fields[0] = 1;
  order.unique = unique ? 1 : 0;
  ASSERT_EQ(ds->DefineIndex(&order), 0);
}

std::vector<uint8_t> PacketOf(const Rows& rows, bool unique = true) {
  DatasetRef p;
  DefineKeyed(p, unique);
  for (const auto& row : rows) Insert(p.get(), row);
  return packet_test::SaveBytes(p.get());
}

DSStatus Refresh(DatasetRef& ds, const std::vector<uint8_t>& bytes, uint32_t recordNo) {
  packet_test::ArrayPtr array = packet_test::MakeArray(bytes);
  return ds->RefreshFromPacket(array.get(), recordNo, 0, 0);
}

TEST(RefreshFromPacket, RowsFindTheirRecordsByNumberOrByKey) {
  struct Case {
    const char* name;
    Rows packet;
    uint32_t recordNo;
    Rows expected;  // records 1 .. 3 afterwards
  } cases[] = {
      {"one row for a given record", {{9, 70, 80, 90}}, 2, {{1, 10, 20, 30}, {9, 70, 80, 90}, {3, 10, 20, 30}}},
      {"several by key", {{3, 33, 33, 33}, {1, 11, 11, 11}}, 0, {{1, 11, 11, 11}, {2, 10, 20, 30}, {3, 33, 33, 33}}},
      {"a key the dataset lacks is passed over", {{7, 77, 77, 77}, {2, 22, 22, 22}}, 0,
       {{1, 10, 20, 30}, {2, 22, 22, 22}, {3, 10, 20, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatasetRef ds;
    DefineKeyed(ds);
    for (int32_t id : {1, 2, 3}) Insert(ds.get(), {id, 10, 20, 30});
    ASSERT_EQ(Refresh(ds, PacketOf(c.packet), c.recordNo), 0);
    for (uint32_t r = 1; r <= 3; ++r) EXPECT_EQ(Row(ds.get(), r, 4), c.expected[r - 1]) << r;
    EXPECT_EQ(ds->liveCount, 3u);
  }
}

TEST(RefreshFromPacket, PacketsThatDoNotFitChangeNothing) {
  const std::vector<uint8_t> two = PacketOf({{1, 11, 11, 11}, {2, 22, 22, 22}});
  // A packet whose B is a string where the dataset has an integer.
  DatasetRef other;
  ASSERT_EQ(other.Define({Fld("Id", fldINT32), Fld("A", fldINT32), Fld("B", fldZSTRING, 4)}), 0);
  Logging(other.get(), false);
  Insert(other.get(), {1, 11});
  const std::vector<uint8_t> mismatched = packet_test::SaveBytes(other.get());
  struct Case {
    const char* name;
    std::vector<uint8_t> packet;
    uint32_t recordNo;
    bool uniqueOrder;
    DSStatus expected;
  } cases[] = {
      {"no record", PacketOf({}), 0, true, DSERR_NOTSUPPORTED},
      {"several for a given record", two, 1, true, DSERR_NOTSUPPORTED},
      {"no unique default order", two, 0, false, DSERR_NOTSUPPORTED},
      {"fields of another type", mismatched, 0, true, DSERR_DATAPACKETMISMATCH},
      {"fields of another type for a given record", mismatched, 1, true, DSERR_DATAPACKETMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatasetRef ds;
    DefineKeyed(ds, c.uniqueOrder);
    for (int32_t id : {1, 2}) Insert(ds.get(), {id, 10, 20, 30});
    const std::vector<uint8_t> before = packet_test::SaveBytes(ds.get());
    EXPECT_EQ(Refresh(ds, c.packet, c.recordNo), c.expected);
    EXPECT_EQ(packet_test::SaveBytes(ds.get()), before);
  }
}

// A provider's detail with fewer fields has its hidden link field where the
// dataset's detail has a field of the same type: its link ids are no values.
TEST(RefreshFromPacket, ADetailLinkFieldAgainstADataFieldIsAMismatch) {
  DatasetRef ds, provider;
  ASSERT_EQ(ds.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 2, 2), Fld("A", fldUINT32), Fld("B", fldUINT32)}), 0);
  ASSERT_EQ(provider.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 1, 1), Fld("A", fldUINT32)}), 0);
  for (DatasetRef* d : {&ds, &provider}) {
    Logging(d->get(), false);
    Logging((*d)->links->LinkAt(1)->detail, false);
  }
  Insert(ds.get(), {1, (ds->nextLinkId++) | kLinkIdNotFetched});
  const uint32_t kids = provider->nextLinkId++;
  Insert(provider.get(), {1, kids});
  Insert(provider->links->LinkAt(1)->detail, {7, kids});
  const std::vector<uint8_t> before = packet_test::SaveBytes(ds.get());
  EXPECT_EQ(Refresh(ds, packet_test::SaveBytes(provider.get()), 1), DSERR_DATAPACKETMISMATCH);
  EXPECT_EQ(packet_test::SaveBytes(ds.get()), before);
}

TEST(Reserved26, AnswersZero) {
  DatasetRef ds;
  EXPECT_EQ(ds->Reserved26(1, 2, 3), 0);
}

}  // namespace

namespace {

// A modified keyed record, a second one, and a packet refreshing both.
struct KeyedScene {
  KeyedScene() {
    DefineKeyed(ds);
    for (int32_t id : {1, 2, 3}) Insert(ds.get(), {id, 10, 20, 30});
    Logging(ds.get(), true);
    Modify(ds.get(), 1, {1, 11, 20, 30});
    bytes = PacketOf({{1, 50, 60, 70}, {3, 33, 33, 33}});
    array = packet_test::MakeArray(bytes);
  }
  DSBASE* Top() { return ds.get(); }
  DatasetRef ds;
  std::vector<uint8_t> bytes;
  packet_test::ArrayPtr array;
};

TEST(RefreshFromPacketMemory, EveryFailureLeavesTheDatasetAsItWas) {
  // The packet loader answers 10756 when its row buffer cannot be had.
  EveryAllocationFails<KeyedScene>([](KeyedScene& s) { return s.ds->RefreshFromPacket(s.array.get(), 0, 0, 0); },
                                   {DSERR_NOTSUPPORTED});
}

// A record whose details were not fetched, refreshed from a provider that has them.
struct DetailScene {
  DetailScene() {
    r = t.AddMaster(1, Tree::NewId(t.master.get()) | kLinkIdNotFetched);
    const uint32_t kids = Tree::NewId(src.master.get()), toys = Tree::NewId(src.kids);
    s = src.AddMaster(2, kids);
    src.AddKid(kids, 7, toys);
    src.AddKid(kids, 8);
    src.AddToy(toys, 100);
  }
  DSBASE* Top() { return t.master.get(); }
  Tree t, src;
  uint32_t r = 0, s = 0;
};

TEST(RefreshFromPacketDamage, DamagedPacketsNeverCrashAndARefusalChangesNothing) {
  DetailScene good;
  EveryDamagedPacket<DetailScene>(packet_test::SaveBytes(good.src.master.get()), [](DetailScene& d, PacketArray p) {
    return d.t.master->RefreshFromPacket(p, d.r, 0, 0);
  });
}

// A record whose memo the provider has shortened.
struct MemoScene {
  MemoScene() {
    for (DatasetRef* d : {&ds, &src}) {
      EXPECT_EQ(d->Define({Fld("Id", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)}), 0);
      Logging(d->get(), false);
    }
    r = Put(ds.get(), "the client's long memo");
    s = Put(src.get(), "short");
  }
  static uint32_t Put(DSBASE* b, const char* memo) {
    auto row = Buffer(b, {1});
    EXPECT_EQ(b->WriteBufferBlob(row.data(), 2, 0, memo, static_cast<uint32_t>(std::strlen(memo))), 0);
    uint32_t made = 0;
    EXPECT_EQ(b->InsertStored(row.data(), &made), 0);
    return made;
  }
  DSBASE* Top() { return ds.get(); }
  DatasetRef ds, src;
  uint32_t r = 0, s = 0;
};

TEST(RefreshRecordMemory, AShorterBlobThatCannotBeWrittenKeepsTheOldOne) {
  EveryAllocationFails<MemoScene>(
      [](MemoScene& m) { return m.ds->RefreshRecord(m.r, m.src.get(), m.s, nullptr, nullptr, TRUE); });
  MemoScene m;
  ASSERT_EQ(m.ds->RefreshRecord(m.r, m.src.get(), m.s, nullptr, nullptr, TRUE), 0);
  EXPECT_EQ(packet_test::StoredText(m.ds.get(), m.r, 2), "0short");
}

TEST(RefreshRecordMemory, EveryFailureLeavesTheDatasetAsItWas) {
  EveryAllocationFails<DetailScene>(
      [](DetailScene& d) { return d.t.master->RefreshRecord(d.r, d.src.master.get(), d.s, nullptr, nullptr, TRUE); });
}

}  // namespace

namespace {

// Masters: 1 Id (unique default order), 2 Memo, 3 Kids, 4 Pets. Kids: 1 Qty,
// 2 link field. Pets: 1 PetNo, 2 link field. Logging off.
struct Family {
  enum : uint32_t { kId = 1, kMemo = 2, kKids = 3, kPets = 4 };
  Family() {
    EXPECT_EQ(master.Define({Fld("Id", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO), Fld("Kids", fldTABLE, 1, 1),
                             Fld("Qty", fldINT32), Fld("Pets", fldTABLE, 1, 1), Fld("PetNo", fldINT32)}),
              0);
    kids = master->links->LinkAt(1)->detail;
    pets = master->links->LinkAt(2)->detail;
    IndexDescriptor order{};
    std::strcpy(order.name, kDefaultOrderName);
    order.fieldCount = 1;
    order.fields[0] = kId;
    order.unique = 1;
    EXPECT_EQ(master->DefineIndex(&order), 0);
    for (DSBASE* b : {master.get(), kids, pets}) Logging(b, false);
  }
  // A master row with its memo, and its kids and pets under new link ids,
  // both marked not fetched unless `fetched`.
  uint32_t Add(int32_t id, const char* memo, const std::vector<int32_t>& qty, const std::vector<int32_t>& petNos,
               bool fetched) {
    const uint32_t kidsId = master->nextLinkId++, petsId = master->nextLinkId++;
    const uint32_t mark = fetched ? 0 : kLinkIdNotFetched;
    auto r = Buffer(master.get(), {id, kBlank, kidsId | mark, petsId | mark});
    EXPECT_EQ(master->WriteBufferBlob(r.data(), kMemo, 0, memo, static_cast<uint32_t>(std::strlen(memo))), 0);
    uint32_t made = 0;
    EXPECT_EQ(master->InsertStored(r.data(), &made), 0);
    for (int32_t q : qty) Insert(kids, {q, kidsId});
    for (int32_t p : petNos) Insert(pets, {p, petsId});
    return made;
  }
  DSBASE* Top() { return master.get(); }
  DatasetRef master;
  DSBASE* kids = nullptr;
  DSBASE* pets = nullptr;
};

// A record whose kids and pets were not fetched, and a provider that has
// them and a longer memo; or, `kDropKids`, a record with kids and no pets,
// and a provider without kids (they go) and with pets.
template <bool kDropKids = false>
struct FamilyScene : Family {
  FamilyScene() {
    r = Add(1, "memo", kDropKids ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{}, {}, kDropKids);
    Add(2, "other", {}, {}, false);
    s = src.Add(1, "the provider's longer memo", {5, 6}, {7, 8}, true);
    if (kDropKids) {
      EXPECT_EQ(src.master->SetStoredValue(s, kKids, nullptr, BLANKSTATE_BLANK), 0);
    }
  }
  Family src;
  uint32_t r = 0, s = 0;
};

template <typename Scene>
DSStatus RefreshFamily(Scene& f) {
  return f.master->RefreshRecord(f.r, f.src.master.get(), f.s, nullptr, nullptr, TRUE);
}

TEST(RefreshRecordMemory, WithSeveralLinksAndABlobEveryFailureLeavesTheDatasetAsItWas) {
  EveryAllocationFails<FamilyScene<>>(RefreshFamily<FamilyScene<>>);
  // Kids removed for one link are still there when the next one fails.
  EveryAllocationFails<FamilyScene<true>>(RefreshFamily<FamilyScene<true>>);
  FamilyScene<true> f;
  ASSERT_EQ(RefreshFamily(f), 0);
  EXPECT_EQ(f.kids->liveCount, 0u);
  EXPECT_EQ(f.pets->liveCount, 2u);
}

TEST(RefreshRecord, AnOverlayThatViolatesAKeyTakesBackTheDetailsItAppended) {
  FamilyScene<> f;
  // The provider's record takes the key of the client's second record.
  const uint32_t clash = f.src.Add(2, "clash", {9}, {10}, true);
  const DatasetState before = StateOf(f.master.get());
  const uint32_t ids = f.master->nextLinkId;
  EXPECT_EQ(f.master->RefreshRecord(f.r, f.src.master.get(), clash, nullptr, nullptr, TRUE), DSERR_KEYVIOL);
  EXPECT_TRUE(StateOf(f.master.get()) == before);
  EXPECT_EQ(f.master->nextLinkId, ids);
}

// Two records whose details were not fetched, and a packet refreshing both
// with details and longer memos.
struct FamilyPacketScene : Family {
  FamilyPacketScene() {
    Add(1, "one", {}, {}, false);
    Add(2, "two", {}, {}, false);
    Family fresh;
    fresh.Add(1, "the provider's memo one", {5}, {7}, true);
    fresh.Add(2, "the provider's memo two", {6, 7}, {8}, true);
    array = packet_test::MakeArray(packet_test::SaveBytes(fresh.master.get()));
  }
  packet_test::ArrayPtr array;
};

TEST(RefreshFromPacketMemory, WithSeveralRecordsAndDetailsEveryFailureLeavesTheDatasetAsItWas) {
  // The packet loader answers 10756 when its row buffer cannot be had.
  EveryAllocationFails<FamilyPacketScene>(
      [](FamilyPacketScene& f) { return f.master->RefreshFromPacket(f.array.get(), 0, 0, 0); }, {DSERR_NOTSUPPORTED});
  FamilyPacketScene f;
  ASSERT_EQ(f.master->RefreshFromPacket(f.array.get(), 0, 0, 0), 0);
  EXPECT_EQ(f.kids->liveCount, 3u);
  EXPECT_EQ(f.pets->liveCount, 2u);
  EXPECT_EQ(packet_test::StoredText(f.master.get(), 2, Family::kMemo), "0the provider's memo two");
}

}  // namespace
