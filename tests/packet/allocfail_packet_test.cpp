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
#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"

namespace packet_test {
namespace {

std::vector<std::vector<uint8_t>> Fixtures() {
  std::vector<std::vector<uint8_t>> all = SamplePackets();
  for (auto& p : LoadablePackets()) all.push_back(std::move(p));
  for (auto& d : XmlDocuments()) all.push_back(std::move(d));
  return all;
}

TEST(AllocFailPacket, LoadAndSaveFailCleanlyAtEachAllocation) {
  const std::vector<std::vector<uint8_t>> fixtures = Fixtures();
  size_t loadable = 0;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    SCOPED_TRACE("fixture " + std::to_string(i));
    DatasetRef reference;
    // Some of the reader's samples are no dataset.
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
  EXPECT_GE(loadable, 12u);
}

}  // namespace
}  // namespace packet_test
