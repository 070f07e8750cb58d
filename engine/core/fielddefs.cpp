// Defining a dataset's fields: array expansion, the collapsed list the
// platform sees, and calculated fields added one at a time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/dslinklist.h"
#include "engine/core/layout.h"
#include "engine/core/memory.h"
#include "platform/nls.h"

namespace {
// Gives a copy of an array element its bracketed name: the array's name,
// cut so that "[i]" still fits in a field name.
void NameElement(FieldDescriptor& element, const char* arrayName, uint32_t i) {
  char suffix[16];
  int suffixLength = std::snprintf(suffix, sizeof suffix, "[%u]", i);
  size_t keep = std::strlen(arrayName);
  size_t room = static_cast<size_t>(kMaxFieldName - suffixLength);
  if (keep > room) keep = room;
  char name[kMaxFieldName + 1];
  std::memcpy(name, arrayName, keep);
  std::memcpy(name + keep, suffix, static_cast<size_t>(suffixLength) + 1);
  std::memcpy(element.name, name, sizeof name);
}

// Expands the arrays of a given descriptor list. An array given with units2 0
// holds one element group, copied units1 times; one given with units2 set is
// already expanded and is copied as it stands.
class ArrayExpander {
 public:
  ArrayExpander(const FieldDescriptor* given, uint32_t count) : given_(given), count_(count) {}

  DSStatus Run(std::vector<FieldDescriptor>& out) {
    uint32_t next = 0;
    while (next < count_) {
      DSStatus status = Emit(next, out, &next);
      if (status) return status;
    }
    if (out.empty()) return DSERR_INVALIDPARAM;
    return FillDescendantCounts(out.data(), static_cast<uint32_t>(out.size()));
  }

 private:
  // Appends the subtree of given descriptor i; `next` receives the index after it.
  DSStatus Emit(uint32_t i, std::vector<FieldDescriptor>& out, uint32_t* next) {
    if (i >= count_ || ++depth_ > kMaxDepth) return DSERR_INVALIDPARAM;
    const FieldDescriptor& d = given_[i];
    out.push_back(d);
    DSStatus status = DS_OK;
    uint32_t j = i + 1;
    if (d.fieldType == fldADT) {
      for (int32_t c = 0; c < d.units1 && !status; ++c) status = Emit(j, out, &j);
    } else if (d.fieldType == fldARRAY) {
      status = EmitArray(d, j, out, &j);
    }
    --depth_;
    *next = j;
    return status;
  }

  DSStatus EmitArray(const FieldDescriptor& array, uint32_t j, std::vector<FieldDescriptor>& out,
                     uint32_t* next) {
    if (array.units1 <= 0 || j >= count_) return DSERR_INVALIDPARAM;
    const uint32_t elements = static_cast<uint32_t>(array.units1);
    if (array.units2 != 0) {  // already expanded: every element is given
      for (uint32_t e = 0; e < elements; ++e) {
        DSStatus status = Emit(j, out, &j);
        if (status) return status;
      }
      *next = j;
      return DS_OK;
    }
    size_t groupStart = out.size();
    DSStatus status = Emit(j, out, next);
    if (status) return status;
    size_t groupSize = out.size() - groupStart;
    if (groupSize * elements > kMaxExpanded) return DSERR_INVALIDPARAM;
    for (uint32_t e = 1; e < elements; ++e)
      for (size_t k = 0; k < groupSize; ++k) out.push_back(out[groupStart + k]);
    for (uint32_t e = 0; e < elements; ++e) NameElement(out[groupStart + e * groupSize], array.name, e);
    return DS_OK;
  }

  // Deeper nesting than this cannot be meant; it also bounds the recursion.
  static constexpr int kMaxDepth = 64;
  // Field numbers are 16 bits wide.
  static constexpr size_t kMaxExpanded = UINT16_MAX;
  const FieldDescriptor* given_;
  uint32_t count_;
  int depth_ = 0;
};

// Number of descriptors the collapsed list of fields[first, end) holds.
uint32_t CollapsedCount(const FieldDescriptor* f, uint32_t first, uint32_t end) {
  uint32_t n = 0;
  for (uint32_t i = first; i < end;) {
    ++n;
    if (f[i].fieldType == fldARRAY && f[i].units1 > 0) {
      uint32_t group = static_cast<uint32_t>(f[i].units2 / f[i].units1);
      n += CollapsedCount(f, i + 1, i + 1 + group);
      i += 1 + static_cast<uint32_t>(f[i].units2);
    } else {
      ++i;
    }
  }
  return n;
}

// Writes the collapsed list of fields[first, end) to out; answers the count.
uint32_t CopyCollapsed(const FieldDescriptor* f, uint32_t first, uint32_t end, FieldDescriptor* out) {
  uint32_t n = 0;
  for (uint32_t i = first; i < end;) {
    out[n++] = f[i];
    if (f[i].fieldType == fldARRAY && f[i].units1 > 0) {
      uint32_t group = static_cast<uint32_t>(f[i].units2 / f[i].units1);
      n += CopyCollapsed(f, i + 1, i + 1 + group, out + n);
      i += 1 + static_cast<uint32_t>(f[i].units2);
    } else {
      ++i;
    }
  }
  return n;
}
}  // namespace

DSStatus DSBASE::ExpandArrayFields(const FieldDescriptor* given, uint32_t count) {
  std::vector<FieldDescriptor> expanded;
  DSStatus status = DS_OK;
  const DSStatus grown = TryGrow([&] { status = ArrayExpander(given, count).Run(expanded); });
  if (grown) return grown;
  if (status) return status;
  auto* array = static_cast<FieldDescriptor*>(TryMalloc(expanded.size() * sizeof(FieldDescriptor)));
  if (!array) return DSERR_NOMEMORY;
  std::memcpy(array, expanded.data(), expanded.size() * sizeof(FieldDescriptor));
  std::free(fields);
  fields = array;
  fieldCount = static_cast<uint32_t>(expanded.size());
  return DS_OK;
}

DSStatus DSBASE::DefineFields(uint32_t count, FieldDescriptor* given, const char* datasetName) {
  CriticalSectionGuard guard(Lock());
  // 1. A dataset is defined once.
  if (defineState != DEFSTATE_UNDEFINED) return DS_OK;
  // 2. Every member as a fresh dataset has it.
  ResetMembers(datasetName);
  DSStatus status = DS_OK;
  // 3. Arrays expanded into the dataset's own descriptor array.
  if (given) {
    status = ExpandArrayFields(given, count);
    uint32_t defined = fieldCount;
    if (!status) status = CreateNestedBases(&fieldCount, &defined, fields);
    if (!status) clientFieldCount = CollapsedCount(fields, 0, fieldCount);
  }
  // 4. The layout, then the details bound to their nested fields.
  if (!status) status = ComputeLayout();
  if (!status && links) status = links->BindNestedFields();
  if (!status) {
    // 5-6. The defined field count and the autoincrement field.
    definedFieldCount = fieldCount;
    autoIncField = FindAutoIncField();
    // 7. The default order: record-number order until keys are given.
    if (!defaultIndex) {
      IndexDescriptor order{};
      std::strcpy(order.name, kDefaultOrderName);
      status = DefineIndex(&order);
      if (!status) status = FindIndexByName(kDefaultOrderName, &defaultIndex);
    }
  }
  // 8. The empty change log and the change index.
  if (!status) status = CreateChangeIndex(FALSE);
  // 9. The work buffer.
  if (!status && recordSize) {
    workBuffer = static_cast<uint8_t*>(TryCalloc(recordSize, 1));
    if (!workBuffer) status = DSERR_NOMEMORY;
  }
  // 10. A failure undoes the whole definition.
  if (status) {
    FreeAll();
    return status;
  }
  defineState = DEFSTATE_DEFINED;
  return DS_OK;
}

uint32_t DSBASE::FindAutoIncField() const {
  for (uint32_t i = 0; i < fieldCount; ++i)
    if (fields[i].subtype == fldstAUTOINC && fields[i].length == 4) return i + 1;
  return 0;
}

DSStatus DSBASE::GetFieldDescriptors(FieldDescriptor* out) {
  CriticalSectionGuard guard(Lock());
  if (!out || !fields) return DS_OK;
  if (clientFields && clientFieldCount != fieldCount) {
    CopyCollapsed(fields, 0, fieldCount, out);
  } else {
    std::memcpy(out, fields, fieldCount * sizeof(FieldDescriptor));
  }
  return DS_OK;
}

void DSBASE::FullFieldName(uint32_t fieldNo, char* out) const {
  // Parents always precede their fields, so the chain ends; this bounds the name.
  constexpr uint32_t kMaxChain = 64;
  uint32_t chain[kMaxChain];
  uint32_t depth = 0;
  for (uint32_t f = fieldNo; f != 0 && depth < kMaxChain; f = Field(f).parentNo) chain[depth++] = f;
  out[0] = 0;
  size_t length = 0;
  for (uint32_t k = depth; k-- > 0;) {
    const FieldDescriptor& d = Field(chain[k]);
    // Array descriptors add nothing: their elements carry the bracketed names.
    if (d.fieldType == fldARRAY && k != 0) continue;
    size_t n = strnlen(d.name, kMaxFieldName);
    std::memcpy(out + length, d.name, n);
    length += n;
    if (k != 0) out[length++] = '.';
    out[length] = 0;
  }
}

// Grows the store's per-field arrays for one more field: a zeroed value column
// and blank-state rows one byte longer, the new byte blank. On failure nothing
// has changed.
DSStatus DSBASE::GrowStoreForNewField(uint32_t oldCount) {
  const FieldDescriptor& added = Field(fieldCount);
  uint8_t* column = nullptr;
  if (added.length > 0) {
    column = static_cast<uint8_t*>(AllocLockedZeroed(capacity, static_cast<size_t>(added.length)));
    if (!column) return DSERR_NOMEMORY;
  }
  auto* rows = static_cast<uint8_t*>(AllocLockedZeroed(capacity, fieldCount));
  if (!rows) {
    FreeLocked(column);
    return DSERR_NOMEMORY;
  }
  for (size_t slot = 0; slot < capacity; ++slot) {  // row offsets pass 4 GB in big stores
    if (blankRows) std::memcpy(rows + slot * fieldCount, blankRows + slot * oldCount, oldCount);
    rows[slot * fieldCount + oldCount] = BLANKSTATE_BLANK;
  }
  FreeLocked(blankRows);
  blankRows = rows;
  columns[fieldCount - 1] = column;
  return DS_OK;
}

DSStatus DSBASE::AddFieldDescriptor(FieldDescriptor* field) {
  if (!fields && !field) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(Lock());
  if (!field) return RemoveAddedFields();
  // 1. A named field that is no container.
  if (field->name[0] == 0 || IsContainerType(field->fieldType)) return DSERR_INVALIDPARAM;
  // 2. Names are compared by the locale, letter case significant.
  for (uint32_t i = 0; i < fieldCount; ++i) {
    const FieldDescriptor& f = fields[i];
    if (f.parentNo != 0) continue;
    if (CompareStringA(localeId, 0, f.name, -1, field->name, -1) != CSTR_EQUAL) continue;
    return (f.calcKind != 0 && f.fieldType == field->fieldType) ? DS_OK : DSERR_NAMENOTUNIQUE;
  }
  // 3. Append the descriptor and an empty column pointer.
  auto* grownFields = static_cast<FieldDescriptor*>(
      TryRealloc(fields, (fieldCount + 1) * sizeof(FieldDescriptor)));
  if (!grownFields) return DSERR_NOMEMORY;
  fields = grownFields;
  auto* grownColumns = static_cast<uint8_t**>(TryRealloc(columns, (fieldCount + 1) * sizeof(uint8_t*)));
  if (!grownColumns) return DSERR_NOMEMORY;
  columns = grownColumns;
  columns[fieldCount] = nullptr;
  fields[fieldCount] = *field;
  fields[fieldCount].name[kMaxFieldName] = 0;
  if (fields[fieldCount].calcKind != 0) fields[fieldCount].calcKind = kCalcKindAdded;
  // 4. Counts, layout, work buffer and store.
  const uint32_t oldCount = fieldCount;
  ++fieldCount;
  ++clientFieldCount;
  DSStatus status = ComputeLayout(oldCount);
  uint8_t* buffer = nullptr;
  if (!status) {
    buffer = static_cast<uint8_t*>(TryCalloc(recordSize, 1));
    if (!buffer) status = DSERR_NOMEMORY;
  }
  if (!status && capacity) status = GrowStoreForNewField(oldCount);
  if (status) {
    std::free(buffer);
    --fieldCount;
    --clientFieldCount;
    ComputeLayout(fieldCount);
    return status;
  }
  std::free(workBuffer);
  workBuffer = buffer;
  // 5. The autoincrement field again.
  autoIncField = FindAutoIncField();
  // The programs were compiled against the old fields.
  if (constraints) constraints->RecompileAll();
  return DS_OK;
}

DSStatus DSBASE::RemoveAddedFields() {
  uint32_t keep = fieldCount;
  while (keep > 0 && fields[keep - 1].calcKind != 0 &&
         !(fields[keep - 1].attributes & FIELDATTR_LINKFIELD)) {
    FreeLocked(columns[keep - 1]);
    columns[keep - 1] = nullptr;
    --keep;
  }
  if (keep == fieldCount) return DS_OK;
  const uint32_t oldCount = fieldCount;
  clientFieldCount -= oldCount - keep;
  fieldCount = keep;
  ComputeLayout(fieldCount);
  // Every blank-state row is cut to the new length, in place.
  for (size_t slot = 1; blankRows && slot < capacity; ++slot)
    std::memmove(blankRows + slot * keep, blankRows + slot * oldCount, keep);
  autoIncField = FindAutoIncField();
  if (constraints) constraints->RecompileAll();
  return DS_OK;
}
