#include "engine/packet/flatten.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/memory.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/format.h"

namespace {
// Bits an entry owns in its blank-map byte.
constexpr uint32_t kBitsPerEntry = 2;
// The XML form keeps no blank map: every entry points at the first byte.
constexpr uint16_t kXmlBlankByte = 1;
// The subtype text that makes a bytes column a string in the XML form.
constexpr const char kTextSubtype[] = "Text";

// The span of descriptor i, whose later descriptors are done. An ADT covers
// its direct children one subtree after the other; an array its element's
// subtree, expanded once per element.
DSStatus SpanOf(uint32_t i, uint32_t count, const ColumnListItem* columns, FlatSpan* spans) {
  const uint32_t typeWord = columns[i].desc.typeWord;
  const uint32_t width = TypeWidth(typeWord);
  uint64_t descriptors = 1;
  uint64_t entries = 1;
  if (TypeClass(typeWord) == TC_STRUCT) {
    uint32_t child = i + 1;
    for (uint32_t c = 0; c < width; ++c) {
      if (child >= count) return DSERR_DATAPACKETMISMATCH;
      descriptors += spans[child].descriptors;
      entries += spans[child].entries;
      child += spans[child].descriptors;
    }
  } else if (TypeClass(typeWord) == TC_ARRAY) {
    if (width == 0 || i + 1 >= count) return DSERR_DATAPACKETMISMATCH;
    descriptors += spans[i + 1].descriptors;
    entries += uint64_t{width} * spans[i + 1].entries;
  }
  if (entries > kMaxFlatColumns) return DSERR_DATAPACKETMISMATCH;
  spans[i] = {static_cast<uint32_t>(descriptors), static_cast<uint32_t>(entries)};
  return DS_OK;
}

// Fills the table from its end: every descriptor, last to first, puts its
// entry in front of what is there; at an array, the entries in front (its
// element's expansion, the last copy) are first copied k - 1 times.
DSStatus FillFromEnd(uint32_t count, const ColumnListItem* columns, const FlatSpan* spans,
                     FlatColumn* table, uint32_t flatCount) {
  uint32_t front = flatCount;
  for (uint32_t i = count; i-- > 0;) {
    const uint32_t typeWord = columns[i].desc.typeWord;
    if (TypeClass(typeWord) == TC_ARRAY) {
      const uint32_t group = spans[i + 1].entries;
      const uint32_t copies = TypeWidth(typeWord) - 1;
      if (uint64_t{group} * copies > front) return DSERR_DATAPACKETMISMATCH;
      const uint32_t element = front;
      for (uint32_t e = 0; e < copies; ++e) {
        front -= group;
        std::memcpy(&table[front], &table[element], group * sizeof(FlatColumn));
      }
    }
    if (front == 0) return DSERR_DATAPACKETMISMATCH;
    FlatColumn& entry = table[--front];
    entry.columnNo = static_cast<uint16_t>(i + 1);
    entry.typeWord = typeWord;
  }
  return front == 0 ? DS_OK : DSERR_DATAPACKETMISMATCH;
}

// The level whose rows a nested entry of level `parent` holds: the one
// hanging from that column (the last such level when there are several).
uint16_t ChildLevelOf(uint32_t parent, uint32_t columnNo, uint32_t levelCount,
                      PacketLevel* const* levels) {
  uint16_t child = 0;
  for (uint32_t l = 1; l < levelCount; ++l) {
    const PacketLevel* level = levels[l];
    if (level && level->parentLevel == parent && level->parentColumn == columnNo)
      child = static_cast<uint16_t>(l);
  }
  return child;
}

// Steps 2-4 for one entry j of level l.
DSStatus BuildEntry(uint32_t l, uint32_t j, uint32_t levelCount, PacketLevel* const* levels,
                    int32_t swap, DSXmlContext* xml) {
  PacketLevel& level = *levels[l];
  FlatColumn& entry = level.flatTable[j];
  ColumnListItem* item = level.columns.ItemAt(entry.columnNo);
  const uint32_t shift = kBitsPerEntry * (j % kEntriesPerMapByte);
  entry.blankByte = xml ? kXmlBlankByte : static_cast<uint16_t>(1 + j / kEntriesPerMapByte);
  entry.blankMask = static_cast<uint8_t>(1u << shift);
  entry.notChangedMask = static_cast<uint8_t>(1u << (shift + 1));
  uint32_t typeWord = entry.typeWord;
  const uint32_t typeClass = TypeClass(typeWord);
  if (xml && typeClass == TC_BINARY && std::strcmp(item->subtype, kTextSubtype) == 0)
    typeWord = (typeWord & ~(TW_CLASS_MASK << TW_CLASS_SHIFT)) | (TC_STRING << TW_CLASS_SHIFT);
  if (IsContainerClass(typeClass)) level.composite = true;
  entry.attributeFlag =
      !level.composite && (item->desc.attributes & FIELDATTR_XMLATTRIBUTE) != 0 ? 1 : 0;
  DSStatus status = CreateConverter(typeWord, swap, xml, &entry.codec);
  if (status != DS_OK) return status;
  entry.codec->SetColumnItem(item);
  if (typeClass == TC_NESTED) entry.childLevel = ChildLevelOf(l, entry.columnNo, levelCount, levels);
  return DS_OK;
}
}  // namespace

DSStatus CountFlatColumns(uint32_t count, const ColumnListItem* columns, FlatSpan* spans,
                          uint32_t* flatCount) {
  for (uint32_t i = count; i-- > 0;) {
    DSStatus status = SpanOf(i, count, columns, spans);
    if (status != DS_OK) return status;
  }
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; i += spans[i].descriptors) total += spans[i].entries;
  if (total > kMaxFlatColumns) return DSERR_DATAPACKETMISMATCH;
  *flatCount = static_cast<uint32_t>(total);
  return DS_OK;
}

DSStatus FlattenColumns(uint32_t count, const ColumnListItem* columns, uint32_t* flatCount,
                        FlatColumn** table) {
  *flatCount = 0;
  *table = nullptr;
  if (count == 0) return DS_OK;
  auto* spans = static_cast<FlatSpan*>(TryMalloc(static_cast<size_t>(count) * sizeof(FlatSpan)));
  if (!spans) return DSERR_NOMEMORY;
  uint32_t total = 0;
  DSStatus status = CountFlatColumns(count, columns, spans, &total);
  FlatColumn* made = nullptr;
  if (status == DS_OK) {
    made = static_cast<FlatColumn*>(AllocLockedZeroed(total, sizeof(FlatColumn)));
    if (!made) status = DSERR_NOMEMORY;
  }
  if (status == DS_OK) status = FillFromEnd(count, columns, spans, made, total);
  std::free(spans);
  if (status != DS_OK) {
    FreeLocked(made);
    return status;
  }
  for (uint32_t j = 0; j < total; ++j) made[j].flatPosition = static_cast<uint16_t>(j + 1);
  *flatCount = total;
  *table = made;
  return DS_OK;
}

void FreeFlatColumns(FlatColumn* table, uint32_t count) {
  if (!table) return;
  for (uint32_t j = 0; j < count; ++j) delete table[j].codec;
  FreeLocked(table);
}

DSStatus BuildLevelConverters(uint32_t levelCount, PacketLevel* const* levels, int32_t swap,
                              DSXmlContext* xml) {
  for (uint32_t l = 0; l < levelCount; ++l) {
    PacketLevel* level = levels[l];
    if (!level) continue;
    // 1. The level's columns flattened into entries.
    level->FreeFlatTable();
    level->composite = false;
    DSStatus status = FlattenColumns(level->columns.Count(), level->columns.Items(),
                                     &level->flatCount, &level->flatTable);
    if (status != DS_OK) return status;
    // 2-4. Each entry's place in the blank map, its codec and child level.
    for (uint32_t j = 0; j < level->flatCount; ++j) {
      status = BuildEntry(l, j, levelCount, levels, swap, xml);
      if (status != DS_OK) return status;
    }
  }
  return DS_OK;
}
