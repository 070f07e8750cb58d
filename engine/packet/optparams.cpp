// The name table of the known parameters, the type-word helpers of parameter
// values, and the list a dataset keeps its parameters in.
#include "engine/packet/optparams.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/memory.h"
#include "engine/packet/format.h"

// Names read from a packet become ids through a linear scan of one constant table, values are read
// by way of the type word kept beside them, and a growable array owns copies of the stored names
// and values. AppendItem makes room through Enlarge before it copies anything, while RemoveAt and
// the destructor release items through FreeItem. Items lie by value in the array, so a reference
// from ItemAt does not outlast growth or removal.
const OptParamNameEntry OptParamNameTable[kOptParamNameCount + 1] = {
    {"UNIQUE_KEY", OPTPARAM_UNIQUE_KEY},
    {"DEFAULT_ORDER", OPTPARAM_DEFAULT_ORDER},
    {"CHANGE_LOG", OPTPARAM_CHANGE_LOG},
    {"SERVER_COL", OPTPARAM_SERVER_COL},
    {"CONSTRAINTS", OPTPARAM_CONSTRAINTS},
    {"DATASET_CONTEXT", OPTPARAM_DATASET_CONTEXT},
    {"DATASET_DELTA", OPTPARAM_DATASET_DELTA},
    {"READONLY", OPTPARAM_READONLY},
    {"SUBTYPE", OPTPARAM_SUBTYPE},
    {"DECIMALS", OPTPARAM_DECIMALS},
    {"WIDTH", OPTPARAM_WIDTH},
    {"LCID", OPTPARAM_LCID},
    {"BDEDOMAIN_X", OPTPARAM_BDEDOMAIN_X},
    {"BDERECORD_X", OPTPARAM_BDERECORD_X},
    {"BDEDEFAULT_X", OPTPARAM_BDEDEFAULT_X},
    {"AUTOINCVALUE", OPTPARAM_AUTOINCVALUE},
    {"ELEMENTS", OPTPARAM_ELEMENTS},
    {"TABLENAME", OPTPARAM_TABLENAME},
    {"MD_FIELDLINKS", OPTPARAM_MD_FIELDLINKS},
    {"TYPENAME", OPTPARAM_TYPENAME},
    {"UPDATEMODE", OPTPARAM_UPDATEMODE},
    {"MD_SEMANTICS", OPTPARAM_MD_SEMANTICS},
    {"CALCULATED", OPTPARAM_CALCULATED},
    {"BDEDOMAIN_CL", OPTPARAM_BDEDOMAIN_CL},
    {"BDERECORD_CL", OPTPARAM_BDERECORD_CL},
    {"BDEDEFAULT_CL", OPTPARAM_BDEDEFAULT_CL},
    {"DELTA", OPTPARAM_DELTA},
    {"PRIMARY_KEY", OPTPARAM_PRIMARY_KEY},
    {"MINVALUE", OPTPARAM_MINVALUE},
    {"MAXVALUE", OPTPARAM_MAXVALUE},
    {"DISABLE_DELETES", OPTPARAM_DISABLE_DELETES},
    {"DISABLE_INSERTS", OPTPARAM_DISABLE_INSERTS},
    {"DISABLE_EDITS", OPTPARAM_DISABLE_EDITS},
    {"", 0},
};

namespace {
// The scan never looks at more records than this.
constexpr uint32_t kMaxNameRecords = 36;
// The list first grows by this many items, then by its own size.
constexpr uint32_t kMinListGrowth = 10;
// Bytes of the widest integer value read.
constexpr uint32_t kIntegerBytes = 4;

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole-string equality with only a-z folded onto A-Z; the table's names
// are at most 30 characters, so the walk stops within the record.
bool EqualsFolded(const char* tableName, const char* name) {
  size_t i = 0;
  // A shorter name fails inside the loop, where its terminator meets a letter, so name is not read
  // past its end. A longer one fails afterwards: "WIDTH" against "width2" stops at i = 5, where
  // name[5] is '2'.
  for (; i < sizeof(OptParamNameEntry::name) && tableName[i]; ++i)
    if (FoldAscii(tableName[i]) != FoldAscii(name[i])) return false;
  return i < sizeof(OptParamNameEntry::name) && name[i] == 0;
}

void FreeItem(OptParamItem& item) {
  std::free(item.name);
  std::free(item.value);
  item.name = nullptr;
  item.value = nullptr;
}
}  // namespace

int32_t OptParamIdOfName(const char* name) {
  if (!name) return OPTPARAM_UNKNOWN;
  // The empty record sits at index 33 and the second bound keeps i within the 34 records, which 36
  // alone would not. Because that record ends the scan before any comparison, an empty name gives
  // OPTPARAM_UNKNOWN.
  for (uint32_t i = 0; i < kMaxNameRecords && i <= kOptParamNameCount; ++i) {
    const OptParamNameEntry& entry = OptParamNameTable[i];
    if (entry.name[0] == 0) break;
    if (EqualsFolded(entry.name, name)) return entry.id;
  }
  return OPTPARAM_UNKNOWN;
}

void SplitTypeWord(uint32_t typeWord, uint32_t* typeClass, uint32_t* width, uint32_t* repeated,
                   uint32_t* prefixWidth) {
  *width = TypeWidth(typeWord);
  if (typeClass) *typeClass = TypeClass(typeWord);
  if (repeated) *repeated = typeWord & TW_REPEATED;
  if (prefixWidth) *prefixWidth = IsVaryingType(typeWord) ? *width : 0;
}

uint32_t ParamInteger(uint32_t typeWord, uint32_t length, const void* value) {
  uint32_t n = TypeWidth(typeWord);
  if (n > length) n = length;
  if (n > kIntegerBytes) n = kIntegerBytes;
  if (!value) return 0;
  const auto* bytes = static_cast<const uint8_t*>(value);
  uint32_t result = 0;
  // Bytes 0x34, 0x12 with n = 2 give 0x1234. The cast keeps the shift unsigned, since a top byte
  // of 0x80 or more would overflow a signed int.
  for (uint32_t i = 0; i < n; ++i) result |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return result;
}

DSOptParamList::~DSOptParamList() {
  for (uint32_t i = 0; i < count_; ++i) FreeItem(items_[i]);
  std::free(items_);
}

DSStatus DSOptParamList::Enlarge(uint32_t extra) {
  // The sum is taken in 64 bits so it cannot wrap before the check, which also bounds the byte
  // size passed on below.
  const uint64_t grown = uint64_t{capacity_} + extra;
  if (grown > UINT32_MAX / sizeof(OptParamItem)) return DSERR_NOMEMORY;
  void* block = TryRealloc(items_, static_cast<size_t>(grown) * sizeof(OptParamItem));
  if (!block) return DSERR_NOMEMORY;
  items_ = static_cast<OptParamItem*>(block);
  capacity_ = static_cast<uint32_t>(grown);
  return DS_OK;
}

DSStatus DSOptParamList::AppendItem(int32_t flags, uint32_t fieldNo, const void* value,
                                    const char* name, uint32_t length, uint32_t typeWord) {
  if (count_ >= capacity_) {
    // Capacity runs 0, 10, 20, 40, so appends rarely reallocate.
    DSStatus status = Enlarge(capacity_ > kMinListGrowth ? capacity_ : kMinListGrowth);
    if (status) return status;
  }
  const size_t nameLength = name ? strnlen(name, kMaxParamName) : 0;
  auto* nameCopy = static_cast<char*>(TryMalloc(nameLength + 1));
  // A zero length leaves valueCopy null on purpose, so the check below counts null as failure only
  // when bytes were wanted.
  uint8_t* valueCopy = length ? static_cast<uint8_t*>(TryMalloc(length)) : nullptr;
  if (!nameCopy || (length && !valueCopy)) {
    std::free(nameCopy);
    std::free(valueCopy);
    return DSERR_NOMEMORY;
  }
  if (nameLength) std::memcpy(nameCopy, name, nameLength);
  nameCopy[nameLength] = 0;
  if (length) {
    if (value) std::memcpy(valueCopy, value, length);
    else std::memset(valueCopy, 0, length);
  }
  // The count rises only once both copies exist; an earlier failure may leave a larger capacity
  // but no half-built item.
  items_[count_++] = OptParamItem{flags, fieldNo, typeWord, length, nameCopy, valueCopy};
  return DS_OK;
}

DSStatus DSOptParamList::RemoveAt(uint32_t index) {
  if (index >= count_) return DSERR_OBJNOTFOUND;
  FreeItem(items_[index]);
  // Ownership moves with the raw bytes: with 5 items, removing index 1 shifts 3. The old last slot
  // still repeats its pointers, and lowering the count keeps them from being freed twice.
  std::memmove(&items_[index], &items_[index + 1], (count_ - index - 1) * sizeof(OptParamItem));
  --count_;
  return DS_OK;
}
