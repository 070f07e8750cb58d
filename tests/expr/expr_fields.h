// The fields of a dataset with one field of every type the expression
// engine reads, shared by the expression tests and the fuzz target.
#pragma once
#include <cstring>
#include <vector>

#include "engine/core/dsrecords.h"

namespace exprtest {

// Field numbers of the typed dataset.
enum TypedField : uint16_t {
  kS = 1,  // string 20
  kS2,     // string 10
  kI16,
  kI32,
  kU16,
  kU32,
  kF,
  kB,
  kD,      // date
  kT,      // time
  kDT,     // datetime
  kTS,     // SQL timestamp
  kN,      // decimal 10, 2
  kFN,     // formatted decimal 12, 4
  kM,      // memo
  kW,      // wide string 10
  kBY,     // bytes 4
  kAddr,   // ADT of City and Zip
  kCity,
  kZip,
  kI8,
  kFix,    // fixed-width string 5
};

inline std::vector<FieldDescriptor> TypedFields() {
  struct Spec {
    const char* name;
    int32_t type, units1, units2, subtype;
  };
  const Spec specs[] = {
      {"S", fldZSTRING, 20, 0, 0},    {"S2", fldZSTRING, 10, 0, 0}, {"I16", fldINT16, 0, 0, 0},
      {"I32", fldINT32, 0, 0, 0},     {"U16", fldUINT16, 0, 0, 0},  {"U32", fldUINT32, 0, 0, 0},
      {"F", fldFLOAT, 0, 0, 0},       {"B", fldBOOL, 0, 0, 0},      {"D", fldDATE, 0, 0, 0},
      {"T", fldTIME, 0, 0, 0},        {"DT", fldTIMESTAMP, 0, 0, 0}, {"TS", fldSQLTIMESTAMP, 0, 0, 0},
      {"N", fldBCD, 10, 2, 0},        {"FN", fldFMTBCD, 12, 4, 0},  {"M", fldBLOB, 0, 0, fldstMEMO},
      {"W", fldUNICODE, 10, 0, 0},    {"BY", fldBYTES, 4, 0, 0},    {"Addr", fldADT, 2, 0, 0},
      {"City", fldZSTRING, 9, 0, 0},  {"Zip", fldINT32, 0, 0, 0},   {"I8", fldINT8, 0, 0, 0},
      {"Fix", fldZSTRING, 5, 0, fldstFIXED},
  };
  std::vector<FieldDescriptor> fields;
  for (const Spec& s : specs) {
    FieldDescriptor f{};
    std::strncpy(f.name, s.name, kMaxFieldName);
    f.fieldType = s.type;
    f.units1 = s.units1;
    f.units2 = s.units2;
    f.subtype = s.subtype;
    fields.push_back(f);
  }
  return fields;
}

}  // namespace exprtest
