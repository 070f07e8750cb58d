// DSChangeLog: the dataset's log of inserts, deletes and modifications.
#pragma once
#include <cstdint>

class DSChangeLog {
 public:
  DSChangeLog() = default;
  DSChangeLog(const DSChangeLog&) = delete;
  DSChangeLog& operator=(const DSChangeLog&) = delete;

  // Entries in the log.
  uint32_t Count() const { return count_; }

 private:
  uint32_t count_ = 0;
};
