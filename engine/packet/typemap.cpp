/*
 * Turns packet type words into field types and back. Reading goes by class first and, for the
 * classes that need it, by byte width; writing is one switch on the field type.
 * FieldFromPacketColumn builds a cleared descriptor on top of the reading half. A class or width
 * without a type gives 0 with DS_OK, so a caller has to look at the type as well as the status. No
 * state is kept between calls.
 */
#include "engine/packet/typemap.h"

#include <cstring>

#include "engine/packet/format.h"

namespace {
// Byte widths that name a type within their class.
constexpr uint32_t kWidth1 = 1;
constexpr uint32_t kWidth2 = 2;
constexpr uint32_t kWidth4 = 4;
constexpr uint32_t kWidth8 = 8;
constexpr uint32_t kWidth10 = 10;
constexpr uint32_t kSqlTimeStampWidth = 16;
// The blob's length prefix, which tells it from varying bytes.
constexpr uint32_t kBlobPrefix = 4;
// Strings and varying bytes this long or longer get a two-byte prefix.
constexpr int32_t kLongVaryingLength = 255;
// Length in the record of a nested dataset's link id.
constexpr int32_t kNestedFieldLength = 4;

// A 0 among the four types means the class has none of that width, as for an 8-byte boolean; the
// result is then the same as for an unlisted width such as 3.
int32_t SizedType(uint32_t width, int32_t w1, int32_t w2, int32_t w4, int32_t w8) {
  switch (width) {
    case kWidth1: return w1;
    case kWidth2: return w2;
    case kWidth4: return w4;
    case kWidth8: return w8;
    default: return 0;
  }
}

int32_t FloatType(uint32_t width) {
  if (width == kWidth8) return fldFLOAT;
  if (width == kWidth10) return fldFLOATIEEE;
  return 0;
}

// For a varying word the width is that of the length prefix, not of the data: 4 gives a blob, 1 or
// 2 varying bytes. Testing the flag first keeps a fixed 4-byte value as fldBYTES.
int32_t BinaryType(uint32_t typeWord) {
  if (!IsVaryingType(typeWord)) return fldBYTES;
  return TypeWidth(typeWord) == kBlobPrefix ? fldBLOB : fldVARBYTES;
}

int32_t TypeOfClass(uint32_t typeWord) {
  const uint32_t width = TypeWidth(typeWord);
  switch (TypeClass(typeWord)) {
    case TC_INT: return SizedType(width, fldINT8, fldINT16, fldINT32, fldINT64);
    case TC_UINT: return SizedType(width, fldUINT8, fldUINT16, fldUINT32, fldUINT64);
    case TC_BOOLEAN: return SizedType(width, fldBOOL8, fldBOOL, fldBOOL32, 0);
    case TC_FLOAT: return FloatType(width);
    case TC_FIXED: return fldBCD;
    case TC_DATE: return fldDATE;
    case TC_TIME: return fldTIME;
    case TC_DATETIME: return fldTIMESTAMP;
    case TC_STRING: return fldZSTRING;
    case TC_STRING_UNI: return fldUNICODE;
    case TC_BINARY:
    case TC_UNNAMED_RAW: return BinaryType(typeWord);
    case TC_STRUCT: return fldADT;
    case TC_ARRAY: return fldARRAY;
    case TC_NESTED: return fldTABLE;
    case TC_SQLDATETIME: return fldSQLTIMESTAMP;
    case TC_FIXEDFMT: return fldFMTBCD;
    default: return 0;  // class 0, references and classes the format lacks
  }
}

// A varying type word whose prefix is one byte, or two for long values.
uint32_t VaryingWord(uint32_t typeClass, int32_t length) {
  // A length of 254 takes one prefix byte and 255 already two. The length itself does not enter
  // the word.
  return MakeTypeWord(typeClass, length >= kLongVaryingLength ? kWidth2 : kWidth1, TW_VARYING);
}

uint32_t LengthWord(uint32_t typeClass, int32_t length) {
  return MakeTypeWord(typeClass, static_cast<uint32_t>(length));
}

// units1 travels in the width bits, from where FieldFromPacketColumn puts it back into units1 for
// ADT, array and nested dataset.
uint32_t ContainerWord(uint32_t typeClass, uint32_t marks, int32_t units1) {
  return MakeTypeWord(typeClass, static_cast<uint32_t>(units1)) | marks;
}
}  // namespace

DSStatus FieldTypeOfTypeWord(uint32_t typeWord, int32_t* fieldType, uint32_t* units) {
  // Refused before either output is written, so a caller's variables keep their old values.
  if (IsRepeatedType(typeWord)) return DSERR_INVALIDFLDTYPE;
  *fieldType = TypeOfClass(typeWord);
  *units = IsVaryingType(typeWord) ? 0 : TypeWidth(typeWord);
  return DS_OK;
}

uint32_t TypeWordOfFieldType(int32_t fieldType, int32_t length, int32_t units1) {
  switch (fieldType) {
    // Type 0 keeps its length under class 0, which TypeOfClass reads back as type 0.
    case 0: return LengthWord(0, length);
    case fldZSTRING: return VaryingWord(TC_STRING, length);
    case fldDATE: return MakeTypeWord(TC_DATE, kWidth4);
    // The prefix is 4 whatever the length: VaryingWord would give 1 or 2, and BinaryType would
    // read the field back as fldVARBYTES.
    case fldBLOB: return MakeTypeWord(TC_BINARY, kBlobPrefix, TW_VARYING);
    case fldBOOL: return MakeTypeWord(TC_BOOLEAN, kWidth2);
    case fldINT16: return MakeTypeWord(TC_INT, kWidth2);
    case fldINT32: return MakeTypeWord(TC_INT, kWidth4);
    case fldFLOAT: return MakeTypeWord(TC_FLOAT, kWidth8);
    case fldBCD: return LengthWord(TC_FIXED, length);
    case fldBYTES: return LengthWord(TC_BINARY, length);
    case fldTIME: return MakeTypeWord(TC_TIME, kWidth4);
    case fldTIMESTAMP: return MakeTypeWord(TC_DATETIME, kWidth8);
    case fldUINT16: return MakeTypeWord(TC_UINT, kWidth2);
    case fldUINT32: return MakeTypeWord(TC_UINT, kWidth4);
    case fldFLOATIEEE: return MakeTypeWord(TC_FLOAT, kWidth10);
    case fldVARBYTES: return VaryingWord(TC_BINARY, length);
    case fldINT64: return MakeTypeWord(TC_INT, kWidth8);
    case fldUINT64: return MakeTypeWord(TC_UINT, kWidth8);
    case fldADT: return ContainerWord(TC_STRUCT, TW_CONTAINER, units1);
    case fldARRAY: return ContainerWord(TC_ARRAY, TW_CONTAINER | TW_CONTAINER_ARRAY, units1);
    case fldREF: return ContainerWord(TC_REFERENCE, TW_CONTAINER, units1);
    case fldTABLE: return ContainerWord(TC_NESTED, TW_CONTAINER | TW_CONTAINER_NESTED, units1);
    case fldSQLTIMESTAMP: return MakeTypeWord(TC_SQLDATETIME, kSqlTimeStampWidth);
    case fldFMTBCD: return LengthWord(TC_FIXEDFMT, length);
    case fldINT8: return MakeTypeWord(TC_INT, kWidth1);
    case fldUINT8: return MakeTypeWord(TC_UINT, kWidth1);
    case fldBOOL8: return MakeTypeWord(TC_BOOLEAN, kWidth1);
    case fldBOOL32: return MakeTypeWord(TC_BOOLEAN, kWidth4);
    case fldUNICODE: return VaryingWord(TC_STRING_UNI, length);
    default: return 0;  // 16, 17 and codes the engine lacks
  }
}

DSStatus FieldFromPacketColumn(const PacketColumnDesc& column, FieldDescriptor* field) {
  std::memset(field, 0, sizeof(FieldDescriptor));
  // Copies all kMaxFieldName bytes, so a name that fills them brings no terminator; the next line
  // adds it.
  std::memcpy(field->name, column.name, kMaxFieldName);
  field->name[kMaxFieldName] = 0;
  int32_t type = 0;
  uint32_t units = 0;
  DSStatus status = FieldTypeOfTypeWord(column.typeWord, &type, &units);
  if (status) return status;
  field->fieldType = type;
  if (type == fldADT || type == fldARRAY || type == fldTABLE) {
    field->units1 = static_cast<int32_t>(units);
    field->length = type == fldTABLE ? kNestedFieldLength : 0;
  } else {
    // A varying type has units 0, so its length is still 0 here.
    field->length = static_cast<int32_t>(units);
  }
  // The cast to 16 bits comes first so that the top bit becomes the sign: 0xFFFF gives -1, not
  // 65535.
  const int32_t attributes = static_cast<int16_t>(column.attributes);
  if (attributes) field->attributes = attributes;
  return DS_OK;
}
