// Reconcile with result packets: what the handler is shown, what each answer
// does to each kind of change, details before their master, and packets
// that do not match the dataset refused with the dataset unchanged.
#include <gtest/gtest.h>

#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/delta_fixture.h"
#include "tests/core/reconcile_fixture.h"

namespace reconcile_test {
namespace {

// Reconciles the shop with a delta and a result through a plain clone, as
// the client-dataset component does.
DSStatus Reconcile(DSBASE* base, PacketArray delta, PacketArray result, Script* script) {
  HandedOut reconcile;
  EXPECT_EQ(base->CloneBase(0, TRUE, FALSE, reconcile.out()), 0);
  script->layout = reconcile.base;
  return base->ReconcileWithResult(reconcile.base, delta, result, script->Client(), &Script::Reconcile);
}

const Values kNone{-1, -1};

TEST(ReconcileWithResult, CancelledModifyIsRestoredAndTheOtherChangesAccepted) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(2, 1, 0, std::nullopt);
  Script script({5});
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  ASSERT_EQ(script.calls.size(), 1u) << ::testing::PrintToString(script.calls);
  EXPECT_EQ(script.calls[0], (Call{0, ROWSTATE_MODIFIED, 0, 1, "failed", {-2, 11}, {1, 10}, kNone, 0}));
  EXPECT_EQ(shop.Live(), (std::vector<Values>{{1, 10}, {2, 20}, {4, 40}}));
  EXPECT_EQ(shop.Logged(), 0u);
  EXPECT_EQ(shop.base->liveCount, 3u);
  ASSERT_NE(shop.base->changeIndex, nullptr);
  EXPECT_EQ(shop.base->changeIndex->entryCount, 0u);
  // Chains of one record settle too: the accepted delete is freed, the
  // accepted insert back to state 0.
  uint8_t deleted = 0, inserted = 0xFF;
  shop.base->ReadStoredField(3, 0, &deleted, nullptr);
  shop.base->ReadStoredField(5, 0, &inserted, nullptr);
  EXPECT_TRUE(deleted & ROWSTATE_FREE);
  EXPECT_EQ(inserted, ROWSTATE_UNMODIFIED);
}

TEST(ReconcileWithResult, RowWithoutErrorCodeOverwritesTheRecordWithTheProvidersValues) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(3, 0, 0, Values{4, 99});  // the insert, as the provider stored it
  result.Row(2, 0, 0, Values{1, 12});  // the modify
  Script script;
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(shop.Live(), (std::vector<Values>{{2, 20}, {1, 12}, {4, 99}}));
  EXPECT_EQ(shop.Logged(), 0u);
}

TEST(ReconcileWithResult, AnswerTwoSwitchesTheHandlerOffAndKeepsTheRowsChanges) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(3, 1);
  result.Row(4, 1);
  Script script({2});
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_EQ(script.calls.size(), 1u);
  // Both rows count as skipped; the unanswered modify is accepted.
  EXPECT_EQ(shop.Logged(), 2u);
  EXPECT_EQ(shop.Live(), (std::vector<Values>{{2, 20}, {1, 11}, {4, 40}}));
  // The change index lists what is still logged: the insert and the delete.
  ASSERT_NE(shop.base->changeIndex, nullptr);
  EXPECT_EQ(shop.base->changeIndex->entryCount, 2u);
}

TEST(ReconcileWithResult, ResponseTwoEndsTheReconcileAndAcceptsNothing) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(3, 1, 2);
  result.Row(4, 1);
  Script script({1});
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(shop.Logged(), 3u);
}

// Each answer for each kind of change: the statuses the handler saw, the
// live records afterwards and whether the change is still logged.
TEST(ReconcileWithResult, EveryAnswerByState) {
  const std::vector<AnswerCase> cases = {
      {"modify, skip", kModify, {1}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, abort", kModify, {2}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, merge", kModify, {3}, Values{1, 50}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, merge without provider", kModify, {3, 1}, {}, 1, {0, DSERR_INVALIDPARAM},
       {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, correct", kModify, {4}, {}, 1, {0}, {{1, 77}, {2, 20}, {3, 30}}, 1},
      {"modify, cancel", kModify, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"modify, refresh", kModify, {6}, Values{1, 50}, 1, {0}, {{1, 50}, {2, 20}, {3, 30}}, 0},
      {"modify, refresh without provider", kModify, {6, 5}, {}, 1, {0, DSERR_INVALIDPARAM},
       {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"modify, answer 0", kModify, {0}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, answer 7", kModify, {7}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"insert, skip", kInsert, {1}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, 1},
      {"insert, merge on a key violation", kInsert, {3}, Values{4, 44}, DSERR_KEYVIOL, {0},
       {{1, 10}, {2, 20}, {3, 30}, {4, 44}}, 0},
      {"insert, merge on another error", kInsert, {3, 1}, Values{4, 44}, 1, {0, DSERR_INVALIDPARAM},
       {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, 1},
      {"insert, correct", kInsert, {4}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}, {4, 77}}, 1},
      {"insert, cancel", kInsert, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"insert, refresh", kInsert, {6}, Values{4, 44}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}, {4, 44}}, 0},
      {"delete, skip", kDelete, {1}, {}, 1, {0}, {{1, 10}, {2, 20}}, 1},
      {"delete, merge", kDelete, {3, 1}, Values{3, 33}, 1, {0, DSERR_INVALIDPARAM}, {{1, 10}, {2, 20}}, 1},
      {"delete, correct", kDelete, {4, 1}, {}, 1, {0, DSERR_INVALIDPARAM}, {{1, 10}, {2, 20}}, 1},
      {"delete, cancel", kDelete, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"delete, refresh", kDelete, {6}, Values{3, 33}, 1, {0}, {{1, 10}, {2, 20}, {3, 33}}, 0},
  };
  RunAnswerCases(cases, [](Shop& shop, PacketArray delta, PacketArray result, Script* script) {
    return Reconcile(shop.base.get(), delta, result, script);
  });
}

TEST(ReconcileWithResult, PacketsThatDoNotMatchAreRefusedWithTheDatasetUnchanged) {
  struct Case {
    const char* what;
    // Builds the delta and result packets for a shop with ThreeChanges.
    void (*make)(Shop&, ArrayPtr* delta, ArrayPtr* result);
    DSStatus status;
  } cases[] = {
      {"record number beyond the delta",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         ResultBuilder b(s.base.get());
         b.Row(1, 0);
         b.Row(5, 1);
         *d = s.Delta();
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      {"blank record number",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         ResultBuilder b(s.base.get());
         b.Row(0, 1);
         *d = s.Delta();
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      // Delta record 1 is the original a modify started from: no change
      // of its own that a handler could cancel or refresh.
      {"record number of a modify's original",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *d = s.Delta();
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      // The first answer may take the change out of the log (a cancelled
      // insert frees its record): a second has nothing left to act on.
      {"two rows answering one record",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         ResultBuilder b(s.base.get());
         b.Row(3, 1);
         b.Row(2, 0);
         b.Row(3, 1);
         *d = s.Delta();
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      {"delta older than the log",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         *d = s.Delta();
         s.Insert(5, 50);
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      {"delta whose states differ from the log",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         Shop other;
         other.Insert(7, 70);
         other.Insert(8, 80);
         other.Insert(9, 90);
         ASSERT_EQ(other.base->DeleteStored(1), 0);
         *d = other.Delta();
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      {"result whose field has another length",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         Shop other(12);
         ResultBuilder b(other.base.get());
         b.Row(1, 1);
         *d = s.Delta();
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
      {"result without the error fields",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         HandedOut plain;
         ASSERT_EQ(s.base->CloneBase(0, TRUE, FALSE, plain.out()), 0);
         *d = s.Delta();
         *r = packet_test::MakeArray(packet_test::SaveBytes(plain.base));
       },
       DSERR_DATAPACKETMISMATCH},
      {"error code field holding text",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         *d = s.Delta();
         *r = HandMadeErrors(HandMade::kTextCode);
       },
       DSERR_DATAPACKETMISMATCH},
      {"delta whose field has another type",
       [](Shop& s, ArrayPtr* d, ArrayPtr* r) {
         Shop other(8, fldINT16);
         other.ThreeChanges();
         *d = other.Delta();
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *r = b.Packet();
       },
       DSERR_DATAPACKETMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    shop.ThreeChanges();
    ArrayPtr delta, result;
    c.make(shop, &delta, &result);
    const std::vector<uint8_t> before = shop.Saved();
    Script script({5});
    EXPECT_EQ(Reconcile(shop.base.get(), delta.get(), result.get(), &script), c.status);
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(shop.Saved(), before);
  }
}

// A correction the reconcile record refuses ends the reconcile with that
// status, without asking the handler again.
TEST(ReconcileWithResult, CorrectionTheReconcileRecordRefusesEndsTheReconcile) {
  Shop shop;
  shop.Modify(1, 11);
  ResultBuilder result(shop.base.get());
  result.Row(2, 1);
  HandedOut reconcile;
  ASSERT_EQ(shop.base->CloneBase(0, TRUE, FALSE, reconcile.out()), 0);
  IndexDescriptor byQty{};
  std::strcpy(byQty.name, "QTY");
  byQty.fieldCount = 1;
  byQty.fields[0] = 2;
  byQty.unique = 1;
  ASSERT_EQ(reconcile->DefineIndex(&byQty), 0);
  // The modified version corrected to the original's Qty collides with it.
  Script script({4});
  script.correctQty = 10;
  script.layout = reconcile.base;
  EXPECT_EQ(shop.base->ReconcileWithResult(reconcile.base, shop.Delta().get(), result.Packet().get(),
                                           script.Client(), &Script::Reconcile),
            DSERR_KEYVIOL);
  EXPECT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(shop.Logged(), 1u);
  EXPECT_EQ(shop.Live(), (std::vector<Values>{{2, 20}, {3, 30}, {1, 11}}));
}

// Every byte of either packet turned over in turn, and every packet cut
// short: no crash or overread, and whatever is refused leaves the dataset
// as it was.
TEST(ReconcileWithResult, DamagedPacketsNeverChangeTheDatasetWhenRefused) {
  std::vector<uint8_t> good[2];
  {
    Shop source;
    source.ThreeChanges();
    ResultBuilder builder(source.base.get());
    builder.Row(3, 1, 0, Values{4, 44});
    builder.Row(2, 0, 0, Values{1, 12});
    good[0] = source.DeltaBytes();
    good[1] = builder.Bytes();
  }
  // Each damaged form of packet k: every byte turned over, every length cut.
  for (int k = 0; k < 2; ++k) {
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t i = 0; i < good[k].size(); ++i) {
      damaged.push_back(good[k]);
      damaged.back()[i] ^= 0xFF;
      damaged.emplace_back(good[k].begin(), good[k].begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (size_t d = 0; d < damaged.size(); ++d) {
      ArrayPtr delta = packet_test::MakeArray(k == 0 ? damaged[d] : good[0]);
      ArrayPtr result = packet_test::MakeArray(k == 1 ? damaged[d] : good[1]);
      for (bool errorPacket : {false, true}) {
        Shop shop;
        shop.ThreeChanges();
        const std::vector<uint8_t> before = shop.Saved();
        Script script({1});
        const DSStatus status =
            errorPacket ? (script.layout = shop.base.get(),
                           shop.base->ApplyErrorPacket(delta.get(), result.get(), script.Client(), &Script::ErrorPacket))
                        : Reconcile(shop.base.get(), delta.get(), result.get(), &script);
        if (status) {
          ASSERT_EQ(shop.Saved(), before) << "packet " << k << " damage " << d << " status " << status;
        }
      }
    }
  }
}

TEST(ReconcileWithResult, MissingPacketOrReconcileDatasetIsAnInvalidParameter) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(2, 1);
  ArrayPtr packet = result.Packet();
  ArrayPtr delta = shop.Delta();
  HandedOut reconcile;
  ASSERT_EQ(shop.base->CloneBase(0, TRUE, FALSE, reconcile.out()), 0);
  const std::vector<uint8_t> before = shop.Saved();
  EXPECT_EQ(shop.base->ReconcileWithResult(nullptr, delta.get(), packet.get(), 0, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(shop.base->ReconcileWithResult(reconcile.base, nullptr, packet.get(), 0, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(shop.base->ReconcileWithResult(shop.base.get(), delta.get(), packet.get(), 0, nullptr),
            DSERR_INVALIDPARAM);
  // A reconcile dataset must hold this level's records.
  Shop other(12);
  HandedOut otherReconcile;
  ASSERT_EQ(other.base->CloneBase(0, TRUE, FALSE, otherReconcile.out()), 0);
  EXPECT_EQ(shop.base->ReconcileWithResult(otherReconcile.base, delta.get(), packet.get(), 0, nullptr),
            DSERR_INVALIDPARAM);
  EXPECT_EQ(shop.Saved(), before);
}

// Master 1 Id, 2 Code, 3 Kids over a detail 1 MCode, 2 Qty: a stored master
// {1, 100}, then logged a detail row {100, 4} added under it through cursors
// and a new master {2, 200}. Master delta: 1 detail updated, 2 inserted;
// detail delta: 1 inserted.
struct MasterDetail {
  DatasetRef master;
  DSBASE* detail = nullptr;
  MasterDetail() {
    DefineLinkedMaster(master, &detail);
    AddDetailRowThroughCursors(master, detail);
    Insert(2, 200);
  }
  void Insert(int32_t id, int32_t code) {
    std::vector<uint8_t> m(master->recordSize, 0);
    master->WriteBufferField(m.data(), 1, &id);
    master->WriteBufferField(m.data(), 2, &code);
    EXPECT_EQ(master->InsertStored(m.data(), nullptr), 0);
  }
  ArrayPtr Delta() {
    HandedOut delta;
    EXPECT_EQ(master->ExtractDelta(delta.out()), 0);
    return packet_test::MakeArray(packet_test::SaveBytes(delta.base));
  }
  static uint32_t Logged(DSBASE* b) { return b->changeLog ? b->changeLog->Count() : 0; }
};

TEST(ReconcileWithResult, DetailsAreReconciledBeforeTheirMaster) {
  MasterDetail md;
  ASSERT_EQ(MasterDetail::Logged(md.master.get()), 2u);
  ResultBuilder result(md.master.get());
  // The master row answers the detail-updated master, its detail row the
  // detail's insert; the nested field (3 + 6) leads to it.
  const uint32_t row = result.Row(1, 1);
  const uint32_t linkId = 5;
  ASSERT_EQ(result.errors->SetStoredValue(row, 9, &linkId, BLANKSTATE_VALUE), 0);
  DSBASE* detailErrors = result.errors->links->LinkAt(1)->detail;
  ResultBuilder::AddRow(detailErrors, 1, 2, 0, std::nullopt, "detail failed", linkId);
  Script script({1});
  ASSERT_EQ(Reconcile(md.master.get(), md.Delta().get(), result.Packet().get(), &script), 0);
  ASSERT_EQ(script.calls.size(), 2u);
  EXPECT_EQ(script.calls[0].message, "detail failed");
  EXPECT_EQ(script.calls[0].state, ROWSTATE_INSERTED);
  EXPECT_EQ(script.calls[0].pathLength, 1);
  EXPECT_EQ(script.calls[1].state, ROWSTATE_DETAILUPDATED);
  EXPECT_EQ(script.calls[1].pathLength, 0);
  // Both answered rows stay logged; the new master is accepted.
  EXPECT_EQ(MasterDetail::Logged(md.detail), 1u);
  EXPECT_EQ(MasterDetail::Logged(md.master.get()), 1u);
}

// Two master rows that carry one link id save the detail's row under each:
// the detail level then answers its insert twice, the second time after
// the first answer took it out.
TEST(ReconcileWithResult, MasterRowsSharingALinkIdAreRefused) {
  MasterDetail md;
  const std::vector<uint8_t> before = packet_test::SaveBytes(md.master.get());
  ResultBuilder result(md.master.get());
  const uint32_t linkId = 5;
  for (uint32_t n : {1u, 2u}) {
    const uint32_t row = result.Row(n, 1);
    ASSERT_EQ(result.errors->SetStoredValue(row, 9, &linkId, BLANKSTATE_VALUE), 0);
  }
  DSBASE* detailErrors = result.errors->links->LinkAt(1)->detail;
  ResultBuilder::AddRow(detailErrors, 1, 2, 0, std::nullopt, "detail failed", linkId);
  Script script({5});
  EXPECT_EQ(Reconcile(md.master.get(), md.Delta().get(), result.Packet().get(), &script),
            DSERR_DATAPACKETMISMATCH);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(packet_test::SaveBytes(md.master.get()), before);
}

// A detail level the result has no rows for is still accepted, and its
// master's detail-updated entry goes with it.
TEST(ReconcileWithResult, DetailChangesWithoutResultRowsAreAccepted) {
  MasterDetail md;
  ResultBuilder result(md.master.get());
  result.Row(2, 1);
  Script script({1});
  ASSERT_EQ(Reconcile(md.master.get(), md.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(MasterDetail::Logged(md.detail), 0u);
  EXPECT_EQ(MasterDetail::Logged(md.master.get()), 1u);
  uint8_t state = 0xFF;
  md.detail->ReadStoredField(1, 0, &state, nullptr);
  EXPECT_EQ(state, ROWSTATE_UNMODIFIED);
}

// A result that stops before the master's nested field has no detail
// level: the master's rows are answered, the detail's changes accepted.
TEST(ReconcileWithResult, ResultWithoutTheDetailLevel) {
  MasterDetail md;
  DatasetRef shorter;
  ASSERT_EQ(shorter.Define({Fld("Id", fldINT32), Fld("Code", fldINT32)}), 0);
  ResultBuilder result(shorter.get());
  result.Row(2, 1);
  Script script({5});
  ASSERT_EQ(Reconcile(md.master.get(), md.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(MasterDetail::Logged(md.detail), 0u);
  EXPECT_EQ(MasterDetail::Logged(md.master.get()), 0u);
  EXPECT_EQ(md.master->liveCount, 1u);
}

// A delta that stops before the master's nested field says nothing of the
// detail's changes: it does not match the log, which keeps them.
TEST(ReconcileWithResult, DeltaWithoutTheDetailLevelIsRefused) {
  MasterDetail md;
  const std::vector<uint8_t> before = packet_test::SaveBytes(md.master.get());
  // The master's own delta records, by hand: its detail update, its insert.
  DatasetRef shorter;
  ASSERT_EQ(shorter.Define({Fld("Id", fldINT32), Fld("Code", fldINT32)}), 0);
  for (uint8_t state : {uint8_t{ROWSTATE_DETAILUPDATED}, uint8_t{ROWSTATE_INSERTED}}) {
    std::vector<uint8_t> r(shorter->recordSize, 0);
    uint32_t made = 0;
    ASSERT_EQ(shorter->InsertStored(r.data(), &made), 0);
    ASSERT_EQ(shorter->WriteStoredField(made, 0, &state), 0);
  }
  ResultBuilder result(md.master.get());
  result.Row(2, 1);
  Script script({1});
  EXPECT_EQ(Reconcile(md.master.get(), packet_test::MakeArray(packet_test::SaveBytes(shorter.get())).get(),
                      result.Packet().get(), &script),
            DSERR_DATAPACKETMISMATCH);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(packet_test::SaveBytes(md.master.get()), before);
}

// A record modified twice is one pair of the delta; accepting it takes the
// whole chain out of the log and frees both older versions.
TEST(ReconcileWithResult, RecordModifiedTwiceLeavesTheLogWhole) {
  Shop shop;
  shop.Modify(shop.Modify(1, 11), 12);
  ASSERT_EQ(shop.Logged(), 2u);
  ResultBuilder result(shop.base.get());
  Script script;
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  EXPECT_EQ(shop.Logged(), 0u);
  EXPECT_EQ(shop.Live(), (std::vector<Values>{{2, 20}, {3, 30}, {1, 12}}));
  EXPECT_EQ(shop.base->freedSlots, 2u);
}

// Buffer against buffer answers as the stored records do, field by field.
TEST(RecordEqualsBuffer, AgreesWithTheStoredComparison) {
  auto define = [](DatasetRef& d) {
    EXPECT_EQ(d.Define({Fld("Id", fldINT32), Fld("Qty", fldINT32),
                        Fld("Memo", fldBLOB, 0, 0, fldstMEMO, sizeof(BlobHandle))}),
              0);
    EXPECT_EQ(d->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  };
  struct Case {
    const char* what;
    int32_t qty;  // -1 blank, -2 not changed
    const char* memo;
    BOOL blobs;
    std::vector<uint8_t> flags;
  } cases[] = {
      {"same", 10, "abc", TRUE, {1, 1, 1}},
      {"another value", 11, "abc", TRUE, {1, 0, 1}},
      {"blank against a value", -1, "abc", TRUE, {1, 0, 1}},
      {"not changed", -2, "abc", TRUE, {1, 1, 1}},
      {"other blob bytes", 10, "abd", TRUE, {1, 1, 0}},
      {"other blob bytes, blobs not compared", 10, "abd", FALSE, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DatasetRef mine, theirs;
    define(mine);
    define(theirs);
    auto image = [](DSBASE* d, int32_t qty, const char* memo) {
      std::vector<uint8_t> r(d->recordSize, 0);
      const int32_t id = 1;
      d->WriteBufferField(r.data(), 1, &id);
      if (qty >= 0) d->WriteBufferField(r.data(), 2, &qty);
      else d->SetBlankState(r.data(), 0, 2, qty == -1 ? BLANKSTATE_BLANK : BLANKSTATE_UNCHANGED);
      EXPECT_EQ(d->WriteBufferBlob(r.data(), 3, 0, memo, 3), 0);
      return r;
    };
    std::vector<uint8_t> a = image(mine.get(), 10, "abc"), b = image(theirs.get(), c.qty, c.memo);
    ASSERT_EQ(mine->InsertStored(a.data(), nullptr), 0);
    ASSERT_EQ(theirs->InsertStored(b.data(), nullptr), 0);
    std::vector<uint8_t> fromBuffers(3, 9), fromRecords(3, 9);
    const int32_t equal = c.flags == std::vector<uint8_t>{1, 1, 1};
    EXPECT_EQ(mine->RecordEqualsBuffer(a.data(), theirs.get(), b.data(), c.blobs, fromBuffers.data()), equal);
    EXPECT_EQ(mine->RecordsEqualAcross(1, theirs.get(), 1, c.blobs, fromRecords.data()), equal);
    EXPECT_EQ(fromBuffers, c.flags);
    EXPECT_EQ(fromRecords, c.flags);
  }
}

// After a reconcile the dataset saves as one built with its final rows.
TEST(ReconcileWithResult, ReconciledDatasetSavesAsOneBuiltDirectly) {
  Shop shop;
  shop.ThreeChanges();
  ResultBuilder result(shop.base.get());
  result.Row(2, 1);
  Script script({5});
  ASSERT_EQ(Reconcile(shop.base.get(), shop.Delta().get(), result.Packet().get(), &script), 0);
  DatasetRef reloaded;
  ASSERT_EQ(packet_test::LoadBytes(reloaded, shop.Saved()), 0);
  Shop direct;
  direct.Logging(false);
  direct.base->DeleteStored(3);
  direct.Insert(4, 40);
  DatasetRef directReloaded;
  ASSERT_EQ(packet_test::LoadBytes(directReloaded, direct.Saved()), 0);
  EXPECT_EQ(packet_test::SaveBytes(reloaded.get()), packet_test::SaveBytes(directReloaded.get()));
}

// Every allocation of a reconcile failing in turn: a run that fails (9473,
// or the status of a packet load that could not make its datasets) leaves
// the dataset exactly as it was; one that gets through ends as an
// undisturbed run does.
TEST(ReconcileWithResult, AllocationFailuresLeaveTheDatasetAsItWas) {
  struct Case {
    const char* what;
    bool errorPacket;
  } cases[] = {{"result packet", false}, {"error packet", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> expected;
    for (uint64_t n = 0;; ++n) {
      SCOPED_TRACE(n);
      Shop shop;
      shop.ThreeChanges();
      ResultBuilder result(shop.base.get());
      result.Row(3, 1);
      result.Row(2, 0);
      ArrayPtr delta = shop.Delta(), packet = result.Packet();
      HandedOut reconcile;
      ASSERT_EQ(shop.base->CloneBase(0, TRUE, FALSE, reconcile.out()), 0);
      Script script({1});
      script.layout = c.errorPacket ? shop.base.get() : reconcile.base;
      const std::vector<uint8_t> before = shop.Saved();
      DSStatus status = 0;
      bool fired = false;
      {
        AllocFailGuard guard(n);
        status = c.errorPacket ? shop.base->ApplyErrorPacket(delta.get(), packet.get(), script.Client(),
                                                             &Script::ErrorPacket)
                               : shop.base->ReconcileWithResult(reconcile.base, delta.get(), packet.get(),
                                                                script.Client(), &Script::Reconcile);
        fired = guard.Fired(n);
      }
      if (n == 0) {
        ASSERT_EQ(status, 0);
        expected = shop.Saved();
        continue;
      }
      if (status) {
        EXPECT_EQ(shop.Saved(), before) << status;
      } else {
        EXPECT_EQ(shop.Saved(), expected);
      }
      if (!fired) break;
    }
  }
}

// The same with a detail level: the master's and the detail's rows answered,
// the rest of both levels accepted.
TEST(ReconcileWithResult, AllocationFailuresLeaveMasterAndDetailAsTheyWere) {
  std::vector<uint8_t> expected;
  for (uint64_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    MasterDetail md;
    ResultBuilder result(md.master.get());
    const uint32_t row = result.Row(2, 1);
    const uint32_t linkId = 5;
    ASSERT_EQ(result.errors->SetStoredValue(row, 9, &linkId, BLANKSTATE_VALUE), 0);
    ResultBuilder::AddRow(result.errors->links->LinkAt(1)->detail, 1, 2, 0, std::nullopt, "failed", linkId);
    ArrayPtr delta = md.Delta(), packet = result.Packet();
    HandedOut reconcile;
    ASSERT_EQ(md.master->CloneBase(0, TRUE, FALSE, reconcile.out()), 0);
    Script script({1});
    script.layout = reconcile.base;
    const std::vector<uint8_t> before = packet_test::SaveBytes(md.master.get());
    DSStatus status = 0;
    bool fired = false;
    {
      AllocFailGuard guard(n);
      status = md.master->ReconcileWithResult(reconcile.base, delta.get(), packet.get(), script.Client(),
                                              &Script::Reconcile);
      fired = guard.Fired(n);
    }
    const std::vector<uint8_t> after = packet_test::SaveBytes(md.master.get());
    if (n == 0) {
      ASSERT_EQ(status, 0);
      ASSERT_EQ(script.calls.size(), 2u);
      expected = after;
      continue;
    }
    EXPECT_EQ(after, status ? before : expected) << status;
    if (!fired) break;
  }
}

}  // namespace
}  // namespace reconcile_test
