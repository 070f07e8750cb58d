// Detail cursors: a cursor that follows a master cursor shows only the
// details of the master's current record, re-limiting its range whenever
// the master's sequence counter moved on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"

namespace {
// LimitToKeyRange's count for the link field alone.
constexpr uint32_t kLinkFieldAlone = 0xFFFFFFFFu;

bool FieldsWithin(uint32_t n, const uint32_t* fields, uint32_t fieldCount) {
  for (uint32_t i = 0; i < n; ++i)
    if (fields[i] == 0 || fields[i] > fieldCount) return false;
  return true;
}
}  // namespace

DSStatus DSCursor::LinkDetailCursor(uint32_t n, const uint32_t* masterFields, const uint32_t* detailFields,
                                    TDSCursor* detailCursor) {
  if (!base_) return DSERR_NOTSUPPORTED;
  auto* detail = static_cast<DSCursor*>(detailCursor);
  if (!detail || !detail->base_ || detail == this) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(base_->Lock());
  DSBASE* d = detail->base_;
  // A detail of another master dataset stays with it; a cursor that this
  // one follows, however far up, cannot follow it back.
  if (d == base_ || (d->master && d->master != base_)) return DSERR_INVALIDPARAM;
  for (const DSCursor* up = master_; up; up = up->master_)
    if (up == detail) return DSERR_INVALIDPARAM;
  // More than 16 fields, or fields outside their datasets, change nothing.
  if (n > kMaxKeyFields) return DSERR_INVALIDPARAM;
  if (n && (!masterFields || !detailFields || !FieldsWithin(n, masterFields, base_->fieldCount) ||
            !FieldsWithin(n, detailFields, d->fieldCount)))
    return DSERR_INVALIDPARAM;
  // 1. The detail fields lead the detail cursor's index.
  const IndexDescriptor& keys = detail->index_->descriptor;
  if (n > detail->index_->KeyCount()) return DSERR_OUTOFRANGE;
  for (uint32_t i = 0; i < n; ++i)
    if (static_cast<uint32_t>(keys.fields[i]) != detailFields[i]) return DSERR_OUTOFRANGE;
  // 2. The link: set with fields, or the detail's own without.
  if (!base_->links) {
    base_->links = new (kNoThrow) DSLinkList(base_);
    if (!base_->links) return DSERR_NOMEMORY;
  }
  const bool ownEntry = d->master == base_ && base_->links->LinkAt(d->linkEntryNo) &&
                        base_->links->LinkAt(d->linkEntryNo)->detail == d;
  if (n == 0 && !ownEntry) return DSERR_INVALIDPARAM;
  if (n > 0) {
    uint32_t entry = ownEntry ? d->linkEntryNo : 0;
    DSStatus status = base_->links->SetLinkFields(d, n, masterFields, detailFields, &entry);
    if (status) return status;
    // The list holds one reference to each detail it lists.
    if (!ownEntry) d->AddRef();
    d->linkEntryNo = entry;
  }
  // 3. Both sides know each other.
  DetailLink* link = base_->links->LinkAt(d->linkEntryNo);
  if (detail->master_ && detail->master_ != this) detail->LeaveMasterLinks(true);
  link->detailCursor = detail;
  d->master = base_;
  detail->master_ = this;
  if (std::find(details_.begin(), details_.end(), detail) == details_.end()) details_.push_back(detail);
  base_->linkFlags |= LINKFLAG_HAS_DETAILS;
  d->linkFlags |= LINKFLAG_IS_DETAIL;
  // The detail follows at its next move, even though the master has not moved.
  detail->masterSequenceSeen_ = sequence_ - 1;
  return DS_OK;
}

DSStatus DSCursor::ReadMasterLinkValues(DSCursor* master, uint32_t entryNo, uint8_t* record, int32_t* linkId,
                                        uint32_t* masterRecordNo, uint32_t* nestedField) {
  DSBASE* m = master->base_;
  if (!m->links) return DS_OK;
  DetailLink* link = m->links->LinkAt(entryNo);
  if (!link) return DSERR_INVALIDPARAM;
  if (linkId) *linkId = 0;
  uint32_t r = 0;
  DSStatus status = master->GetRecordNo(&r);
  if (status) return status;
  if (masterRecordNo) *masterRecordNo = r;
  if (nestedField) *nestedField = link->nestedField;
  if (link->nestedField) {
    uint32_t id = 0;
    uint8_t blank = BLANKSTATE_BLANK;
    status = m->ReadStoredField(r, link->nestedField, &id, &blank);
    if (status) return status;
    if (blank != BLANKSTATE_VALUE) id = 0;
    if (linkId) *linkId = static_cast<int32_t>(id);
    if (record && base_->linkFieldNo && base_->linkFieldNo <= fieldCount_) {
      status = WriteField(record, base_->linkFieldNo, &id);
      if (status) return status;
    }
  }
  if (!record) return DS_OK;
  for (uint32_t i = 0; i < link->linkFieldCount && i < base_->linkFieldCount; ++i) {
    const uint32_t mf = link->masterLinkFields[i], df = base_->linkFields[i];
    if (mf == 0 || mf > m->fieldCount || df == 0 || df > fieldCount_) return DSERR_INVALIDPARAM;
    const int32_t length = m->Field(mf).length;
    std::vector<uint8_t> value(length > 0 ? static_cast<size_t>(length) : 1, 0);
    uint8_t blank = BLANKSTATE_BLANK;
    status = m->ReadStoredField(r, mf, value.data(), &blank);
    if (status) return status;
    if (blank != BLANKSTATE_VALUE) continue;
    status = WriteField(record, df, value.data());
    if (status) return status;
  }
  return DS_OK;
}

DSStatus DSCursor::FollowMaster() {
  if (!base_) return DSERR_NOTSUPPORTED;
  // 1-2. Nothing to follow; else the master follows its own first.
  if (!master_) return DS_OK;
  master_->FollowMaster();
  // 3. The master has not moved.
  if (master_->sequence_ == masterSequenceSeen_) return DS_OK;
  // 4. The master's link values into a blank key: a blank master value must
  // not keep the previous master's.
  std::vector<uint8_t> key(recordSize_, 0);
  for (uint32_t f = 1; f <= fieldCount_; ++f) key[Field(f).blankOffset] = BLANKSTATE_BLANK;
  uint32_t nested = 0;
  int32_t linkId = 0;
  DSStatus status = ReadMasterLinkValues(master_, base_->linkEntryNo, key.data(), &linkId, nullptr, &nested);
  if (status == DSERR_BOF || status == DSERR_EOF || status == DSERR_RECDELETED || status == DSERR_NOCURRREC) {
    // 6. The master stands on no record: an empty range, kept until the
    // master is read again (the index's counter is taken as seen, so no
    // resynchronisation widens it to the last range).
    masterLinkId_ = 0;
    status_ = DSERR_NOCURRREC;
    low_ = 1;
    high_ = 0;
    position_ = 0;
    seenCounter_ = index_->changeCounter;
    NotePosition();
    return DSERR_NOCURRREC;
  }
  // 7. Any other failure.
  if (status) return status;
  masterLinkId_ = linkId;
  // 5. The range of those values: the link field alone for a nested
  // detail, else the link fields.
  const DetailLink* link = base_->OwnLink();
  const uint32_t n = nested && base_->linkFieldNo ? kLinkFieldAlone : (link ? link->linkFieldCount : 0);
  if (n == 0) return DSERR_INVALIDPARAM;
  status = LimitToKeyRange(n, key.data(), TRUE, key.data(), TRUE);
  if (status) return status;
  masterSequenceSeen_ = master_->sequence_;
  return DS_OK;
}

DSStatus DSCursor::TellMasterDetailChanged(DSCursor* master, uint32_t entryNo) {
  DSStatus status = DS_OK;
  for (DSCursor* m = master; m; entryNo = m->base_->linkEntryNo, m = m->master_) {
    uint32_t r = 0;
    status = m->GetRecordNo(&r);
    if (status) return status;
    DSBASE* b = m->base_;
    if (b->noLog) continue;
    if (!b->changeLog) {
      b->changeLog = new (kNoThrow) DSChangeLog(3, b);
      if (!b->changeLog) return DSERR_NOMEMORY;
    }
    uint32_t oldest = r;
    b->changeLog->ChainStart(r, &oldest);
    status = b->changeLog->AppendEntry(oldest ? oldest : r, entryNo, 0, ROWSTATE_DETAILUPDATED);
    if (status) return status;
  }
  return status;
}

DSStatus DSCursor::TellMasters() {
  if (!master_ || base_->noLog) return DS_OK;
  return TellMasterDetailChanged(master_, base_->linkEntryNo);
}

void DSCursor::LeaveMasterLinks(bool keepDetails) {
  if (!keepDetails) {
    // This cursor's own details no longer follow it.
    for (DSCursor* d : details_) {
      if (DetailLink* link = d->base_->OwnLink(); link && link->detailCursor == d) link->detailCursor = nullptr;
      d->master_ = nullptr;
    }
    details_.clear();
  }
  if (!master_) return;
  auto& siblings = master_->details_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  if (DetailLink* link = base_->OwnLink(); link && link->detailCursor == this) {
    // Another cursor that follows the same master through this link takes its place.
    link->detailCursor = nullptr;
    for (DSCursor* other : siblings)
      if (other->base_ == base_) link->detailCursor = other;
  }
  master_ = nullptr;
}
