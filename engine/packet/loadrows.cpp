// Loading rows: one row of a level at a time into the record slot at the
// next record number, its status byte as the RecordState and one value per
// defined field in field order, exactly as the reader hands them over. No
// value from a packet is trusted to fit its field: every value is measured
// first and cut to what the field's slot holds.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"
#include "engine/core/fieldvalues.h"
#include "engine/core/layout.h"
#include "engine/core/store_prefault.h"
#include "engine/packet/dsextract.h"
#include "engine/packet/format.h"
#include "engine/packet/load.h"
#include "platform/prefault.h"

namespace {
// Record slots reserved beyond the rows a packet announces, and for a
// packet whose row count is unknown (the XML form).
constexpr uint32_t kSpareRowSlots = 25;
constexpr uint32_t kUnknownRowSlots = 100;
constexpr uint32_t kUnknownRowCount = 0x7FFFFFFF;
// A blob size with this bit is a blob that was not fetched.
constexpr uint32_t kNotFetchedBit = 0x80000000u;
// The u16 length in front of varying bytes and wide strings in the record.
constexpr uint32_t kPrefixBytes = sizeof(uint16_t);
// The row status byte is read into a 32-bit word.
constexpr uint32_t kStatusBytes = 4;

bool IsDecimal(int32_t type) { return type == fldBCD || type == fldFMTBCD; }

// A read that gave a value or a blank.
DSStatus BlankIsValue(DSStatus status) { return status == DSERR_FIELDISBLANK ? DS_OK : status; }

// The most value bytes a field's slot holds, without terminator or prefix.
uint32_t ValueCap(const FieldDescriptor& f) {
  const uint32_t length = f.length > 0 ? static_cast<uint32_t>(f.length) : 0;
  const uint32_t units = f.units1 > 0 ? static_cast<uint32_t>(f.units1) : 0;
  switch (f.fieldType) {
    case fldZSTRING: return std::min(units, length ? length - 1 : 0);
    case fldVARBYTES:
    case fldUNICODE: return std::min(units, length >= kPrefixBytes ? length - kPrefixBytes : 0);
    // A decimal is taken whole and rescaled to the field as it is stored:
    // the XML form reads every decimal at 32 digits, past the field's bytes.
    case fldBCD:
    case fldFMTBCD: return kMaxBcdValueLength;
    default: return length;
  }
}

bool HasPrefix(int32_t type) { return type == fldVARBYTES || type == fldUNICODE; }

// Rows are taken whole where they can be (a test may turn it off to compare).
bool gFlatRows = true;

// A field the whole-row path stores as the plain path would: a top-level
// field that is neither a container, a nested table nor a decimal, a blob
// holding exactly its handle.
bool TakesFlatValue(const FieldDescriptor& f) {
  if (f.parentNo != 0 || f.length < 0 || f.fieldType == fldTABLE) return false;
  if (IsContainerType(f.fieldType) || IsDecimal(f.fieldType)) return false;
  return f.fieldType != fldBLOB || f.length == sizeof(BlobHandle);
}

// Reads the rows of one call of ReadRows.
class RowLoader {
 public:
  RowLoader(DSBASE& base, DSEXTRACT* reader, uint32_t linkValue, bool append)
      : base_(base), reader_(reader), linkValue_(linkValue), append_(append),
        xml_(reader->GetStreamFormat() != 0),
        linkField_(linkValue != 0 ? base.linkFieldNo : 0) {
    PrepareFlatRows();
  }

  DSStatus Run(uint32_t rowCount, uint32_t* liveRows);

 private:
  // One row; `ended` when the reader has no more.
  DSStatus ReadRow(bool* ended, bool* live);
  DSStatus ReadField(uint32_t f);
  DSStatus ReadLinkField(uint32_t f);
  DSStatus ReadBlob(uint32_t f);
  // A nested value: the detail's row count, the rows following in the
  // packet; the field holds the link id the rows got.
  DSStatus ReadNested(uint32_t f);
  DSStatus ReadDetailRows(DSBASE& detail, int32_t count, uint32_t linkId);
  // A value marked not changed in a modified version: its original's, now
  // or once the row is in its slot.
  DSStatus StoreUnchanged(uint32_t f, uint32_t state);
  DSStatus ReadScalar(uint32_t f);
  // The value of field f as the record holds it into `out` (the scratch
  // buffer or the field's slot) from `length` bytes at `value` (which may
  // be the scratch buffer itself, after the prefix room for a prefixed type).
  void FinishValue(const FieldDescriptor& f, const uint8_t* value, uint32_t length, uint8_t* out);
  // The whole-row path: on when every defined field takes its value so.
  void PrepareFlatRows();
  // Stores a row the reader took whole, exactly as ReadRowFields stores the
  // same row value by value.
  DSStatus StoreFlatRow(uint8_t status);
  DSStatus StoreFlatBlob(uint32_t f, const FlatRowValue& v);
  // The next value, read into the scratch buffer (after the prefix room) or,
  // when longer, a grown buffer; its state into `state`.
  DSStatus ReadValue(const FieldDescriptor& f, const uint8_t** value, uint32_t* length,
                     uint32_t* state);
  // Stores a state: non-zero through SetBlankState, 0 with the value.
  DSStatus Store(uint32_t f, uint32_t state, const void* value);
  // A blob's value marked not changed takes its original version's, so
  // both versions share the blob; 'false' while the original is not there.
  bool TakeOriginal(uint32_t recordNo, uint32_t f);
  // After the fields: where the row goes.
  DSStatus PlaceRow(bool live);
  DSStatus MoveToLinkSlot();
  // One row's status and fields, then its place (ReadRow's body).
  DSStatus ReadRowFields(bool* ended, bool* live);
  uint32_t OriginalOf(uint32_t recordNo);

  DSBASE& base_;
  DSEXTRACT* reader_;
  uint32_t linkValue_;
  bool append_;
  bool xml_;
  uint32_t linkField_;
  uint32_t row_ = 0;       // the slot being read
  uint8_t rowState_ = 0;
  bool hasSlot_ = false;   // the link field named the slot the row belongs in
  uint32_t slot_ = 0;
  std::vector<uint32_t> pending_;  // fields whose original waits for the slot
  // Each detail's next slot before the row (further packets), kept for reuse.
  std::vector<std::pair<DSBASE*, uint32_t>> detailSlots_;
  uint8_t local_[kLocalValueBytes];
  ValueBuffer grown_;
  // The oldest modify of each record, sorted by record; made on first need.
  std::vector<std::pair<uint32_t, uint32_t>> originals_;
  bool originalsMade_ = false;
  // One value per defined field of a row taken whole; empty when rows are
  // read value by value.
  std::vector<FlatRowValue> flatValues_;
  // How the whole-row path stores each defined field, worked out once from
  // its descriptor: what StoreFlatRow would find there for every row.
  enum class FlatKind : uint8_t { kStateOnly, kExact, kText, kFinish, kBlob };
  struct FlatField {
    FlatKind kind;
    uint32_t width;  // the slot's bytes
    uint32_t cap;    // the most value bytes the slot holds (ValueCap)
  };
  std::vector<FlatField> flatFields_;
};

void RowLoader::PrepareFlatRows() {
  // Link fields and the XML form go value by value.
  if (!gFlatRows || xml_ || linkField_ != 0 || base_.definedFieldCount == 0) return;
  if (base_.definedFieldCount > base_.fieldCount) return;
  std::vector<FlatField> plan;
  plan.reserve(base_.definedFieldCount);
  for (uint32_t f = 1; f <= base_.definedFieldCount; ++f) {
    const FieldDescriptor& field = base_.Field(f);
    if (!TakesFlatValue(field)) return;
    const uint32_t width = static_cast<uint32_t>(field.length);
    FlatKind kind = FlatKind::kFinish;
    if (field.fieldType == fldBLOB) kind = FlatKind::kBlob;
    else if (width == 0) kind = FlatKind::kStateOnly;
    else if (field.fieldType == fldZSTRING) kind = FlatKind::kText;
    else if (!HasPrefix(field.fieldType)) kind = FlatKind::kExact;
    plan.push_back({kind, width, ValueCap(field)});
  }
  flatFields_ = std::move(plan);
  flatValues_.resize(base_.definedFieldCount);
}

DSStatus RowLoader::Run(uint32_t rowCount, uint32_t* liveRows) {
  // 2. A count from the packet reserves no more rows than its bytes can
  // hold: each takes its status byte and blank map at least.
  const uint32_t used = base_.nextRecordNo - 1;
  const uint64_t rowBytes = 1 + BlankMapBytes(base_.definedFieldCount);
  const uint64_t fit = base_.packetBytes / rowBytes;
  uint32_t slots = kUnknownRowSlots;
  if (rowCount < kUnknownRowCount) slots = static_cast<uint32_t>(std::min<uint64_t>(rowCount, fit)) + kSpareRowSlots;
  // A master row without detail rows reserves nothing in its detail.
  const bool noRows = rowCount == 0 && linkValue_ != 0;
  DSStatus status = noRows ? DS_OK : base_.ReserveRecords(slots, used + slots);
  if (status) return status;
  // The pages of the slots a known count will fill are faulted in beside
  // the parse; the workers are joined before this returns.
  PagePrefault prefault;
  if (!noRows && rowCount < kUnknownRowCount) {
    PrefaultSlots(base_, used + 1, slots, prefault);
    prefault.Start();
  }
  // 4. Row by row, counting the live ones.
  uint32_t live = 0;
  for (uint32_t i = 0; i < rowCount; ++i) {
    bool ended = false, isLive = false;
    status = ReadRow(&ended, &isLive);
    if (status || ended) break;
    if (isLive) ++live;
  }
  // 5. The live count; the blobs loaded now belong to stored records.
  if (liveRows && !status) *liveRows = live;
  if (base_.blobStore) base_.blobStore->SetUndoMark();
  return status;
}

// The record slots every detail below `base` had, deepest levels included.
void NoteDetailSlots(const DSBASE& base, std::vector<std::pair<DSBASE*, uint32_t>>& out) {
  for (uint32_t i = 1; base.links && i <= base.links->Count(); ++i) {
    DSBASE* detail = base.links->LinkAt(i)->detail;
    if (!detail) continue;
    out.emplace_back(detail, detail->nextRecordNo);
    NoteDetailSlots(*detail, out);
  }
}

// Takes back the rows a further packet added to `detail` from slot `first`
// on: their master row failed, and no master row would hold their link id.
void DropRowsFrom(DSBASE& detail, uint32_t first) {
  for (uint32_t r = detail.nextRecordNo; r-- > first;) {
    const uint8_t state = detail.stateColumn[r - 1];
    if (state & ROWSTATE_FREE) continue;
    if (detail.isDelta || IsLiveRecordState(state)) {
      detail.IndexesRemove(r, detail.indexCount);
      --detail.liveCount;
    }
    detail.FreeRecordSlot(r);
  }
}

DSStatus RowLoader::ReadRow(bool* ended, bool* live) {
  DSStatus status = base_.EnsureSpareSlot();
  if (status) return status;
  // A further packet's row that fails leaves no detail rows behind.
  detailSlots_.clear();
  if (append_ && base_.links) NoteDetailSlots(base_, detailSlots_);
  status = ReadRowFields(ended, live);
  if (status)
    for (auto it = detailSlots_.rbegin(); it != detailSlots_.rend(); ++it) DropRowsFrom(*it->first, it->second);
  return status;
}

DSStatus RowLoader::ReadRowFields(bool* ended, bool* live) {
  DSStatus status = DS_OK;
  row_ = base_.nextRecordNo;
  hasSlot_ = false;
  pending_.clear();
  // A flat row is stored whole; the plain steps below take any other.
  uint8_t taken = 0;
  if (!flatValues_.empty() &&
      reader_->TakeFlatRow(&taken, flatValues_.data(), static_cast<uint32_t>(flatValues_.size()))) {
    *live = base_.isDelta || IsLiveRecordState(taken);
    status = StoreFlatRow(taken);
    return status ? status : PlaceRow(*live);
  }
  // 4.1. The status byte; the end of the rows ends the walk.
  uint8_t word[kStatusBytes] = {};
  uint32_t length = kStatusBytes, state = 0;
  status = reader_->ReadRowValue(&length, word, &state);
  if (status == DSERR_EOF) {
    *ended = true;
    return DS_OK;
  }
  if (status) return status;
  rowState_ = word[0];
  status = base_.WriteStoredField(row_, 0, &rowState_);
  // 4.2. Whether the row is live.
  *live = base_.isDelta || IsLiveRecordState(rowState_);
  // 4.3. Each field's value.
  for (uint32_t f = 1; !status && f <= base_.fieldCount; ++f) status = ReadField(f);
  // 4.4. The row into its slot.
  if (!status) status = PlaceRow(*live);
  return status;
}

DSStatus RowLoader::ReadField(uint32_t f) {
  if (f == linkField_) return ReadLinkField(f);
  // Link and calculated fields above the defined ones are not in packets.
  if (f > base_.definedFieldCount) return DS_OK;
  switch (base_.Field(f).fieldType) {
    case fldBLOB: return ReadBlob(f);
    case fldTABLE: return ReadNested(f);
    default: return ReadScalar(f);
  }
}

DSStatus RowLoader::ReadLinkField(uint32_t f) {
  if (f <= base_.definedFieldCount) {
    const uint8_t* value = nullptr;
    uint32_t length = 0, state = 0;
    DSStatus status = ReadValue(base_.Field(f), &value, &length, &state);
    if (status) return status;
    // With a saved change log a detail row goes back to the slot it had.
    if (!append_ && base_.changeLog && base_.changeLog->Count() > 0) {
      uint32_t slot = 0;
      std::memcpy(&slot, value, std::min<uint32_t>(length, sizeof slot));
      hasSlot_ = true;
      slot_ = state == BLANKSTATE_VALUE ? slot : 0;
    }
  }
  // The field holds the link value, in whatever width the packet gave it.
  const FieldDescriptor& field = base_.Field(f);
  const uint32_t width = field.length > 0 ? static_cast<uint32_t>(field.length) : 0;
  std::memset(base_.scratch, 0, width);
  std::memcpy(base_.scratch, &linkValue_, std::min<uint32_t>(width, sizeof linkValue_));
  return Store(f, BLANKSTATE_VALUE, base_.scratch);
}

DSStatus RowLoader::ReadBlob(uint32_t f) {
  uint32_t size = 0;
  DSStatus status = reader_->PeekValueSize(&size);
  if (status) return status;
  uint32_t length = 0, state = 0;
  if (size & kNotFetchedBit) {
    // Not fetched: nothing to read, the size word is the handle.
    status = reader_->ReadRowValue(&length, nullptr, &state);
    const BlobHandle handle = static_cast<BlobHandle>(size);
    return status ? status : Store(f, BLANKSTATE_VALUE, &handle);
  }
  if (size > 0) {
    uint8_t* buffer = size < kLocalValueBytes ? local_ : grown_.Reserve(size);
    if (!buffer) return DSERR_NOMEMORY;
    length = size;
    status = reader_->ReadRowValue(&length, buffer, &state);
    if (status) return status;
    // The XML form ends texts with a NUL the blob does not keep.
    if (xml_ && base_.Field(f).subtype == fldstMEMO && length > 1 && buffer[length - 1] == 0) --length;
    if (!base_.blobStore) return DSERR_NOMEMORY;
    BlobHandle handle = 0;
    status = base_.blobStore->AddBlob(buffer, length, &handle);
    return status ? status : Store(f, BLANKSTATE_VALUE, &handle);
  }
  length = kLocalValueBytes;
  status = BlankIsValue(reader_->ReadRowValue(&length, local_, &state));
  if (status) return status;
  if (xml_ && state == BLANKSTATE_UNCHANGED && !(rowState_ & ROWSTATE_MODIFIED)) state = BLANKSTATE_BLANK;
  if (state == BLANKSTATE_VALUE) state = BLANKSTATE_BLANK;  // an empty blob is stored blank
  if (state == BLANKSTATE_UNCHANGED && !base_.isDelta) return StoreUnchanged(f, state);
  return Store(f, state, nullptr);
}

DSStatus RowLoader::StoreUnchanged(uint32_t f, uint32_t state) {
  if (linkField_ != 0) {
    pending_.push_back(f);  // the original is known once the row is in its slot
  } else if (TakeOriginal(row_, f)) {
    return DS_OK;
  }
  return Store(f, state, nullptr);
}

DSStatus RowLoader::ReadNested(uint32_t f) {
  const uint8_t* value = nullptr;
  uint32_t length = 0, state = 0;
  DSStatus status = ReadValue(base_.Field(f), &value, &length, &state);
  if (status) return status;
  if (state == BLANKSTATE_VALUE) {
    int32_t rows = 0;
    std::memcpy(&rows, value, std::min<uint32_t>(length, sizeof rows));
    DetailLink* link = base_.links ? base_.links->LinkOfField(f) : nullptr;
    if (!link || !link->detail) return DSERR_DATAPACKETMISMATCH;
    uint32_t linkId = base_.nextLinkId++;
    // A negative count: the rows were not fetched, and none follow.
    if (rows < 0) {
      rows = 0;
      linkId |= kLinkIdNotFetched;
    }
    status = ReadDetailRows(*link->detail, rows, linkId);
    return status ? status : Store(f, BLANKSTATE_VALUE, &linkId);
  }
  const bool unchanged = state == BLANKSTATE_UNCHANGED || (xml_ && (rowState_ & ROWSTATE_MODIFIED));
  if (unchanged && !base_.isDelta) return StoreUnchanged(f, BLANKSTATE_UNCHANGED);
  return Store(f, state, nullptr);
}

DSStatus RowLoader::ReadDetailRows(DSBASE& detail, int32_t count, uint32_t linkId) {
  // The packet's size bounds the detail's rows and slots as it bounds ours.
  detail.packetBytes = base_.packetBytes;
  uint32_t live = 0;
  DSStatus status = detail.ReadRows(reader_, static_cast<uint32_t>(count), linkId, append_, append_ ? nullptr : &live);
  detail.packetBytes = 0;
  // The rows of every master row count toward the detail's own live count.
  if (!status && !append_) detail.liveCount += live;
  return status;
}

DSStatus RowLoader::ReadScalar(uint32_t f) {
  const FieldDescriptor& field = base_.Field(f);
  const uint8_t* value = nullptr;
  uint32_t length = 0, state = 0;
  DSStatus status = ReadValue(field, &value, &length, &state);
  if (status) return status;
  if (xml_ && state == BLANKSTATE_UNCHANGED && field.fieldType != fldBYTES &&
      !(base_.isDelta && (rowState_ & ROWSTATE_MODIFIED)))
    state = BLANKSTATE_BLANK;
  if (state != BLANKSTATE_VALUE) return Store(f, state, nullptr);
  FinishValue(field, value, length, base_.scratch);
  return Store(f, BLANKSTATE_VALUE, base_.scratch);
}

DSStatus RowLoader::ReadValue(const FieldDescriptor& f, const uint8_t** value, uint32_t* length,
                              uint32_t* state) {
  // Read in place when the scratch buffer holds the value behind the room
  // for a prefix: then only a prefix or a terminator is added. A value too
  // long for it is refused with nothing consumed, measured and read again.
  const uint32_t room = HasPrefix(f.fieldType) ? kPrefixBytes : 0;
  uint8_t* buffer = base_.scratch + room;
  *length = base_.scratchCapacity - room;
  DSStatus status = reader_->ReadRowValue(length, buffer, state);
  if (status == DSERR_INVALIDPARAM) {
    uint32_t size = 0;
    status = reader_->PeekValueSize(&size);
    buffer = grown_.Reserve(size);
    if (!status && !buffer) status = DSERR_NOMEMORY;
    *length = size ? size : 1;
    if (!status) status = reader_->ReadRowValue(length, buffer, state);
  }
  status = BlankIsValue(status);
  if (*state != BLANKSTATE_VALUE) *length = 0;
  *value = buffer;
  return status;
}

void RowLoader::FinishValue(const FieldDescriptor& f, const uint8_t* value, uint32_t length, uint8_t* out) {
  const uint32_t n = std::min(length, ValueCap(f));
  const uint32_t start = HasPrefix(f.fieldType) ? kPrefixBytes : 0;
  uint8_t* to = out + start;
  if (n > 0 && value != to) {
    // A value read apart from the slot moves inline; one inside it overlaps.
    const auto from = reinterpret_cast<uintptr_t>(value), at = reinterpret_cast<uintptr_t>(to);
    if (from + n <= at || from >= at + n) CopyValueBytes(to, value, n);
    else std::memmove(to, value, n);
  }
  if (start) {
    const uint16_t prefix = static_cast<uint16_t>(n);
    std::memcpy(out, &prefix, sizeof prefix);
  }
  // What the value does not fill is zero (a string's terminator among it);
  // a decimal's digits are read as far as its own precision says.
  uint32_t end = f.length > 0 ? static_cast<uint32_t>(f.length) : 0;
  if (IsDecimal(f.fieldType)) end = std::max<uint32_t>(end, kMaxBcdValueLength);
  if (start + n < end) ZeroValueBytes(out + start + n, end - start - n);
}

DSStatus RowLoader::StoreFlatRow(uint8_t status) {
  // The status byte, then each field in order as ReadField would store it:
  // a value cut and filled to its slot, a blank state alone. The slot is the
  // spare one, which EnsureSpareSlot made, so no check of it can fail.
  rowState_ = status;
  const size_t slot = row_ - 1;
  base_.stateColumn[slot] = status;
  uint8_t* blanks = base_.blankRows + slot * base_.fieldCount;
  // Taken into locals: the byte stores below may alias any member, which
  // would otherwise be read again after each of them.
  const FlatField* plans = flatFields_.data();
  const FlatRowValue* values = flatValues_.data();
  uint8_t* const* columns = base_.columns;
  const uint32_t n = static_cast<uint32_t>(flatFields_.size());
  for (uint32_t i = 0; i < n; ++i) {
    const FlatField plan = plans[i];
    const FlatRowValue v = values[i];
    if (plan.kind == FlatKind::kBlob) {
      DSStatus result = StoreFlatBlob(i + 1, v);
      if (result) return result;
      continue;
    }
    blanks[i] = v.state;
    if (v.state != BLANKSTATE_VALUE || plan.kind == FlatKind::kStateOnly) continue;
    uint8_t* to = columns[i] + slot * plan.width;
    if (plan.kind == FlatKind::kText) {
      // FinishValue for a string: the value cut to the field, the rest of
      // the slot zero (its terminator among it).
      const uint32_t kept = std::min(v.length, plan.cap);
      CopyValueBytes(to, v.data, kept);
      ZeroValueBytes(to + kept, plan.width - kept);
    } else if (plan.kind == FlatKind::kExact && v.length == plan.width) {
      // A value of exactly the slot's width is the slot: nothing to cut or fill.
      CopyValueBytes(to, v.data, plan.width);
    } else {
      FinishValue(base_.Field(i + 1), v.data, v.length, to);
    }
  }
  return DS_OK;
}

DSStatus RowLoader::StoreFlatBlob(uint32_t f, const FlatRowValue& v) {
  // As ReadBlob: bytes become a blob, an empty value a blank, and a value
  // marked not changed takes its original's outside a delta.
  // The field holds exactly a handle and is no container (TakesFlatValue):
  // its slot and blank state are written as the store's own writes would.
  uint8_t* blank = base_.blankRows + size_t{row_ - 1} * base_.fieldCount + (f - 1);
  if (v.state == BLANKSTATE_VALUE && v.length > 0) {
    if (!base_.blobStore) return DSERR_NOMEMORY;
    BlobHandle handle = 0;
    DSStatus status = base_.blobStore->AddBlob(v.data, v.length, &handle);
    if (status) return status;
    std::memcpy(base_.columns[f - 1] + size_t{row_ - 1} * sizeof handle, &handle, sizeof handle);
    *blank = BLANKSTATE_VALUE;
    return DS_OK;
  }
  const uint8_t state = v.state == BLANKSTATE_VALUE ? uint8_t{BLANKSTATE_BLANK} : v.state;
  if (state == BLANKSTATE_UNCHANGED && !base_.isDelta) return StoreUnchanged(f, state);
  *blank = state;
  return DS_OK;
}

DSStatus RowLoader::Store(uint32_t f, uint32_t state, const void* value) {
  if (state != BLANKSTATE_VALUE) return base_.SetBlankState(nullptr, row_, f, state);
  return base_.WriteStoredField(row_, f, value);
}

uint32_t RowLoader::OriginalOf(uint32_t recordNo) {
  const DSChangeLog* log = base_.changeLog;
  if (!log || log->Count() == 0) return 0;
  if (!originalsMade_) {
    // One pass over the log instead of a search per row.
    originalsMade_ = true;
    for (uint32_t i = 0; i < log->Count(); ++i) {
      const ChangeLogEntry& e = log->EntryAt(i);
      const uint32_t action = e.action;
      if (action & ROWSTATE_MODIFIED) originals_.emplace_back(e.record, e.original);
    }
    std::stable_sort(originals_.begin(), originals_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  auto it = std::lower_bound(originals_.begin(), originals_.end(), recordNo,
                             [](const auto& entry, uint32_t r) { return entry.first < r; });
  return (it != originals_.end() && it->first == recordNo) ? it->second : 0;
}

bool RowLoader::TakeOriginal(uint32_t recordNo, uint32_t f) {
  const uint32_t original = OriginalOf(recordNo);
  // Only a version read before this one can be shared.
  if (original == 0 || original >= recordNo) return false;
  BlobHandle handle = 0;
  uint8_t state = BLANKSTATE_BLANK;
  if (base_.ReadStoredField(original, f, &handle, &state)) return false;
  if (state != BLANKSTATE_VALUE) return base_.SetBlankState(nullptr, recordNo, f, state) == DS_OK;
  return base_.WriteStoredField(recordNo, f, &handle) == DS_OK;
}

DSStatus RowLoader::PlaceRow(bool live) {
  if (append_) {
    // A row that is not live stays in its slot out of every index.
    if (live) return base_.InsertStored(nullptr, nullptr);
    return base_.NextRecordSlot();
  }
  if (!hasSlot_) return base_.NextRecordSlot();
  return MoveToLinkSlot();
}

DSStatus RowLoader::MoveToLinkSlot() {
  const uint32_t p = slot_;
  const uint32_t next = base_.nextRecordNo;
  // A packet saved with a change log holds a row for every slot up to the
  // last, each taking its status byte and blank map at least: a slot beyond
  // the rows the packet's bytes can hold is not one it fills.
  const uint64_t rowBytes = 1 + BlankMapBytes(base_.definedFieldCount);
  if (p < 1 || uint64_t{p} > base_.packetBytes / rowBytes) return DSERR_DATAPACKETMISMATCH;
  if (p > next) {
    DSStatus status = base_.ReserveRecords(p - next + kSpareRowSlots, p + kSpareRowSlots);
    if (status) return status;
    // The slots passed over hold no record until their own rows come (the
    // row's own slot, at `next`, is freed once the row has left it).
    for (uint32_t s = next + 1; s < p; ++s) base_.stateColumn[s - 1] = ROWSTATE_FREE;
    base_.nextRecordNo = p + 1;
    status = base_.EnsureSpareSlot();
    if (status) return status;
  }
  if (p == row_) return p == base_.nextRecordNo ? base_.NextRecordSlot() : DS_OK;
  // Each slot has one row: a second row naming a slot that an earlier row
  // already holds would overwrite it and count both as live.
  if (p < next && !(base_.stateColumn[p - 1] & ROWSTATE_FREE)) return DSERR_DATAPACKETMISMATCH;
  DSStatus status = base_.MoveRecordSlot(p, row_);
  if (status) return status;
  // The old slot must not stay a second copy of the record.
  base_.stateColumn[row_ - 1] = row_ < base_.nextRecordNo ? ROWSTATE_FREE : ROWSTATE_UNMODIFIED;
  for (uint32_t f : pending_) TakeOriginal(p, f);
  return DS_OK;
}
}  // namespace

void SetFlatRowLoading(bool on) { gFlatRows = on; }

DSStatus DSBASE::ReadRows(DSEXTRACT* reader, uint32_t rowCount, uint32_t linkValue, BOOL append,
                          uint32_t* liveRows) {
  if (!reader || !scratch) return DSERR_NOTSUPPORTED;  // no layout to read into
  // 1. Appended rows are stored without logging.
  const int32_t savedNoLog = noLog;
  if (append) noLog = 1;
  DSStatus status = RowLoader(*this, reader, linkValue, append != 0).Run(rowCount, liveRows);
  // 6. The logging setting back, and the cursors told.
  if (append) {
    noLog = savedNoLog;
    NotifyChange();
  }
  return status;
}

DSStatus DSBASE::OriginalFieldValue(uint32_t recordNo, uint32_t fieldNo, void* value,
                                    uint8_t* blankState) {
  if (value) std::memset(value, 0, sizeof(uint32_t));
  const uint32_t original = changeLog ? changeLog->OriginalOf(recordNo) : 0;
  if (original == 0) return DSERR_NOTSUPPORTED;
  if (blankState) *blankState = BLANKSTATE_VALUE;
  return ReadStoredField(original, fieldNo, value, blankState);
}
