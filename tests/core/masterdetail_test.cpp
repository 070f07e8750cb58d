// Master/detail links: a detail cursor following its master, the checks the
// record operations run on both sides, cascades of link values, and the
// detail-updated entries of the master's log with their undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/masterdetail_fixture.h"
#include "tests/expr/expr_builder.h"
#include "tests/packet/save_fixture.h"

namespace {

struct MasterDetail : ::testing::Test, Links {};

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(MasterDetail, DetailCursorShowsTheDetailsOfItsMastersCurrentRecord) {
  Define(true);
  Logging(false);
  Fill();
  EXPECT_EQ(Shown(dc->c, kQty), (std::vector<int32_t>{1, 2}));
  // A new detail row takes its master's link values.
  EXPECT_EQ(Shown(dc->c, kMCode), (std::vector<int32_t>{100, 100}));
  struct Step {
    uint32_t ordinal;  // of the master
    std::vector<int32_t> qty;
  };
  for (const Step& s : {Step{2, {}}, Step{3, {3}}, Step{1, {1, 2}}}) {
    SCOPED_TRACE(s.ordinal);
    ASSERT_EQ((*mc)->GoToOrdinal(s.ordinal), 0);
    EXPECT_EQ(Count(dc->c), s.qty.size());
    EXPECT_EQ(Shown(dc->c, kQty), s.qty);
  }
  // Each master took a link id as it was added.
  EXPECT_EQ(master->nextLinkId, 4u);
  // A master after its last record: no details, and 8709 until it is on one.
  ASSERT_EQ((*mc)->GoAfterLast(), 0);
  EXPECT_EQ((*dc)->FollowMaster(), DSERR_NOCURRREC);
  EXPECT_EQ(Count(dc->c), 0u);
  EXPECT_EQ((*dc)->StepBy(1), DSERR_EOF);
  EXPECT_EQ((*dc)->StepBy(-1), DSERR_BOF);
  ASSERT_EQ((*mc)->StepBy(-1), 0);
  EXPECT_EQ(Shown(dc->c, kQty), (std::vector<int32_t>{3}));
  // Without its master cursor the detail cursor shows every row.
  mc->Reset();
  EXPECT_EQ((*dc)->FollowMaster(), 0);
  ASSERT_EQ((*dc)->ClearKeyRange(), 0);
  EXPECT_EQ(Count(dc->c), 3u);
}

TEST_F(MasterDetail, LinkingRefusesWhatItCannotFollow) {
  Define(false);
  DatasetRef other;
  ASSERT_EQ(other.Define({Fld("A", fldINT32), Fld("B", fldINT32)}), 0);
  Cur onOther(other.get());
  const uint32_t one = 1, two = 2, outside = 9;
  std::vector<uint32_t> many(17, 1);
  struct Case {
    const char* what;
    uint32_t n;
    const uint32_t* masterFields;
    const uint32_t* detailFields;
    DSStatus status;
  } cases[] = {
      {"no fields and no link entry", 0, nullptr, nullptr, DSERR_INVALIDPARAM},
      {"more than 16 fields", 17, many.data(), many.data(), DSERR_INVALIDPARAM},
      {"a master field outside the master", 1, &outside, &one, DSERR_INVALIDPARAM},
      {"a detail field outside the detail", 1, &one, &outside, DSERR_INVALIDPARAM},
      {"more fields than the detail's index keys", 1, &one, &one, DSERR_OUTOFRANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((*mc)->LinkDetailCursor(c.n, c.masterFields, c.detailFields, onOther.c), c.status);
    EXPECT_EQ(master->links->Count(), 1u);
    EXPECT_EQ(onOther->MasterCursor(), nullptr);
  }
  // A detail of this master's dataset follows it, not the other way round;
  // nor does a dataset follow its own cursor.
  Cur onMaster(master.get());
  EXPECT_EQ(dc->c->LinkDetailCursor(1, &one, &one, mc->c), DSERR_INVALIDPARAM);
  EXPECT_EQ((*mc)->LinkDetailCursor(0, nullptr, nullptr, onMaster.c), DSERR_INVALIDPARAM);
  EXPECT_EQ(mc->c->MasterCursor(), nullptr);
  // Ordered by its link field, the other dataset follows the master's Id.
  ASSERT_EQ(onOther->OrderByFields(1, &two, nullptr, nullptr), 0);
  EXPECT_EQ((*mc)->LinkDetailCursor(1, &one, &one, onOther.c), DSERR_OUTOFRANGE);
  ASSERT_EQ((*mc)->LinkDetailCursor(1, &one, &two, onOther.c), 0);
  EXPECT_EQ(master->links->Count(), 2u);
  EXPECT_EQ(other->master, master.get());
  EXPECT_EQ(onOther->MasterCursor(), mc->c);
}

TEST_F(MasterDetail, EditsOfDetailRowsAreLoggedInTheMasterAndUndoneFromEither) {
  Define(false);
  Logging(true);
  Fill();
  const uint32_t kDetailUpdated = ROWSTATE_DETAILUPDATED;
  // Master 1 is record 1, master 3 record 3; each detail change named it.
  EXPECT_EQ(Log(master.get()), (Entries{{1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {3, 1, kDetailUpdated},
                                        {1, 1, kDetailUpdated}, {1, 1, kDetailUpdated}}));
  // A modification and an erase through the detail cursor.
  ASSERT_EQ((*dc)->GoToOrdinal(1), 0);
  ASSERT_EQ(Replace(dc->c, kQty, 10), 0);
  ASSERT_EQ((*dc)->GoToOrdinal(2), 0);
  ASSERT_EQ((*dc)->EraseCurrent(), 0);
  EXPECT_EQ(Log(master.get()).size(), 8u);
  EXPECT_EQ(Shown(dc->c, kQty), (std::vector<int32_t>{10}));
  // Undone from the master: the detail's change goes, with both entries.
  ASSERT_EQ((*mc)->UndoLastEdit(FALSE), 0);
  EXPECT_EQ(Log(master.get()).size(), 7u);
  EXPECT_EQ(Log(detail).size(), 4u);
  EXPECT_EQ(Sorted(Shown(dc->c, kQty)), (std::vector<int32_t>{2, 10}));
  // Undone from the detail: the master's entry goes too.
  ASSERT_EQ((*dc)->UndoLastEdit(FALSE), 0);
  EXPECT_EQ(Log(master.get()).size(), 6u);
  EXPECT_EQ(Sorted(Shown(dc->c, kQty)), (std::vector<int32_t>{1, 2}));
  // Reverting an inserted detail row takes the master's entry with it.
  ASSERT_EQ((*dc)->GoToOrdinal(2), 0);
  ASSERT_EQ((*dc)->RevertCurrent(), 0);
  EXPECT_EQ(Log(master.get()).size(), 5u);
  EXPECT_EQ(Log(detail).size(), 2u);
  // The rest, undone from the master to the start.
  for (int i = 0; i < 5; ++i) ASSERT_EQ((*mc)->UndoLastEdit(FALSE), 0) << i;
  EXPECT_TRUE(Log(master.get()).empty());
  EXPECT_TRUE(Log(detail).empty());
  EXPECT_EQ(detail->liveCount, 0u);
  EXPECT_EQ(master->liveCount, 0u);
  EXPECT_EQ((*mc)->UndoLastEdit(FALSE), DSERR_NOTHINGTOUNDO);
}

TEST_F(MasterDetail, ChecksOfTheRecordOperations) {
  struct Case {
    const char* what;
    uint32_t flags;
    bool logging;
    std::function<DSStatus(Links*)> act;
    DSStatus status;
  };
  using T = Links;
  const int32_t unknownCode = 999;
  const Case cases[] = {
      {"erase a master with details", 0, true, [](T* t) { return (*t->mc)->EraseCurrent(); },
       DSERR_DETAILRECORDSEXIST},
      {"erase it with logging off", 0, false, [](T* t) { return (*t->mc)->EraseCurrent(); },
       DSERR_DETAILRECORDSEXIST},
      {"erase it with cascading deletes", LINKFLAG_CASCADE_DELETES, true,
       [](T* t) { return (*t->mc)->EraseCurrent(); }, 0},
      {"erase a master without details", 0, true,
       [](T* t) {
         (*t->mc)->GoToOrdinal(2);
         return (*t->mc)->EraseCurrent();
       },
       0},
      {"insert a master whose link values another holds", 0, true, [](T* t) { return t->AddMaster(4, 200); },
       DSERR_LINKFIELDSNOTUNIQUE},
      {"insert a detail row that names no master", 0, true,
       [&](T* t) { return t->AddDetail(5, &unknownCode); }, DSERR_NOMASTERRECORD},
      {"insert a detail row under a master whose details were not fetched", 0, true,
       [](T* t) {
         const uint32_t notFetched = 1 | kLinkIdNotFetched;
         EXPECT_EQ(t->master->WriteStoredField(1, kKids, &notFetched), 0);
         return t->AddDetail(5);
       },
       DSERR_DETAILSNOTFETCHED},
      {"count the details of that master", 0, true,
       [](T* t) {
         const uint32_t notFetched = 1 | kLinkIdNotFetched;
         EXPECT_EQ(t->master->WriteStoredField(1, kKids, &notFetched), 0);
         (*t->mc)->GoToOrdinal(2);  // the detail reads its master again when it moves
         (*t->mc)->GoToOrdinal(1);
         uint32_t n = 0;
         const DSStatus status = (*t->dc)->CountRecords(&n);
         EXPECT_EQ(n, 0x80000000u);
         return status;
       },
       DSERR_DETAILSNOTFETCHED},
      {"the same when no master is needed", LINKFLAG_NO_MASTER_NEEDED, true,
       [&](T* t) { return t->AddDetail(5, &unknownCode); }, 0},
      {"change a master's link value with details", 0, true, [](T* t) { return T::Replace(t->mc->c, kCode, 150); },
       DSERR_NOCASCADEDUPDATES},
      {"change it to another master's", LINKFLAG_CASCADE_UPDATES, true,
       [](T* t) { return T::Replace(t->mc->c, kCode, 200); }, DSERR_LINKFIELDSNOTUNIQUE},
      {"change a master's other field", 0, true, [](T* t) { return T::Replace(t->mc->c, kId, 7); }, 0},
      {"move a detail row to a master that is not there", 0, true,
       [](T* t) {
         (*t->dc)->GoToOrdinal(1);
         return T::Replace(t->dc->c, kMCode, 999);
       },
       DSERR_NOMASTERRECORD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Links t;
    t.Define(true, c.flags);
    t.Logging(false);
    t.Fill();
    t.Logging(c.logging);
    const uint32_t masters = t.master->liveCount, details = t.detail->liveCount;
    const size_t logged = Log(t.master.get()).size();
    EXPECT_EQ(c.act(&t), c.status);
    if (c.status) {
      // A refused operation changes nothing.
      EXPECT_EQ(t.master->liveCount, masters);
      EXPECT_EQ(t.detail->liveCount, details);
      EXPECT_EQ(Log(t.master.get()).size(), logged);
    }
  }
}

TEST_F(MasterDetail, ANewMasterValueCascadesIntoItsDetails) {
  for (bool logging : {true, false}) {
    SCOPED_TRACE(logging);
    Links t;
    t.Define(true, LINKFLAG_CASCADE_UPDATES);
    IndexDescriptor byCode{};
    std::strcpy(byCode.name, "ByCode");
    byCode.fieldCount = 1;
    byCode.fields[0] = kMCode;
    ASSERT_EQ(t.detail->DefineIndex(&byCode), 0);
    t.Logging(false);
    t.Fill();
    t.Logging(logging);
    const uint32_t edits = t.detail->editCounter;
    ASSERT_EQ(Replace(t.mc->c, kCode, 150), 0);
    // Both rows count as edits; the index on the link field finds them by
    // their new value, behind their link id.
    EXPECT_EQ(t.detail->editCounter, edits + 2);
    DSIDX* index = nullptr;
    ASSERT_EQ(t.detail->FindIndexByName("ByCode", &index), 0);
    std::vector<uint8_t> key(t.detail->recordSize, 0);
    const uint32_t linkId = 1;
    const int32_t newCode = 150;
    t.detail->WriteBufferField(key.data(), kLink, &linkId);
    t.detail->WriteBufferField(key.data(), kMCode, &newCode);
    uint32_t at = 0;
    EXPECT_EQ(index->SearchKey(2, 0, &at, TRUE, key.data()), 0);
    // The detail rows carry the new value, in their indexes too: the cursor
    // finds them by it, and a new row may be added under it.
    EXPECT_EQ(Shown(t.dc->c, kMCode), (std::vector<int32_t>{150, 150}));
    EXPECT_EQ(t.AddDetail(4), 0);
    EXPECT_EQ(Shown(t.dc->c, kQty), (std::vector<int32_t>{1, 2, 4}));
    // The other master's detail kept its value.
    ASSERT_EQ((*t.mc)->GoToOrdinal(3), 0);
    EXPECT_EQ(Shown(t.dc->c, kMCode), (std::vector<int32_t>{300}));
    if (logging) {
      // Undoing the new row, then the master's change, brings the old value back.
      ASSERT_EQ((*t.dc)->UndoLastEdit(FALSE), 0);
      ASSERT_EQ((*t.mc)->UndoLastEdit(FALSE), 0);
      ASSERT_EQ((*t.mc)->GoToOrdinal(1), 0);
      EXPECT_EQ(Shown(t.dc->c, kMCode), (std::vector<int32_t>{100, 100}));
    }
  }
}

TEST_F(MasterDetail, ADetailRowMovedUnderANewerMasterOrdersTheMastersLog) {
  Define(true);
  Logging(true);
  Fill();
  ASSERT_EQ((*mc)->GoAfterLast(), 0);
  ASSERT_EQ(AddMaster(4, 400), 0);  // inserted after master 1
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  ASSERT_EQ((*dc)->GoToOrdinal(1), 0);
  const size_t before = Log(master.get()).size();
  ASSERT_EQ(Replace(dc->c, kMCode, 400), 0);
  // The order marker names the new master and the old one; then the detail
  // change is logged for the master the cursor follows.
  Entries log = Log(master.get());
  ASSERT_EQ(log.size(), before + 2);
  EXPECT_EQ(log[before], (std::vector<uint32_t>{4, 1, kLogActionOrderMarker}));
  // The row left this master's details for the new master's.
  EXPECT_EQ(Shown(dc->c, kQty), (std::vector<int32_t>{2}));
  ASSERT_EQ((*mc)->GoToOrdinal(4), 0);
  EXPECT_EQ(Shown(dc->c, kQty), (std::vector<int32_t>{1}));
}

// A master's new code cascades, then one of its rows moves under a newer
// master: saved and loaded, the log keeps its order marker, and undoing the
// move and the new code on the loaded copy gives the rows the old code back.
TEST_F(MasterDetail, AnOrderMarkerSurvivesALoadAndUndoStillCascades) {
  Define(true, LINKFLAG_CASCADE_UPDATES);
  Logging(true);
  Fill();
  ASSERT_EQ((*mc)->GoAfterLast(), 0);
  ASSERT_EQ(AddMaster(4, 400), 0);
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  ASSERT_EQ(Replace(mc->c, kCode, 150), 0);
  ASSERT_EQ((*dc)->GoToOrdinal(1), 0);
  ASSERT_EQ(Replace(dc->c, kMCode, 400), 0);
  const Entries log = Log(master.get());
  ASSERT_GE(log.size(), 2u);
  ASSERT_EQ(log[log.size() - 2][2], kLogActionOrderMarker);

  DSStatus saved = -1;
  Links back;
  ASSERT_EQ(packet_test::LoadBytes(back.master, packet_test::SaveBytes(master.get(), &saved)), 0);
  ASSERT_EQ(saved, 0);
  EXPECT_EQ(Log(back.master.get()), log);
  back.detail = back.master->links->LinkAt(1)->detail;
  ASSERT_EQ(back.master->SetBaseProperty(BASEPROP_LINK_FLAGS, LINKFLAG_CASCADE_UPDATES), 0);
  back.mc = std::make_unique<Cur>(back.master.get());
  back.dc = std::make_unique<Cur>(back.detail);
  ASSERT_EQ((*back.mc)->LinkDetailCursor(0, nullptr, nullptr, back.dc->c), 0);
  // The move, then the marker, then the new code.
  for (int undo = 0; undo < 3; ++undo) ASSERT_EQ((*back.mc)->UndoLastEdit(FALSE), 0) << undo;
  const std::vector<int32_t> codes = Shown(back.mc->c, kCode);
  const size_t first = std::find(codes.begin(), codes.end(), 100) - codes.begin();
  ASSERT_LT(first, codes.size());
  ASSERT_EQ((*back.mc)->GoToOrdinal(static_cast<uint32_t>(first + 1)), 0);
  EXPECT_EQ(Sorted(Shown(back.dc->c, kQty)), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Shown(back.dc->c, kMCode), (std::vector<int32_t>{100, 100}));
}

TEST_F(MasterDetail, EmptyEntriesLastInTheLogDoNotKeepUndoFromCascading) {
  Define(true, LINKFLAG_CASCADE_UPDATES);
  Logging(false);
  Fill();
  Logging(true);
  ASSERT_EQ(Replace(mc->c, kCode, 150), 0);
  // Empty entries after the modification: the undo drops them on its way.
  for (int i = 0; i < 2; ++i) ASSERT_EQ(master->changeLog->AppendEntry(0, 0, kLogActionEmpty, 0), 0);
  ASSERT_EQ((*mc)->UndoLastEdit(FALSE), 0);
  EXPECT_EQ(Log(master.get()), Entries{});
  EXPECT_EQ(Shown(mc->c, kCode), (std::vector<int32_t>{100, 200, 300}));
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  EXPECT_EQ(Shown(dc->c, kMCode), (std::vector<int32_t>{100, 100}));
}

TEST_F(MasterDetail, ACloneOfADetailCursorFollowsTheSameMaster) {
  Define(false);
  Logging(false);
  Fill();
  Cur clone(detail);
  ASSERT_EQ(clone->AttachLikeCursor(dc->c), 0);
  EXPECT_EQ(clone->MasterCursor(), mc->c);
  EXPECT_EQ(Sorted(Shown(clone.c, kQty)), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ((*mc)->GoToOrdinal(3), 0);
  EXPECT_EQ(Shown(clone.c, kQty), (std::vector<int32_t>{3}));
  // The link's cursor goes with the first; the clone stays linked.
  dc.reset();
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  EXPECT_EQ(Count(clone.c), 2u);
  EXPECT_EQ(master->links->LinkAt(1)->detailCursor, clone.c);
}

TEST_F(MasterDetail, KeySearchOnADetailStaysWithinItsMastersRows) {
  Define(false);
  Logging(false);
  Fill();
  ASSERT_EQ((*mc)->GoToOrdinal(3), 0);
  ASSERT_EQ(AddDetail(2), 0);  // master 3 has a Qty 2 as well
  const uint32_t qty = kQty;
  ASSERT_EQ((*dc)->OrderByFields(1, &qty, nullptr, nullptr), 0);
  BaseInfo info{};
  (*dc)->GetCursorInfo(&info);
  std::vector<uint8_t> key(info.recordSize, 0), record(info.recordSize, 0);
  struct Case {
    uint32_t masterOrdinal;
    int32_t qty;
    DSStatus status;
    uint32_t linkId;  // of the record found
  } cases[] = {{1, 2, 0, 1}, {3, 2, 0, 3}, {3, 1, DSERR_RECNOTFOUND, 0}, {2, 2, DSERR_RECNOTFOUND, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masterOrdinal * 100 + c.qty);
    ASSERT_EQ((*mc)->GoToOrdinal(c.masterOrdinal), 0);
    (*dc)->WriteField(key.data(), kQty, &c.qty);
    EXPECT_EQ((*dc)->SeekKey(1, 0, key.data(), record.data()), c.status);
    if (c.status) continue;
    uint32_t id = 0;
    int32_t blank = 0;
    (*dc)->ReadField(record.data(), kLink, &id, &blank);
    EXPECT_EQ(id, c.linkId);
  }
  // A range on Qty counts only the current master's rows.
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  const int32_t low = 1, high = 2;
  std::vector<uint8_t> lowKey(info.recordSize, 0), highKey(info.recordSize, 0);
  (*dc)->WriteField(lowKey.data(), kQty, &low);
  (*dc)->WriteField(highKey.data(), kQty, &high);
  ASSERT_EQ((*dc)->LimitToKeyRange(1, lowKey.data(), TRUE, highKey.data(), TRUE), 0);
  EXPECT_EQ(Count(dc->c), 2u);
}

TEST_F(MasterDetail, CascadingDeletesLeaveTheDetailsForAnUndoToFind) {
  Define(false, LINKFLAG_CASCADE_DELETES);
  Logging(true);
  Fill();
  ASSERT_EQ((*mc)->GoToOrdinal(1), 0);
  ASSERT_EQ((*mc)->EraseCurrent(), 0);
  EXPECT_EQ(detail->liveCount, 3u);
  ASSERT_EQ((*mc)->UndoLastEdit(TRUE), 0);
  // The master comes back (where a keyless order puts it) with its rows.
  EXPECT_EQ(Sorted(Shown(mc->c, kId)), (std::vector<int32_t>{1, 2, 3}));
  for (uint32_t ordinal = 1; ordinal <= 3; ++ordinal) {
    ASSERT_EQ((*mc)->GoToOrdinal(ordinal), 0);
    int32_t id = 0, blank = 0;
    ASSERT_EQ((*mc)->ReadField(nullptr, kId, &id, &blank), 0);
    if (id == 1) break;
  }
  EXPECT_EQ(Sorted(Shown(dc->c, kQty)), (std::vector<int32_t>{1, 2}));
}

// On a detail the caller's levels leave out the link field: level 0 is the
// current master's rows, level 1 their groups by the next key field.
TEST_F(MasterDetail, AggregatesOfADetailCountItsMastersRows) {
  Define(false);
  Logging(false);
  Fill();
  ASSERT_EQ((*mc)->GoToOrdinal(3), 0);
  ASSERT_EQ(AddDetail(3), 0);
  ASSERT_EQ(AddDetail(5), 0);
  IndexDescriptor byQty{};
  std::strcpy(byQty.name, "ByQty");
  byQty.fieldCount = 1;
  byQty.fields[0] = kQty;
  ASSERT_EQ(detail->DefineIndex(&byQty), 0);
  ASSERT_EQ((*dc)->SelectIndex("ByQty"), 0);
  exprtest::ExprProgram p;
  const std::vector<uint8_t> sum = p.Build(p.Function("sum", {p.Field("Qty")}));
  const auto length = static_cast<uint32_t>(sum.size());
  AggregateHandle perMaster = 0, perQty = 0;
  ASSERT_EQ((*dc)->AttachAggregate(0, length, sum.data(), &perMaster), 0);
  ASSERT_EQ((*dc)->AttachAggregate(1, length, sum.data(), &perQty), 0);
  auto read = [&](AggregateHandle h) {
    double v = -1;
    BOOL blank = -1;
    EXPECT_EQ((*dc)->ReadAggregate(h, &v, &blank), 0);
    return blank ? 0.0 : v;
  };
  struct Case {
    uint32_t masterOrdinal;
    double total;
    std::vector<double> groups;  // at each detail row, its Qty group's sum
  } cases[] = {{1, 3, {1, 2}}, {2, 0, {}}, {3, 11, {6, 6, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.masterOrdinal);
    ASSERT_EQ((*mc)->GoToOrdinal(c.masterOrdinal), 0);
    // Before its first row the detail reads its master's total.
    EXPECT_EQ(read(perMaster), c.total);
    std::vector<double> groups;
    while ((*dc)->StepBy(1) == 0) groups.push_back(read(perQty));
    EXPECT_EQ(groups, c.groups);
  }
  // Group moves and states count from the first field after the link field.
  ASSERT_EQ((*dc)->GoBeforeFirst(), 0);
  ASSERT_EQ((*dc)->StepBy(1), 0);
  uint32_t state = 0;
  ASSERT_EQ((*dc)->GetGroupState(0, &state), 0);
  EXPECT_EQ(state, 1u);  // first of this master's rows, not the last
  ASSERT_EQ((*dc)->GoToNextGroup(0), DSERR_EOF);
}

// A cursor link between datasets without nested fields: the detail shows
// the rows whose link field holds the master's value, and under a master
// whose value is blank the blank rows, never the previous master's.
TEST_F(MasterDetail, ACursorLinkFollowsTheMastersValuesABlankOneIncluded) {
  Define(false);
  Logging(false);
  Fill();
  ASSERT_EQ((*mc)->GoAfterLast(), 0);
  auto blankId = Blank(mc->c);
  const int32_t code = 400;
  (*mc)->WriteField(blankId.data(), kCode, &code);
  (*mc)->WriteField(blankId.data(), kId, nullptr);
  ASSERT_EQ((*mc)->AddRecord(blankId.data()), 0);
  DatasetRef other;
  ASSERT_EQ(other.Define({Fld("A", fldINT32), Fld("B", fldINT32)}), 0);
  other->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
  struct OtherRow {
    int32_t a;
    const int32_t* b;
  };
  const int32_t one = 1, three = 3;
  for (const OtherRow& r : {OtherRow{10, &one}, OtherRow{11, &one}, OtherRow{12, nullptr}, OtherRow{13, &three}}) {
    std::vector<uint8_t> image(other->recordSize, 0);
    other->WriteBufferField(image.data(), 1, &r.a);
    other->WriteBufferField(image.data(), 2, r.b);
    ASSERT_EQ(other->InsertStored(image.data(), nullptr), 0);
  }
  Cur follower(other.get());
  const uint32_t idField = kId, bField = 2;
  ASSERT_EQ(follower->OrderByFields(1, &bField, nullptr, nullptr), 0);
  ASSERT_EQ((*mc)->LinkDetailCursor(1, &idField, &bField, follower.c), 0);
  struct Step {
    uint32_t masterOrdinal;
    std::vector<int32_t> a;
  };
  for (const Step& s : {Step{1, {10, 11}}, Step{4, {12}}, Step{3, {13}}, Step{2, {}}}) {
    SCOPED_TRACE(s.masterOrdinal);
    ASSERT_EQ((*mc)->GoToOrdinal(s.masterOrdinal), 0);
    EXPECT_EQ(Sorted(Shown(follower.c, 1)), s.a);
  }
  // The rows it shows are details: the blank master, which has no nested
  // rows, is not erased; master 2, with neither, is.
  ASSERT_EQ((*mc)->GoToOrdinal(4), 0);
  EXPECT_EQ((*mc)->EraseCurrent(), DSERR_DETAILRECORDSEXIST);
  ASSERT_EQ((*mc)->GoToOrdinal(2), 0);
  EXPECT_EQ((*mc)->EraseCurrent(), 0);
}

TEST_F(MasterDetail, TheMasterLinkIndexIsMadeOnceAndNamedAfterItsDetail) {
  Define(true);
  Logging(false);
  Fill();
  DSIDX* index = nullptr;
  ASSERT_EQ(master->GetMasterLinkIndex(master->links, 1, FALSE, 1, &index), 0);
  EXPECT_STREQ(index->descriptor.name, "LINK_INDEX_DETAIL1");
  EXPECT_EQ(index->internal, 1);
  DSIDX* again = nullptr;
  ASSERT_EQ(master->GetMasterLinkIndex(master->links, 1, TRUE, 1, &again), 0);
  EXPECT_EQ(again, index);
  EXPECT_EQ(master->GetMasterLinkIndex(master->links, 2, TRUE, 1, &again), DSERR_NOSUCHINDEX);
  // A long detail name is cut to fit.
  const uint32_t one = 1;
  uint32_t entry = 0;
  DatasetRef named;
  ASSERT_EQ(named.Define({Fld("A", fldINT32)}, "AVeryLongDetailNameOfThirtyTwoChars"), 0);
  named->AddRef();  // the list's own
  ASSERT_EQ(master->links->SetLinkFields(named.get(), 1, &one, &one, &entry), 0);
  ASSERT_EQ(master->GetMasterLinkIndex(master->links, entry, TRUE, 0, &again), 0);
  EXPECT_STREQ(again->descriptor.name, "LINK_INDEX_AVeryLongDetailNameO");
}

}  // namespace

// Three levels: a row of the lowest moved under a newer row of the middle
// one, which is itself a detail, cannot be ordered in the middle's log.
TEST(MasterDetailLevels, AMoveUnderANewerMasterThatIsADetailIsRefused) {
  DatasetRef top;
  ASSERT_EQ(top.Define({Fld("Id", fldINT32), Fld("Kids", fldTABLE, 3, 3), Fld("Qty", fldINT32),
                        Fld("Sub", fldTABLE, 1, 1), Fld("Z", fldINT32)}),
            0);
  DSBASE* middle = top->links->LinkAt(1)->detail;
  ASSERT_NE(middle->links, nullptr);
  DSBASE* lowest = middle->links->LinkAt(1)->detail;
  const uint32_t qty = 1, z = 1;
  uint32_t entry = lowest->linkEntryNo;
  ASSERT_EQ(middle->links->SetLinkFields(lowest, 1, &qty, &z, &entry), 0);
  Cur t(top.get()), m(middle), l(lowest);
  ASSERT_EQ(t->LinkDetailCursor(0, nullptr, nullptr, m.c), 0);
  ASSERT_EQ(m->LinkDetailCursor(0, nullptr, nullptr, l.c), 0);
  auto add = [](DSCursor* c, uint32_t field, int32_t value) {
    BaseInfo info{};
    c->GetCursorInfo(&info);
    std::vector<uint8_t> r(info.recordSize, 0);
    EXPECT_EQ(c->BlankRecord(r.data()), 0);
    c->WriteField(r.data(), field, &value);
    return c->AddRecord(r.data());
  };
  ASSERT_EQ(add(t.c, 1, 1), 0);
  ASSERT_EQ(add(m.c, 1, 1), 0);  // middle rows Qty 1 and 2, in that order
  ASSERT_EQ(add(m.c, 1, 2), 0);
  ASSERT_EQ(m->GoToOrdinal(1), 0);
  ASSERT_EQ(add(l.c, 1, 1), 0);
  ASSERT_EQ(l->GoToOrdinal(1), 0);
  BaseInfo info{};
  l->GetCursorInfo(&info);
  std::vector<uint8_t> r(info.recordSize, 0);
  ASSERT_EQ(l->ReadCurrentRecord(r.data()), 0);
  const int32_t two = 2;
  l->WriteField(r.data(), 1, &two);
  const uint32_t logged = middle->changeLog->Count();
  EXPECT_EQ(l->ReplaceCurrent(r.data()), DSERR_FLYAWAY_WRONGORDER);
  EXPECT_EQ(middle->changeLog->Count(), logged);
}

namespace {

// Two flat datasets: masters (Id, Code) 1/100 and 2/200; details (MCode,
// Qty) 100/1, 200/2, 100/3 and 999/4, which no master holds.
struct Flat {
  Flat() {
    EXPECT_EQ(m.Define({Fld("Id", fldINT32), Fld("Code", fldINT32)}), 0);
    EXPECT_EQ(d.Define({Fld("MCode", fldINT32), Fld("Qty", fldINT32)}, "Kids"), 0);
    m->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
    d->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
    for (auto [id, code] : {std::pair{1, 100}, {2, 200}}) Insert(m.get(), id, code);
    for (auto [code, qty] : {std::pair{100, 1}, {200, 2}, {100, 3}, {999, 4}}) Insert(d.get(), code, qty);
  }
  static void Insert(DSBASE* b, int32_t a, int32_t c) {
    std::vector<uint8_t> r(b->recordSize, 0);
    b->WriteBufferField(r.data(), 1, &a);
    b->WriteBufferField(r.data(), 2, &c);
    EXPECT_EQ(b->InsertStored(r.data(), nullptr), 0);
  }
  static uint32_t Stored(DSBASE* b, uint32_t r, uint32_t f) {
    uint32_t v = 0;
    uint8_t blank = 0;
    EXPECT_EQ(b->ReadStoredField(r, f, &v, &blank), 0);
    return blank ? 0xFFFFFFFFu : v;
  }
  DatasetRef m, d;
};

}  // namespace

TEST(EmbedDetail, RefusesWhatItCannotLinkAndChangesNothing) {
  const uint32_t two = 2, one = 1, outside = 9;
  std::vector<uint32_t> many(17, 1);
  struct Case {
    const char* what;
    uint32_t k;
    const uint32_t* masterFields;
    const uint32_t* detailFields;
    bool pendingChange;
    DSStatus status;
  } cases[] = {
      {"no link fields", 0, &two, &one, false, DSERR_INVALIDPARAM},
      {"more than 16", 17, many.data(), many.data(), false, DSERR_INVALIDPARAM},
      {"no detail fields", 1, &two, nullptr, false, DSERR_INVALIDPARAM},
      {"no master fields", 1, nullptr, &one, false, DSERR_INVALIDPARAM},
      {"a master field outside the master", 1, &outside, &one, false, DSERR_INVALIDPARAM},
      {"a detail field outside the detail", 1, &two, &outside, false, DSERR_INVALIDPARAM},
      {"changes pending in the master", 1, &two, &one, true, DSERR_NOTSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flat t;
    if (c.pendingChange) {
      t.m->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1);
      Flat::Insert(t.m.get(), 3, 300);
    }
    EXPECT_EQ(t.m->EmbedDetail(t.d.get(), c.k, c.masterFields, c.detailFields, "Kids", nullptr), c.status);
    EXPECT_EQ(t.m->fieldCount, 2u);
    EXPECT_EQ(t.d->fieldCount, 2u);
    EXPECT_EQ(t.m->links, nullptr);
    EXPECT_EQ(t.d->master, nullptr);
  }
}

TEST(EmbedDetail, EveryMasterTakesALinkIdAndItsDetailRowsTheSame) {
  Flat t;
  const uint32_t code = 2, mcode = 1;
  ASSERT_EQ(t.m->EmbedDetail(t.d.get(), 1, &code, &mcode, "Kids", nullptr), 0);
  // A nested field of kind 1 on the master, a hidden link field on the detail.
  ASSERT_EQ(t.m->fieldCount, 3u);
  EXPECT_STREQ(t.m->Field(3).name, "Kids");
  EXPECT_EQ(+t.m->Field(3).fieldType, fldTABLE);
  EXPECT_EQ(+t.m->Field(3).calcKind, 1);
  ASSERT_EQ(t.d->fieldCount, 3u);
  EXPECT_STREQ(t.d->Field(3).name, "LINK_FIELD");
  EXPECT_EQ(+t.d->Field(3).attributes, FIELDATTR_HIDDEN | FIELDATTR_LINKFIELD);
  EXPECT_EQ(t.d->linkFieldNo, 3u);
  EXPECT_EQ(t.d->master, t.m.get());
  EXPECT_EQ(t.m->nextLinkId, 3u);
  EXPECT_EQ(Flat::Stored(t.m.get(), 1, 3), 1u);
  EXPECT_EQ(Flat::Stored(t.m.get(), 2, 3), 2u);
  const uint32_t ids[] = {1, 2, 1, 0xFFFFFFFFu};  // the last row names no master
  for (uint32_t r = 1; r <= 4; ++r) EXPECT_EQ(Flat::Stored(t.d.get(), r, 3), ids[r - 1]) << r;
  // The link fields are in force: a detail row must name a master.
  EXPECT_EQ(t.d->linkFieldCount, 1u);
  std::vector<uint8_t> r(t.d->recordSize, 0);
  const int32_t unknown = 555;
  t.d->WriteBufferField(r.data(), 1, &unknown);
  EXPECT_EQ(t.d->CheckInsertLinks(r.data()), DSERR_NOMASTERRECORD);
  const int32_t known = 200;
  t.d->WriteBufferField(r.data(), 1, &known);
  EXPECT_EQ(t.d->CheckInsertLinks(r.data()), 0);
  EXPECT_EQ(t.d->liveCount, 4u);  // the check stores nothing
  uint32_t linkId = 0;
  uint8_t blank = 0;
  ASSERT_EQ(t.d->ReadBufferField(r.data(), 3, &linkId, &blank), 0);
  EXPECT_EQ(linkId, 2u);
}

namespace {
// Each master as {id, code, its details' quantities sorted}, sorted by id.
// With link fields every detail row must carry its master's code.
using State = std::vector<std::vector<int32_t>>;
State Snapshot(Links& t, bool linkFields) {
  State out;
  const std::vector<int32_t> ids = Links::Shown(t.mc->c, Links::kId);
  const std::vector<int32_t> codes = Links::Shown(t.mc->c, Links::kCode);
  for (size_t k = 0; k < ids.size(); ++k) {
    EXPECT_EQ((*t.mc)->GoToOrdinal(static_cast<uint32_t>(k + 1)), 0);
    std::vector<int32_t> row{ids[k], codes[k]};
    for (int32_t q : Sorted(Links::Shown(t.dc->c, Links::kQty))) row.push_back(q);
    if (linkFields) {
      for (int32_t c : Links::Shown(t.dc->c, Links::kMCode)) EXPECT_EQ(c, codes[k]) << "master " << ids[k];
    }
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

// Undoes the order markers at the end of the master's log: each is dropped
// and changes nothing.
void UndoOrderMarkers(Links& t, bool linkFields) {
  for (Entries log = Links::Log(t.master.get()); !log.empty() && log.back()[2] == kLogActionOrderMarker;
       log = Links::Log(t.master.get())) {
    const State now = Snapshot(t, linkFields);
    ASSERT_EQ((*t.mc)->UndoLastEdit(FALSE), 0);
    EXPECT_EQ(Snapshot(t, linkFields), now);
  }
}

// Random edits of masters and details, logging on and off, against a model;
// with logging, undone one by one from either side, each undo brings back
// the state before the edit it takes away.
TEST(MasterDetailRandom, EditsFollowTheModelAndUndoRetracesThem) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE(seed);
    const bool linkFields = seed % 2 == 0, logging = seed % 3 != 0;
    uint32_t rng = seed * 2654435761u;
    auto next = [&](uint32_t n) {
      rng = rng * 1664525u + 1013904223u;
      return (rng >> 8) % n;
    };
    Links t;
    t.Define(linkFields, LINKFLAG_CASCADE_UPDATES);
    t.Logging(logging);
    std::vector<State> before;
    std::vector<bool> detailOp;
    int32_t ids = 0, codes = 0;
    State model;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      const State snap = Snapshot(t, linkFields);
      ASSERT_EQ(snap, model);
      const uint32_t masters = static_cast<uint32_t>(snap.size());
      const uint32_t op = next(9);
      DSStatus status = 0;
      bool onDetail = false;
      if (op == 0 || masters == 0) {
        ++ids;
        codes += 7;
        ASSERT_EQ(t.AddMaster(ids, codes), 0);
        model.push_back({ids, codes});
      } else if (op == 7 && logging && !before.empty()) {
        // An undo from the detail only when the last edit was a detail's.
        const bool fromDetail = detailOp.back() && next(2) == 0;
        if (!fromDetail) UndoOrderMarkers(t, linkFields);
        ASSERT_EQ(fromDetail ? (*t.dc)->UndoLastEdit(FALSE) : (*t.mc)->UndoLastEdit(FALSE), 0);
        model = before.back();
        before.pop_back();
        detailOp.pop_back();
        continue;
      } else {
        const uint32_t k = 1 + next(masters);
        ASSERT_EQ((*t.mc)->GoToOrdinal(k), 0);
        const int32_t id = Links::Shown(t.mc->c, Links::kId)[k - 1];
        ASSERT_EQ((*t.mc)->GoToOrdinal(k), 0);
        auto& m = *std::find_if(model.begin(), model.end(), [&](auto& r) { return r[0] == id; });
        const std::vector<int32_t> rows = Links::Shown(t.dc->c, Links::kQty);
        const uint32_t n = static_cast<uint32_t>(rows.size());
        const uint32_t j = n ? next(n) : 0;
        auto drop = [&](int32_t q) { m.erase(std::find(m.begin() + 2, m.end(), q)); };
        auto add = [&](int32_t q) {
          m.push_back(q);
          std::sort(m.begin() + 2, m.end());
        };
        onDetail = op < 5;
        if (op == 1 || (op < 5 && n == 0)) {
          const int32_t q = static_cast<int32_t>(next(50));
          ASSERT_EQ(t.AddDetail(q), 0);
          add(q);
        } else if (op == 2 || op == 3) {
          ASSERT_EQ((*t.dc)->GoToOrdinal(j + 1), 0);
          // Always a new value: an unchanged image is no edit.
          const int32_t q = 100 + step;
          ASSERT_EQ(Links::Replace(t.dc->c, Links::kQty, q), 0);
          drop(rows[j]);
          add(q);
        } else if (op == 4) {
          ASSERT_EQ((*t.dc)->GoToOrdinal(j + 1), 0);
          ASSERT_EQ((*t.dc)->EraseCurrent(), 0);
          drop(rows[j]);
        } else if (op == 8) {
          // A detail row moved under another master by its link value.
          if (!linkFields || n == 0 || masters < 2) continue;
          const size_t at = std::find(model.begin(), model.end(), m) - model.begin();
          auto& to = model[(at + 1 + next(masters - 1)) % masters];
          ASSERT_EQ((*t.dc)->GoToOrdinal(j + 1), 0);
          ASSERT_EQ(Links::Replace(t.dc->c, Links::kMCode, to[1]), 0);
          onDetail = true;
          drop(rows[j]);
          to.push_back(rows[j]);
          std::sort(to.begin() + 2, to.end());
        } else if (op == 5 || op == 7) {
          // A new code for the master: its details take it when they link by it.
          codes += 7;
          ASSERT_EQ(Links::Replace(t.mc->c, Links::kCode, codes), 0);
          m[1] = codes;
        } else {
          status = (*t.mc)->EraseCurrent();
          // While the detail logs changes its erased rows still count.
          if (m.size() > 2 || !logging) ASSERT_EQ(status, m.size() > 2 ? DSERR_DETAILRECORDSEXIST : 0);
          else ASSERT_TRUE(status == 0 || status == DSERR_DETAILRECORDSEXIST) << status;
          if (status) continue;
          model.erase(std::find(model.begin(), model.end(), m));
        }
      }
      std::sort(model.begin(), model.end());
      before.push_back(snap);
      detailOp.push_back(onDetail);
    }
    ASSERT_EQ(Snapshot(t, linkFields), model);
    {
      // Saved and loaded, the same masters and rows, and the same bytes again.
      // The loaded copy is the one compared store for store: a load gives
      // out its own link ids.
      DSStatus saved = -1;
      Links back;
      ASSERT_EQ(packet_test::LoadBytes(back.master, packet_test::SaveBytes(t.master.get(), &saved)), 0);
      ASSERT_EQ(saved, 0);
      DatasetRef again;
      packet_test::ExpectRoundTrip(back.master.get(), again);
      ASSERT_NE(back.master->links, nullptr);
      back.detail = back.master->links->LinkAt(1)->detail;
      // Link flags set by the application are not saved.
      ASSERT_EQ(back.master->SetBaseProperty(BASEPROP_LINK_FLAGS, LINKFLAG_CASCADE_UPDATES), 0);
      back.mc = std::make_unique<Cur>(back.master.get());
      back.dc = std::make_unique<Cur>(back.detail);
      ASSERT_EQ((*back.mc)->LinkDetailCursor(0, nullptr, nullptr, back.dc->c), 0);
      EXPECT_EQ(Snapshot(back, linkFields), model);
      // The loaded log undoes the same edits.
      for (size_t i = before.size(); logging && i-- > 0;) {
        UndoOrderMarkers(back, linkFields);
        ASSERT_EQ((*back.mc)->UndoLastEdit(FALSE), 0) << i;
        EXPECT_EQ(Snapshot(back, linkFields), before[i]) << i;
      }
    }
    if (!logging) continue;
    while (!before.empty()) {
      UndoOrderMarkers(t, linkFields);
      ASSERT_EQ((*t.mc)->UndoLastEdit(FALSE), 0) << before.size();
      EXPECT_EQ(Snapshot(t, linkFields), before.back()) << before.size();
      before.pop_back();
    }
    UndoOrderMarkers(t, linkFields);
    EXPECT_TRUE(Links::Log(t.master.get()).empty());
    EXPECT_TRUE(Links::Log(t.detail).empty());
    EXPECT_EQ(t.detail->liveCount, 0u);
  }
}
