// Builds an index twice over the same records, once on sort keys and once
// through the comparators alone, and expects the very same result.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/sortkey.h"

// What a build leaves: its status, the entries in order, the change counter.
struct BuiltIndex {
  DSStatus status = 0;
  std::vector<uint32_t> entries;
  uint32_t changeCounter = 0;
  bool operator==(const BuiltIndex&) const = default;
};

inline BuiltIndex BuildIndex(DSBASE* base, const IndexDescriptor& d, DSIDX* subset, bool sortKeys) {
  const bool was = SetSortKeysForTest(sortKeys);
  DSIDX index(base);
  BuiltIndex built;
  built.status = index.BuildOrder(&d, subset);
  for (uint32_t p = 1; p <= index.entryCount; ++p) built.entries.push_back(index.RecordAt(p));
  built.changeCounter = index.changeCounter;
  SetSortKeysForTest(was);
  return built;
}

// The build on sort keys equals the plain one; answers the plain one.
inline BuiltIndex ExpectSameBuilds(DSBASE* base, const IndexDescriptor& d, DSIDX* subset = nullptr) {
  const BuiltIndex plain = BuildIndex(base, d, subset, false);
  const BuiltIndex keyed = BuildIndex(base, d, subset, true);
  EXPECT_EQ(keyed.status, plain.status) << d.name;
  EXPECT_EQ(keyed.entries, plain.entries) << d.name;
  EXPECT_EQ(keyed.changeCounter, plain.changeCounter) << d.name;
  return plain;
}
