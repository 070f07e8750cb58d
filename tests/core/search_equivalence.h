// Record searches and index edits answered twice, through the fast search
// and through the plain one, with the very same answers expected.
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"

// What one search answers.
struct SearchAnswer {
  DSStatus status = 0;
  uint32_t position = 0;
  bool operator==(const SearchAnswer&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const SearchAnswer& a) {
  return out << "status " << a.status << " at " << a.position;
}

// Runs `call` with the fast search on or off; answers what it answers.
template <typename Call>
auto WithFastSearch(bool fast, Call call) {
  const bool was = SetFastSearchForTest(fast);
  auto result = call();
  SetFastSearchForTest(was);
  return result;
}

inline SearchAnswer Searched(const DSIDX& index, uint32_t n, uint32_t r, int32_t mode, bool fast) {
  return WithFastSearch(fast, [&] {
    SearchAnswer a;
    a.position = 0xDEADu;
    a.status = index.SearchRecord(n, r, &a.position, mode);
    return a;
  });
}

// Every search for record r (on no field, on each count of key fields and
// past them, in each mode) and its position answered alike both ways.
inline void ExpectSameSearchesFor(const DSIDX& index, uint32_t r) {
  for (uint32_t n = 0; n <= index.KeyCount() + 1; ++n)
    for (int32_t mode : {-1, 0, 1})
      ASSERT_EQ(Searched(index, n, r, mode, true), Searched(index, n, r, mode, false))
          << "record " << r << ", " << n << " fields, mode " << mode;
  ASSERT_EQ(WithFastSearch(true, [&] { return index.PositionOfRecord(r); }),
            WithFastSearch(false, [&] { return index.PositionOfRecord(r); }))
      << "record " << r;
}

// Searches for every slot of the store and one past it, or for `limit` of
// them at random, and for every entry's record; alike both ways.
inline void ExpectSameSearches(const DSBASE* base, const DSIDX& index, std::mt19937& random,
                               uint32_t limit = UINT32_MAX) {
  const uint32_t slots = base->nextRecordNo;
  if (slots <= limit) {
    for (uint32_t r = 0; r <= slots; ++r) ASSERT_NO_FATAL_FAILURE(ExpectSameSearchesFor(index, r));
  } else {
    for (uint32_t i = 0; i < limit; ++i)
      ASSERT_NO_FATAL_FAILURE(ExpectSameSearchesFor(index, 1 + random() % slots));
  }
}

// Two indexes over one dataset, built alike from one description: one is
// edited through the fast search, the other through the plain one.
class TwinIndexes {
 public:
  TwinIndexes(DSBASE* base, const IndexDescriptor& d) : fast_(base), plain_(base) {
    built_ = WithFastSearch(true, [&] { return fast_.BuildOrder(&d, nullptr); });
    EXPECT_EQ(WithFastSearch(false, [&] { return plain_.BuildOrder(&d, nullptr); }), built_);
  }
  DSStatus Built() const { return built_; }
  const DSIDX& Fast() const { return fast_; }

  // The same edit on both; its status, expected alike.
  template <typename Edit>
  DSStatus Apply(Edit edit) {
    const DSStatus a = WithFastSearch(true, [&] { return edit(fast_); });
    const DSStatus b = WithFastSearch(false, [&] { return edit(plain_); });
    EXPECT_EQ(a, b);
    return a;
  }
  // Every entry, the counters and the insert position alike.
  void ExpectSame() const {
    ASSERT_EQ(fast_.entryCount, plain_.entryCount);
    ASSERT_EQ(fast_.changeCounter, plain_.changeCounter);
    ASSERT_EQ(fast_.replaceCounter, plain_.replaceCounter);
    for (uint32_t p = 0; p <= fast_.entryCount + 1; ++p) ASSERT_EQ(fast_.RecordAt(p), plain_.RecordAt(p)) << p;
  }

 private:
  DSIDX fast_, plain_;
  DSStatus built_ = 0;
};
