#include "engine/packet/packetlevel.h"

#include "engine/packet/flatten.h"

PacketLevel::~PacketLevel() { FreeFlatTable(); }

void PacketLevel::FreeFlatTable() {
  FreeFlatColumns(flatTable, flatCount);
  flatTable = nullptr;
  flatCount = 0;
}
