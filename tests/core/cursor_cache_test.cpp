// A cursor's field reads take the current record from the one it noted at
// its last move or read. Every change that can put another record (or other
// values) under a cursor that does not move must be seen: the reads then
// answer exactly what a lookup of the record in the index answers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "tests/core/cursor_fixture.h"
#include "tests/core/masterdetail_fixture.h"
#include "platform/safearray.h"

namespace {

// A field and a blob's size read through a cursor that stays where it is.
struct Read {
  DSStatus status = 0;
  std::string name;
  int32_t blank = -1;
  DSStatus blobStatus = 0;
  uint32_t blobLength = 0;
  bool operator==(const Read&) const = default;
};

Read ReadName(DSCursor* c) {
  char name[16] = {};
  Read r;
  r.status = c->ReadField(nullptr, CursorData::kName, name, &r.blank);
  r.name = name;
  r.blobStatus = c->GetBlobSize(nullptr, CursorData::kMemo, &r.blobLength);
  return r;
}

// The read with the noted record, and the one that looks it up afresh.
std::pair<Read, Read> CachedAndLookedUp(DSCursor* c) {
  const Read cached = ReadName(c);
  SetCursorRecordCache(false);
  const Read lookedUp = ReadName(c);
  SetCursorRecordCache(true);
  return {cached, lookedUp};
}

int32_t IdNot99(ClientData client, uint8_t* record) {
  int32_t id = 0;
  reinterpret_cast<DSBASE*>(client)->ReadBufferField(record, CursorData::kId, &id, nullptr);
  return id != 99;
}

// The dataset of ids 1 .. 5, its own record numbers, a reader standing on
// record 3 and another cursor on the same record.
struct Scene : CursorData {
  // From a packet, the dataset takes further packets.
  Scene(bool keyed, bool logging, bool fromPacket) {
    if (fromPacket) {
      PacketArray packet = Packet(keyed, {1, 2, 3, 4, 5});
      EXPECT_EQ(ds->AppendPacket(packet, FALSE), 0);
      SafeArrayDestroy(packet);
      SetLogging(logging);
    } else {
      Define();
      if (keyed) OrderDefaultBy(kId, 1);
      Load({1, 2, 3, 4, 5}, logging);
    }
    readerRef = std::make_unique<CursorRef>(ds.get());
    otherRef = std::make_unique<CursorRef>(ds.get());
    reader = readerRef->get();
    other = otherRef->get();
    EXPECT_EQ(reader->GoToOrdinal(3), 0);
    EXPECT_EQ(other->GoToOrdinal(3), 0);
  }
  // The name, and a memo of the same text, so that blob reads see the edit too.
  void Replace(DSCursor* c, const char* name, const int32_t* id = nullptr) {
    auto r = Edited(c, name, id);
    ASSERT_EQ(c->WriteBlob(r.data(), kMemo, 0, name, static_cast<uint32_t>(std::strlen(name))), 0);
    ASSERT_EQ(c->ReplaceCurrent(r.data()), 0);
  }
  // A packet of the four fields and these records.
  static PacketArray Packet(bool keyed, const std::vector<int32_t>& ids) {
    CursorData source;
    source.Define();
    if (keyed) source.OrderDefaultBy(kId, 1);
    source.Load(ids, false);
    PacketArray packet = nullptr;
    EXPECT_EQ(source.ds->WritePacket(&packet), 0);
    return packet;
  }
  uint32_t SavePoint() {
    uint32_t id = 0;
    EXPECT_EQ(ds->GetBaseProperty(BASEPROP_SAVEPOINT, &id), 0);
    return id;
  }
  std::unique_ptr<CursorRef> readerRef, otherRef;
  DSCursor* reader = nullptr;
  DSCursor* other = nullptr;
  uint32_t mark = 0;
};

TEST(CursorRecordCache, EveryChangeUnderAStillCursorIsRead) {
  using Step = std::function<void(Scene&)>;
  const Step nothing = [](Scene&) {};
  const int32_t moved = 10, gone = 99;
  struct Case {
    const char* name;
    bool keyed, logging;
    Step before;  // before the reader notes its record
    Step change;  // after it, with the reader still
    bool fromPacket = false;
  };
  const Case cases[] = {
      {"an edit through another cursor replaces the entry in place", false, true, nothing,
       [](Scene& s) { s.Replace(s.other, "edited"); }},
      {"the same with a key kept", true, true, nothing, [](Scene& s) { s.Replace(s.other, "edited"); }},
      {"an edit without logging rewrites the slot", true, false, nothing,
       [](Scene& s) { s.Replace(s.other, "edited"); }},
      {"an edit of the key moves the record away", true, true, nothing,
       [&](Scene& s) { s.Replace(s.other, "moved", &moved); }},
      {"an erase through another cursor", true, true, nothing,
       [](Scene& s) { ASSERT_EQ(s.other->EraseCurrent(), 0); }},
      {"an insert in front", true, true, nothing,
       [](Scene& s) {
         auto r = CursorData::NewRecord(s.other, 0, "first");
         ASSERT_EQ(s.other->AddRecord(r.data()), 0);
       }},
      {"undo of an edit", false, true,
       [](Scene& s) {
         s.mark = s.SavePoint();
         s.Replace(s.other, "edited");
       },
       [](Scene& s) { ASSERT_EQ(s.ds->UndoToSavePoint(s.mark), 0); }},
      {"revert of an edit", true, true, [](Scene& s) { s.Replace(s.other, "edited"); },
       [](Scene& s) { ASSERT_EQ(s.other->RevertCurrent(), 0); }},
      {"refresh from a source row", false, true, nothing,
       [](Scene& s) {
         CursorData source;
         source.Define();
         source.Load({3}, false);
         auto r = source.Image(3, "fresh");
         uint32_t recordNo = 0;
         ASSERT_EQ(source.ds->InsertStored(r.data(), &recordNo), 0);
         ASSERT_EQ(s.ds->RefreshRecord(3, source.ds.get(), recordNo, nullptr, nullptr, FALSE), 0);
       }},
      {"the dataset emptied", true, true, nothing, [](Scene& s) { ASSERT_EQ(s.ds->RemoveAllRecords(), 0); }},
      {"a further packet", true, true, nothing,
       [](Scene& s) {
         PacketArray packet = Scene::Packet(true, {0});
         ASSERT_EQ(s.ds->AppendPacket(packet, TRUE), 0);
         SafeArrayDestroy(packet);
       },
       true},
      {"the reader's filter loses the record", true, true,
       [](Scene& s) {
         FilterHandle h = 0;
         ASSERT_EQ(s.reader->AttachFilterHandler(reinterpret_cast<ClientData>(s.ds.get()), &IdNot99, &h), 0);
       },
       [&](Scene& s) { s.Replace(s.other, "gone", &gone); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(c.keyed, c.logging, c.fromPacket);
    c.before(s);
    const Read noted = ReadName(s.reader);
    ASSERT_EQ(noted.status, 0);
    c.change(s);
    const auto [cached, lookedUp] = CachedAndLookedUp(s.reader);
    EXPECT_EQ(cached, lookedUp);
    // Each change puts something else under the reader.
    EXPECT_NE(cached, noted);
  }
}

TEST(CursorRecordCache, ADetailReadsWhatItsMasterShowsOnceItFollows) {
  Links t;
  t.Define(false);
  t.Fill();
  auto qty = [&] {
    int32_t v = 0, blank = 0;
    const DSStatus status = (*t.dc)->ReadField(nullptr, Links::kQty, &v, &blank);
    return std::make_tuple(status, v, blank);
  };
  ASSERT_EQ((*t.dc)->GoToOrdinal(2), 0);
  ASSERT_EQ(std::get<1>(qty()), 2);
  // The master moves; the detail reads as a lookup would, before it follows
  // and after a step of 0 made it follow.
  ASSERT_EQ((*t.mc)->GoToOrdinal(3), 0);
  for (int follow = 0; follow < 2; ++follow) {
    if (follow) (*t.dc)->StepBy(0);
    const auto cached = qty();
    SetCursorRecordCache(false);
    EXPECT_EQ(cached, qty()) << follow;
    SetCursorRecordCache(true);
  }
  ASSERT_EQ((*t.dc)->GoToOrdinal(1), 0);
  EXPECT_EQ(qty(), std::make_tuple(DSStatus{0}, int32_t{3}, int32_t{0}));
}

}  // namespace
