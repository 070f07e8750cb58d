// Where the index-block tests insert and remove while blocks grow and shrink.
#pragma once
#include <cstdint>
#include <random>

enum EditPlace { kRandom, kFront, kBack, kMiddle };

// A position among 1 .. limit for an edit at `where`.
inline uint32_t PlaceOf(EditPlace where, uint32_t limit, std::mt19937& random) {
  switch (where) {
    case kFront: return 1;
    case kBack: return limit;
    case kMiddle: return (limit + 1) / 2;
    default: return 1 + random() % limit;
  }
}
