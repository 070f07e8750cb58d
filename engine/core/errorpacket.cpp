// The older reconcile form: an error packet whose fields are found by name,
// one level, a handler of ten arguments. Both packets are outside input and
// are checked whole before the dataset changes.
#include <cstring>
#include <vector>

#include "engine/core/blobstore.h"
#include "engine/core/changelog.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "engine/core/reconcilenode.h"
#include "platform/nls.h"

namespace {
constexpr const char* kErrorFieldNames[kErrorFieldCount] = {"ERROR_RECORDNO", "ERROR_RESPONSE",
                                                            "ERROR_MESSAGE",  "ERROR_CONTEXT",
                                                            "ERROR_CATEGORY", "ERROR_CODE"};

// The first field from `from` named `name` in the locale, or 0.
uint32_t FieldNamed(const DSBASE& base, uint32_t localeId, const char* name, uint32_t from) {
  for (uint32_t f = from; f <= base.fieldCount; ++f)
    if (CompareStringA(localeId, 0, base.Field(f).name, -1, name, -1) == CSTR_EQUAL) return f;
  return 0;
}

class ErrorPacketPass {
 public:
  ErrorPacketPass(DSBASE* base, ClientData client, ErrorPacketHandler handler)
      : base_(base), client_(client), handler_(handler) {}

  DSStatus Run(PacketArray delta, PacketArray errors) {
    if (!delta) return DSERR_INVALIDPARAM;
    DSStatus status = delta_.Load(delta);
    if (!status) status = errors_.Load(errors);
    if (!status) status = current_.Make(base_->recordSize);
    if (!status) status = original_.Make(base_->recordSize);
    if (!status) status = provider_.Make(base_->recordSize);
    if (!status) status = FindFields();
    if (status) return status;
    if (!base_->changeLog || base_->changeLog->Count() == 0) return DSERR_DELTAEMPTY;
    status = map_.Build(base_, delta_.get());
    // A log that compacts to nothing is an empty delta, whatever the packet says.
    if (status != DSERR_NOMEMORY && map_.ChainCount() == 0) status = DSERR_DELTAEMPTY;
    if (!status) status = CheckRows();
    if (status) return status;
    for (uint32_t r = 1; !status && r < errors_.get()->nextRecordNo; ++r) status = AnswerRow(r);
    if (!status && !keepUnhandled_) {
      // Everything the rows did not settle was applied.
      std::vector<SettleChainItem> chains;
      map_.UnhandledChains(&chains);
      status = base_->SettleChains(chains.data(), static_cast<uint32_t>(chains.size()));
    }
    RebuildChangeIndex(*base_);
    return status;
  }

 private:
  DSStatus FindFields() {
    const DSBASE& errors = *errors_.get();
    for (uint32_t k = 0; k < kErrorFieldCount; ++k) {
      fields_[k] = FieldNamed(errors, base_->localeId, kErrorFieldNames[k], 1);
      const bool text = k + 1 == kErrorMessage || k + 1 == kErrorContext;
      if (fields_[k] && !(text ? IsErrorTextField(errors.Field(fields_[k]))
                               : IsErrorIntField(errors.Field(fields_[k]))))
        return DSERR_DATAPACKETMISMATCH;
    }
    // Rows without a record number answer nothing: every change would pass
    // for applied.
    if (!fields_[kErrorRecordNo - 1]) return DSERR_DATAPACKETMISMATCH;
    if (base_->fieldCount == 0 || delta_.get()->fieldCount == 0) return DSERR_DATAPACKETMISMATCH;
    firstData_ =
        FieldNamed(errors, base_->localeId, delta_.get()->Field(1).name, kErrorFieldCount + 1);
    if (!firstData_) return DSERR_DATAPACKETMISMATCH;
    if (!FieldsMatch(*base_, *delta_.get(), 0) || !FieldsMatch(*base_, errors, firstData_ - 1))
      return DSERR_DATAPACKETMISMATCH;
    return DS_OK;
  }

  uint32_t Int(uint32_t row, uint32_t which) const {
    uint32_t value = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    const uint32_t f = fields_[which - 1];
    if (!f || errors_.get()->ReadStoredField(row, f, &value, &blank) || blank) return 0;
    return value;
  }
  void Text(uint32_t row, uint32_t which, std::vector<char>* text) const {
    const uint32_t f = fields_[which - 1];
    text->assign(f ? static_cast<size_t>(errors_.get()->Field(f).length) + 1 : 1, 0);
    uint8_t blank = BLANKSTATE_BLANK;
    if (f) errors_.get()->ReadStoredField(row, f, text->data(), &blank);
    if (blank) (*text)[0] = 0;
  }
  bool Live(uint32_t row) const {
    uint8_t state = 0;
    errors_.get()->ReadStoredField(row, 0, &state, nullptr);
    return IsLiveRecordState(state);
  }

  // Every row must name a change of the delta, before anything changes; an
  // original is answered with its modified version. Each change is named
  // once: an answer may free its records, leaving a second nothing to act on.
  DSStatus CheckRows() const {
    std::vector<uint8_t> answered(map_.Count() + 1, 0);
    for (uint32_t r = 1; r < errors_.get()->nextRecordNo; ++r) {
      if (!Live(r)) continue;
      const uint32_t n = Int(r, kErrorRecordNo);
      if (n > map_.Count()) return DSERR_DATAPACKETMISMATCH;
      if (n && (map_.StateAt(n) == ROWSTATE_ORIGINAL || answered[n]++))
        return DSERR_DATAPACKETMISMATCH;
    }
    return DS_OK;
  }

  // The row's data fields in the dataset's layout; fields it does not send,
  // and the fields that tie details to the record, stay as they are.
  DSStatus FillProvider(uint32_t row, bool* present) {
    DSBASE& errors = *errors_.get();
    uint8_t* buffer = provider_.get();
    std::memset(buffer, 0, base_->recordSize);
    std::memset(buffer + base_->valueAreaSize, BLANKSTATE_UNCHANGED, base_->blankRowSize);
    *present = false;
    for (uint32_t f = 1; f <= base_->fieldCount && firstData_ + f - 1 <= errors.fieldCount; ++f) {
      const FieldDescriptor& d = base_->Field(f);
      if (d.fieldType == fldTABLE || (d.attributes & FIELDATTR_LINKFIELD) || d.length <= 0)
        continue;
      const uint32_t source = firstData_ + f - 1;
      uint8_t* address = nullptr;
      uint8_t blank = BLANKSTATE_BLANK;
      errors.StoredFieldPtr(row, source, &address, &blank);
      uint8_t* blanks = buffer + base_->valueAreaSize;
      if (blank != BLANKSTATE_VALUE) {
        blanks[f - 1] = blank;
        *present |= blank != BLANKSTATE_BLANK;
        continue;
      }
      *present = true;
      if (d.fieldType == fldBLOB && d.length == sizeof(BlobHandle)) {
        BlobHandle handle = 0;
        std::memcpy(&handle, address, sizeof handle);
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        if (handle <= 0 || !errors.blobStore ||
            errors.blobStore->BlobData(handle, &length, &bytes)) {
          blanks[f - 1] = BLANKSTATE_BLANK;
          continue;
        }
        blanks[f - 1] = BLANKSTATE_VALUE;
        if (base_->WriteBufferBlob(buffer, f, 0, bytes, length)) return DSERR_NOMEMORY;
        continue;
      }
      std::memcpy(buffer + d.offset, address, static_cast<size_t>(d.length));
      blanks[f - 1] = BLANKSTATE_VALUE;
    }
    return DS_OK;
  }

  struct Answered {
    uint32_t record, original;  // original: 0 when not a pair
    uint8_t state;
    bool provider;
    int32_t code;
  };

  DSStatus CarryOut(int32_t answer, const Answered& a, bool* ends) {
    const bool inserted = a.state == ROWSTATE_INSERTED;
    const bool pair = a.original != 0;
    DSStatus status = DS_OK;
    auto inPlace = [&](uint32_t record) {
      status = base_->ModifyInPlace(record, provider_.get(), 0);
      if (status) *ends = true;
      return status;
    };
    switch (answer) {
      case kAnswerSkip:
        return DS_OK;
      case kAnswerMerge: {
        uint32_t target = 0;
        if (a.provider && pair)
          target = a.original;
        else if (a.provider && inserted && a.code == DSERR_KEYVIOL)
          target = a.record;
        else
          return DSERR_INVALIDPARAM;
        // The provider's values, then the client's own changes over them.
        status = base_->SettleChange(a.original, a.record, !inserted, a.state);
        if (!status && !inPlace(target))
          status = base_->ApplyCorrection(target, target, current_.get());
        return status;
      }
      case kAnswerCorrect:
        return base_->ApplyCorrection(pair ? a.original : a.record, a.record, current_.get());
      case kAnswerCancel:
        return base_->SettleChange(a.original, a.record, TRUE, a.state);
      case kAnswerRefresh:
        if (!a.provider) return DSERR_INVALIDPARAM;
        status = base_->SettleChange(a.original, a.record, !inserted, a.state);
        if (!status) inPlace(pair ? a.original : a.record);
        return status;
      default:
        return kStatusKept;
    }
  }

  DSStatus AnswerRow(uint32_t row) {
    if (!Live(row)) return DS_OK;
    const uint32_t n = Int(row, kErrorRecordNo);
    if (n == 0) return DS_OK;
    Answered a{};
    a.state = map_.StateAt(n);
    const bool pair = map_.IsPair(n);
    a.record = map_.RecordAt(n);
    a.original = pair ? map_.RecordAt(n - 1) : 0;
    a.code = static_cast<int32_t>(Int(row, kErrorCode));
    const int32_t response = static_cast<int32_t>(Int(row, kErrorResponse));
    if (response == static_cast<int32_t>(kResponseAbort)) keepUnhandled_ = true;
    DSStatus status = base_->ReadRecordSlot(a.record, current_.get());
    if (!status && pair) {
      status = base_->ReadRecordSlot(a.original, original_.get());
      // The fields the client left alone, as the delta says.
      for (uint32_t f = 1; !status && f <= base_->fieldCount && f <= delta_.get()->fieldCount;
           ++f) {
        uint8_t blank = 0;
        delta_.get()->ReadStoredField(n, f, nullptr, &blank);
        if (blank == BLANKSTATE_UNCHANGED) current_.get()[base_->valueAreaSize + f - 1] = blank;
      }
    }
    if (!status) status = FillProvider(row, &a.provider);
    if (status) return status;
    std::vector<char> message, context;
    Text(row, kErrorMessage, &message);
    Text(row, kErrorContext, &context);
    AskHandler ask;
    if (handler_)
      ask = [&](int32_t previous) {
        return handler_(client_, previous, a.state, response, a.code, message.data(),
                        context.data(), current_.get(), pair ? original_.get() : nullptr,
                        a.provider ? provider_.get() : nullptr);
      };
    bool done = false;
    status = AskUntilCarriedOut(
        base_, &handlerOff_, ask,
        [&](int32_t answer, bool* ends) { return CarryOut(answer, a, ends); }, &done);
    if (!done) return status;
    map_.MarkHandled(n);
    if (pair) map_.MarkHandled(n - 1);
    return DS_OK;
  }

  DSBASE* base_;
  ClientData client_;
  ErrorPacketHandler handler_;
  bool handlerOff_ = false;
  bool keepUnhandled_ = false;  // a row's response 2 keeps the final pass from running
  LoadedPacket delta_, errors_;
  WorkBuffer current_, original_, provider_;
  uint32_t fields_[kErrorFieldCount] = {};
  uint32_t firstData_ = 0;
  DeltaMap map_;
};
}  // namespace

DSStatus DSBASE::ApplyErrorPacket(PacketArray delta, PacketArray errors, ClientData client,
                                  ErrorPacketHandler handler) {
  CriticalSectionGuard guard(Lock());
  if (isDelta) return DS_OK;
  // Without an error packet everything was applied: every level accepts
  // its log, details before their master, a modify's chain taken from its
  // original whatever the action.
  if (!errors) return CommitLevels(TRUE);
  ErrorPacketPass pass(this, client, handler);
  return pass.Run(delta, errors);
}
