// Attribute values in the XML form are not zero-terminated: a text held in a
// heap block of exactly its own length lets the sanitizers catch any parser
// that reads one byte past a value.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

class ExactText {
 public:
  explicit ExactText(std::string_view text)
      : length_(static_cast<int32_t>(text.size())),
        bytes_(new char[text.empty() ? 1 : text.size()]) {
    if (!text.empty()) std::memcpy(bytes_.get(), text.data(), text.size());
  }
  // Empty texts still point at a block (of one byte, never read).
  const char* data() const { return bytes_.get(); }
  int32_t size() const { return length_; }

 private:
  int32_t length_;
  std::unique_ptr<char[]> bytes_;
};
