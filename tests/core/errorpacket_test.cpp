// Error packets: fields found by name, what each answer does, the final pass
// that accepts the rest, and packets that do not match refused with the
// dataset unchanged.
#include <gtest/gtest.h>

#include "engine/core/blobstore.h"
#include "tests/core/allocfail_guard.h"
#include "tests/core/delta_fixture.h"
#include "tests/core/reconcile_fixture.h"

namespace reconcile_test {
namespace {

// Sets the script's layout to the dataset being reconciled before the engine can call back. Tests
// that build their own dataset instead of a Shop have to do this themselves. RunAnswerCases takes
// this function as a parameter, so its signature is shared with that helper.
DSStatus Apply(Shop& shop, PacketArray delta, PacketArray errors, Script* script) {
  script->layout = shop.base.get();
  return shop.base->ApplyErrorPacket(delta, errors, script->Client(), &Script::ErrorPacket);
}

TEST(ApplyErrorPacket, WithoutAnErrorPacketCommits) {
  Shop applied, committed;
  applied.ThreeChanges();
  committed.ThreeChanges();
  // With neither delta nor error packet there is nothing to ask about, so no client or callback is
  // needed and the logged changes are accepted. A second Shop with the same changes goes through
  // CommitChanges, and the saved bytes of both must agree.
  ASSERT_EQ(applied.base->ApplyErrorPacket(nullptr, nullptr, 0, nullptr), 0);
  ASSERT_EQ(committed.base->CommitChanges(), 0);
  EXPECT_EQ(applied.Logged(), 0u);
  EXPECT_EQ(ById(applied.Live()), (std::vector<Values>{{1, 11}, {2, 20}, {4, 40}}));
  EXPECT_EQ(applied.Saved(), committed.Saved());
}

// Every level's room is made before any level settles: a shortfall of
// memory leaves master and detail as they were.
TEST(ApplyErrorPacket, WithoutAnErrorPacketAllocationFailuresLeaveEveryLevelAsItWas) {
  std::vector<uint8_t> expected;
  // Each round builds a fresh master and detail, because a successful call settles the log. Round
  // 0 must succeed and records the settled bytes; later rounds pass n to the guard, and the loop
  // ends at the first round whose guard never fired.
  for (uint64_t n = 0;; ++n) {
    SCOPED_TRACE(n);
    DatasetRef master;
    DSBASE* detail = nullptr;
    DefineLinkedMaster(master, &detail);
    MoveLinkedMaster(master, detail);
    const std::vector<uint8_t> before = packet_test::SaveBytes(master.get());
    DSStatus status = 0;
    bool fired = false;
    {
      // The guard's scope covers only the call under test, so building the data and saving it are
      // not hit by failures. Whether it fired has to be read before the guard goes away.
      AllocFailGuard guard(n);
      status = master->ApplyErrorPacket(nullptr, nullptr, 0, nullptr);
      fired = guard.Fired(n);
    }
    const std::vector<uint8_t> after = packet_test::SaveBytes(master.get());
    if (n == 0) {
      ASSERT_EQ(status, 0);
      // Settling may leave the master with no log object at all, so a null changeLog counts as an
      // empty log.
      ASSERT_EQ(master->changeLog ? master->changeLog->Count() : 0u, 0u);
      expected = after;
      continue;
    }
    // Two outcomes are allowed: an error with the bytes as they were, or success with the bytes of
    // round 0. A half-settled state matches neither.
    EXPECT_EQ(after, status ? before : expected) << status;
    if (!fired) break;
  }
}

TEST(ApplyErrorPacket, EmptyLogIsAnEmptyDelta) {
  Shop changed, unchanged;
  changed.ThreeChanges();
  // The error packet is laid out from the dataset it is applied to, and the delta comes from a
  // different Shop that does have changes. The empty log of the target is then what decides the
  // answer.
  ResultBuilder errors(unchanged.base.get());
  errors.Row(1, 1);
  Script script;
  EXPECT_EQ(Apply(unchanged, changed.Delta().get(), errors.Packet().get(), &script), DSERR_DELTAEMPTY);
  // A missing delta is accepted only when the error packet is missing too. With error rows present
  // it is an invalid parameter, even though the log is empty here.
  EXPECT_EQ(Apply(unchanged, nullptr, errors.Packet().get(), &script), DSERR_INVALIDPARAM);
  // A record inserted and deleted again: logged, but nothing to compact.
  unchanged.base->DeleteStored(unchanged.Insert(9, 90));
  EXPECT_EQ(Apply(unchanged, changed.Delta().get(), errors.Packet().get(), &script), DSERR_DELTAEMPTY);
  EXPECT_TRUE(script.calls.empty());
}

// The error fields in another order, a field of the provider's own before
// the dataset's: each is found by its name.
TEST(ApplyErrorPacket, FieldsAreFoundByName) {
  Shop shop;
  shop.ThreeChanges();
  DatasetRef errors;
  // The numbers used below follow this order: ERROR_CODE is field 1, ERROR_RECORDNO 2, Id 8 and
  // Qty 9, with Extra in between as field 7. Moving a field here means changing the
  // WriteBufferField calls as well.
  ASSERT_EQ(errors.Define({Fld("ERROR_CODE", fldUINT32, 0, 0, 0, 4), Fld("ERROR_RECORDNO", fldUINT32, 0, 0, 0, 4),
                           Fld("ERROR_MESSAGE", fldZSTRING, 255), Fld("ERROR_RESPONSE", fldUINT32, 0, 0, 0, 4),
                           Fld("ERROR_CONTEXT", fldZSTRING, 127), Fld("ERROR_CATEGORY", fldUINT32, 0, 0, 0, 4),
                           Fld("Extra", fldINT32), Fld("Id", fldINT32), Fld("Qty", fldINT32),
                           Fld("Name", fldZSTRING, 8)}),
            0);
  ASSERT_EQ(errors->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> row(errors->recordSize, 0);
  // Fields start out blank, so those not written below, such as Name and Extra, bring no value
  // from the provider.
  std::memset(row.data() + errors->valueAreaSize, BLANKSTATE_BLANK, errors->blankRowSize);
  // A modify puts two records in the delta, the original first. Record 2 is therefore the modified
  // one, the one an error row has to name.
  const uint32_t code = 7, n = 2;
  const int32_t id = 1, qty = 50;
  errors->WriteBufferField(row.data(), 1, &code);
  errors->WriteBufferField(row.data(), 2, &n);
  errors->WriteBufferField(row.data(), 8, &id);
  errors->WriteBufferField(row.data(), 9, &qty);
  ASSERT_EQ(errors->InsertStored(row.data(), nullptr), 0);
  Script script({6});
  ASSERT_EQ(Apply(shop, shop.Delta().get(), packet_test::MakeArray(packet_test::SaveBytes(errors.get())).get(),
                  &script),
            0);
  ASSERT_EQ(script.calls.size(), 1u);
  // The callback sees three versions of the record: the change with Qty 11, the original with Qty
  // 10 and the provider's row with Qty 50. The error code 7 arrives although its field stands
  // first in the packet.
  EXPECT_EQ(script.calls[0], (Call{0, ROWSTATE_MODIFIED, 0, 7, "", {-2, 11}, {1, 10}, {1, 50}, 0}));
  // Answer 6 takes the provider's row, so Qty becomes 50. The delete of record 3 and the insert of
  // 4 have no error row and are accepted by the final pass, which empties the log.
  EXPECT_EQ(ById(shop.Live()), (std::vector<Values>{{1, 50}, {2, 20}, {4, 40}}));
  EXPECT_EQ(shop.Logged(), 0u);
}

// The provider's blob comes over into the dataset's own blob store.
TEST(ApplyErrorPacket, ProvidersBlobIsCopiedIntoTheDataset) {
  DatasetRef base;
  ASSERT_EQ(base.Define({Fld("Id", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO, sizeof(BlobHandle))}), 0);
  // Logging is off while the first record goes in, so that it counts as original data. It is
  // turned on again below, and the memo change is then the only one in the delta.
  ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> r(base->recordSize, 0);
  const int32_t id = 1;
  base->WriteBufferField(r.data(), 1, &id);
  ASSERT_EQ(base->WriteBufferBlob(r.data(), 2, 0, "old", 3), 0);
  ASSERT_EQ(base->InsertStored(r.data(), nullptr), 0);
  ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1), 0);
  // The stored record is read back before the new memo is written, so the buffer that ModifyStored
  // gets starts from what the dataset really holds.
  ASSERT_EQ(base->ReadRecordSlot(1, r.data()), 0);
  ASSERT_EQ(base->WriteBufferBlob(r.data(), 2, 0, "mine", 4), 0);
  uint32_t modified = 0;
  ASSERT_EQ(base->ModifyStored(1, r.data(), &modified), 0);
  HandedOut delta, errors;
  ASSERT_EQ(base->ExtractDelta(delta.out()), 0);
  // The clone puts the error fields ahead of the dataset's own: the record number is field 1, the
  // error code field 6, and Id and Memo follow as 7 and 8.
  ASSERT_EQ(base->CloneBase(2, TRUE, FALSE, errors.out()), 0);
  ASSERT_EQ(errors->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> row(errors->recordSize, 0);
  std::memset(row.data() + errors->valueAreaSize, BLANKSTATE_BLANK, errors->blankRowSize);
  const uint32_t n = 2, code = 1;
  errors->WriteBufferField(row.data(), 1, &n);
  errors->WriteBufferField(row.data(), 6, &code);
  errors->WriteBufferField(row.data(), 7, &id);
  ASSERT_EQ(errors->WriteBufferBlob(row.data(), 8, 0, "theirs", 6), 0);
  ASSERT_EQ(errors->InsertStored(row.data(), nullptr), 0);
  // Both packets are turned into bytes, so the memo text travels inside the error packet and not
  // as a handle shared with another dataset.
  ArrayPtr deltaPacket = packet_test::MakeArray(packet_test::SaveBytes(delta.base));
  ArrayPtr errorPacket = packet_test::MakeArray(packet_test::SaveBytes(errors.base));
  Script script({6});
  script.layout = base.get();
  ASSERT_EQ(base->ApplyErrorPacket(deltaPacket.get(), errorPacket.get(), script.Client(), &Script::ErrorPacket), 0);
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(base->changeLog->Count(), 0u);
  BlobHandle handle = 0;
  uint8_t blank = 0xFF;
  // The handle is read from the stored record and looked up in the base's own blob store below.
  // Copying the handle without its bytes would not yield "theirs" there.
  ASSERT_EQ(base->ReadStoredField(1, 2, &handle, &blank), 0);
  ASSERT_EQ(blank, BLANKSTATE_VALUE);
  uint32_t length = 0;
  const uint8_t* bytes = nullptr;
  ASSERT_EQ(base->blobStore->BlobData(handle, &length, &bytes), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), length), "theirs");
}

TEST(ApplyErrorPacket, EveryAnswerByState) {
  // Columns: the change, the script's answers, the provider's row if there is one, the error code,
  // the status seen at each call, the live rows and the changes still logged. An answer that
  // cannot be carried out is asked for again with a status: merge without a provider row sees 0,
  // then DSERR_INVALIDPARAM, and the second answer, 1, skips the record.
  const std::vector<AnswerCase> cases = {
      {"modify, skip", kModify, {1}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, merge", kModify, {3}, Values{1, 50}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, merge without provider", kModify, {3, 1}, {}, 1, {0, DSERR_INVALIDPARAM},
       {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"modify, correct", kModify, {4}, {}, 1, {0}, {{1, 77}, {2, 20}, {3, 30}}, 2},
      {"modify, cancel", kModify, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"modify, refresh", kModify, {6}, Values{1, 50}, 1, {0}, {{1, 50}, {2, 20}, {3, 30}}, 0},
      {"modify, answer 7", kModify, {7}, {}, 1, {0}, {{1, 11}, {2, 20}, {3, 30}}, 1},
      {"insert, merge on a key violation", kInsert, {3}, Values{4, 44}, DSERR_KEYVIOL, {0},
       {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, 1},
      {"insert, cancel", kInsert, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"insert, refresh", kInsert, {6}, Values{4, 44}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}, {4, 44}}, 0},
      {"delete, correct", kDelete, {4, 1}, {}, 1, {0, DSERR_NOTSUPPORTED}, {{1, 10}, {2, 20}}, 1},
      {"delete, cancel", kDelete, {5}, {}, 1, {0}, {{1, 10}, {2, 20}, {3, 30}}, 0},
      {"delete, refresh", kDelete, {6}, Values{3, 33}, 1, {0}, {{1, 10}, {2, 20}, {3, 33}}, 0},
  };
  RunAnswerCases(cases, Apply);
}

// The provider's values come over in the fields it sends: the master's
// nested field keeps the link id its detail rows hang under (an error row
// has no link ids of the dataset's), whatever the answer writes.
TEST(ApplyErrorPacket, ProvidersValuesKeepTheMastersLinkId) {
  // Merge (3) and refresh (6) are the answers that bring in the provider's values, so both could
  // overwrite the link.
  for (int32_t answer : {3, 6}) {
    SCOPED_TRACE(answer);
    DatasetRef master;
    DSBASE* detail = nullptr;
    DefineLinkedMaster(master, &detail);
    MoveLinkedMaster(master, detail);
    HandedOut delta;
    ASSERT_EQ(master->ExtractDelta(delta.out()), 0);
    uint32_t n = 0;  // the delta's modified master
    // The delta's record order is not assumed here: field 0 gives each record's state, and the
    // search picks the modified one. Record numbers start at 1 and end before nextRecordNo.
    for (uint32_t r = 1; r < delta->nextRecordNo; ++r) {
      uint8_t state = 0;
      delta->ReadStoredField(r, 0, &state, nullptr);
      if (state == ROWSTATE_MODIFIED) n = r;
    }
    ASSERT_NE(n, 0u);
    ResultBuilder errors(master.get());
    errors.Row(n, 1, 0, Values{1, 150});
    Script script({answer});
    script.layout = master.get();
    ASSERT_EQ(master->ApplyErrorPacket(packet_test::MakeArray(packet_test::SaveBytes(delta.base)).get(),
                                       errors.Packet().get(), script.Client(), &Script::ErrorPacket),
              0);
    ASSERT_EQ(script.calls.size(), 1u);
    uint32_t live = 0;
    for (uint32_t r = 1; r < master->nextRecordNo; ++r) {
      uint8_t state = 0;
      master->ReadStoredField(r, 0, &state, nullptr);
      // Records that are not live stay in the numbering, so they are skipped. Exactly one live
      // master must remain at the end.
      if (!IsLiveRecordState(state)) continue;
      ++live;
      uint32_t linkId = 0;
      // Both variables start with values that fail the checks, so a read that leaves them
      // untouched cannot pass.
      uint8_t blank = BLANKSTATE_BLANK;
      ASSERT_EQ(master->ReadStoredField(r, 3, &linkId, &blank), 0);
      EXPECT_EQ(blank, BLANKSTATE_VALUE);
      EXPECT_EQ(linkId, 7u);
    }
    EXPECT_EQ(live, 1u);
  }
}

TEST(ApplyErrorPacket, ResponseTwoKeepsTheOtherChangesLogged) {
  struct Case {
    uint32_t response;
    // Three changes are logged and one has an error row, which the script skips. With response 0
    // the final pass accepts the other two and leaves 1; with response 2 they stay, which leaves
    // 3.
    uint32_t logged;
  } cases[] = {{0, 1}, {2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    Shop shop;
    shop.ThreeChanges();
    ResultBuilder errors(shop.base.get());
    errors.Row(3, 1, c.response);
    errors.Row(0, 1);  // answers nothing: passed over
    Script script({1});
    ASSERT_EQ(Apply(shop, shop.Delta().get(), errors.Packet().get(), &script), 0);
    EXPECT_EQ(script.calls.size(), 1u);
    EXPECT_EQ(shop.Logged(), c.logged);
  }
}

TEST(ApplyErrorPacket, PacketsThatDoNotMatchAreRefusedWithTheDatasetUnchanged) {
  struct Case {
    const char* what;
    // Builds both packets for a case and may also change the Shop, as the case with the outdated
    // delta does.
    void (*make)(Shop&, ArrayPtr* delta, ArrayPtr* errors);
  } cases[] = {
      {"record number beyond the delta",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         b.Row(9, 1);
         *d = s.Delta();
         *e = b.Packet();
       }},
      {"record number of a modify's original",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *d = s.Delta();
         *e = b.Packet();
       }},
      {"two rows answering one record",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         // The two rows for record 3 are kept apart by one for record 2, so comparing neighbouring
         // rows would not find the repeat.
         ResultBuilder b(s.base.get());
         b.Row(3, 1);
         b.Row(2, 1);
         b.Row(3, 1);
         *d = s.Delta();
         *e = b.Packet();
       }},
      {"error code field holding text",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         *d = s.Delta();
         *e = HandMadeErrors(HandMade::kTextCode);
       }},
      // Its rows could answer nothing, and every change would pass for
      // applied.
      {"no ERROR_RECORDNO field",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         *d = s.Delta();
         *e = HandMadeErrors(HandMade::kNoRecordNo);
       }},
      {"no field named as the delta's first",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         DatasetRef other;
         ASSERT_EQ(other.Define({Fld("Key", fldINT32), Fld("Qty", fldINT32), Fld("Name", fldZSTRING, 8)}), 0);
         ResultBuilder b(other.get());
         b.Row(1, 1);
         *d = s.Delta();
         *e = b.Packet();
       }},
      {"data field of another length",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         Shop other(12);
         ResultBuilder b(other.base.get());
         b.Row(1, 1);
         *d = s.Delta();
         *e = b.Packet();
       }},
      {"delta older than the log",
       [](Shop& s, ArrayPtr* d, ArrayPtr* e) {
         *d = s.Delta();
         // The delta is taken before this change and so lacks an entry the log now has. Taking it
         // afterwards would make the two agree.
         s.Modify(2, 21);
         ResultBuilder b(s.base.get());
         b.Row(1, 1);
         *e = b.Packet();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    shop.ThreeChanges();
    ArrayPtr delta, errors;
    c.make(shop, &delta, &errors);
    // Saved after the packets are made, since making them may change the Shop. The comparison then
    // covers only what ApplyErrorPacket does.
    const std::vector<uint8_t> before = shop.Saved();
    // Answer 5 cancels a change, so a callback that did get through would show up in the dataset's
    // bytes as well as in the calls.
    Script script({5});
    EXPECT_EQ(Apply(shop, delta.get(), errors.get(), &script), DSERR_DATAPACKETMISMATCH);
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(shop.Saved(), before);
  }
}

}  // namespace
}  // namespace reconcile_test
