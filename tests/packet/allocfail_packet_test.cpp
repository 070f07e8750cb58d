// Loading and saving packets with each allocation failing in turn: a failure
// answers a status that does not call the packet malformed and hands nothing
// out; a load or save that absorbs it gives what a run without failures gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/core/allocfail_guard.h"
#include "tests/core/dataset_fixture.h"
#include "tests/core/dataset_state.h"
#include "tests/core/delta_fixture.h"
#include "tests/packet/constrained_packets.h"
#include "tests/packet/load_packets.h"
#include "tests/packet/reader_driver.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"
#include "platform/prefault.h"

namespace packet_test {
namespace {

// What Read answers for a run that never reached the failing allocation.
constexpr DSStatus kNotReached = -2;

// The saved delta of a master and its detail, each with a logged change.
std::vector<uint8_t> DeltaPacket() {
  DatasetRef master;
  DSBASE* detail = nullptr;
  DefineLinkedMaster(master, &detail);
  MoveLinkedMaster(master, detail);
  HandedOut delta;
  EXPECT_EQ(master->ExtractDelta(delta.out()), 0);
  return delta.base ? SaveBytes(delta.base) : std::vector<uint8_t>{};
}

std::vector<std::vector<uint8_t>> Fixtures() {
  std::vector<std::vector<uint8_t>> all = SamplePackets();
  for (auto& p : LoadablePackets()) all.push_back(std::move(p));
  for (auto& d : XmlDocuments()) all.push_back(std::move(d));
  all.push_back(ConstrainedTable().bytes());
  all.push_back(DeltaPacket());
  return all;
}

TEST(AllocFailPacket, LoadAndSaveFailCleanlyAtEachAllocation) {
  const std::vector<std::vector<uint8_t>> fixtures = Fixtures();
  size_t loadable = 0;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE("fixture " + std::to_string(i));
    DatasetRef reference;
    // Some of the reader's samples, and rows-only packets, are no dataset.
    if (LoadBytes(reference, fixtures[i]) != 0) continue;
    ++loadable;
    const DatasetState loaded = StateOf(reference.get());
    ASSERT_FALSE(loaded.packet.empty());
    uint64_t failedLoads = 0, failedSaves = 0;
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("load, allocation " + std::to_string(n));
      DatasetRef ds;
      DSStatus status = 0;
      bool fired = false;
      {
        AllocFailGuard guard(n);
        status = LoadBytes(ds, fixtures[i]);
        fired = guard.Fired(n);
      }
      if (!fired) break;
      ++failedLoads;
      if (status) {
        EXPECT_NE(status, DSERR_DATAPACKETMISMATCH);
        // The dataset takes the packet when asked again.
        EXPECT_EQ(LoadBytes(ds, fixtures[i]), 0);
        EXPECT_TRUE(StateOf(ds.get()) == loaded);
      } else {
        EXPECT_TRUE(StateOf(ds.get()) == loaded);
      }
      if (HasFailure()) break;
    }
    for (uint64_t n = 1;; ++n) {
      SCOPED_TRACE("save, allocation " + std::to_string(n));
      PacketArray packet = nullptr;
      DSStatus status = 0;
      bool fired = false;
      {
        AllocFailGuard guard(n);
        status = reference->WritePacket(&packet);
        fired = guard.Fired(n);
      }
      std::vector<uint8_t> bytes;
      if (packet) {
        ArrayPtr owned(packet);
        bytes.assign(static_cast<const uint8_t*>(packet->pvData),
                     static_cast<const uint8_t*>(packet->pvData) + packet->rgsabound[0].cElements);
      }
      if (!fired) break;
      ++failedSaves;
      if (status) {
        // 8451 where the writer's value converters cannot be built.
        EXPECT_TRUE(status == DSERR_NOMEMORY || status == DSERR_WRITER_CONVERTERS) << status;
        EXPECT_EQ(packet, nullptr);
      } else {
        EXPECT_EQ(bytes, loaded.packet);
      }
      EXPECT_TRUE(StateOf(reference.get()) == loaded);
      if (HasFailure()) break;
    }
    EXPECT_GT(failedLoads, 0u);
    EXPECT_GT(failedSaves, 0u);
    if (HasFailure()) return;
  }
  EXPECT_GE(loadable, 17u);
}

// The reader's steps over a whole packet, as the loader calls them, and the
// status that ended them.
struct Reading {
  DSStatus status = 0;
  std::vector<std::string> lines;
};

Reading Read(const std::vector<uint8_t>& bytes, uint64_t failAt) {
  ArrayPtr array = MakeArray(bytes);
  Reading out;
  AllocFailGuard guard(failAt);
  auto* reader = new (kNoThrow) DSEXTRACT();
  if (!reader) {
    out.status = DSERR_NOMEMORY;
    return out;
  }
  reader->AddRef();
  DriveOptions options;
  options.nestedEnds = !bytes.empty() && bytes[0] == '<';
  ReaderDriver driver(reader, bytes.size(), options);
  out.status = reader->OpenPacket(array.get());
  if (!out.status) out.status = driver.Metadata();
  if (!out.status) out.status = driver.Rows();
  out.lines = driver.lines();
  reader->Release();
  if (failAt && !guard.Fired(failAt)) out.status = kNotReached;
  return out;
}

// A table whose columns span many pages, so that its load populates them.
std::vector<uint8_t> ManyPagesTable() {
  constexpr uint32_t kRows = 5000;
  PacketBuilder p;
  p.Header(3, kRows).Column("ID", kInt32);
  StringColumn(p, "NAME", 12);
  MemoColumn(p, "NOTE").DatasetParams(0).FirstRowHere();
  for (uint32_t r = 0; r < kRows; ++r) {
    p.Row(0, {kValue, kValue, r % 50 ? kBlank : kValue}).I32(static_cast<int32_t>(r));
    Str(p, std::string(r % 13, 'n'));
    if (r % 50 == 0) Memo(p, "memo");
  }
  return p.bytes();
}

// With the pages populated beside the load, or no thread to be had for it,
// each failing allocation leaves what it leaves without any populating.
TEST(AllocFailPacket, APopulatedLoadFailsAsOneWithout) {
  const std::vector<uint8_t> table = ManyPagesTable();
  struct Outcome {
    DSStatus status;
    bool fired;
    DatasetState state;
  };
  const auto loadFailingAt = [&](uint64_t n, PrefaultMode mode) {
    SetPrefaultMode(mode);
    DatasetRef ds;
    Outcome o{};
    {
      AllocFailGuard guard(n);
      o.status = LoadBytes(ds, table);
      o.fired = guard.Fired(n);
    }
    SetPrefaultMode(PrefaultMode::kUsual);
    o.state = StateOf(ds.get());
    return o;
  };
  for (uint64_t n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const Outcome plain = loadFailingAt(n, PrefaultMode::kNever);
    for (PrefaultMode mode : {PrefaultMode::kSmall, PrefaultMode::kNoThread}) {
      const Outcome o = loadFailingAt(n, mode);
      EXPECT_EQ(o.status, plain.status);
      EXPECT_EQ(o.fired, plain.fired);
      EXPECT_TRUE(o.state == plain.state);
    }
    if (!plain.fired || HasFailure()) break;
  }
}

TEST(AllocFailPacket, TheReaderFailsCleanlyAtEachAllocation) {
  const std::vector<std::vector<uint8_t>> fixtures = Fixtures();
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE("fixture " + std::to_string(i));
    const Reading expected = Read(fixtures[i], 0);
    ASSERT_EQ(expected.status, 0);
    uint64_t n = 1;
    for (;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      const Reading got = Read(fixtures[i], n);
      if (got.status == kNotReached) break;
      // A reader short of memory never calls the packet malformed, nor
      // breaks the contract of its slots.
      if (got.status) {
        EXPECT_EQ(got.status, DSERR_NOMEMORY);
      } else {
        EXPECT_EQ(got.lines, expected.lines);
      }
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 1u);
  }
}

}  // namespace
}  // namespace packet_test
