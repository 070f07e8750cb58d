// Reading a packet file whole: read in parts side by side, or with no thread
// to be had for the parts, a file gives exactly what the plain front-to-end
// read gives, at every size around the read's chunk and part edges, and from
// a pipe.
#include "platform/packetfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t kChunk = size_t{1} << 16;       // a file of unknown length is read in these
constexpr size_t kPartedFrom = size_t{8} << 20;  // files from this size are read in parts

struct Read {
  int error = 0;
  Bytes bytes;
  bool operator==(const Read&) const = default;
};

Read ReadWith(const std::string& name, PacketReadMode mode) {
  SetPacketReadMode(mode);
  SAFEARRAY* packet = nullptr;
  Read r;
  r.error = ReadPacketFile(name, packet);
  SetPacketReadMode(PacketReadMode::kUsual);
  if (packet) {
    const auto* data = static_cast<const uint8_t*>(packet->pvData);
    r.bytes.assign(data, data + packet->rgsabound[0].cElements);
    SafeArrayDestroy(packet);
  }
  return r;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

class PacketFileRead : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rowlark-packetfile-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& leaf, const Bytes& bytes) {
    const std::string name = (dir_ / leaf).string();
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return name;
  }
  fs::path dir_;
};

TEST_F(PacketFileRead, PartsReadWhatThePlainReadReadsAtEverySize) {
  const size_t sizes[] = {0, 1, kChunk - 1, kChunk, kChunk + 1, kPartedFrom - 1, kPartedFrom, kPartedFrom + 1,
                          kPartedFrom + 3, kPartedFrom + 4 * kChunk + 7, 3 * kPartedFrom / 2 + 5};
  for (size_t size : sizes) {
    const Bytes content = RandomBytes(size, static_cast<uint32_t>(size));
    const std::string name = Write("file" + std::to_string(size), content);
    const Read plain = ReadWith(name, PacketReadMode::kPlain);
    ASSERT_EQ(plain.error, 0) << size;
    ASSERT_TRUE(plain.bytes == content) << size;
    for (PacketReadMode mode : {PacketReadMode::kUsual, PacketReadMode::kNoThread})
      EXPECT_TRUE(ReadWith(name, mode) == plain) << size << " bytes, mode " << static_cast<int>(mode);
  }
}

TEST_F(PacketFileRead, AMissingFileFailsAlikeEveryWay) {
  const std::string name = (dir_ / "missing").string();
  for (PacketReadMode mode : {PacketReadMode::kPlain, PacketReadMode::kUsual, PacketReadMode::kNoThread}) {
    const Read r = ReadWith(name, mode);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_TRUE(r.bytes.empty());
  }
}

// A pipe has no length: it is read front to end, past the parts' threshold.
TEST_F(PacketFileRead, APipeIsReadWholeEveryWay) {
  const Bytes content = RandomBytes(kPartedFrom + kChunk / 2, 7);
  const std::string name = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
  for (PacketReadMode mode : {PacketReadMode::kPlain, PacketReadMode::kUsual, PacketReadMode::kNoThread}) {
    std::thread writer([&] {
      std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), content.size());
    });
    const Read r = ReadWith(name, mode);
    writer.join();
    EXPECT_EQ(r.error, 0);
    EXPECT_TRUE(r.bytes == content) << static_cast<int>(mode);
  }
}

}  // namespace
