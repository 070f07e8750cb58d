// The run-time's number readers on counted texts. An attribute value is not
// zero-terminated, so it is copied (on the stack unless it is very long)
// before atol and its kin see it; they then stop where the value stops, not
// in the next attribute.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/crt.h"

// A zero-terminated copy of a counted text.
class CountedText {
 public:
  CountedText(const char* text, int32_t length) {
    const auto n = static_cast<size_t>(length > 0 ? length : 0);
    if (n < sizeof inline_) {
      if (n) std::memcpy(inline_, text, n);
      inline_[n] = 0;
      text_ = inline_;
    } else {
      long_.assign(text, n);
      text_ = long_.c_str();
    }
  }
  CountedText(const CountedText&) = delete;
  CountedText& operator=(const CountedText&) = delete;
  const char* c_str() const { return text_; }

 private:
  char inline_[64];
  std::string long_;
  const char* text_;
};

inline int32_t AtolCounted(const char* text, int32_t length) {
  return crt::atol(CountedText(text, length).c_str());
}
inline int64_t Atoi64Counted(const char* text, int32_t length) {
  return crt::_atoi64(CountedText(text, length).c_str());
}
inline double AtofCounted(const char* text, int32_t length) {
  return crt::atof(CountedText(text, length).c_str());
}
