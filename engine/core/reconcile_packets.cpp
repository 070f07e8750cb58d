// Reconcile with a result packet: the provider's rows for the changes it
// could not apply are shown to the caller's handler one level at a time, a
// master row's details before the row itself; every change no answer
// settled is accepted at the end.
//
// Both packets are outside input: everything they say is checked (fields,
// record numbers, the delta against the change log) before the dataset
// changes at all, so a malformed packet leaves it exactly as it was.
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/changelog.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/core/reconcilenode.h"

DSStatus WorkBuffer::Make(size_t bytes) {
  FreeBlock(data_);
  data_ = nullptr;
  void* block = nullptr;
  DSStatus status = AllocBlock(bytes ? bytes : 1, &block, true);
  if (!status) data_ = static_cast<uint8_t*>(block);
  return status;
}

bool FieldsMatch(const DSBASE& base, const DSBASE& theirs, uint32_t offset) {
  return theirs.fieldCount >= offset && base.FieldsAlike(theirs, offset + 1);
}

bool IsErrorIntField(const FieldDescriptor& f) {
  return (f.fieldType == fldUINT32 || f.fieldType == fldINT32) && f.length == 4;
}

bool IsErrorTextField(const FieldDescriptor& f) {
  return f.fieldType == fldZSTRING && f.length > 0;
}

DSStatus DeltaMap::Build(DSBASE* base, DSBASE* delta) {
  count_ = 0;
  DSChangeLog compacted(0, nullptr);
  if (base->changeLog && base->changeLog->Compact(&compacted)) return DSERR_NOMEMORY;
  chains_ = compacted.Count();
  // At most two map entries a compacted entry.
  const size_t room = 2 * static_cast<size_t>(compacted.Count());
  DSStatus status = records_.Make(room * sizeof(uint32_t));
  if (!status) status = states_.Make(room);
  if (!status) status = handled_.Make(room);
  if (status) return status;
  uint32_t* records = reinterpret_cast<uint32_t*>(records_.get());
  uint8_t* states = states_.get();
  for (uint32_t i = 0; i < compacted.Count(); ++i) {
    const ChangeLogEntry& e = compacted.EntryAt(i);
    if (e.action == ROWSTATE_MODIFIED) {
      // A delta leaves out a modify that changed nothing.
      if (base->RecordsEqual(e.original, e.record, TRUE, nullptr)) continue;
      records[count_] = e.original;
      states[count_++] = ROWSTATE_ORIGINAL;
    }
    records[count_] = e.record;
    states[count_++] = static_cast<uint8_t>(e.action & 0xFF);
  }
  const uint32_t deltaRecords = delta ? delta->nextRecordNo - 1 : 0;
  if (deltaRecords != count_) return DSERR_DATAPACKETMISMATCH;
  for (uint32_t i = 1; i <= count_; ++i) {
    uint8_t state = 0;
    if (delta->ReadStoredField(i, 0, &state, nullptr) || state != StateAt(i))
      return DSERR_DATAPACKETMISMATCH;
  }
  return DS_OK;
}

void DeltaMap::UnhandledChains(std::vector<SettleChainItem>* chains) const {
  for (uint32_t i = 1; i <= count_; ++i) {
    const uint8_t state = StateAt(i);
    // An original is settled with its new version; a master's detail
    // update goes with the details' own changes.
    if (Handled(i) || state == ROWSTATE_ORIGINAL || state == ROWSTATE_DETAILUPDATED) continue;
    chains->push_back({state, RecordAt(IsPair(i) ? i - 1 : i)});
  }
}

DSStatus SettleLevels(const std::vector<LevelChains>& levels) {
  std::vector<ChangeLogSweep> sweeps(levels.size());
  for (size_t i = 0; i < levels.size(); ++i) {
    DSChangeLog* log = levels[i].base->changeLog;
    if (log && !levels[i].chains.empty() && sweeps[i].Reserve(log)) return DSERR_NOMEMORY;
  }
  for (size_t i = 0; i < levels.size(); ++i) {
    DSBASE& base = *levels[i].base;
    if (!base.changeLog || levels[i].chains.empty()) continue;
    // A detail's settled entries take its master's detail-updated entries
    // with them, so a master's pass begins only now; its log only shrank
    // since the room was made.
    if (sweeps[i].Begin()) return DSERR_NOMEMORY;
    for (const SettleChainItem& chain : levels[i].chains) {
      uint32_t listed = 0;
      if (sweeps[i].RemoveChain(chain.action, chain.recordNo, &listed, nullptr)) continue;
      base.SettleVersions(sweeps[i].records(), listed, 0);
    }
    sweeps[i].Finish();
  }
  return DS_OK;
}

void RebuildChangeIndex(DSBASE& base) {
  // The log is settled by now: a rebuild that runs short of memory lists
  // fewer records, as any index rebuild does, and is not answered.
  if (base.changeIndex) base.changeIndex->BuildOrder(nullptr, nullptr);
}

DSStatus AskUntilCarriedOut(DSBASE* base, bool* handlerOff, const AskHandler& ask,
                            const CarryAnswer& carry, bool* done) {
  *done = false;
  DSStatus status = DS_OK;
  for (;;) {
    int32_t answer = kAnswerSkip;
    if (!*handlerOff && ask) answer = ask(status);
    if (answer == kAnswerAbort) {
      *handlerOff = true;
      answer = kAnswerSkip;
    }
    if (!base->changeLog || base->changeLog->Count() == 0) return status;
    bool ends = false;
    const DSStatus outcome = carry(answer, &ends);
    if (ends) return outcome;
    if (outcome != kStatusKept) status = outcome;
    // A failing action is put to the handler again with its status.
    if (status == DS_OK) break;
  }
  *done = true;
  return DS_OK;
}

// ---- The node tree ----

ReconcileNode::ReconcileNode(ReconcileRun* run, DSBASE* base, DSBASE* delta, DSBASE* result,
                             DSBASE* reconcile, std::vector<int32_t> path)
    : run_(run),
      path_(std::move(path)),
      base_(base),
      delta_(delta),
      result_(result),
      reconcile_(reconcile) {
  // The scratch records of a row are no changes of the reconcile dataset.
  if (reconcile_) {
    reconcileNoLog_ = reconcile_->noLog;
    reconcile_->noLog = 1;
  }
}

ReconcileNode::~ReconcileNode() {
  if (reconcile_) reconcile_->noLog = reconcileNoLog_;
}

namespace {

// The live records of a dataset, in slot order.
std::vector<uint32_t> LiveRecords(DSBASE* base) {
  std::vector<uint32_t> rows;
  for (uint32_t r = 1; r < base->nextRecordNo; ++r) {
    uint8_t state = 0;
    base->ReadStoredField(r, 0, &state, nullptr);
    if (IsLiveRecordState(state)) rows.push_back(r);
  }
  return rows;
}

DSBASE* DetailAt(DSBASE* base, uint32_t nestedField) {
  if (!base || !base->links) return nullptr;
  const DetailLink* link = base->links->LinkOfField(nestedField);
  return link ? link->detail : nullptr;
}
}  // namespace

DSStatus ReconcileNode::CheckLevel() const {
  if (delta_ && !FieldsMatch(*base_, *delta_, 0)) return DSERR_DATAPACKETMISMATCH;
  if (!result_) return DS_OK;
  if (result_->fieldCount < kErrorFieldCount || !FieldsMatch(*base_, *result_, kErrorFieldCount))
    return DSERR_DATAPACKETMISMATCH;
  for (uint32_t f : {kErrorRecordNo, kErrorResponse, kErrorCategory, kErrorCode})
    if (!IsErrorIntField(result_->Field(f))) return DSERR_DATAPACKETMISMATCH;
  for (uint32_t f : {kErrorMessage, kErrorContext})
    if (!IsErrorTextField(result_->Field(f))) return DSERR_DATAPACKETMISMATCH;
  if (!reconcile_) return DSERR_INVALIDPARAM;
  // The reconcile dataset is the caller's clone of this level.
  if (reconcile_->fieldCount != base_->fieldCount || reconcile_->recordSize != base_->recordSize ||
      !FieldsMatch(*base_, *reconcile_, 0))
    return DSERR_INVALIDPARAM;
  // Every row must answer a record of the delta, each record once: an
  // answer may take the change out of the log and free its records, so a
  // second one would act on slots that hold nothing.
  std::vector<uint8_t> answered(map_.Count() + 1, 0);
  for (uint32_t r = 1; r < result_->nextRecordNo; ++r) {
    const uint32_t n = ResultInt(r, kErrorRecordNo);
    uint8_t state = 0, blank = BLANKSTATE_BLANK;
    result_->ReadStoredField(r, 0, &state, nullptr);
    result_->ReadStoredField(r, kErrorRecordNo, nullptr, &blank);
    if (!IsLiveRecordState(state)) continue;
    if (blank != BLANKSTATE_VALUE || n < 1 || n > map_.Count()) return DSERR_DATAPACKETMISMATCH;
    // An original is answered with its modified version: a row of its own
    // would reach the handler with no change to cancel or refresh.
    if (map_.StateAt(n) == ROWSTATE_ORIGINAL || answered[n]++) return DSERR_DATAPACKETMISMATCH;
  }
  return DS_OK;
}

DSStatus ReconcileNode::BuildChildren() {
  for (uint32_t i = 1; base_->links && i <= base_->links->Count(); ++i) {
    const DetailLink* link = base_->links->LinkAt(i);
    if (!link->detail || link->nestedField == 0) continue;
    const uint32_t nf = link->nestedField;
    DSBASE* deltaDetail = DetailAt(delta_, nf);
    DSBASE* resultDetail = DetailAt(result_, nf + kErrorFieldCount);
    // A level with no rows to answer still has its changes accepted, so
    // every detail keeps a node; its map refuses a delta that lacks the
    // level while the detail has changes. Without rows it needs no result
    // or reconcile dataset.
    const bool rows = resultDetail && (resultDetail->nextRecordNo > 1 ||
                                       (resultDetail->links && resultDetail->links->Count()));
    std::vector<int32_t> path = path_;
    path.push_back(static_cast<int32_t>(nf));
    DSBASE* reconcileDetail = rows ? DetailAt(reconcile_, nf) : nullptr;
    auto node = std::make_unique<ReconcileNode>(run_, link->detail, deltaDetail,
                                                rows ? resultDetail : nullptr, reconcileDetail,
                                                std::move(path));
    DSStatus status = node->Build();
    // The result's detail rows grouped by link id now, before anything changes.
    uint32_t count = 0;
    uint32_t* listed = nullptr;
    if (!status && rows)
      status = DetailRowsForSave(result_->links->LinkOfField(nf + kErrorFieldCount), TRUE, 0, &count,
                                 &listed);
    if (status) return status;
    children_.push_back({nf, std::move(node)});
  }
  return DS_OK;
}

DSStatus ReconcileNode::Build() {
  DSStatus status = map_.Build(base_, delta_);
  if (!status) status = CheckLevel();
  if (!status) status = BuildChildren();
  if (status || map_.Count() == 0 || !result_) return status;
  const size_t size = reconcile_->recordSize;
  status = original_.Make(size);
  if (!status) status = provider_.Make(size);
  if (!status) status = modified_.Make(size);
  if (!status) status = work1_.Make(base_->recordSize);
  if (!status) status = work2_.Make(base_->recordSize);
  return status;
}

uint32_t ReconcileNode::ResultInt(uint32_t row, uint32_t fieldNo) const {
  uint32_t value = 0;
  uint8_t blank = BLANKSTATE_BLANK;
  if (result_->ReadStoredField(row, fieldNo, &value, &blank) || blank != BLANKSTATE_VALUE) return 0;
  return value;
}

DSStatus ReconcileNode::AddReconcileRecord(DSBASE* source, uint32_t sourceRecord, uint32_t offset,
                                           uint8_t state, uint32_t* made) {
  uint8_t* buffer = work1_.get();
  // The reconcile dataset has the layout of this level.
  std::memset(buffer, 0, reconcile_->recordSize);
  std::memset(buffer + reconcile_->valueAreaSize, BLANKSTATE_UNCHANGED, reconcile_->blankRowSize);
  DSStatus status = reconcile_->InsertStored(buffer, made);
  if (!status) status = reconcile_->OverlayFromRecord(*made, source, sourceRecord, offset, nullptr);
  if (!status) status = reconcile_->WriteStoredField(*made, 0, &state);
  const uint32_t one = 1;
  if (!status && reconcile_->linkFieldNo)
    status = reconcile_->SetStoredValue(*made, reconcile_->linkFieldNo, &one, BLANKSTATE_VALUE);
  return status;
}

DSStatus ReconcileNode::PrepareRow(uint32_t resultRow) {
  DSStatus status = reconcile_->RemoveAllRecords();
  row_ = Row{};
  row_.resultRow = resultRow;
  const uint32_t n = ResultInt(resultRow, kErrorRecordNo);
  if (n < 1 || n > map_.Count()) return DSERR_DATAPACKETMISMATCH;
  row_.deltaRecord = n;
  row_.state = map_.StateAt(n);
  row_.pair = map_.IsPair(n);
  row_.original = map_.RecordAt(row_.pair ? n - 1 : n);
  if (row_.pair) row_.record = map_.RecordAt(n);
  uint32_t made = 0;
  if (!status)
    status = AddReconcileRecord(base_, row_.original, 0,
                                row_.pair ? uint8_t{ROWSTATE_ORIGINAL} : row_.state, &made);
  // Record 1 is the master of whatever the children put in their levels.
  const uint32_t one = 1;
  for (const Child& child : children_)
    if (!status)
      status = reconcile_->SetStoredValue(made, child.nestedField, &one, BLANKSTATE_VALUE);
  return status;
}

DSStatus ReconcileNode::ReconcileDetails() {
  for (const Child& child : children_) {
    ReconcileNode& node = *child.node;
    DetailLink* link = result_->links
                           ? result_->links->LinkOfField(child.nestedField + kErrorFieldCount)
                           : nullptr;
    if (!node.result_ || !link) continue;
    uint32_t linkId = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    result_->ReadStoredField(row_.resultRow, child.nestedField + kErrorFieldCount, &linkId, &blank);
    if (blank != BLANKSTATE_VALUE || linkId == 0) continue;
    uint32_t count = 0;
    uint32_t* rows = nullptr;
    // Grouped by link id once (Build), not walked for every master row; the
    // groups go with the loaded result.
    DSStatus status = DetailRowsForSave(link, TRUE, linkId, &count, &rows);
    if (!status) status = node.ReconcileRows(rows, count);
    if (status || run_->stop) return status;
  }
  return DS_OK;
}

bool ReconcileNode::ProviderValuesPresent(uint32_t resultRow) const {
  if (result_->fieldCount <= kErrorFieldCount) return false;
  uint8_t first = BLANKSTATE_BLANK;
  result_->ReadStoredField(resultRow, kErrorFieldCount + 1, nullptr, &first);
  if (first == BLANKSTATE_VALUE) return true;
  // Blank states that differ say that the provider sent something.
  bool seen = false;
  uint8_t common = 0;
  for (uint32_t f = kErrorFieldCount + 1; f <= result_->fieldCount; ++f) {
    if (result_->Field(f).fieldType == fldTABLE) continue;
    uint8_t blank = 0;
    result_->ReadStoredField(resultRow, f, nullptr, &blank);
    if (seen && blank != common) return true;
    seen = true;
    common = blank;
  }
  return false;
}

DSStatus ReconcileNode::FillConflictRecords() {
  for (uint32_t f = 1; f <= reconcile_->fieldCount; ++f) {
    if (reconcile_->Field(f).fieldType != fldTABLE) continue;
    DSStatus status = reconcile_->SetBlankState(nullptr, 1, f, BLANKSTATE_UNCHANGED);
    if (status) return status;
  }
  DSStatus status = DS_OK;
  uint32_t made = 0;
  if (row_.pair) status = AddReconcileRecord(delta_, row_.deltaRecord, 0, ROWSTATE_MODIFIED, &made);
  row_.provider = ProviderValuesPresent(row_.resultRow);
  if (!status && row_.provider)
    status = AddReconcileRecord(result_, row_.resultRow, kErrorFieldCount, ROWSTATE_UNMODIFIED,
                                &row_.providerRecord);
  if (!status) status = reconcile_->ReadRecordSlot(1, original_.get());
  if (!status && row_.provider)
    status = reconcile_->ReadRecordSlot(row_.providerRecord, provider_.get());
  if (!status && row_.pair) status = reconcile_->ReadRecordSlot(2, modified_.get());
  return status;
}

DSStatus ReconcileNode::CarryOut(int32_t answer, int32_t code, bool* ends) {
  const bool inserted = row_.state == ROWSTATE_INSERTED;
  const uint32_t record = CurrentRecord();
  uint8_t* current = row_.pair ? modified_.get() : original_.get();
  DSStatus status = DS_OK;
  switch (answer) {
    case kAnswerSkip:
      return DS_OK;
    case kAnswerMerge:
      if (row_.provider && row_.pair) {
        status = base_->RefreshRecord(row_.record, reconcile_, row_.providerRecord, work1_.get(),
                                      work2_.get(), FALSE);
        if (status) return status;
        status = reconcile_->ModifyInPlace(2, current, 0);
        if (status) {
          *ends = true;
          return status;
        }
        return base_->OverlayFromRecord(row_.record, reconcile_, 2, 0, nullptr);
      }
      if (row_.provider && inserted && code == DSERR_KEYVIOL) {
        status = base_->SettleChange(0, record, FALSE, row_.state);
        if (!status)
          status = base_->OverlayFromRecord(record, reconcile_, row_.providerRecord, 0, nullptr);
        return status;
      }
      return DSERR_INVALIDPARAM;
    case kAnswerCorrect: {
      if (!row_.pair && !inserted) return DSERR_INVALIDPARAM;
      // The handler's corrections go through the reconcile record first.
      const uint32_t scratch = row_.pair ? 2 : 1;
      status = reconcile_->ModifyInPlace(scratch, current, 0);
      if (status) {
        *ends = true;
        return status;
      }
      return base_->OverlayFromRecord(record, reconcile_, scratch, 0, nullptr);
    }
    case kAnswerCancel:
      return base_->SettleChange(row_.pair ? row_.original : 0, record, TRUE, row_.state);
    case kAnswerRefresh:
      if (!row_.provider) return DSERR_INVALIDPARAM;
      status = base_->SettleChange(row_.pair ? row_.original : 0, record, !inserted, row_.state);
      if (!status)
        status =
            base_->OverlayFromRecord(row_.original, reconcile_, row_.providerRecord, 0, nullptr);
      return status;
    default:
      return kStatusKept;
  }
}

DSStatus ReconcileNode::CallHandler() {
  const int32_t code = static_cast<int32_t>(ResultInt(row_.resultRow, kErrorCode));
  const int32_t response = static_cast<int32_t>(ResultInt(row_.resultRow, kErrorResponse));
  if (code == 0) {
    // Applied: the provider's values, when it sent any, become the record's.
    if (row_.provider && row_.state != ROWSTATE_UNMODIFIED && row_.state != ROWSTATE_DETAILUPDATED)
      return base_->OverlayFromRecord(CurrentRecord(), reconcile_, row_.providerRecord, 0, nullptr);
    return DS_OK;
  }
  std::vector<char> message(static_cast<size_t>(result_->Field(kErrorMessage).length) + 1, 0);
  std::vector<char> context(static_cast<size_t>(result_->Field(kErrorContext).length) + 1, 0);
  uint8_t blank = 0;
  result_->ReadStoredField(row_.resultRow, kErrorMessage, message.data(), &blank);
  if (blank) message[0] = 0;
  result_->ReadStoredField(row_.resultRow, kErrorContext, context.data(), &blank);
  if (blank) context[0] = 0;
  uint8_t* current = row_.pair ? modified_.get() : original_.get();
  uint8_t* original = row_.pair ? original_.get() : nullptr;
  uint8_t* provider = row_.provider ? provider_.get() : nullptr;
  AskHandler ask;
  if (run_->handler)
    ask = [&](int32_t status) {
      return run_->handler(run_->client, status, row_.state, response, code, message.data(),
                           context.data(), current, original, provider,
                           static_cast<int32_t>(path_.size()), path_.data());
    };
  bool done = false;
  DSStatus status = AskUntilCarriedOut(
      base_, &run_->handlerOff, ask,
      [&](int32_t answer, bool* ends) { return CarryOut(answer, code, ends); }, &done);
  if (!done) return status;
  map_.MarkHandled(row_.deltaRecord);
  if (row_.pair) map_.MarkHandled(row_.deltaRecord - 1);
  return DS_OK;
}

DSStatus ReconcileNode::ReconcileRows(const uint32_t* rows, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t state = 0;
    result_->ReadStoredField(rows[i], 0, &state, nullptr);
    if (!IsLiveRecordState(state)) continue;
    DSStatus status = PrepareRow(rows[i]);
    if (!status) status = ReconcileDetails();
    if (status || run_->stop) return status;
    status = FillConflictRecords();
    if (!status) status = CallHandler();
    if (status) return status;
    if (ResultInt(rows[i], kErrorResponse) == kResponseAbort) run_->stop = true;
    if (run_->stop) return DS_OK;
  }
  return DS_OK;
}

DSStatus ReconcileNode::ReconcileAllRows() {
  if (!result_) return DS_OK;
  std::vector<uint32_t> rows = LiveRecords(result_);
  return ReconcileRows(rows.data(), static_cast<uint32_t>(rows.size()));
}

void ReconcileNode::CollectUnhandled(std::vector<LevelChains>* levels) const {
  for (const Child& child : children_) child.node->CollectUnhandled(levels);
  LevelChains level{base_, {}};
  map_.UnhandledChains(&level.chains);
  if (!level.chains.empty()) levels->push_back(std::move(level));
}

void ReconcileNode::RebuildChangeIndexes() {
  for (const Child& child : children_) child.node->RebuildChangeIndexes();
  RebuildChangeIndex(*base_);
}

DSStatus ReconcileNode::SettleUnhandled() {
  std::vector<LevelChains> levels;
  CollectUnhandled(&levels);
  return SettleLevels(levels);
}

// ---- The dataset's side ----

LoadedPacket::~LoadedPacket() {
  if (base_) base_->Release();
}

DSStatus LoadedPacket::Load(PacketArray packet) {
  return DSBASE::LoadFromPacket(packet, &base_, DSERR_INVALIDPARAM);
}

DSStatus DSBASE::ReconcileWithPackets(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                                      ClientData client, ReconcileHandler handler) {
  // The caller's reconcile dataset holds a row's records for the handler,
  // and is emptied for each row: it cannot be the dataset itself.
  if (!delta || !reconcile || reconcile == static_cast<TDSBASE*>(this)) return DSERR_INVALIDPARAM;
  LoadedPacket deltaBase, resultBase;
  DSStatus status = deltaBase.Load(delta);
  if (!status) status = resultBase.Load(result);
  if (status) return status;
  ReconcileRun run;
  run.client = client;
  run.handler = handler;
  ReconcileNode top(&run, this, deltaBase.get(), resultBase.get(), static_cast<DSBASE*>(reconcile),
                    {});
  status = top.Build();
  if (!status) status = top.ReconcileAllRows();
  if (!status && !run.stop) status = top.SettleUnhandled();
  // Settled records leave the change index, whatever ended the reconcile.
  top.RebuildChangeIndexes();
  return status;
}
