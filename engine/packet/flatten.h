// Column flattening: the table of one entry per row value of a level, each
// with its blank bits and its codec. The columns of a level flatten in
// descriptor order, except that an array of k elements is followed by k
// copies of its element's columns (the element and, when it is a container,
// everything expanded below it) instead of one; a nested table is one entry,
// its columns belonging to the child level. This is the expansion a dataset
// gives the same columns as fields.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/packetlevel.h"

class DSXmlContext;
class FLDConv;

// Flattened entries a level can have: field numbers are 16 bits wide.
constexpr uint32_t kMaxFlatColumns = UINT16_MAX;

// One entry of a level's flattened table.
struct FlatColumn {
  uint16_t flatPosition;  // 1-based position in the table
  uint16_t columnNo;      // 1-based descriptor in the level's column list
  uint32_t typeWord;      // the descriptor's type word
  FLDConv* codec;         // owned; null until the codecs are built
  uint16_t childLevel;    // the level holding a nested entry's rows; 0 otherwise
  uint16_t blankByte;     // offset of the entry's blank-map byte from the status byte
  uint8_t blankMask;
  uint8_t notChangedMask;
  uint8_t attributeFlag;  // the value is an XML row attribute
};

// What one descriptor covers: the descriptors of its subtree (itself
// included) and the flattened entries they expand to.
struct FlatSpan {
  uint32_t descriptors;
  uint32_t entries;
};

// Fills spans[0..count) for the level's columns and answers the number of
// flattened entries in `flatCount`. 16389 when a container reaches past the
// level's last column, an array has no elements, or the expansion exceeds
// kMaxFlatColumns.
DSStatus CountFlatColumns(uint32_t count, const ColumnListItem* columns, FlatSpan* spans,
                          uint32_t* flatCount);
// Builds the flattened table of the level's columns: a zero-filled locked
// block of `flatCount` entries with position, column number and type word
// set (null for no columns). 9473 when memory fails; the faults of
// CountFlatColumns. Nothing is left allocated on failure.
DSStatus FlattenColumns(uint32_t count, const ColumnListItem* columns, uint32_t* flatCount,
                        FlatColumn** table);
// Frees a table made by FlattenColumns and the codecs in it.
void FreeFlatColumns(FlatColumn* table, uint32_t count);
// For every level of the table (null slots skipped): flattens its columns
// and makes each entry's blank bits, codec (with `xml` as context) and child
// level. 0, or the first failure of FlattenColumns or CreateConverter; the
// entries after a failed one are left without codecs.
DSStatus BuildLevelConverters(uint32_t levelCount, PacketLevel* const* levels, int32_t swap,
                              DSXmlContext* xml);
