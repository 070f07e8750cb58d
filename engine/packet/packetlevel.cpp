/*
 * Creates packet levels in a caller's array and releases the flattened table each level owns.
 */
#include "engine/packet/packetlevel.h"

#include <new>

#include "engine/core/memory.h"
#include "engine/packet/flatten.h"
#include "engine/packet/format.h"

PacketLevel::~PacketLevel() { FreeFlatTable(); }

void PacketLevel::FreeFlatTable() {
  FreeFlatColumns(flatTable, flatCount);
  flatTable = nullptr;
  flatCount = 0;
}

DSStatus PushPacketLevel(PacketLevel** levels, uint32_t* count, uint32_t* current,
                         int32_t expected, uint32_t parent, uint32_t parentColumn) {
  if (*count >= kMaxPacketLevels) return DSERR_NOTSUPPORTED;
  auto* level = new (kNoThrow) PacketLevel();
  if (!level) return DSERR_NOMEMORY;
  level->columnsExpected = expected;
  level->parentLevel = parent;
  level->parentColumn = parentColumn;
  *current = *count;
  // The old count is the new level's index: with two levels held, current becomes 2 and the count
  // 3.
  levels[(*count)++] = level;
  return DS_OK;
}
