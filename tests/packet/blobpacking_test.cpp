// Blobs packed into chunks against blobs in blocks of their own: loading the
// fuzzer's seeds (the sample, loading and round-trip packets and XML
// documents), cut short, and a local fuzz corpus when there is one, and
// random memo edits through a cursor, must leave the same statuses, records,
// logs, index orders and saved bytes either way.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/core/blobstore.h"
#include "tests/core/cursor_fixture.h"
#include "tests/core/dataset_state.h"
#include "tests/packet/fuzz_corpus.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/save_fixture.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

using Bytes = std::vector<uint8_t>;

struct Outcome {
  std::vector<DSStatus> statuses;
  DatasetState state;
  bool operator==(const Outcome&) const = default;
};

// Runs `run` with blob packing on or off, packing again afterwards.
template <typename Run>
Outcome WithPacking(bool packing, Run run) {
  DSBlobStore::SetPackingForTest(packing);
  Outcome out = run();
  DSBlobStore::SetPackingForTest(true);
  return out;
}

// Loads the packet, appends it again as a further packet, and takes the state.
Outcome LoadTwice(const Bytes& packet) {
  Outcome out;
  DatasetRef ds;
  ArrayPtr array = MakeArray(packet);
  out.statuses.push_back(ds->AppendPacket(array.get(), FALSE));
  out.statuses.push_back(ds->AppendPacket(array.get(), TRUE));
  out.state = StateOf(ds.get());
  return out;
}

void ExpectLoadsAlike(const Bytes& packet) {
  const Outcome packed = WithPacking(true, [&] { return LoadTwice(packet); });
  const Outcome own = WithPacking(false, [&] { return LoadTwice(packet); });
  EXPECT_EQ(packed.statuses, own.statuses);
  EXPECT_TRUE(packed == own) << packet.size() << " bytes";
}

TEST(BlobPacking, SeedsLoadAlikeWholeAndCutShort) {
  std::vector<Bytes> packets = SamplePackets();
  for (Bytes& p : LoadablePackets()) packets.push_back(std::move(p));
  for (Bytes& d : XmlDocuments()) packets.push_back(std::move(d));
  for (size_t i = 0; i < packets.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "packet " << i);
    const Bytes& packet = packets[i];
    ExpectLoadsAlike(packet);
    for (size_t cut = 1; cut < packet.size(); cut += 11) ExpectLoadsAlike(Bytes(packet.begin(), packet.begin() + cut));
  }
}

TEST(BlobPacking, FuzzCorpusLoadsAlike) {
  const bool found = ForEachCorpusInput([](const std::string& path, const Bytes& input) {
    SCOPED_TRACE(path);
    if (!input.empty()) ExpectLoadsAlike(Bytes(input.begin() + 1, input.end()));
  });
  if (!found) GTEST_SKIP() << "no fuzz corpus at " << ROWLARK_FUZZ_CORPUS;
}

// Memos of random lengths added, rewritten, extended, erased and undone
// through a cursor, a save point gone back to on the way; the state, every
// step's status and every memo as the cursor reads it.
Outcome EditMemos() {
  Outcome out;
  CursorData data;
  data.Define();
  data.Load({1, 2, 3});
  CursorRef cursor(data.ds.get());
  DSCursor* c = cursor.get();
  std::mt19937 random(7);
  auto text = [&] {
    const uint32_t length = random() % 4 == 0 ? random() % 2500 : random() % 60;
    std::string s(length, '\0');
    for (char& ch : s) ch = static_cast<char>('a' + random() % 26);
    return s;
  };
  auto write = [&](std::vector<uint8_t>& record, uint32_t offset) {
    const std::string s = text();
    out.statuses.push_back(c->WriteBlob(record.data(), CursorData::kMemo, offset, s.data(), static_cast<uint32_t>(s.size())));
  };
  uint32_t savePoint = 0;
  for (int step = 0; step < 600; ++step) {
    const uint32_t count = data.LiveCount();
    if (count) c->GoToOrdinal(1 + random() % count);
    std::vector<uint8_t> record(CursorData::RecordSize(c), 0);
    switch (random() % 8) {
      case 0:
      case 1:
        record = CursorData::NewRecord(c, step + 10, "new");
        write(record, 0);
        out.statuses.push_back(c->AddRecord(record.data()));
        break;
      case 2:
      case 3:
        out.statuses.push_back(c->ReadCurrentRecord(record.data()));
        write(record, 0);
        if (random() % 2) write(record, random() % 40);  // in place or cut and extended
        out.statuses.push_back(c->ReplaceCurrent(record.data()));
        break;
      case 4:
        // An edit given up: its blobs go.
        out.statuses.push_back(c->ReadCurrentRecord(record.data()));
        write(record, 0);
        out.statuses.push_back(data.ds->FreeBlobs(0));
        break;
      case 5:
        out.statuses.push_back(c->EraseCurrent());
        break;
      case 6:
        out.statuses.push_back(c->UndoLastEdit(TRUE));
        break;
      default:
        if (step % 50 == 7) out.statuses.push_back(data.ds->GetSavePoint(&savePoint));
        else if (step % 50 == 37) out.statuses.push_back(data.ds->UndoToSavePoint(savePoint));
    }
  }
  c->GoBeforeFirst();
  while (c->StepBy(1) == 0) {
    char memo[4096];
    uint32_t length = sizeof memo;
    out.statuses.push_back(c->ReadBlob(nullptr, CursorData::kMemo, 0, memo, &length));
    out.statuses.push_back(static_cast<DSStatus>(length));
  }
  out.state = StateOf(data.ds.get());
  return out;
}

TEST(BlobPacking, RandomMemoEditsAlike) {
  const Outcome packed = WithPacking(true, EditMemos);
  const Outcome own = WithPacking(false, EditMemos);
  EXPECT_EQ(packed.statuses, own.statuses);
  EXPECT_TRUE(packed == own);
  EXPECT_GT(packed.state.live, 3u);
}

}  // namespace
}  // namespace packet_test
