// Delayed fetch: the request packet a cursor builds for what its record
// lacks, the kept request dataset, the merge of the provider's reply, and a
// whole round trip through provider-like code of our own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/packet/format.h"
#include "tests/core/refresh_fixture.h"
#include "tests/packet/save_fixture.h"

namespace {

using namespace refresh_test;
using packet_test::SaveBytes;
using packet_test::StoredText;

// A blob value: none (blank), not fetched, or bytes.
constexpr const char* kNotFetched = "?";

// Masters: 1 Id (unique default order), 2 Code, 3 Memo, 4 Kids. Kids:
// 1 MCode (the master's Code), 2 Qty (unique with the link field), 3 Pic,
// 4 Toys, 5 link field. Toys: 1 ToyNo, 2 link field. Logging off.
struct Fetch {
  enum : uint32_t { kId = 1, kCode = 2, kMemo = 3, kKids = 4 };
  enum : uint32_t { kMCode = 1, kQty = 2, kPic = 3, kToys = 4, kKidLink = 5 };

  Fetch() {
    EXPECT_EQ(master.Define({Fld("Id", fldINT32), Fld("Code", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO),
                             Fld("Kids", fldTABLE, 4, 5), Fld("MCode", fldINT32), Fld("Qty", fldINT32),
                             Fld("Pic", fldBLOB, 0, 0, fldstBINARY), Fld("Toys", fldTABLE, 1, 1),
                             Fld("ToyNo", fldINT32)}),
              0);
    kids = master->links->LinkAt(1)->detail;
    toys = kids->links->LinkAt(1)->detail;
    const uint32_t mf = kCode, df = kMCode;
    uint32_t entry = kids->linkEntryNo;
    EXPECT_EQ(master->links->SetLinkFields(kids, 1, &mf, &df, &entry), 0);
    EXPECT_EQ(master->DefineIndex(Key(kDefaultOrderName, kId)), 0);
    EXPECT_EQ(kids->DefineIndex(Key("ByQty", kQty)), 0);
    for (DSBASE* b : {master.get(), kids, toys}) Logging(b, false);
  }
  static IndexDescriptor* Key(const char* name, uint32_t field) {
    static IndexDescriptor d;
    d = IndexDescriptor{};
    std::strcpy(d.name, name);
    d.fieldCount = 1;
    d.fields[0] = static_cast<int32_t>(field);
    d.unique = 1;
    return &d;
  }
  static void PutBlob(DSBASE* b, std::vector<uint8_t>& r, uint32_t f, const char* value) {
    if (!value) return;
    if (std::strcmp(value, kNotFetched) == 0) {
      const BlobHandle h = -3;  // the size word of three bytes not fetched
      std::memcpy(r.data() + b->Field(f).offset, &h, sizeof h);
      r[b->Field(f).blankOffset] = BLANKSTATE_VALUE;
      return;
    }
    ASSERT_EQ(b->WriteBufferBlob(r.data(), f, 0, value, static_cast<uint32_t>(std::strlen(value))), 0);
  }
  static uint32_t Put(DSBASE* b, std::vector<uint8_t> r) {
    uint32_t made = 0;
    EXPECT_EQ(b->InsertStored(r.data(), &made), 0);
    return made;
  }
  // A master row with its kids' link id (marked not fetched when asked).
  uint32_t AddMaster(int32_t id, int32_t code, const char* memo, bool kidsFetched = true) {
    const uint32_t kidsId = master->nextLinkId++ | (kidsFetched ? 0 : kLinkIdNotFetched);
    auto r = Buffer(master.get(), {id, code, kBlank, kidsId});
    PutBlob(master.get(), r, kMemo, memo);
    return Put(master.get(), r);
  }
  // A kid of a master row, with its toys (null: not fetched).
  uint32_t AddKid(uint32_t masterRow, int32_t qty, const char* pic, const std::vector<int32_t>* toyNos) {
    const uint32_t toysId = kids->nextLinkId++ | (toyNos ? 0 : kLinkIdNotFetched);
    auto r = Buffer(kids, {Value(master.get(), masterRow, kCode), qty, kBlank, toysId,
                           Value(master.get(), masterRow, kKids)});
    PutBlob(kids, r, kPic, pic);
    const uint32_t kid = Put(kids, r);
    for (uint32_t i = 0; toyNos && i < toyNos->size(); ++i) Insert(toys, {(*toyNos)[i], toysId});
    return kid;
  }

  DatasetRef master;
  DSBASE* kids = nullptr;
  DSBASE* toys = nullptr;
};

// The bytes of a packet handed out, which is destroyed.
std::vector<uint8_t> TakeBytes(PacketArray packet) {
  packet_test::ArrayPtr owned(packet);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(packet, &data), 0);
  std::vector<uint8_t> out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + packet->rgsabound[0].cElements);
  SafeArrayUnaccessData(packet);
  return out;
}

// A cursor with one reference.
struct Cur {
  explicit Cur(DSBASE* base) : c(new DSCursor()) {
    c->AddRef();
    EXPECT_EQ(c->AttachBase(base), 0);
  }
  ~Cur() { c->Release(); }
  DSCursor* operator->() const { return c; }
  DSCursor* c;
};

// The client: master 1 (fetched, one kid), master 2 whose memo, second
// kid's picture and that kid's toys were not fetched. The cursors stand on
// master 2 and its kid Qty 8.
struct Client : Fetch {
  Client() : mc(master.get()), dc(kids) {
    const std::vector<int32_t> none;
    const uint32_t a = AddMaster(1, 10, "memo one");
    AddKid(a, 5, "pic five", &none);
    const uint32_t b = AddMaster(2, 20, kNotFetched);
    AddKid(b, 7, "pic seven", &none);
    AddKid(b, 8, kNotFetched, nullptr);
    EXPECT_EQ(mc->LinkDetailCursor(0, nullptr, nullptr, dc.c), 0);
    EXPECT_EQ(mc->GoToOrdinal(2), 0);
    EXPECT_EQ(dc->SelectIndex("ByQty"), 0);
    EXPECT_EQ(dc->GoToOrdinal(2), 0);
  }
  std::vector<uint8_t> Request(BOOL current, BOOL blobs, BOOL details, BOOL keep, DSStatus* status) {
    PacketArray packet = nullptr;
    *status = dc->BuildRowRequest(current, blobs, details, keep, &packet);
    return *status ? std::vector<uint8_t>{} : TakeBytes(packet);
  }
  DSStatus Merge(const std::vector<uint8_t>& reply) {
    packet_test::ArrayPtr array = packet_test::MakeArray(reply);
    return dc->MergeRowReply(array.get());
  }
  Cur mc, dc;
};

std::vector<uint8_t> BlankStates(DSBASE* b, uint32_t r, uint32_t fields) {
  std::vector<uint8_t> out;
  for (uint32_t f = 1; f <= fields; ++f) {
    uint8_t blank = 0xFF;
    EXPECT_EQ(b->ReadStoredField(r, f, nullptr, &blank), 0);
    out.push_back(blank);
  }
  return out;
}

TEST(BuildRowRequest, EachFlagSelectsWhatTheRequestCarries) {
  // BlankStates of the request's rows: the master's Id, Code, Memo and the
  // kid's MCode, Qty, Pic, Toys (0 value, 1 asked for, 2 not sent).
  struct Case {
    const char* name;
    BOOL current;
    uint32_t updateMode;
    BOOL blobs, details;
    std::vector<uint8_t> masterRow, kidRow;
  } cases[] = {
      {"every field", FALSE, 0, FALSE, FALSE, {0, 0, 0}, {0, 0, 0, 2}},
      {"blobs of the last level", FALSE, 0, TRUE, FALSE, {0, 0, 0}, {0, 0, 1, 2}},
      {"details of the last level", FALSE, 0, FALSE, TRUE, {0, 0, 0}, {0, 0, 0, 1}},
      {"current record: keys", TRUE, 0, FALSE, FALSE, {0, 2, 2}, {2, 0, 2, 2}},
      {"keys and the master link fields", TRUE, 0, FALSE, TRUE, {0, 0, 2}, {2, 0, 2, 1}},
      {"update mode 2: keys", FALSE, 2, TRUE, TRUE, {0, 0, 2}, {2, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    client.master->updateMode = c.updateMode;
    DSStatus status = 0;
    const std::vector<uint8_t> bytes = client.Request(c.current, c.blobs, c.details, TRUE, &status);
    ASSERT_EQ(status, 0);
    DatasetRef request;
    ASSERT_EQ(packet_test::LoadBytes(request, bytes), 0);
    ASSERT_EQ(request->liveCount, 1u);
    DSBASE* kid = request->links->LinkAt(1)->detail;
    ASSERT_EQ(kid->liveCount, 1u);
    EXPECT_EQ(BlankStates(request.get(), 1, 3), c.masterRow);
    EXPECT_EQ(BlankStates(kid, 1, 4), c.kidRow);
    EXPECT_EQ(Value(request.get(), 1, Fetch::kId), 2);
    EXPECT_EQ(Value(kid, 1, Fetch::kQty), 8);
  }
}

TEST(BuildRowRequest, WithoutKeepingMetadataTheRequestIsRowsOnly) {
  DatasetRef flat;
  ASSERT_EQ(flat.Define({Fld("Id", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)}), 0);
  Logging(flat.get(), false);
  Insert(flat.get(), {1});
  Cur c(flat.get());
  ASSERT_EQ(c->StepBy(1), 0);
  for (BOOL keep : {FALSE, TRUE}) {
    SCOPED_TRACE(keep);
    PacketArray packet = nullptr;
    ASSERT_EQ(c->BuildRowRequest(FALSE, TRUE, FALSE, keep, &packet), 0);
    const std::vector<uint8_t> bytes = TakeBytes(packet);
    ASSERT_GE(bytes.size(), sizeof(PacketHeader));
    PacketHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ((header.flags & PKTFLAG_METADATA) != 0, keep != FALSE);
  }
}

TEST(BuildRowRequest, TheRequestDatasetIsKeptEmptyAndChecked) {
  Client client;
  DSStatus status = 0;
  // Nested rows have no rows-only form: the request dataset made for the
  // failed request goes with it.
  client.Request(FALSE, TRUE, TRUE, FALSE, &status);
  EXPECT_EQ(status, DSERR_NOTSUPPORTED);
  EXPECT_EQ(client.master->requestClone, nullptr);
  client.Request(FALSE, TRUE, TRUE, TRUE, &status);
  ASSERT_EQ(status, 0);
  // One request dataset, reused and left empty.
  DSBASE* kept = client.master->requestClone;
  ASSERT_NE(kept, nullptr);
  client.Request(TRUE, FALSE, FALSE, TRUE, &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(client.master->requestClone, kept);
  EXPECT_EQ(kept->liveCount, 0u);
  EXPECT_EQ(kept->links->LinkAt(1)->detail->liveCount, 0u);
  // A field added since makes it unfit: refused, and it stays.
  FieldDescriptor extra = Fld("Extra", fldINT32);
  extra.calcKind = 1;
  ASSERT_EQ(client.master->AddFieldDescriptor(&extra), 0);
  client.Request(FALSE, FALSE, FALSE, TRUE, &status);
  EXPECT_EQ(status, DSERR_NOTSUPPORTED);
  EXPECT_EQ(client.master->requestClone, kept);
}

TEST(BuildRowRequest, ADatasetMarkedForXmlCannotFetchLater) {
  for (bool detailLevel : {false, true}) {
    SCOPED_TRACE(detailLevel);
    Client client;
    DSBASE* marked = detailLevel ? client.kids : client.master.get();
    ASSERT_EQ(marked->SetBaseProperty(BASEPROP_STREAM_FORMAT, 5), 0);
    PacketArray packet = nullptr;
    DSCursor* c = detailLevel ? client.dc.c : client.mc.c;
    EXPECT_EQ(c->BuildRowRequest(FALSE, TRUE, TRUE, TRUE, &packet), DSERR_XMLNODELAYEDFETCH);
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(client.master->requestClone, nullptr);
  }
}

// ---- The reply ----

// The provider's rows, as a reply lays them out: masters (Id, memo) with
// the kids of the last (Qty, picture, toys).
struct ReplyRow {
  int32_t id;
  const char* memo;
  std::vector<int32_t> kidQty;
  const char* pic;
  std::vector<int32_t> toyNos;
};

std::vector<uint8_t> ReplyOf(const std::vector<ReplyRow>& rows) {
  Fetch reply;
  for (const ReplyRow& row : rows) {
    const uint32_t m = reply.AddMaster(row.id, 20, row.memo);
    for (int32_t q : row.kidQty) reply.AddKid(m, q, row.pic, &row.toyNos);
  }
  return SaveBytes(reply.master.get());
}

TEST(MergeRowReply, TheReplyFillsInWhatThePathsRecordsLacked) {
  Client client;
  // Two masters: the second is the one that answers.
  ASSERT_EQ(client.Merge(ReplyOf({{1, "other", {}, nullptr, {}}, {2, "memo two", {8}, "pic eight", {100, 101}}})), 0);
  const uint32_t b = 2, kid = 3;
  EXPECT_EQ(StoredText(client.master.get(), b, Fetch::kMemo), "0memo two");
  EXPECT_EQ(Value(client.master.get(), b, Fetch::kId), 2);
  EXPECT_EQ(StoredText(client.kids, kid, Fetch::kPic), "0pic eight");
  const int64_t toysId = Value(client.kids, kid, Fetch::kToys);
  ASSERT_NE(toysId, kBlank);
  EXPECT_EQ(toysId & kLinkIdNotFetched, 0);
  uint32_t count = 0, *rows = nullptr;
  ASSERT_EQ(ListDetailRows(client.kids->links->LinkAt(1), TRUE, static_cast<uint32_t>(toysId), &count, &rows), 0);
  EXPECT_EQ(count, 2u);
  // The other kid and the first master are as they were.
  EXPECT_EQ(StoredText(client.kids, 2, Fetch::kPic), "0pic seven");
  EXPECT_EQ(StoredText(client.master.get(), 1, Fetch::kMemo), "0memo one");
}

TEST(MergeRowReply, RepliesThatDoNotFitChangeNothing) {
  DatasetRef flat;
  ASSERT_EQ(flat.Define({Fld("Id", fldINT32), Fld("Code", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO)}), 0);
  Logging(flat.get(), false);
  Insert(flat.get(), {2, 20});
  DatasetRef typed;
  ASSERT_EQ(typed.Define({Fld("Id", fldINT32), Fld("Code", fldZSTRING, 8)}), 0);
  Logging(typed.get(), false);
  Insert(typed.get(), {2});
  // A reply whose kids hold Qty as text.
  DatasetRef textKids;
  ASSERT_EQ(textKids.Define({Fld("Id", fldINT32), Fld("Code", fldINT32), Fld("Memo", fldBLOB, 0, 0, fldstMEMO),
                             Fld("Kids", fldTABLE, 2, 2), Fld("MCode", fldINT32), Fld("Qty", fldZSTRING, 4)}),
            0);
  Logging(textKids.get(), false);
  Logging(textKids->links->LinkAt(1)->detail, false);
  Insert(textKids.get(), {2, 20, kBlank, 1});
  Insert(textKids->links->LinkAt(1)->detail, {20, kBlank, 1});
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    DSStatus expected;
  } cases[] = {
      {"no records", ReplyOf({}), DSERR_NOTSUPPORTED},
      {"no record of the detail", ReplyOf({{2, "memo two", {}, nullptr, {}}}), DSERR_NOTSUPPORTED},
      {"no detail level", SaveBytes(flat.get()), DSERR_NOTSUPPORTED},
      {"fields of another type", SaveBytes(typed.get()), DSERR_DATAPACKETMISMATCH},
      {"detail fields of another type", SaveBytes(textKids.get()), DSERR_DATAPACKETMISMATCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Client client;
    const std::vector<uint8_t> before = SaveBytes(client.master.get());
    EXPECT_EQ(client.Merge(c.reply), c.expected);
    EXPECT_EQ(SaveBytes(client.master.get()), before);
  }
}

// A modified record fetches into its current version, and its original
// takes what the client did not change.
TEST(MergeRowReply, AModifiedRecordTakesTheFetchedValuesInEveryVersion) {
  Client client;
  for (DSBASE* b : {client.master.get(), client.kids, client.toys}) Logging(b, true);
  auto r = Buffer(client.kids, {20, 8});
  ASSERT_EQ(client.kids->ReadRecordSlot(3, r.data()), 0);
  const int32_t qty = 80;
  ASSERT_EQ(client.kids->WriteBufferField(r.data(), Fetch::kQty, &qty), 0);
  uint32_t current = 0;
  ASSERT_EQ(client.kids->ModifyStored(3, r.data(), &current), 0);
  ASSERT_EQ(client.dc->GoToOrdinal(2), 0);
  ASSERT_EQ(client.Merge(ReplyOf({{2, "memo two", {8}, "pic eight", {}}})), 0);
  EXPECT_EQ(StoredText(client.kids, current, Fetch::kPic), "0pic eight");
  EXPECT_EQ(StoredText(client.kids, 3, Fetch::kPic), "0pic eight");
  EXPECT_EQ(Value(client.kids, current, Fetch::kQty), 80);
  EXPECT_EQ(Value(client.kids, 3, Fetch::kQty), 8);
}

// ---- A round trip ----

// The provider: every value of the client's rows, all fetched.
struct Provider {
  struct Master {
    int32_t id;
    const char* memo;
  };
  struct Kid {
    int32_t masterId, qty;
    const char* pic;
    std::vector<int32_t> toyNos;
  };
  std::vector<Master> masters{{1, "memo one"}, {2, "memo two"}};
  std::vector<Kid> kids{{1, 5, "pic five", {}}, {2, 7, "pic seven", {}}, {2, 8, "pic eight", {100, 101}}};

  // Every master, and its kids, as the client would hold them fetched.
  void BuildAll(Fetch& f) const {
    for (const Master& m : masters) {
      const uint32_t r = f.AddMaster(m.id, m.id * 10, m.memo);
      for (const Kid& k : kids)
        if (k.masterId == m.id) f.AddKid(r, k.qty, k.pic, &k.toyNos);
    }
  }
  // The reply to a request: the rows its keys name, with every value.
  std::vector<uint8_t> Answer(const std::vector<uint8_t>& requestBytes) const {
    DatasetRef request;
    EXPECT_EQ(packet_test::LoadBytes(request, requestBytes), 0);
    DSBASE* requestKids = request->links->LinkAt(1)->detail;
    const int64_t id = Value(request.get(), 1, Fetch::kId);
    const int64_t qty = Value(requestKids, 1, Fetch::kQty);
    Fetch reply;
    for (const Master& m : masters) {
      if (m.id != id) continue;
      const uint32_t r = reply.AddMaster(m.id, m.id * 10, m.memo);
      for (const Kid& k : kids)
        if (k.masterId == m.id && k.qty == qty) reply.AddKid(r, k.qty, k.pic, &k.toyNos);
    }
    return SaveBytes(reply.master.get());
  }
};

TEST(DelayedFetch, ARequestAnsweredAndMergedGivesTheDatasetAsIfFetchedAtOnce) {
  Client client;
  Provider provider;
  DSStatus status = 0;
  const std::vector<uint8_t> request = client.Request(FALSE, TRUE, TRUE, TRUE, &status);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(client.Merge(provider.Answer(request)), 0);
  Fetch direct;
  provider.BuildAll(direct);
  EXPECT_EQ(SaveBytes(client.master.get()), SaveBytes(direct.master.get()));
  packet_test::ExpectSameStore(client.master.get(), direct.master.get());
}

}  // namespace

namespace {

// ---- Running out of memory ----

TEST(BuildRowRequestMemory, EveryFailureLeavesTheDatasetAndNoRequestDataset) {
  struct Scene : Client {
    DSBASE* Top() { return master.get(); }
  };
  auto request = [](Scene& s) {
    DSStatus status = 0;
    s.Request(FALSE, TRUE, TRUE, TRUE, &status);
    if (status) {
      EXPECT_EQ(s.master->requestClone, nullptr);
    }
    return status;
  };
  // A clone that cannot be made answers 10756; the packet writer 8451 when
  // its codecs cannot be.
  EveryAllocationFails<Scene>(request, {DSERR_NOTSUPPORTED, DSERR_WRITER_CONVERTERS});
}

// Without blob fields: masters, kids and toys, the cursors on master 1's
// kid whose toys were not fetched, and a reply that brings them.
struct TreeScene {
  TreeScene() : mc(t.master.get()), dc(t.kids) {
    const uint32_t kids = Tree::NewId(t.master.get());
    t.AddMaster(1, kids);
    t.AddKid(kids, 5, Tree::NewId(t.kids) | kLinkIdNotFetched);
    EXPECT_EQ(mc->LinkDetailCursor(0, nullptr, nullptr, dc.c), 0);
    EXPECT_EQ(mc->StepBy(1), 0);
    EXPECT_EQ(dc->StepBy(1), 0);
    Tree reply;
    const uint32_t replyKids = Tree::NewId(reply.master.get()), replyToys = Tree::NewId(reply.kids);
    reply.AddMaster(1, replyKids);
    reply.AddKid(replyKids, 5, replyToys);
    reply.AddToy(replyToys, 100);
    reply.AddToy(replyToys, 101);
    array = packet_test::MakeArray(SaveBytes(reply.master.get()));
  }
  DSBASE* Top() { return t.master.get(); }
  Tree t;
  Cur mc, dc;
  packet_test::ArrayPtr array;
};

TEST(MergeRowReplyDamage, DamagedRepliesNeverCrashAndARefusalChangesNothing) {
  TreeScene good;
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(good.array.get(), &data), 0);
  const std::vector<uint8_t> bytes(static_cast<uint8_t*>(data),
                                   static_cast<uint8_t*>(data) + good.array->rgsabound[0].cElements);
  SafeArrayUnaccessData(good.array.get());
  EveryDamagedPacket<TreeScene>(bytes, [](TreeScene& s, PacketArray p) { return s.dc->MergeRowReply(p); });
}

TEST(MergeRowReplyMemory, EveryFailureLeavesTheDatasetAsItWas) {
  // The packet loader answers 10756 when its row buffer cannot be had.
  EveryAllocationFails<TreeScene>([](TreeScene& s) { return s.dc->MergeRowReply(s.array.get()); },
                                  {DSERR_NOTSUPPORTED});
  TreeScene merged;
  ASSERT_EQ(merged.dc->MergeRowReply(merged.array.get()), 0);
  EXPECT_EQ(merged.t.toys->liveCount, 2u);
}

}  // namespace

namespace {

// The client with blobs: the reply brings master 2's memo, its kid's
// picture and that kid's toys, so both levels take values and blobs.
TEST(MergeRowReplyMemory, WithBlobsEveryFailureLeavesTheDatasetAsItWas) {
  struct Scene : Client {
    Scene()
        : array(packet_test::MakeArray(
              ReplyOf({{1, "other", {}, nullptr, {}}, {2, "a longer memo two", {8}, "a longer pic eight", {100, 101}}}))) {}
    DSBASE* Top() { return master.get(); }
    packet_test::ArrayPtr array;
  };
  EveryAllocationFails<Scene>([](Scene& s) { return s.dc->MergeRowReply(s.array.get()); }, {DSERR_NOTSUPPORTED});
}

}  // namespace
