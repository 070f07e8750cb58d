// What a test compares of a dataset before and after an operation that must
// leave it as it was: its saved packet, log, record states and indexes, and
// those of its nested details.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/dsidx.h"
#include "engine/core/dslinklist.h"
#include "tests/packet/save_fixture.h"

struct DatasetState {
  std::vector<uint8_t> packet;  // empty for a nested detail (its master's packet holds it)
  std::vector<uint32_t> log;    // record, original and action of each entry
  uint32_t live = 0, next = 0;
  std::vector<uint8_t> states;                // RecordState of each slot
  std::vector<std::vector<uint32_t>> orders;  // each index's records, in order
  std::vector<DatasetState> details;
  bool operator==(const DatasetState&) const = default;
};

inline DatasetState StateOf(DSBASE* base) {
  DatasetState s;
  if (!base->master) s.packet = packet_test::SaveBytes(base);
  for (uint32_t i = 0; base->changeLog && i < base->changeLog->Count(); ++i) {
    const ChangeLogEntry& e = base->changeLog->EntryAt(i);
    s.log.insert(s.log.end(), {e.record, e.original, e.action});
  }
  s.live = base->liveCount;
  s.next = base->nextRecordNo;
  for (uint32_t r = 1; r < base->nextRecordNo; ++r) {
    uint8_t state = 0;
    base->ReadStoredField(r, 0, &state, nullptr);
    s.states.push_back(state);
  }
  for (DSIDX* index = base->firstIndex; index; index = index->next) {
    std::vector<uint32_t> order;
    for (uint32_t p = 1; p <= index->entryCount; ++p) order.push_back(index->RecordAt(p));
    s.orders.push_back(order);
  }
  for (uint32_t i = 1; base->links && i <= base->links->Count(); ++i) {
    const DetailLink* link = base->links->LinkAt(i);
    if (link->detail && link->nestedField) s.details.push_back(StateOf(link->detail));
  }
  return s;
}
