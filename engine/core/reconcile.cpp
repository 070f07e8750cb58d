// ReconcileWithResult: without a result packet it accepts the whole change
// log, details first, as CommitChanges does; with one it hands over to the
// packet form (reconcile_packets.cpp).
#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidxchg.h"
#include "engine/core/dslinklist.h"

DSStatus DSBASE::ReconcileWithResult(TDSBASE* reconcile, PacketArray delta, PacketArray result,
                                     ClientData client, ReconcileHandler handler) {
  // A delta has nothing to reconcile.
  if (isDelta) return DS_OK;
  if (result) return ReconcileWithPackets(reconcile, delta, result, client, handler);
  // Details first: their accepted entries take the master's detail-updated
  // entries with them.
  for (uint32_t i = 1; links && i <= links->Count(); ++i) {
    DSBASE* detail = links->LinkAt(i)->detail;
    if (!detail) continue;
    DSStatus status = detail->ReconcileWithResult(nullptr, nullptr, nullptr, 0, nullptr);
    if (status) return status;
  }
  DSStatus status = AcceptAllChanges(FALSE);
  if (status) return status;
  return changeIndex ? changeIndex->BuildOrder(nullptr, nullptr) : DS_OK;
}
