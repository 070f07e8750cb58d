// Bounded access to packet bytes. Every parser of the packet code reads
// through a ByteReader and every encoder writes through a ByteWriter, so no
// length, count or offset taken from a packet is used before it has been
// checked against the bytes that are really there. Integers are
// little-endian on every host.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// A read position within a fixed run of bytes. A read that would pass the
// end fails and leaves the position where it was.
class ByteReader {
 public:
  ByteReader() = default;
  // Reads `size` bytes at `data` from offset 0.
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Size() const { return size_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }
  // True when at least `n` bytes remain.
  bool Has(uint64_t n) const { return n <= Remaining(); }

  // Moves to an absolute offset; false beyond the end.
  bool Seek(size_t offset) {
    if (offset > size_) return false;
    pos_ = offset;
    return true;
  }
  // Steps over `n` bytes; false when fewer remain.
  bool Skip(uint64_t n) {
    if (!Has(n)) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool ReadU8(uint8_t* value) { return ReadLE(value); }
  bool ReadU16(uint16_t* value) { return ReadLE(value); }
  bool ReadU32(uint32_t* value) { return ReadLE(value); }
  bool ReadI32(int32_t* value) { return ReadLE(value); }
  // Copies `n` bytes to `out` (null only skips them).
  bool ReadBytes(void* out, uint64_t n) {
    if (!Has(n)) return false;
    if (out && n) std::memcpy(out, data_ + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // Points `out` at the next `n` bytes in place and steps over them.
  bool View(uint64_t n, const uint8_t** out) {
    if (!Has(n)) return false;
    *out = data_ + pos_;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // The byte at an absolute offset, without moving; false beyond the end.
  bool ByteAt(size_t offset, uint8_t* value) const {
    if (offset >= size_) return false;
    *value = data_[offset];
    return true;
  }

 private:
  template <typename T>
  bool ReadLE(T* value) {
    if (!Has(sizeof(T))) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
    *value = static_cast<T>(v);
    pos_ += sizeof(T);
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

// A write position within a buffer of fixed capacity. A write that would
// pass the capacity fails and writes nothing.
class ByteWriter {
 public:
  ByteWriter() = default;
  // Writes into `capacity` bytes at `data`, starting at `position`.
  ByteWriter(uint8_t* data, size_t capacity, size_t position = 0)
      : data_(data), capacity_(capacity), pos_(position <= capacity ? position : capacity) {}

  size_t Position() const { return pos_; }
  size_t Room() const { return capacity_ - pos_; }
  bool HasRoom(uint64_t n) const { return n <= Room(); }

  bool WriteU8(uint8_t value) { return WriteLE(value); }
  bool WriteU16(uint16_t value) { return WriteLE(value); }
  bool WriteU32(uint32_t value) { return WriteLE(value); }
  bool WriteI32(int32_t value) { return WriteLE(static_cast<uint32_t>(value)); }
  // The bytes at the position, for a writer that fills them itself after
  // checking HasRoom; Advance then steps over what it wrote (false, without
  // moving, past the capacity).
  uint8_t* Cursor() const { return data_ + pos_; }
  bool Advance(uint64_t n) {
    if (!HasRoom(n)) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // Copies `n` bytes from `in` (null writes zeros).
  bool WriteBytes(const void* in, uint64_t n) {
    if (!HasRoom(n)) return false;
    if (n) {
      if (in) {
        std::memcpy(data_ + pos_, in, static_cast<size_t>(n));
      } else {
        std::memset(data_ + pos_, 0, static_cast<size_t>(n));
      }
    }
    pos_ += static_cast<size_t>(n);
    return true;
  }

 private:
  template <typename T>
  bool WriteLE(T value) {
    if (!HasRoom(sizeof(T))) return false;
    for (size_t i = 0; i < sizeof(T); ++i)
      data_[pos_ + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    pos_ += sizeof(T);
    return true;
  }

  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
  size_t pos_ = 0;
};
