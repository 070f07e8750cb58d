// What the known dataset-level parameters do to a dataset when they are
// added: keys and the default order through the index registry, the saved
// change log, the delta, read-only and disable flags, the locale, the
// autoincrement value, link semantics, the field links of a detail link,
// and the constraint and default-value programs of the dataset's expression
// list.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSBASE;
class DSChangeLog;

// A parameter value as handed to the dataset: `length` bytes at `bytes`
// (null only for length 0).
struct ParamValue {
  uint32_t typeWord;
  uint32_t length;
  const uint8_t* bytes;
};

// Applies the parameter of known id `id` (OPTPARAM_UNKNOWN and the names
// without a dataset-level effect do nothing). `flags` gains the clone-kind
// bits the name carries; `keep` becomes false for a consumed name. The
// status is the call's: 9986 for a key list or change log not in its form,
// 16389 for a change log whose count or entries its value cannot hold;
// what configuring cannot do (an index that cannot be built) is not
// reported.
DSStatus ApplyDatasetParam(DSBASE& base, int32_t id, const ParamValue& value, int32_t* flags,
                           bool* keep);

// 0 when every entry of the log names records within 1 .. nextRecordNo - 1
// (a modify's original too, other originals 0 or within them) and every
// detail-updated entry an entry within 1 .. linkCount; else 16389.
DSStatus CheckChangeLogEntries(const DSChangeLog& log, uint32_t nextRecordNo, uint32_t linkCount);
