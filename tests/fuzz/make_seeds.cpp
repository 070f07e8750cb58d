// Writes the fuzzer's seeds: the sample packets and XML documents of the
// reader's tests, each with the driving modes that matter most in front (see
// reader_fuzz.cpp). xml.dict holds the XML form's names for the mutations.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/packet/load_packets.h"
#include "tests/packet/sample_packets.h"
#include "tests/packet/xml_documents.h"

namespace {
// Plain, small buffers with measuring reads, no peeking with a further
// packet; a dataset loaded from the packet, alone and followed by its bytes
// again as a further packet announced first.
constexpr uint8_t kModes[] = {0x00, 0x06, 0x09, 0x10, 0x38};
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  int n = 0;
  std::vector<std::vector<uint8_t>> packets = packet_test::SamplePackets();
  for (std::vector<uint8_t>& packet : packet_test::LoadablePackets()) packets.push_back(std::move(packet));
  for (std::vector<uint8_t>& document : packet_test::XmlDocuments()) packets.push_back(std::move(document));
  for (const std::vector<uint8_t>& packet : packets) {
    for (uint8_t mode : kModes) {
      const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(++n);
      std::FILE* file = std::fopen(path.c_str(), "wb");
      if (!file) {
        std::perror(path.c_str());
        return 1;
      }
      const bool written = std::fwrite(&mode, 1, 1, file) == 1 &&
                           std::fwrite(packet.data(), 1, packet.size(), file) == packet.size();
      if (std::fclose(file) != 0 || !written) {
        std::perror(path.c_str());
        return 1;
      }
    }
  }
  return 0;
}
