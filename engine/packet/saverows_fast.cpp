// Whole rows of a flat table. Every rule here mirrors one of the
// value-by-value path: which value a field hands over is RowSaver::Field's
// (saverows.cpp), how it lays out is PrepareRowValue's and the codecs'
// (writervalue.cpp, fldconv.cpp), and the blank map is MarkNotWritten's.
// tests/packet/fastsave_test.cpp saves the same tables both ways and
// compares the bytes.
#include "engine/packet/saverows_fast.h"

#include <algorithm>
#include <cstring>

#include "engine/core/blobstore.h"
#include "engine/core/dsbase.h"
#include "engine/packet/dsdatapacket.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/format.h"
#include "engine/packet/writervalue.h"

namespace {
bool gWholeRows = true;
uint64_t gWholeRowsSaved = 0;

// The u16 length in front of varying bytes and wide strings in the record.
constexpr uint32_t kPrefixBytes = sizeof(uint16_t);
constexpr uint32_t kBlobPrefix = sizeof(int32_t);

void PutLE(uint8_t* out, uint32_t value, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The common widths as single moves rather than calls.
void CopyFixed(uint8_t* out, const uint8_t* value, uint32_t width) {
  switch (width) {
    case 2: std::memcpy(out, value, 2); break;
    case 4: std::memcpy(out, value, 4); break;
    case 8: std::memcpy(out, value, 8); break;
    default: std::memcpy(out, value, width); break;
  }
}

// True when a prefix of `prefix` bytes holds `length`; the writer refuses
// the value otherwise (9986), which the value-by-value path then answers.
bool PrefixHolds(uint32_t prefix, uint64_t length) {
  return prefix >= kBlobPrefix ? length <= static_cast<uint64_t>(INT32_MAX) : length < (uint64_t{1} << (8 * prefix));
}
}  // namespace

void SetWholeRowSaving(bool on) { gWholeRows = on; }
uint64_t WholeRowsSaved() { return gWholeRowsSaved; }

bool SavedRowState(const DSBASE& base, bool view, uint32_t r, uint8_t* state) {
  *state = base.stateColumn[r - 1];
  if (!view || *state == 0) return true;
  if (*state & ROWSTATE_FREE) return false;
  if (base.noLog && !base.isDelta) {
    if (!IsLiveRecordState(*state)) return false;
    *state = 0;
  }
  return true;
}

FlatRowSaver::FlatRowSaver(DSBASE& base, DSDATAPACKET* writer, bool view, uint32_t rows)
    : base_(base), writer_(writer), view_(view), rows_(rows) {
  // Details and their link fields go value by value.
  if (!gWholeRows || base.master || base.links) mode_ = Mode::kOff;
}

DSStatus FlatRowSaver::Row(uint32_t r, bool* done) {
  *done = false;
  if (mode_ == Mode::kOff) return DS_OK;
  // A number beyond the store is the other path's refusal.
  if (r == 0 || r >= base_.nextRecordNo || r > base_.capacity) return DS_OK;
  uint8_t state = 0;
  if (!SavedRowState(base_, view_, r, &state)) {
    *done = true;
    return DS_OK;
  }
  DSStatus status = DS_OK;
  if (mode_ == Mode::kUntried && !Setup(&status)) return status;
  *done = WriteRow(r, state);
  return DS_OK;
}

bool FlatRowSaver::Setup(DSStatus* status) {
  mode_ = Mode::kOff;
  if (!base_.columns || !base_.blankRows) return false;
  const FlatColumn* table = nullptr;
  uint32_t count = 0;
  *status = writer_->FlatRowColumns(&table, &count);
  if (*status != DS_OK || !table || !PlanFields(table, count)) return false;
  mode_ = Mode::kOn;
  ReserveRows();
  return true;
}

bool FlatRowSaver::PlanFields(const FlatColumn* table, uint32_t count) {
  fields_.clear();
  mapBytes_ = BlankMapBytes(count);
  rowBytes_ = 1 + mapBytes_;
  uint32_t entry = 0;
  for (uint32_t f = 1; f <= base_.fieldCount; ++f) {
    const FieldDescriptor& d = base_.Field(f);
    // A client's calculated field has no value in the row.
    if (d.calcKind == DSBASE::kCalcKindAdded) continue;
    if (entry == count || d.length <= 0 || !base_.columns[f - 1] || !table[entry].codec) return false;
    const FlatColumn& c = table[entry++];
    const RowValueForm form = RowValueFormOf(*c.codec, c.typeWord);
    const auto length = static_cast<uint32_t>(d.length);
    const auto codecWidth = static_cast<uint32_t>(c.codec->Width());
    Field p{base_.columns[f - 1], length, f - 1, Form::kFixed, codecWidth, 0,
            c.blankByte, c.blankMask, c.notChangedMask};
    switch (d.fieldType) {
      case fldTABLE:
      case fldADT:
      case fldARRAY:
      case fldREF: return false;
      case fldBLOB:
        if (form != RowValueForm::kVarying || codecWidth != kBlobPrefix || length < sizeof(BlobHandle)) return false;
        p.form = Form::kBlob;
        hasBlobs_ = true;
        break;
      case fldZSTRING:
        if (form != RowValueForm::kVarying) return false;
        p.form = Form::kText;
        p.limit = length;
        break;
      case fldVARBYTES:
      case fldUNICODE:
        if (form != RowValueForm::kVarying || length < kPrefixBytes) return false;
        p.form = Form::kVarBytes;
        p.limit = length - kPrefixBytes;
        if (d.units1 > 0) p.limit = std::min(p.limit, static_cast<uint32_t>(d.units1));
        break;
      default:
        if (form == RowValueForm::kDecimal) {
          p.form = Form::kDecimal;
          p.width = std::min(TypeWidth(c.typeWord), kBcdValueBytes);
        } else if (form != RowValueForm::kFixed) {
          return false;
        }
        if (p.width > length) return false;
        break;
    }
    switch (p.form) {
      case Form::kFixed: rowBytes_ += p.width; break;
      case Form::kDecimal: rowBytes_ += kBcdValueBytes; break;
      case Form::kBlob: rowBytes_ += kBlobPrefix; break;
      default: rowBytes_ += uint64_t{p.width} + p.limit; break;
    }
    fields_.push_back(p);
  }
  return entry == count;
}

void FlatRowSaver::ReserveRows() {
  uint64_t bytes = uint64_t{rows_} * rowBytes_;
  for (BlobHandle h = 1; hasBlobs_ && base_.blobStore && h <= static_cast<BlobHandle>(base_.blobStore->Count()); ++h) {
    uint32_t length = 0;
    if (base_.blobStore->BlobLength(h, &length) == DS_OK) bytes += length;
  }
  // Only a saving: a packet that outgrows it, or an array that cannot be
  // made so large, grows as it goes.
  writer_->ReserveRoom(bytes);
}

bool FlatRowSaver::WriteRow(uint32_t r, uint8_t state) {
  // A modified row may share a blob with its original: that rule is the
  // other path's alone.
  if (hasBlobs_ && (state & ROWSTATE_MODIFIED) && !base_.isDelta) return false;
  uint8_t* out = writer_->RowRoom(rowBytes_);
  if (!out) return false;
  out[0] = state;
  std::memset(out + 1, 0, mapBytes_);
  size_t pos = 1 + mapBytes_;
  const size_t record = r - 1;
  const uint8_t* blanks = base_.blankRows + record * base_.fieldCount;
  // A prefix and `n` bytes; false when the prefix cannot hold them.
  const auto putVarying = [&](const Field& p, const uint8_t* bytes, uint32_t n) {
    if (!PrefixHolds(p.width, n)) return false;
    PutLE(out + pos, n, p.width);
    if (n) std::memcpy(out + pos + p.width, bytes, n);
    pos += p.width + n;
    return true;
  };
  for (const Field& p : fields_) {
    const uint8_t blank = blanks[p.blankIndex];
    if (blank != BLANKSTATE_VALUE) {
      out[p.blankByte] |= blank == BLANKSTATE_UNCHANGED ? p.notChangedMask : p.blankMask;
      continue;
    }
    const uint8_t* value = p.column + record * p.stride;
    switch (p.form) {
      case Form::kFixed:
        CopyFixed(out + pos, value, p.width);
        pos += p.width;
        break;
      case Form::kDecimal:
        // 18 bytes from as many as the column is wide, zero-padded.
        std::memcpy(out + pos, value, p.width);
        std::memset(out + pos + p.width, 0, kBcdValueBytes - p.width);
        pos += kBcdValueBytes;
        break;
      case Form::kText: {
        // An empty text goes out as its NUL, so that it does not read back blank.
        const size_t n = strnlen(reinterpret_cast<const char*>(value), p.limit);
        if (!putVarying(p, value, static_cast<uint32_t>(n == 0 ? 1 : n))) return false;
        break;
      }
      case Form::kVarBytes: {
        uint16_t n = 0;
        std::memcpy(&n, value, sizeof n);
        // No bytes is a blank value.
        if (n == 0) {
          out[p.blankByte] |= p.blankMask;
          break;
        }
        if (!putVarying(p, value + kPrefixBytes, std::min<uint32_t>(n, p.limit))) return false;
        break;
      }
      case Form::kBlob: {
        BlobHandle h = 0;
        std::memcpy(&h, value, sizeof h);
        // A blob not fetched is the other path's; handle 0 is no blob.
        if (h < 0) return false;
        if (h == 0) {
          out[p.blankByte] |= p.blankMask;
          break;
        }
        uint32_t length = 0;
        const uint8_t* data = nullptr;
        if (!base_.blobStore || base_.blobStore->BlobData(h, &length, &data) != DS_OK) return false;
        if (!PrefixHolds(p.width, length)) return false;
        // Room for the blob and for the rest of the row at its largest.
        out = writer_->RowRoom(pos + uint64_t{p.width} + length + rowBytes_);
        if (!out) return false;
        if (!putVarying(p, data, length)) return false;
        break;
      }
    }
  }
  writer_->RowWritten(pos);
  ++gWholeRowsSaved;
  return true;
}
