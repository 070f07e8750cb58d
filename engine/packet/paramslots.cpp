// The dataset's optional-parameter slots (get, add, remove), field-level
// parameters and the renumbering after array fields were expanded.
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/packet/format.h"
#include "engine/packet/optparams.h"
#include "engine/packet/parameffects.h"
#include "platform/ansi.h"

namespace {
// Parent chains are short; this bounds the walk on any descriptor array.
constexpr uint32_t kMaxParentDepth = 64;

bool SameName(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// A SUBTYPE value as text: at most its length, up to its first NUL.
void SubtypeText(const void* value, uint32_t length, char (&text)[kMaxParamName + 1]) {
  uint32_t n = length < kMaxParamName ? length : kMaxParamName;
  if (value) std::memcpy(text, value, n);
  else n = 0;
  text[n] = 0;
}

// The names that set units the record layout derives lengths from.
bool SetsUnits(int32_t id) {
  return id == OPTPARAM_DECIMALS || id == OPTPARAM_WIDTH || id == OPTPARAM_ELEMENTS;
}

// A field inside an element of an array is looked up as the same field of
// the array's first element. An array whose units cannot give an element
// size (a DECIMALS parameter may have set them) maps nothing.
uint32_t FirstElementField(const DSBASE& base, uint32_t fieldNo) {
  if (fieldNo == 0 || fieldNo > base.fieldCount) return fieldNo;
  uint32_t a = base.Field(fieldNo).parentNo;
  for (uint32_t depth = 0; a != 0 && a < fieldNo && depth < kMaxParentDepth; ++depth) {
    const FieldDescriptor& array = base.Field(a);
    if (array.fieldType == fldARRAY) {
      if (array.units1 <= 0 || array.units2 < array.units1) return fieldNo;
      const uint32_t e = static_cast<uint32_t>(array.units2 / array.units1);
      return fieldNo - ((fieldNo - a - 1) / e) * e;
    }
    a = array.parentNo;
  }
  return fieldNo;
}
}  // namespace

DSStatus DSBASE::GetOptionalParam(uint32_t index, uint32_t fieldNo, char* paramName,
                                  uint32_t* typeWord, uint32_t* length, void** value) {
  CriticalSectionGuard guard(Lock());
  if (index == 0 && (!paramName || fieldNo > fieldCount)) return DSERR_INVALIDPARAM;
  if (!optParams) return DSERR_OBJNOTFOUND;
  const uint32_t wanted = FirstElementField(*this, fieldNo);
  const OptParamItem* found = nullptr;
  uint32_t seen = 0;
  for (uint32_t i = 0; i < optParams->Count() && !found; ++i) {
    const OptParamItem& item = optParams->ItemAt(i);
    if (item.fieldNo != wanted) continue;
    if (index == 0 ? SameName(item.name, paramName) : ++seen == index) found = &item;
  }
  if (!found) return DSERR_OBJNOTFOUND;
  // A lookup by name leaves the caller's name alone: it may be a constant.
  if (index != 0 && paramName) std::strcpy(paramName, found->name);
  if (typeWord) *typeWord = found->typeWord;
  if (length) *length = found->length;
  if (value) *value = found->value;
  return DS_OK;
}

DSStatus DSBASE::AddOptionalParam(uint32_t fieldNo, const char* paramName, uint32_t typeWord,
                                  uint32_t length, const void* value) {
  CriticalSectionGuard guard(Lock());
  if (fieldNo > fieldCount) return DSERR_NOTSUPPORTED;
  if (!paramName || (!value && length)) return DSERR_INVALIDPARAM;
  if (fieldNo != 0) return AddFieldParam(fieldNo, paramName, typeWord, length, value, nullptr);
  // 1-2. The names the dataset acts on are applied.
  ParamValue param{typeWord, length, static_cast<const uint8_t*>(value)};
  int32_t flags = (typeWord & TW_ROUNDTRIP) ? OPTFLAG_DELTA_AND_CLONE : 0;
  bool keep = true;
  DSStatus status = ApplyDatasetParam(*this, OptParamIdOfName(paramName), param, &flags, &keep);
  if (status || !keep) return status;
  // 3. The rest is stored.
  return StoreParam(flags, 0, paramName, typeWord, length, value);
}

DSStatus DSBASE::AddFieldParam(uint32_t fieldNo, const char* paramName, uint32_t typeWord,
                               uint32_t length, const void* value, FieldDescriptor* field) {
  CriticalSectionGuard guard(Lock());
  if (!paramName || (!value && length)) return DSERR_INVALIDPARAM;
  // 1. The name's id, and the field's own descriptor when none is given.
  const int32_t id = OptParamIdOfName(paramName);
  int32_t flags = (typeWord & TW_ROUNDTRIP) ? OPTFLAG_DELTA_AND_CLONE : 0;
  const bool ownDescriptor = field == nullptr;
  if (ownDescriptor) {
    if (fieldNo == 0 || fieldNo > fieldCount) return DSERR_NOTSUPPORTED;
    // Units of a laid-out field cannot change under its stored values.
    if (SetsUnits(id)) return DSERR_NOTSUPPORTED;
    field = &Field(fieldNo);
  }
  const int32_t integer = static_cast<int32_t>(ParamInteger(typeWord, length, value));
  switch (id) {
    case OPTPARAM_SUBTYPE: {  // 2. The subtype by name.
      if (TypeClass(typeWord) != TC_STRING) return DSERR_INVALIDPARAM;
      char text[kMaxParamName + 1];
      SubtypeText(value, length, text);
      const int32_t code = SubtypeCodeOfName(text);
      field->subtype = code;
      if (code == fldstAUTOINC) field->attributes |= FIELDATTR_READONLY;
      if (ownDescriptor) autoIncField = FindAutoIncField();
      if (code != fldstUNKNOWN) return DS_OK;
      flags |= OPTFLAG_DELTA_AND_CLONE;
      break;
    }
    case OPTPARAM_DECIMALS: field->units2 = integer; return DS_OK;  // 3. The scale.
    case OPTPARAM_WIDTH:                                            // 4. The size or element count.
    case OPTPARAM_ELEMENTS: field->units1 = integer; return DS_OK;
    case OPTPARAM_CALCULATED: field->calcKind = integer; return DS_OK;  // 5. The calculation kind.
    case OPTPARAM_TYPENAME: flags |= OPTFLAG_DELTA_AND_CLONE; break;    // 6. Stored, for deltas and clones too.
    default: break;                                                     // 7. Stored.
  }
  return StoreParam(flags, fieldNo, paramName, typeWord, length, value);
}

DSStatus DSBASE::RemoveOptionalParam(uint32_t fieldNo, const char* paramName) {
  if (!optParams || !paramName) return DSERR_OBJNOTFOUND;
  for (uint32_t i = 0; i < optParams->Count(); ++i) {
    const OptParamItem& item = optParams->ItemAt(i);
    if (item.fieldNo == fieldNo && SameName(item.name, paramName)) return optParams->RemoveAt(i);
  }
  return DSERR_OBJNOTFOUND;
}

DSStatus DSBASE::StoreParam(int32_t flags, uint32_t fieldNo, const char* paramName,
                            uint32_t typeWord, uint32_t length, const void* value) {
  if (!optParams) {
    optParams = new (kNoThrow) DSOptParamList(this);
    if (!optParams) return DSERR_NOMEMORY;
  }
  return optParams->AppendItem(flags, fieldNo, value, paramName, length, typeWord);
}

DSStatus DSBASE::RenumberParamFields() {
  if (!optParams || optParams->Count() == 0 || fieldCount == clientFieldCount) return DS_OK;
  // The collapsed list never holds more descriptors than the expanded one.
  std::vector<FieldDescriptor> collapsed;
  if (TryGrow([&] { collapsed.resize(fieldCount); })) return DSERR_NOMEMORY;
  const int32_t clientFlag = clientFields;
  clientFields = 1;
  GetFieldDescriptors(collapsed.data());
  clientFields = clientFlag;
  for (uint32_t i = 0; i < optParams->Count(); ++i) {
    OptParamItem& item = optParams->ItemAt(i);
    if (item.fieldNo >= 1 && item.fieldNo <= clientFieldCount && item.fieldNo <= fieldCount)
      item.fieldNo = collapsed[item.fieldNo - 1].fieldNo;
  }
  return DS_OK;
}
