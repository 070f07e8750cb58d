// ReconcileWithResult: without a result packet it accepts the whole change
// log, details first, as CommitChanges does; with one it hands over to the
// packet form (reconcile_packets.cpp).
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"
#include "engine/core/memory.h"
#include "engine/core/settle.h"

DSStatus DSBASE::ReconcileWithResult(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                                     ClientData client, ReconcileHandler handler) {
  // A delta has nothing to reconcile.
  if (isDelta) return DS_OK;
  if (result) return ReconcileWithPackets(reconcile, delta, result, client, handler);
  return CommitLevels();
}

uint32_t DSBASE::ListCommitLevels(DSBASE** levels) {
  if (isDelta) return 0;
  uint32_t n = 0;
  for (uint32_t i = 1; links && i <= links->Count(); ++i) {
    DSBASE* detail = links->LinkAt(i)->detail;
    if (detail) n += detail->ListCommitLevels(levels ? levels + n : nullptr);
  }
  if (levels) levels[n] = this;
  return n + 1;
}

DSStatus DSBASE::CommitLevels(BOOL chainFromOriginal) {
  // Details first: their accepted entries take the master's detail-updated
  // entries with them.
  const uint32_t n = ListCommitLevels(nullptr);
  DSBASE** levels = nullptr;
  if (AllocBlock(size_t{n} * sizeof(DSBASE*), reinterpret_cast<void**>(&levels), false))
    return DSERR_NOMEMORY;
  ListCommitLevels(levels);
  ChangeLogSweep* sweeps = new (kNoThrow) ChangeLogSweep[n];
  DSStatus status = sweeps ? DS_OK : DSERR_NOMEMORY;
  for (uint32_t i = 0; !status && i < n; ++i) {
    DSChangeLog* log = levels[i]->changeLog;
    if (log && log->Count()) status = sweeps[i].Reserve(log);
  }
  for (uint32_t i = 0; !status && i < n; ++i) {
    DSBASE* level = levels[i];
    status = level->AcceptAllWith(sweeps[i], chainFromOriginal);
    if (!status && level->changeIndex) status = level->changeIndex->BuildOrder(nullptr, nullptr);
  }
  delete[] sweeps;
  FreeBlock(levels);
  return status;
}
