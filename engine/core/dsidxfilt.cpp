#include "engine/core/dsidxfilt.h"

#include <cstring>
#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
// Up to this many live records the index has room for all of them...
constexpr uint32_t kSmallDataset = 500;
// ...beyond, for a fifth: a filter is expected to keep a fraction.
constexpr uint32_t kLargeFraction = 5;
constexpr uint32_t kExtraRoom = 10;
}  // namespace

DSIDXFILT::DSIDXFILT(DSBASE* ownerBase) {
  owner = ownerBase;
  kind = IDXKIND_FILTER;
}

DSIDXFILT::~DSIDXFILT() {
  FreeLocked(recordBuffer);
  DSExprList::Destroy(filterList);
}

// ---- building ---------------------------------------------------------------------

DSStatus DSIDXFILT::PrepareRecordBuffer() {
  const uint32_t size = owner->recordSize;
  if (recordBuffer && recordBufferSize == size) return DS_OK;
  // The programs were compiled against the old fields.
  if (recordBuffer && filterList) filterList->RecompileAll();
  auto* fresh = static_cast<uint8_t*>(AllocLockedZeroed(size ? size : 1, 1));
  if (!fresh) return DSERR_NOMEMORY;
  FreeLocked(recordBuffer);
  recordBuffer = fresh;
  recordBufferSize = size;
  return DS_OK;
}

DSStatus DSIDXFILT::BuildOrder(const IndexDescriptor* d, DSIDX* subset) {
  // 1. The old entries go.
  FreeEntries();
  // 2. Room for the records expected to pass.
  const uint32_t live = owner->liveCount;
  DSStatus status =
      GrowEntries(live <= kSmallDataset ? live + kExtraRoom : live / kLargeFraction + kExtraRoom);
  if (status) return status;
  // 3. The new key description, when one is given.
  if (d) {
    status = SetKeyDescription(*d);
    if (status) return status;
  }
  // 4. A record buffer for the filters.
  status = PrepareRecordBuffer();
  if (status) return status;
  // 5. Filled with the records that pass.
  return FillEntries(subset);
}

// ---- the filter test --------------------------------------------------------------

bool DSIDXFILT::PassesFilters(uint32_t recordNo) {
  if (!filterList || filterList->Count() == 0) return true;
  if (PrepareRecordBuffer() || owner->ReadRecordSlot(recordNo, recordBuffer)) return false;
  return filterList->EvaluateAll(recordBuffer) != 0;
}

bool DSIDXFILT::FreedButListed(uint32_t recordNo) const {
  if (!owner->IsAccessibleSlot(recordNo)) return false;
  if (!(owner->stateColumn[recordNo - 1] & ROWSTATE_FREE)) return false;
  return PositionOfRecord(recordNo) != 0;
}

// ---- the notifications ------------------------------------------------------------

DSStatus DSIDXFILT::InsertEntry(uint32_t recordNo) {
  return PassesFilters(recordNo) ? DSIDX::InsertEntry(recordNo) : DS_OK;
}

DSStatus DSIDXFILT::RemoveEntry(uint32_t recordNo) {
  // A freed slot's blank fields say nothing about the record it held.
  const bool passes = PassesFilters(recordNo) || FreedButListed(recordNo);
  return passes ? DSIDX::RemoveEntry(recordNo) : DS_OK;
}

DSStatus DSIDXFILT::ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo) {
  const bool newPasses = PassesFilters(newRecordNo);
  const bool oldPasses = PassesFilters(oldRecordNo) || FreedButListed(oldRecordNo);
  if (newPasses && oldPasses) return DSIDX::ReplaceEntry(newRecordNo, oldRecordNo);
  if (newPasses) return DSIDX::InsertEntry(newRecordNo);
  if (oldPasses) return DSIDX::RemoveEntry(oldRecordNo);
  return DS_OK;
}

// ---- filters ----------------------------------------------------------------------

void DSIDXFILT::DropEmptyList() {
  if (filterList && filterList->Count() == 0) {
    DSExprList::Destroy(filterList);  // a handler of its own may be walking it
    filterList = nullptr;
  }
}

template <typename Add>
DSStatus DSIDXFILT::AddFilter(FilterHandle* handle, Add add) {
  if (!filterList) {
    filterList = new (kNoThrow) DSExprList(owner);
    if (!filterList) return DSERR_NOMEMORY;
  }
  int32_t id = 0;
  DSStatus status = add(&id);
  if (handle) *handle = status ? 0 : static_cast<FilterHandle>(id);
  DropEmptyList();
  return status;
}

DSStatus DSIDXFILT::AddExpressionFilter(const void* program, uint32_t length,
                                        FilterHandle* handle) {
  return AddFilter(handle, [&](int32_t* id) {
    return filterList->AddProgram(program, length, id, EXPRKIND_FILTER);
  });
}

DSStatus DSIDXFILT::AddHandlerFilter(ClientData client, FilterHandler handler,
                                     FilterHandle* handle) {
  return AddFilter(handle, [&](int32_t* id) { return filterList->AddHandler(client, handler, id); });
}

DSStatus DSIDXFILT::RemoveFilter(FilterHandle handle) {
  if (!filterList) return DSERR_NOTSUPPORTED;
  DSStatus status = filterList->RemoveById(static_cast<int32_t>(handle));
  if (status) return status;
  DropEmptyList();
  return DS_OK;
}
