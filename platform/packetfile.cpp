#include "platform/packetfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace {
constexpr uint32_t kReadChunk = 1 << 16;  // what a file of unknown length is read in

// A regular file this long is read in parts side by side: the copy into the
// fresh array, page faults and all, then runs on several cores.
constexpr uint32_t kPartedReadFrom = uint32_t{8} << 20;
constexpr uint32_t kReadParts = 4;

std::atomic<PacketReadMode> readMode{PacketReadMode::kUsual};

// One part of a parted read: `size` bytes from offset `at` into `into`.
struct ReadPart {
  uint8_t* into = nullptr;
  uint64_t at = 0;
  uint32_t size = 0;
  uint32_t got = 0;  // fewer than size when the file ended first
  int error = 0;
};

void ReadWholePart(int fd, ReadPart& part) {
  while (part.got < part.size) {
    const ssize_t n = ::pread(fd, part.into + part.got, part.size - part.got, static_cast<off_t>(part.at + part.got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      part.error = errno;
      return;
    }
    if (n == 0) return;
    part.got += static_cast<uint32_t>(n);
  }
}

// Fills the whole array from the front of a regular file, in parts read side
// by side (a part whose thread cannot start is read here); leaves the file's
// offset at the end of the bytes read without a gap and answers their count
// in `used`. It must leave what a read from the front would: where a part
// comes short, the file ended there, and the plain read goes on from that
// point. 0, or the first part's error number.
int ReadFrontInParts(int fd, SAFEARRAY* packet, uint32_t* used) {
  const uint32_t capacity = packet->rgsabound[0].cElements;
  void* data = nullptr;
  SafeArrayAccessData(packet, &data);
  ReadPart parts[kReadParts];
  const uint32_t step = capacity / kReadParts;
  for (uint32_t i = 0; i < kReadParts; ++i) {
    parts[i].into = static_cast<uint8_t*>(data) + uint64_t{step} * i;
    parts[i].at = uint64_t{step} * i;
    parts[i].size = i + 1 < kReadParts ? step : capacity - step * i;
  }
  std::thread helpers[kReadParts];
  for (uint32_t i = 1; i < kReadParts; ++i) {
    try {
      if (readMode.load() == PacketReadMode::kNoThread)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      helpers[i] = std::thread(ReadWholePart, fd, std::ref(parts[i]));
    } catch (const std::system_error&) {
      // Read below, on this thread.
    }
  }
  ReadWholePart(fd, parts[0]);
  for (uint32_t i = 1; i < kReadParts; ++i) {
    if (helpers[i].joinable()) helpers[i].join();
    else ReadWholePart(fd, parts[i]);
  }
  SafeArrayUnaccessData(packet);
  *used = 0;
  for (const ReadPart& part : parts) {
    if (part.error) return part.error;
    *used += part.got;
    if (part.got < part.size) break;
  }
  return ::lseek(fd, static_cast<off_t>(*used), SEEK_SET) < 0 ? errno : 0;
}

// Reads `fd` to its end into `packet`, whose length is the file's expected
// length (a chunk when unknown), from `used` bytes already read; the array
// grows when more comes and is cut to what was read. 0, or the system's error
// number (EFBIG past 4 GB).
int ReadToEnd(int fd, SAFEARRAY* packet, uint32_t used) {
  uint32_t capacity = packet->rgsabound[0].cElements;
  for (;;) {
    void* data = nullptr;
    SafeArrayAccessData(packet, &data);
    uint8_t probe[kReadChunk];
    // A full array reads on into a chunk of its own, so a file just as long
    // as it said never makes the array grow.
    const bool full = used == capacity;
    uint8_t* into = full ? probe : static_cast<uint8_t*>(data) + used;
    const ssize_t n = ::read(fd, into, full ? sizeof probe : capacity - used);
    SafeArrayUnaccessData(packet);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    const auto got = static_cast<uint32_t>(n);
    if (!full) {
      used += got;
      continue;
    }
    // A packet's length is 32 bits wide.
    if (got > UINT32_MAX - used) return EFBIG;
    SAFEARRAYBOUND bound{std::max(used + got, capacity > UINT32_MAX / 2 ? UINT32_MAX : 2 * capacity), 0};
    if (SafeArrayRedim(packet, &bound) != S_OK) return ENOMEM;
    capacity = bound.cElements;
    SafeArrayAccessData(packet, &data);
    std::memcpy(static_cast<uint8_t*>(data) + used, probe, got);
    SafeArrayUnaccessData(packet);
    used += got;
  }
  SAFEARRAYBOUND bound{used, 0};
  return used == capacity || SafeArrayRedim(packet, &bound) == S_OK ? 0 : ENOMEM;
}

}  // namespace

void SetPacketReadMode(PacketReadMode mode) { readMode.store(mode); }

int ReadPacketFile(const std::string& name, SAFEARRAY*& packet) {
  packet = nullptr;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  uint32_t expected = kReadChunk;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular) {
    // A larger file is refused before it is read.
    if (static_cast<uint64_t>(st.st_size) > UINT32_MAX) {
      ::close(fd);
      return EFBIG;
    }
    expected = static_cast<uint32_t>(st.st_size);
  }
  packet = SafeArrayCreateVector(VT_UI1, 0, expected);
  int error = packet ? 0 : ENOMEM;
  uint32_t used = 0;
  // The parts fill what the plain loop would fill first; it reads the rest.
  const bool parted = regular && expected >= kPartedReadFrom && readMode.load() != PacketReadMode::kPlain;
  if (packet && parted) error = ReadFrontInParts(fd, packet, &used);
  if (!error) error = ReadToEnd(fd, packet, used);
  ::close(fd);
  if (error && packet) {
    SafeArrayDestroy(packet);
    packet = nullptr;
  }
  return error;
}
