// The position cache of a keyless order. Its entries ascend by record number
// while records are only appended, and a lookup halves; each logged
// modification puts a new, higher version where the old one stood, and
// after many of them halving mostly misses and every lookup would walk the
// whole array. The cache maps record numbers to positions; every answer is
// checked against the entry, so a stale cache costs a walk, never a wrong
// position.
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

bool DSIDX::CachedPosition(uint32_t recordNo, uint32_t* position) const {
  auto verified = [&](uint32_t p) { return p >= 1 && p <= entryCount && entries[p] == recordNo; };
  if (positionCacheFilled && positionCacheStamp == changeCounter) {
    // Entries may have been renumbered in place since: only a hit is sure.
    if (recordNo >= positionCacheSize || !verified(positionCache[recordNo])) return false;
    *position = positionCache[recordNo];
    return true;
  }
  // Entries came or went: positions moved, so the cache is filled again.
  const uint32_t size = owner->capacity + 1;
  if (size > positionCacheSize) {
    FreeBlock(positionCache);
    positionCache = nullptr;
    positionCacheSize = 0;
    positionCacheFilled = false;
    if (AllocBlock(size_t{size} * sizeof(uint32_t), reinterpret_cast<void**>(&positionCache), false))
      return false;
    positionCacheSize = size;
  }
  bool complete = true;
  for (uint32_t r = 0; r < positionCacheSize; ++r) positionCache[r] = 0;
  for (uint32_t p = 1; p <= entryCount; ++p) {
    if (entries[p] < positionCacheSize) positionCache[entries[p]] = p;
    else complete = false;
  }
  positionCacheFilled = true;
  positionCacheStamp = changeCounter;
  if (recordNo < positionCacheSize && verified(positionCache[recordNo])) {
    *position = positionCache[recordNo];
    return true;
  }
  // Just filled from every entry: the record is not there.
  *position = 0;
  return complete;
}

void DSIDX::NotePosition(uint32_t recordNo, uint32_t position) const {
  if (positionCacheFilled && recordNo < positionCacheSize) positionCache[recordNo] = position;
}
