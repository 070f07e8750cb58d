// Saving a dataset as one datapacket: the columns of every level with their
// parameters, the dataset parameters (keys, change log, autoincrement value,
// the stored ones) and the rows with their status bytes, driven through the
// packet writer. Only the binary form is written; the writer refuses the
// XML stream formats.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/core/interfaces.h"

class DSBASE;
class DSDATAPACKET;
class DSOptParamList;

// Parameter names and type words the saver builds itself.
inline constexpr uint32_t kSubtypeParamWord = 0x490002u;   // string, u16 prefix
inline constexpr uint32_t kUInt16ParamWord = 0x020002u;    // DECIMALS, WIDTH, CALCULATED
inline constexpr uint32_t kKeyListParamWord = 0x820002u;   // DEFAULT_ORDER and key lists
inline constexpr uint32_t kLogParamWord = 0x820004u;       // CHANGE_LOG
inline constexpr uint32_t kAutoIncParamWord = 0x010004u;   // AUTOINCVALUE
// Key list flags in a DEFAULT_ORDER element.
inline constexpr uint32_t kKeyDescending = 0x8000u;
inline constexpr uint32_t kKeyCaseInsensitive = 0x4000u;

// The packet column of a field: its name, the type word from its type,
// length and units1 (for a nested dataset `nestedColumns`, the columns
// written for its detail level) and the low 16 bits of its attributes.
void PacketColumnOfField(const FieldDescriptor& field, uint32_t nestedColumns,
                         PacketColumnDesc* column);

// A repeated parameter value from `count` 32-bit values: a u32 count, then
// each value at the element width (2 for int16 and uint16, else 4). The
// field type becomes the type word. 10756 when `*size` is below the size
// needed, which `*size` then receives either way.
DSStatus EncodeParamArray(uint32_t count, const uint32_t* values, uint32_t* fieldType,
                          uint8_t* buffer, uint32_t* size);


// The columns a dataset writes over all its levels; 10756 for a nested
// column without a detail.
DSStatus CountPacketColumns(DSBASE& base, uint32_t* count);



// SUBTYPE, DECIMALS, WIDTH and CALCULATED of one field, each when it applies.
DSStatus WriteFieldParams(const FieldDescriptor& field, DSDATAPACKET* writer);
