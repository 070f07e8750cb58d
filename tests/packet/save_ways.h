// Saving a dataset with whole rows or value by value, for tests that compare
// the two.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/packet/saverows_fast.h"
#include "tests/packet/save_fixture.h"

namespace packet_test {

struct Saved {
  DSStatus status = -1;
  std::vector<uint8_t> bytes;
};

// The save with whole rows (`whole`) or every row value by value; whole rows
// are on again afterwards.
inline Saved SaveWay(DSBASE* base, bool whole) {
  SetWholeRowSaving(whole);
  Saved s;
  s.bytes = SaveBytes(base, &s.status);
  SetWholeRowSaving(true);
  return s;
}

}  // namespace packet_test
