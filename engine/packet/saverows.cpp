// Saving rows: each record's status byte, then one value per field of the
// expanded list, taken from the column store in place. The rows of a flat
// table go whole through saverows_fast.cpp, which must give these bytes.
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/packet/dsdatapacket.h"
#include "engine/packet/format.h"
#include "engine/packet/save.h"
#include "engine/packet/saverows_fast.h"

namespace {
// The u16 length in front of varying bytes and wide strings in the record.
constexpr uint32_t kPrefixBytes = sizeof(uint16_t);
constexpr uint32_t kLinkValueBytes = sizeof(uint32_t);
// The writer takes a value without bytes as blank: values that have none
// (containers, a blob that was not fetched) point here.
constexpr uint8_t kNoBytes[sizeof(uint32_t)] = {};

bool IsNotFetched(BlobHandle h) { return h < 0; }

class RowSaver {
 public:
  RowSaver(DSBASE& base, DSDATAPACKET* writer, BOOL view)
      : base_(base), writer_(writer), view_(view != 0),
        linkWritten_(base.master && base.changeLog && base.changeLog->Count() != 0) {}

  DSStatus Row(uint32_t r);

 private:
  DSStatus Field(uint32_t r, uint8_t state, uint32_t f);
  DSStatus Blob(uint32_t r, uint8_t state, uint32_t f, const uint8_t* value);
  // True when the modified row's original version shares this blob.
  bool BlobUnchanged(uint32_t r, uint32_t f, BlobHandle h);
  // A nested value: the count of the detail rows with its link id, then
  // those rows; not changed, or the mark of rows not fetched, alone.
  DSStatus Nested(uint32_t r, uint8_t state, uint32_t f, const uint8_t* value);
  DSStatus Put(uint32_t blankState, uint32_t length, const void* value) {
    return writer_->WriteRowValue(blankState, length, value);
  }

  DSBASE& base_;
  DSDATAPACKET* writer_;
  const bool view_;
  const bool linkWritten_;
};

DSStatus RowSaver::Row(uint32_t r) {
  // A number beyond the store is never a row: nothing of it is read.
  if (r == 0 || r >= base_.nextRecordNo || r > base_.capacity) return DSERR_NOTSUPPORTED;
  uint8_t state = 0;
  if (!SavedRowState(base_, view_, r, &state)) return DS_OK;
  DSStatus status = Put(0, 1, &state);
  for (uint32_t f = 1; !status && f <= base_.fieldCount; ++f) status = Field(r, state, f);
  return status;
}

DSStatus RowSaver::Field(uint32_t r, uint8_t state, uint32_t f) {
  const FieldDescriptor& d = base_.Field(f);
  const bool isLink = base_.master && base_.linkFieldNo == f;
  if (isLink && linkWritten_) return Put(0, kLinkValueBytes, &r);
  if (isLink || d.calcKind == DSBASE::kCalcKindAdded) return DS_OK;
  uint8_t* value = nullptr;
  uint8_t blank = 0;
  DSStatus status = base_.StoredFieldPtr(r, f, &value, &blank);
  if (status) return status;
  if (blank == BLANKSTATE_BLANK || blank == BLANKSTATE_UNCHANGED) return Put(blank, 0, nullptr);
  if (blank != BLANKSTATE_VALUE) return Put(BLANKSTATE_BLANK, 0, nullptr);
  switch (d.fieldType) {
    case fldTABLE: return Nested(r, state, f, value);
    case fldBLOB: return Blob(r, state, f, value);
    case fldZSTRING: {
      const uint32_t cap = d.length > 0 ? static_cast<uint32_t>(d.length) : 0;
      const uint32_t n = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value), cap));
      // An empty text goes out as its NUL, so that it does not read back blank.
      return Put(0, n == 0 ? 1 : n, value);
    }
    case fldVARBYTES:
    case fldUNICODE: {
      uint16_t n = 0;
      if (d.length < static_cast<int32_t>(kPrefixBytes)) return Put(0, 0, nullptr);
      std::memcpy(&n, value, sizeof n);
      if (n == 0) return Put(0, 0, nullptr);
      uint32_t length = n;
      if (d.units1 > 0 && length > static_cast<uint32_t>(d.units1)) length = static_cast<uint32_t>(d.units1);
      if (length > static_cast<uint32_t>(d.length) - kPrefixBytes) length = static_cast<uint32_t>(d.length) - kPrefixBytes;
      // The bytes after the prefix, handed over in place.
      return Put(0, length, value + kPrefixBytes);
    }
    default: return Put(0, 0, value ? value : kNoBytes);
  }
}

DSStatus RowSaver::Nested(uint32_t r, uint8_t state, uint32_t f, const uint8_t* value) {
  uint32_t v = 0;
  std::memcpy(&v, value, sizeof v);
  DetailLink* link = base_.links ? base_.links->LinkOfField(f) : nullptr;
  if (!link || !link->detail) return DSERR_NOTSUPPORTED;
  const bool modified = (state & ROWSTATE_MODIFIED) != 0;
  // 1. A modified version that shares its original's details.
  if (v != 0 && modified && !base_.isDelta) {
    uint32_t original = 0;
    uint8_t originalBlank = 0;
    if (base_.OriginalFieldValue(r, f, &original, &originalBlank) == DS_OK &&
        (originalBlank == BLANKSTATE_UNCHANGED || original == v))
      return Put(BLANKSTATE_UNCHANGED, 0, nullptr);
  }
  // 2. A delta's modified row leaves its details unchanged.
  if (base_.isDelta && modified) return Put(BLANKSTATE_UNCHANGED, 0, nullptr);
  uint32_t n = 0;
  uint32_t* rows = nullptr;
  DSStatus status = DetailRowsForSave(link, view_, v, &n, &rows);
  if (status) return status;
  // 3. A deleted master row whose details went with it.
  const bool deletedOnly = state != 0 && (state & ROWSTATE_DELETED) &&
                           !(state & (ROWSTATE_ORIGINAL | ROWSTATE_INSERTED));
  if (!base_.isDelta && deletedOnly && n == 0) return Put(BLANKSTATE_UNCHANGED, 0, nullptr);
  // 4. Not fetched: the mark alone, which a binary packet carries.
  if (v & kLinkIdNotFetched) {
    if (base_.streamFormat != 0) return DSERR_XMLNODELAYEDFETCH;
    const int32_t notFetched = kNestedNotFetched;
    return Put(0, kLinkValueBytes, &notFetched);
  }
  // 5. The count, then the detail rows.
  status = Put(0, kLinkValueBytes, &n);
  if (!status) status = link->detail->WriteRows(writer_, n, v, view_, rows);
  return status;
}

bool RowSaver::BlobUnchanged(uint32_t r, uint32_t f, BlobHandle h) {
  BlobHandle original = 0;
  uint8_t originalBlank = 0;
  if (base_.OriginalFieldValue(r, f, &original, &originalBlank) != DS_OK) return false;
  if (originalBlank != BLANKSTATE_UNCHANGED) return original == h;
  if (original == h) return true;
  // Marked not changed all the way back to the first version: the bytes
  // here are the only copy, so they are written.
  uint32_t oldest = 0;
  if (base_.changeLog->ChainStart(r, &oldest) != 0 && oldest != 0) {
    uint8_t oldestBlank = 0;
    if (base_.ReadStoredField(oldest, f, nullptr, &oldestBlank) == DS_OK && oldestBlank == BLANKSTATE_UNCHANGED)
      return false;
  }
  return true;
}

DSStatus RowSaver::Blob(uint32_t r, uint8_t state, uint32_t f, const uint8_t* value) {
  BlobHandle h = 0;
  std::memcpy(&h, value, sizeof h);
  // 1. A blob not fetched has no XML form; a delta leaves it unchanged.
  if (IsNotFetched(h) && base_.streamFormat != 0) return DSERR_XMLNODELAYEDFETCH;
  if (IsNotFetched(h) && base_.isDelta) return Put(BLANKSTATE_UNCHANGED, 0, nullptr);
  // 2. A modified row's blob shared with its original goes as unchanged.
  if (h != 0 && (state & ROWSTATE_MODIFIED) && !base_.isDelta && BlobUnchanged(r, f, h))
    return Put(BLANKSTATE_UNCHANGED, 0, nullptr);
  // 3. Not fetched: its negative handle as the length, which reads back as
  // the same mark. No blob (handle 0) has no bytes to ask for: it goes out
  // blank, as an empty blob loads.
  if (IsNotFetched(h)) return Put(0, static_cast<uint32_t>(h), kNoBytes);
  if (h == 0) return Put(BLANKSTATE_BLANK, 0, nullptr);
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  if (!base_.blobStore) return DSERR_NOTSUPPORTED;
  DSStatus status = base_.blobStore->BlobData(h, &length, &data);
  if (status) return status;
  return Put(0, length, data ? data : kNoBytes);
}
}  // namespace

DSStatus DSBASE::WriteRows(DSDATAPACKET* writer, uint32_t count, uint32_t, BOOL view,
                           const uint32_t* list) {
  RowSaver saver(*this, writer, view);
  // Whole rows where the table allows, else (and for any row they leave
  // to it) value by value.
  FlatRowSaver whole(*this, writer, view != 0, count);
  DSStatus status = DS_OK;
  for (uint32_t i = 0; !status && i < count; ++i) {
    const uint32_t r = list ? list[i] : i + 1;
    bool done = false;
    status = whole.Row(r, &done);
    if (!status && !done) status = saver.Row(r);
  }
  return status;
}
