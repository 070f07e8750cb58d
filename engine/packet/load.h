// Helpers of loading a dataset from packets (load.cpp, loadrows.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/interfaces.h"

// Values and parameters shorter than this are read through a fixed buffer
// on the stack; longer ones through a ValueBuffer.
constexpr uint32_t kLocalValueBytes = 128;
// Names of parameters are read into a buffer of this size (a byte length
// and the NUL).
constexpr uint32_t kParamNameBuffer = 256;

// 0 for a one-dimensional array of bytes whose data can be had, with its
// size in `size` (when given); 10756 for none, 16389 for any other array.
DSStatus CheckPacketArray(PacketArray packet, uint32_t* size);

// A heap buffer for values too long for the fixed one: it only grows, and
// is freed with the buffer at the end of the call that made it.
class ValueBuffer {
 public:
  ValueBuffer() = default;
  ~ValueBuffer();
  ValueBuffer(const ValueBuffer&) = delete;
  ValueBuffer& operator=(const ValueBuffer&) = delete;

  // Room for `size` bytes (at least 1); null when memory fails.
  uint8_t* Reserve(size_t size);

 private:
  uint8_t* data_ = nullptr;
  size_t capacity_ = 0;
};

// Whether rows are stored whole where the packet allows (on by default).
// Only tests turn it off, to compare the two ways of reading the same rows.
void SetFlatRowLoading(bool on);
