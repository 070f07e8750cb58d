// Hand-built binary datapackets for the reader's tests and the fuzzer's
// seeds. The builder lays bytes out as the format says, field by field and
// little-endian, without any engine code: a fault in the engine's own
// layout constants cannot hide behind the same fault here.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/interfaces.h"
#include "platform/safearray.h"

namespace packet_test {

// The format's numbers, written out again on purpose.
constexpr uint32_t kMagic = 0xBDE01996u;
constexpr uint32_t kMagicAlt = 0xABCDu;
constexpr uint32_t kHeaderBytes = 24;
constexpr uint32_t kFlagMetadata = 1;
constexpr uint32_t kFlagRowsOffset = 2;
constexpr uint32_t kFlagXmlRows = 0x8000;
constexpr size_t kOffsetRowCount = 14;
constexpr size_t kOffsetFlags = 18;
constexpr size_t kOffsetFirstRow = 22;

// A type word: class in bits 16-21, width in bits 0-15, flags.
constexpr uint32_t TypeWord(uint32_t typeClass, uint32_t width, uint32_t flags = 0) {
  return (typeClass << 16) | width | flags;
}
constexpr uint32_t kVarying = 0x400000u;
constexpr uint32_t kRepeated = 0x800000u;

// Blank-map states of one entry.
enum EntryState : uint8_t { kValue = 0, kBlank = 1, kUnchanged = 2 };

class PacketBuilder {
 public:
  // ---- raw little-endian pieces ----
  PacketBuilder& U8(uint8_t v) { return Put(v, 1); }
  PacketBuilder& U16(uint16_t v) { return Put(v, 2); }
  PacketBuilder& U32(uint32_t v) { return Put(v, 4); }
  PacketBuilder& I32(int32_t v) { return Put(static_cast<uint32_t>(v), 4); }
  PacketBuilder& U64(uint64_t v) { return Put(v, 8); }
  PacketBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  PacketBuilder& Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
    return *this;
  }
  // Characters without a terminator.
  PacketBuilder& Text(std::string_view text) { return Bytes(text.data(), text.size()); }

  // ---- the format's items ----
  // The 24-byte header (the row count and first-row offset can be patched).
  PacketBuilder& Header(uint16_t columnCount, uint32_t rowCount, uint32_t flags = kFlagMetadata,
                        uint16_t major = 1, uint16_t minor = 0, uint32_t headerSize = kHeaderBytes,
                        uint32_t magic = kMagic) {
    U32(magic).U16(major).U16(minor).U32(headerSize).U16(columnCount).U32(rowCount).U32(flags);
    return U16(0);
  }
  // A column descriptor: name length, name, type word, attributes and the
  // count of the parameters that the caller adds after it.
  PacketBuilder& Column(std::string_view name, uint32_t typeWord, uint16_t attributes = 0,
                        uint16_t params = 0) {
    U8(static_cast<uint8_t>(name.size())).Text(name);
    return U32(typeWord).U16(attributes).U16(params);
  }
  // A parameter: name length, name, type word, then its value's bytes as
  // the packet holds them (with their own prefix or count).
  PacketBuilder& Param(std::string_view name, uint32_t typeWord, const std::vector<uint8_t>& value) {
    U8(static_cast<uint8_t>(name.size())).Text(name).U32(typeWord);
    return Bytes(value.data(), value.size());
  }
  // A level's dataset-parameter count; the parameters follow by Param.
  PacketBuilder& DatasetParams(uint16_t count) { return U16(count); }
  // Sets the first-row offset to here and the flag that says it is valid.
  PacketBuilder& FirstRowHere() {
    PatchU16(kOffsetFirstRow, static_cast<uint16_t>(bytes_.size()));
    return PatchU32(kOffsetFlags, ReadU32(kOffsetFlags) | kFlagRowsOffset);
  }
  // A row's status byte and blank map; states[j] is entry j's state.
  PacketBuilder& Row(uint8_t status, const std::vector<uint8_t>& states) {
    U8(status);
    std::vector<uint8_t> map((states.size() + 3) / 4, 0);
    for (size_t j = 0; j < states.size(); ++j)
      map[j / 4] |= static_cast<uint8_t>(states[j] << (2 * (j % 4)));
    return Bytes(map.data(), map.size());
  }

  // ---- patching ----
  PacketBuilder& PatchU16(size_t at, uint16_t v) { return Patch(at, v, 2); }
  PacketBuilder& PatchU32(size_t at, uint32_t v) { return Patch(at, v, 4); }
  uint32_t ReadU32(size_t at) const {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[at + i]) << (8 * i);
    return v;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  PacketBuilder& Put(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  PacketBuilder& Patch(size_t at, uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) bytes_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }

  std::vector<uint8_t> bytes_;
};

// The little-endian bytes of a value, for expected values and parameters
// (its bytes in memory: the engine runs on little-endian hosts only).
static_assert(std::endian::native == std::endian::little);
template <typename T>
std::vector<uint8_t> LE(T v) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

// A packet array holding a copy of the bytes, of exactly their length.
struct ArrayDeleter {
  void operator()(SAFEARRAY* a) const { SafeArrayDestroy(a); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;
// A column as a writer takes it: name (cut to fit), type word and flags.
inline PacketColumnDesc ColumnDesc(const char* name, uint32_t typeWord, uint16_t attributes = 0) {
  PacketColumnDesc c{};
  std::snprintf(c.name, sizeof c.name, "%s", name);
  c.typeWord = typeWord;
  c.attributes = attributes;
  return c;
}

inline ArrayPtr MakeArray(const uint8_t* data, size_t size) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(size));
  void* p = nullptr;
  SafeArrayAccessData(a, &p);
  if (size) std::memcpy(p, data, size);
  SafeArrayUnaccessData(a);
  return ArrayPtr(a);
}
inline ArrayPtr MakeArray(const std::vector<uint8_t>& bytes) { return MakeArray(bytes.data(), bytes.size()); }

}  // namespace packet_test
