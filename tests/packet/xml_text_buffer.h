// A packet text in a heap block of exactly its length, with no terminating
// zero, so that the sanitizers catch any read past its end.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace packet_test {

struct ExactText {
  explicit ExactText(std::string_view text)
      : bytes(new char[text.size()]), size(static_cast<uint32_t>(text.size())) {
    if (size) std::memcpy(bytes.get(), text.data(), size);
  }
  const char* data() const { return bytes.get(); }
  const char* end() const { return bytes.get() + size; }

  std::unique_ptr<char[]> bytes;
  uint32_t size;
};

}  // namespace packet_test
