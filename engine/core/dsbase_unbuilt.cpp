// Dataset slots whose subsystems the engine does not have yet: each answers
// "Operation not applicable." so a caller is never told a step succeeded.
#include "engine/core/dsbase.h"

DSStatus DSBASE::ApplyErrorPacket(PacketArray, PacketArray, ClientData, ErrorPacketHandler) {
  return DSERR_NOTSUPPORTED;
}
DSStatus DSBASE::ReconcileWithPackets(TDSBASE*, PacketArray, PacketArray, ClientData, ReconcileHandler) {
  return DSERR_NOTSUPPORTED;
}
