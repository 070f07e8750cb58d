// DSSavePointTable: the savepoints of a change log, each a log length the
// platform can undo back to.
//
// A DSArray of 12-byte entries {generation, log length, use count}; its
// owner word holds the current generation, starting at 1. An entry of
// another generation is stale and free for reuse. A savepoint id is
// (generation << 16) + entry number, the number from 1 to 65535, so that the
// number never reaches the generation bits.
#pragma once
#include <cstdint>

#include "engine/core/dsarray.h"
#include "engine/core/dsrecords.h"

#pragma pack(push, 1)
struct SavePointEntry {
  uint32_t generation;  // 0 once stale
  uint32_t length;      // entries of the log
  uint32_t useCount;
};
#pragma pack(pop)
static_assert(sizeof(SavePointEntry) == 12);

class DSSavePointTable {
 public:
  // Entries made at first, and the growth step.
  static constexpr uint32_t kFirstEntries = 16;
  static constexpr uint32_t kGrowthStep = 16;
  // The highest entry number an id can carry.
  static constexpr uint32_t kMaxEntries = 0xFFFF;
  static constexpr uint32_t kGenerationShift = 16;
  static constexpr uint32_t kFirstGeneration = 1;

  DSSavePointTable() = default;
  DSSavePointTable(const DSSavePointTable&) = delete;
  DSSavePointTable& operator=(const DSSavePointTable&) = delete;

  // Room for the first entries, generation 1; 9473.
  DSStatus Setup();
  // The id of a savepoint for a log of `length` entries: the first stale
  // entry is reused, or the first current one of that length shared, or a
  // new one appended. 9473 when the table cannot grow or the new entry's
  // number would pass 65535 (nothing made).
  DSStatus Acquire(uint32_t length, uint32_t* id);
  // The length behind an id of the current generation whose entry exists
  // and is current; else -1.
  int64_t LengthOf(uint32_t id) const;
  // For current entries: with `change` not 0 every length of at least
  // `position` moves by `change`; with 0 every entry longer than `position`
  // becomes stale.
  void Adjust(uint32_t position, int32_t change);

  uint32_t Generation() const { return static_cast<uint32_t>(items.ownerWord); }
  SavePointEntry* EntryAt(uint32_t number) const {
    return static_cast<SavePointEntry*>(items.ItemAt(number));
  }

  DSArray items;  // SavePointEntry elements, numbered from 1
};
