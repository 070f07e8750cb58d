// The dataset's numbered properties.
#include <cstring>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/core/dsidx.h"
#include "engine/core/dsidxchg.h"

namespace {
// Copies bytes instead of assigning through a cast pointer, so the caller's buffer needs no
// particular alignment.
void Put32(void* out, uint32_t value) { std::memcpy(out, &value, sizeof value); }
uint32_t Get32(const void* in) {
  uint32_t value;
  std::memcpy(&value, in, sizeof value);
  return value;
}
}  // namespace

// What `out` must hold depends on the property: mostly 4 bytes, but a pointer for the unique index
// and a whole name for the full field name. A null `out` succeeds before the property number is
// even looked at, and skips the edit counter's reset.
DSStatus DSBASE::GetBaseProperty(uint32_t property, void* out) {
  CriticalSectionGuard guard(Lock());
  if (!out) return DS_OK;
  switch (property) {
    case BASEPROP_CHANGE_LOGGING: Put32(out, noLog ? 0 : 1); return DS_OK;
    case BASEPROP_READ_ONLY: Put32(out, static_cast<uint32_t>(readOnly)); return DS_OK;
    case BASEPROP_CHANGE_COUNT: {
      uint32_t count = 0;
      // Counting can fail because it compacts the log into a temporary one; `out` is then left
      // unwritten.
      DSStatus status = ChangeCount(&count);
      if (!status) Put32(out, count);
      return status;
    }
    case BASEPROP_CONSTRAINTS_OFF: Put32(out, static_cast<uint32_t>(constraintsOff)); return DS_OK;
    case BASEPROP_KEPT_READER: Put32(out, defineState == DEFSTATE_APPENDING ? 1 : 0); return DS_OK;
    case BASEPROP_LIVE_RECORDS: Put32(out, liveCount); return DS_OK;
    // The sense is inverted: 1 means that no field is set to autoincrement.
    case BASEPROP_NO_AUTOINC: Put32(out, autoIncField == 0 ? 1 : 0); return DS_OK;
    case BASEPROP_IS_DELTA: Put32(out, static_cast<uint32_t>(isDelta)); return DS_OK;
    case BASEPROP_WRITER_MODE: Put32(out, writerMode); return DS_OK;
    case BASEPROP_DELTA_BLOB_LIMIT: Put32(out, deltaBlobLimit); return DS_OK;
    case BASEPROP_SAVEPOINT: return GetSavePoint(out);
    case BASEPROP_CLIENT_FIELDS: Put32(out, static_cast<uint32_t>(clientFields)); return DS_OK;
    case BASEPROP_LINK_FLAGS: Put32(out, linkFlags); return DS_OK;
    case BASEPROP_FULL_FIELD_NAME: {
      // The buffer works both ways: it brings in the field number, counted from 1, and the name
      // then overwrites it. The number must therefore be read first.
      uint32_t f = Get32(out);
      if (f == 0 || f > fieldCount) return DSERR_INVALIDPARAM;
      FullFieldName(f, static_cast<char*>(out));
      return DS_OK;
    }
    case BASEPROP_PARENT_FIELD: {
      uint32_t f = Get32(out);
      if (f == 0 || f > fieldCount) return DSERR_INVALIDPARAM;
      Put32(out, Field(f).parentNo);
      return DS_OK;
    }
    case BASEPROP_CHANGE_INDEX_FILTER:
      // Without a change index the call still succeeds and `out` keeps what the caller put there.
      if (changeIndex) Put32(out, changeIndex->actionFilter);
      return DS_OK;
    case BASEPROP_UNIQUE_INDEX:
      // A reference to the index object: pointer-sized on this platform.
      for (DSIDX* index = firstIndex; index; index = index->next) {
        if (index->descriptor.unique != 0 && !index->temporary && index->kind == IDXKIND_ORDINARY) {
          std::memcpy(out, &index, sizeof index);
          return DS_OK;
        }
      }
      return DSERR_NOSUCHINDEX;
    case BASEPROP_UPDATE_MODE: Put32(out, updateMode); return DS_OK;
    case BASEPROP_STREAM_FORMAT: Put32(out, streamFormat); return DS_OK;
    case BASEPROP_DELETES_DISABLED: Put32(out, static_cast<uint32_t>(deletesDisabled)); return DS_OK;
    case BASEPROP_INSERTS_DISABLED: Put32(out, static_cast<uint32_t>(insertsDisabled)); return DS_OK;
    case BASEPROP_EDITS_DISABLED: Put32(out, static_cast<uint32_t>(editsDisabled)); return DS_OK;
    case BASEPROP_KEEP_BLANKS: Put32(out, static_cast<uint32_t>(keepBlanks)); return DS_OK;
    case BASEPROP_EDIT_COUNTER:
      // Reading resets: the platform writes the file back only when it was non-zero.
      Put32(out, editCounter);
      editCounter = 0;
      return DS_OK;
    default:
      return DSERR_INVALIDPARAM;
  }
}

// A case that ends in break goes on to the loop over the linked details, while one that returns
// affects this dataset alone. The loop calls this same method, so a setting reaches details of
// details too. When adding a property, choose between break and return with that in mind.
DSStatus DSBASE::SetBaseProperty(uint32_t property, uint32_t value) {
  CriticalSectionGuard guard(Lock());
  const int32_t flag = value ? 1 : 0;
  switch (property) {
    case BASEPROP_CHANGE_LOGGING: noLog = value == 0 ? 1 : 0; break;
    case BASEPROP_READ_ONLY: readOnly = flag; return DS_OK;
    case BASEPROP_CONSTRAINTS_OFF: constraintsOff = flag; return DS_OK;
    case BASEPROP_KEPT_READER:
      // Works only on a defined dataset that still has its kept reader. The reader moves to
      // readerInUse and the state to appending, so a second call is refused. The value passed is
      // not looked at.
      if (defineState != DEFSTATE_DEFINED || !keptReader) return DSERR_NOTSUPPORTED;
      defineState = DEFSTATE_APPENDING;
      readerInUse = keptReader;
      keptReader = nullptr;
      return DS_OK;
    case BASEPROP_NO_AUTOINC:
      // Autoincrement can only be switched off here: a value of 0 does nothing, and switching it
      // off twice gives DSERR_NOTSUPPORTED.
      if (value) {
        if (autoIncField == 0) return DSERR_NOTSUPPORTED;
        autoIncField = 0;
      }
      return DS_OK;
    case BASEPROP_WRITER_MODE: writerMode = value; return DS_OK;
    case BASEPROP_DELTA_BLOB_LIMIT: deltaBlobLimit = value; return DS_OK;
    case BASEPROP_CLIENT_FIELDS: clientFields = flag; return DS_OK;
    // Bits are added and never cleared here: setting 1 and then 4 leaves 5.
    case BASEPROP_LINK_FLAGS: linkFlags |= value; return DS_OK;
    case BASEPROP_CHANGE_INDEX_FILTER:
      // Only the low byte counts, so 0x101 is the same filter as 1. The order is built again only
      // when the filter really changes, since it depends on which actions are let in.
      if (changeIndex && static_cast<uint8_t>(value) != changeIndex->actionFilter) {
        changeIndex->actionFilter = static_cast<uint8_t>(value);
        return changeIndex->BuildOrder(nullptr, nullptr);
      }
      return DS_OK;
    case BASEPROP_UPDATE_MODE: updateMode = value; return DS_OK;
    case BASEPROP_STREAM_FORMAT: streamFormat = value; break;
    case BASEPROP_DELETES_DISABLED: deletesDisabled = flag; break;
    case BASEPROP_INSERTS_DISABLED: insertsDisabled = flag; break;
    case BASEPROP_EDITS_DISABLED: editsDisabled = flag; break;
    case BASEPROP_KEEP_BLANKS: keepBlanks = flag; break;
    case BASEPROP_EDIT_COUNTER: editCounter = value; break;
    default:
      return DSERR_INVALIDPARAM;
  }
  // The properties that reach here apply to every detail as well.
  for (uint32_t i = 1; links && i <= links->Count(); ++i)
    if (DSBASE* detail = links->LinkAt(i)->detail) detail->SetBaseProperty(property, value);
  return DS_OK;
}

DSStatus DSBASE::ChangeCount(uint32_t* count) {
  // With no log entries, a delta counts its own records: record numbers start at 1, so a
  // nextRecordNo of 8 means 7 changes.
  if (!changeLog || changeLog->Count() == 0) {
    *count = isDelta ? nextRecordNo - 1 : 0;
    return DS_OK;
  }
  // Compaction already leaves out every modification whose new version
  // equals its original (it compares the versions field for field, blobs by
  // content), so each compacted entry is a change.
  DSChangeLog compacted(0, nullptr);
  // The result goes into a local log, so asking for the count does not replace the dataset's own
  // log.
  DSStatus status = changeLog->Compact(&compacted);
  if (!status) *count = compacted.Count();
  return status;
}

// A dataset without a change log reports savepoint 0 and succeeds; `out` is written only on
// success.
DSStatus DSBASE::GetSavePoint(void* out) {
  uint32_t id = 0;
  DSStatus status = changeLog ? changeLog->GetSavePoint(&id) : DS_OK;
  if (!status) Put32(out, id);
  return status;
}
