// PacketLevel: one level of a packet, the top level or one nested table,
// as the packet writer and reader keep it: how many columns it expects and
// has, where it hangs in the tree of levels, where its current row stands,
// and its flattened column table with the codecs of its row values.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/columnlist.h"

struct FlatColumn;

struct PacketLevel {
  PacketLevel() = default;
  ~PacketLevel();
  PacketLevel(const PacketLevel&) = delete;
  PacketLevel& operator=(const PacketLevel&) = delete;

  // Frees the flattened table and its codecs; the level keeps its columns.
  void FreeFlatTable();
  // True while the level has fewer columns than it expects.
  bool ExpectsColumns() const { return columnsDone < columnsExpected; }

  // Columns the level holds: the count given for it, less every nested
  // table's own count as such tables are met.
  int32_t columnsExpected = 0;
  int32_t columnsDone = 0;
  uint32_t parentLevel = 0;
  // Rows of the current nested value still to come (nested levels).
  int32_t rowsRemaining = 0;
  // 0: the row status byte comes next; n: the n-th flattened column.
  uint32_t currentColumn = 0;
  // Offset of the current row's status byte in the packet.
  size_t rowStart = 0;
  // The 1-based number of the nested column in the parent level's list.
  uint32_t parentColumn = 0;
  // Dataset parameters written (the writer's count).
  uint32_t datasetParamsWritten = 0;
  uint32_t flatCount = 0;
  FlatColumn* flatTable = nullptr;  // owned, with its codecs
  // Where a row count of -1 was written (the writer's).
  size_t pendingCountPos = 0;
  DSColumnList columns;
  // An ADT, array, nested or reference column has been met in the level.
  bool composite = false;
};

// Appends a new level expecting `expected` columns, hanging from column
// `parentColumn` of level `parent`, to `levels` (holding `*count` of at most
// kMaxPacketLevels) and makes it current. 10756 past the deepest level, 9473
// when memory fails; nothing changes then.
DSStatus PushPacketLevel(PacketLevel** levels, uint32_t* count, uint32_t* current,
                         int32_t expected, uint32_t parent, uint32_t parentColumn);
