/*
 * Maps subtype codes and names to each other by scanning one table from the top, where the closing
 * fldstUNKNOWN row both stops the scan and is the answer when nothing matches.
 */
#include <strings.h>

#include "engine/core/dsrecords.h"

const SubtypeEntry SubtypeNameTable[19] = {
    {"Text", fldstMEMO},
    {"Binary", fldstBINARY},
    {"Formatted", fldstFMTMEMO},
    {"Ole", fldstOLEOBJ},
    {"Graphics", fldstGRAPHIC},
    {"dBASEOle", fldstDBSOLEOBJ},
    {"TypedBinary", fldstTYPEDBINARY},
    {"Money", fldstMONEY},
    {"Autoinc", fldstAUTOINC},
    {"AccessOle", fldstACCOLEOBJ},
    {"HMemo", fldstHMEMO},
    {"HBinary", fldstHBINARY},
    {"ADTNestedTable", fldstADTNESTEDTABLE},
    {"FixedChar", fldstFIXED},
    {"Reference", fldstREFERENCE},
    {"BFile", fldstBFILE},
    {"ADTDate", fldstADTDATE},
    {"Guid", fldstGUID},
    {"", fldstUNKNOWN},
};

// Never null: an unmatched code yields the closing row.
const SubtypeEntry* SubtypeEntryOfCode(int32_t code) {
  const SubtypeEntry* e = SubtypeNameTable;
  while (e->code != fldstUNKNOWN && e->code != code) ++e;
  return e;
}

// Letter case is ignored, so "money" gives fldstMONEY; strcasecmp cannot take null, hence the
// early answer.
int32_t SubtypeCodeOfName(const char* name) {
  if (!name) return fldstUNKNOWN;
  const SubtypeEntry* e = SubtypeNameTable;
  while (e->code != fldstUNKNOWN && strcasecmp(e->name, name) != 0) ++e;
  return e->code;
}
