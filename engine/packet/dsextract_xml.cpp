// The reader's XML branch. XML datapackets are not read yet: a packet that
// is not binary by the header rule is refused as a mismatch, which is also
// what the XML reader answers for text that is not XML.
#include "engine/packet/dsextract.h"

DSStatus DSEXTRACT::OpenXmlPacket(PacketArray) { return DSERR_DATAPACKETMISMATCH; }

DSStatus DSEXTRACT::OpenXmlRows(PacketArray) { return DSERR_DATAPACKETMISMATCH; }
