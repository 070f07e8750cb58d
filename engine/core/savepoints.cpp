/*
 * Hands out ids for log lengths and looks the lengths up again. An entry counts as current while
 * its generation equals the array's owner word; Adjust retires entries by writing 0 there, and
 * Acquire reuses them.
 */
#include "engine/core/savepoints.h"

DSStatus DSSavePointTable::Setup() {
  DSStatus status = items.Setup(kFirstEntries, sizeof(SavePointEntry), kGrowthStep);
  items.ownerWord = kFirstGeneration;
  return status;
}

DSStatus DSSavePointTable::Acquire(uint32_t length, uint32_t* id) {
  const uint32_t generation = Generation();
  uint32_t number = 0;
  // The first fit wins, so a stale entry ahead of a current one of the same length is taken and
  // that length then has two entries.
  for (uint32_t n = 1; n <= items.count && number == 0; ++n) {
    SavePointEntry* entry = EntryAt(n);
    if (entry->generation != generation) {
      *entry = SavePointEntry{generation, length, 1};
      number = n;
    } else if (entry->length == length) {
      ++entry->useCount;
      number = n;
    }
  }
  if (number == 0) {
    if (items.count >= kMaxEntries) return DSERR_NOMEMORY;
    const SavePointEntry fresh{generation, length, 1};
    DSStatus status = items.AppendItem(&fresh, &number);
    if (status) return status;
  }
  *id = (generation << kGenerationShift) + number;
  return DS_OK;
}

int64_t DSSavePointTable::LengthOf(uint32_t id) const {
  const uint32_t generation = Generation();
  if (id >> kGenerationShift != generation) return -1;
  // The mask keeps the low 16 bits: id 0x10003 is generation 1, entry 3.
  const SavePointEntry* entry = EntryAt(id & kMaxEntries);
  if (!entry || entry->generation != generation) return -1;
  return entry->length;
}

void DSSavePointTable::Adjust(uint32_t position, int32_t change) {
  const uint32_t generation = Generation();
  for (uint32_t n = 1; n <= items.count; ++n) {
    SavePointEntry* entry = EntryAt(n);
    if (entry->generation != generation) continue;
    // The bounds differ: at position 10, change 0 spares length 10, while change 2 moves it to 12.
    if (change == 0) {
      if (entry->length > position) entry->generation = 0;
    } else if (entry->length >= position) {
      entry->length = static_cast<uint32_t>(static_cast<int64_t>(entry->length) + change);
    }
  }
}
