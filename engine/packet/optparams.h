// Optional parameters: named, typed values that a packet carries for each
// column and each dataset level, kept by the dataset in a DSOptParamList in
// the order they came. The names the engine understands are the
// OptParamNameTable; adding one of those changes the dataset or the field
// (optparams_effects.cpp), and most parameters, known or not, are also
// stored so that saving writes them back.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSBASE;

// OptParamId: the known names, numbered as the table holds them.
enum : int32_t {
  OPTPARAM_UNKNOWN = -1,
  OPTPARAM_UNIQUE_KEY = 1,
  OPTPARAM_DEFAULT_ORDER = 2,
  OPTPARAM_CHANGE_LOG = 3,
  OPTPARAM_SERVER_COL = 4,
  OPTPARAM_CONSTRAINTS = 5,
  OPTPARAM_DATASET_CONTEXT = 6,
  OPTPARAM_DATASET_DELTA = 7,
  OPTPARAM_READONLY = 8,
  OPTPARAM_SUBTYPE = 9,
  OPTPARAM_DECIMALS = 10,
  OPTPARAM_WIDTH = 11,
  OPTPARAM_LCID = 12,
  OPTPARAM_BDEDOMAIN_X = 13,
  OPTPARAM_BDERECORD_X = 14,
  OPTPARAM_BDEDEFAULT_X = 15,
  OPTPARAM_AUTOINCVALUE = 16,
  OPTPARAM_ELEMENTS = 17,
  OPTPARAM_TABLENAME = 18,
  OPTPARAM_MD_FIELDLINKS = 19,
  OPTPARAM_TYPENAME = 20,
  OPTPARAM_UPDATEMODE = 21,
  OPTPARAM_MD_SEMANTICS = 22,
  OPTPARAM_CALCULATED = 23,
  OPTPARAM_BDEDOMAIN_CL = 24,
  OPTPARAM_BDERECORD_CL = 25,
  OPTPARAM_BDEDEFAULT_CL = 26,
  OPTPARAM_DELTA = 27,
  OPTPARAM_PRIMARY_KEY = 28,
  OPTPARAM_MINVALUE = 29,
  OPTPARAM_MAXVALUE = 30,
  OPTPARAM_DISABLE_DELETES = 31,
  OPTPARAM_DISABLE_INSERTS = 32,
  OPTPARAM_DISABLE_EDITS = 33,
};

// Item flags: the clone kinds that receive a copy of a parameter.
enum : int32_t {
  OPTFLAG_DELTA = 0x1,
  OPTFLAG_ERROR = 0x2,  // never copied in practice
  OPTFLAG_WRITABLE_CLONE = 0x4,
  OPTFLAG_DELTA_AND_CLONE = OPTFLAG_DELTA | OPTFLAG_WRITABLE_CLONE,
};

// Characters a stored parameter name keeps: the packet's name length is a
// byte, so every name a packet can carry fits, and a caller's 256-byte name
// buffer always holds a stored name.
constexpr uint32_t kMaxParamName = 255;

#pragma pack(push, 1)
// One record of the name table: a NUL-padded name and its id.
struct OptParamNameEntry {
  char name[31];
  int32_t id;
};
#pragma pack(pop)
static_assert(sizeof(OptParamNameEntry) == 35);

// The 33 known names in id order, closed by an empty record.
constexpr uint32_t kOptParamNameCount = 33;
extern const OptParamNameEntry OptParamNameTable[kOptParamNameCount + 1];

// The id of a known name, comparing with ASCII case folding (a-z only);
// OPTPARAM_UNKNOWN for any other name or none.
int32_t OptParamIdOfName(const char* name);

// The parts of a type word; every out but the width may be null. The prefix
// width is the width when TW_VARYING is set, else 0; repeated is the
// TW_REPEATED bit.
void SplitTypeWord(uint32_t typeWord, uint32_t* typeClass, uint32_t* width, uint32_t* repeated,
                   uint32_t* prefixWidth);

// The integer value of a parameter: min(type width, length, 4) bytes,
// little-endian and zero-extended, so a one-byte false is 0 whatever
// follows it.
uint32_t ParamInteger(uint32_t typeWord, uint32_t length, const void* value);

// One stored parameter; name and value are owned copies.
struct OptParamItem {
  int32_t flags;
  uint32_t fieldNo;  // 0: the dataset level
  uint32_t typeWord;
  uint32_t length;   // value bytes, without any length prefix
  char* name;        // NUL-terminated
  uint8_t* value;    // exactly length bytes (null for 0)
};

class DSDATAPACKET;

class DSOptParamList {
 public:
  // The stored parameters of field `fieldNo` (0: of the dataset) of `list`
  // in stored order, a varying value with its length prefix in front; the
  // number written into `count` when given. A null list writes nothing. The
  // first refusal of the writer is answered. engine/packet/save.cpp.
  static DSStatus WriteParams(const DSOptParamList* list, DSDATAPACKET* writer, uint32_t fieldNo,
                              uint32_t* count);

  explicit DSOptParamList(DSBASE* owner) : owner_(owner) {}
  // Frees every item's name and value and the array.
  ~DSOptParamList();
  DSOptParamList(const DSOptParamList&) = delete;
  DSOptParamList& operator=(const DSOptParamList&) = delete;

  // Appends copies of the name (cut at kMaxParamName) and value; 9473 with
  // nothing appended when memory fails. A null value with a non-zero length
  // stores zeros.
  DSStatus AppendItem(int32_t flags, uint32_t fieldNo, const void* value, const char* name,
                      uint32_t length, uint32_t typeWord);
  // Room for `extra` more items; 9473 with the list unchanged.
  DSStatus Enlarge(uint32_t extra);
  // Frees item `index` (from 0) and moves the later ones down; 8712 beyond the count.
  DSStatus RemoveAt(uint32_t index);

  uint32_t Count() const { return count_; }
  // Item `index` (from 0); the caller keeps it below the count.
  OptParamItem& ItemAt(uint32_t index) { return items_[index]; }
  const OptParamItem& ItemAt(uint32_t index) const { return items_[index]; }
  DSBASE* Owner() const { return owner_; }

 private:
  DSBASE* owner_;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
  OptParamItem* items_ = nullptr;
};
