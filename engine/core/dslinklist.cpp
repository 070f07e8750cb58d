/*
 * Keeps the links from a master dataset to its details and finds the detail rows that carry a
 * given link id. Two routes share one filter, WalkListedSlots: ListDetailRows scans the detail on
 * each call into a list the link reuses, while DetailRowsForSave sorts the slots by link id once
 * and then searches them. The sorted groups don't follow later edits to the detail, so
 * ForgetSaveGroups has to run when the save ends.
 */
#include "engine/core/dslinklist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/changelog.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

// A detail's listed slots sorted by (link id, slot): the rows of one link id
// are a run, in slot order as ListDetailRows lists them.
class DetailRowGroups {
 public:
  BOOL view = FALSE;
  // Parallel to slots: entry i of both vectors describes one row, so a range found in ids applies
  // unchanged to slots.
  std::vector<uint32_t> ids;
  std::vector<uint32_t> slots;
};

namespace {
bool HasLogEntries(const DSBASE& base) { return base.changeLog && base.changeLog->Count() != 0; }

// The columns a detail contributes to a packet, its own details included.
uint32_t DetailColumns(const DSBASE& d, BOOL clientView) {
  uint32_t n = clientView ? d.clientFieldCount : d.fieldCount;
  // The link field counts as a column only while the detail has log entries; the n > 0 tests keep
  // the unsigned count from wrapping.
  if (d.linkFieldNo != 0 && !HasLogEntries(d) && n > 0) --n;
  for (uint32_t f = 1; f <= d.fieldCount; ++f) {
    const FieldDescriptor& field = d.Field(f);
    if (field.calcKind == DSBASE::kCalcKindAdded && !(field.attributes & FIELDATTR_LINKFIELD) && n > 0) --n;
  }
  if (d.links) n += d.links->CountPacketFields(clientView);
  return n;
}
}  // namespace

DSLinkList::DSLinkList(DSBASE* master) {
  Setup(0, sizeof(DetailLink), 1);
  ownerWord = reinterpret_cast<uintptr_t>(master);
}

DSLinkList::~DSLinkList() {
  for (uint32_t i = 1; i <= count; ++i) {
    DetailLink* link = LinkAt(i);
    if (!link->detail) continue;
    // Cleared before Release, which may destroy the detail, so the detail can't be touched
    // afterwards.
    link->detail->master = nullptr;
    link->detail->Release();
  }
  for (uint32_t i = 1; i <= count; ++i) {
    std::free(LinkAt(i)->rows);
    delete LinkAt(i)->saveGroups;
  }
}

DSStatus DSLinkList::AddNestedLink(DSBASE* detail, uint32_t nestedField, uint32_t linkFieldNo,
                                   uint32_t* entryNo) {
  DetailLink link{};
  // No reference is added here although the destructor releases one, so the caller must hand one
  // over.
  link.detail = detail;
  link.nestedField = nestedField;
  uint32_t index = 0;
  DSStatus status = AppendItem(&link, &index);
  if (status) return status;
  // Set only once the append has succeeded, so a failure leaves the detail as it was.
  detail->linkFieldNo = linkFieldNo;
  if (entryNo) *entryNo = index;
  return DS_OK;
}

DSStatus DSLinkList::SetLinkFields(DSBASE* detail, uint32_t n, const uint32_t* masterFields,
                                   const uint32_t* detailFields, uint32_t* entryNo) {
  if (n > kMaxKeyFields || (n && (!masterFields || !detailFields)) || !entryNo) return DSERR_INVALIDPARAM;
  DetailLink* link = nullptr;
  if (*entryNo != 0) {
    link = LinkAt(*entryNo);
    if (!link) return DSERR_INVALIDPARAM;
  } else {
    DetailLink fresh{};
    DSStatus status = AppendItem(&fresh, entryNo);
    if (status) return status;
    // Fetched by number because the append stored a copy of fresh, and writes to the local would
    // be lost.
    link = LinkAt(*entryNo);
  }
  link->detail = detail;
  link->linkFieldCount = n;
  detail->linkFieldCount = n;
  for (uint32_t i = 0; i < n; ++i) {
    link->masterLinkFields[i] = static_cast<uint16_t>(masterFields[i]);
    detail->linkFields[i] = static_cast<uint16_t>(detailFields[i]);
  }
  return DS_OK;
}

DetailLink* DSLinkList::LinkOfField(uint32_t fieldNo) const {
  for (uint32_t i = 1; i <= count; ++i)
    if (LinkAt(i)->nestedField == fieldNo) return LinkAt(i);
  return nullptr;
}

DSStatus DSLinkList::BindNestedFields() {
  DSBASE* master = Master();
  uint32_t bound = 0;
  // Pairs by order and stops when fields or links run out. With table fields 2 and 5 and three
  // links, link 1 gets 2, link 2 gets 5 and link 3 keeps its old nestedField.
  for (uint32_t f = 1; f <= master->fieldCount && bound < count; ++f) {
    FieldDescriptor& field = master->Field(f);
    if (field.fieldType != fldTABLE) continue;
    DetailLink* link = LinkAt(++bound);
    link->nestedField = f;
    if (link->detail) field.units1 = static_cast<uint16_t>(link->detail->definedFieldCount);
  }
  return DS_OK;
}

uint32_t DSLinkList::CountPacketFields(BOOL clientView) const {
  uint32_t n = 0;
  for (uint32_t i = 1; i <= count; ++i)
    if (const DSBASE* d = LinkAt(i)->detail) n += DetailColumns(*d, clientView);
  return n;
}

namespace {
// The slots of the detail that ListDetailRows would list for some link id,
// with that id, in slot order; calls `take` (link id, slot) for each.
template <typename Take>
void WalkListedSlots(const DSBASE& d, BOOL view, Take take) {
  const uint32_t n = d.nextRecordNo - 1;
  const uint32_t f = d.linkFieldNo;
  if (f == 0 || f > d.fieldCount || !d.columns || !d.columns[f - 1]) return;
  const uint32_t width = d.Field(f).length > 0 ? static_cast<uint32_t>(d.Field(f).length) : 0;
  // A link field narrower than four bytes fills only the low bytes of the zeroed value; a wider
  // one gives its first four.
  const uint32_t taken = width < sizeof(uint32_t) ? width : sizeof(uint32_t);
  const bool hidesOld = d.noLog && !d.isDelta;
  for (uint32_t s = 1; s <= n && s <= d.capacity; ++s) {
    const uint8_t state = d.stateColumn[s - 1];
    if (view && (state & ROWSTATE_FREE)) continue;
    if (view && hidesOld && (state & (ROWSTATE_ORIGINAL | ROWSTATE_DELETED))) continue;
    uint32_t value = 0;
    std::memcpy(&value, d.columns[f - 1] + size_t{s - 1} * width, taken);
    take(value, s);
  }
}
}  // namespace

DSStatus DetailRowsForSave(DetailLink* link, BOOL view, uint32_t linkId, uint32_t* count, uint32_t** rows) {
  *count = 0;
  *rows = nullptr;
  DetailRowGroups* groups = link->saveGroups;
  // Groups built for the other view setting list different slots, so they are rebuilt.
  if (!groups || groups->view != view) {
    delete groups;
    link->saveGroups = groups = new (kNoThrow) DetailRowGroups();
    if (!groups) return DSERR_NOMEMORY;
    groups->view = view;
    const DSStatus grown = TryGrow([&] {
      std::vector<std::pair<uint32_t, uint32_t>> listed;
      WalkListedSlots(*link->detail, view, [&](uint32_t id, uint32_t slot) { listed.emplace_back(id, slot); });
      std::sort(listed.begin(), listed.end());
      groups->ids.reserve(listed.size());
      groups->slots.reserve(listed.size());
      for (const auto& [id, slot] : listed) {
        groups->ids.push_back(id);
        groups->slots.push_back(slot);
      }
    });
    // Half-built groups must go, or the next call would take them for complete.
    if (grown) {
      delete groups;
      link->saveGroups = nullptr;
      return grown;
    }
  }
  // With ids {3, 3, 5} and slots {2, 9, 4}, link id 3 gives count 2 and rows at slot 2; link id 4
  // gives count 0. The rows point into the groups, so callers must not free them.
  const auto [first, last] = std::equal_range(groups->ids.begin(), groups->ids.end(), linkId);
  *count = static_cast<uint32_t>(last - first);
  *rows = groups->slots.data() + (first - groups->ids.begin());
  return DS_OK;
}

void ForgetSaveGroups(DSLinkList* links) {
  for (uint32_t i = 1; links && i <= links->Count(); ++i) {
    DetailLink* link = links->LinkAt(i);
    delete link->saveGroups;
    link->saveGroups = nullptr;
    // Details can have details of their own; a null list ends the recursion.
    if (link->detail) ForgetSaveGroups(link->detail->links);
  }
}

DSStatus ListDetailRows(DetailLink* link, BOOL view, uint32_t linkId, uint32_t* count, uint32_t** rows) {
  *count = 0;
  *rows = nullptr;
  DSBASE& d = *link->detail;
  // 1. Record slots of the detail; the list grows only with the detail.
  const uint32_t n = d.nextRecordNo - 1;
  // Room for every slot of the detail means the fill below needs no bounds check. The old contents
  // aren't copied, since each call refills the list from the start, and a failed allocation leaves
  // the old list in place.
  if (link->rowCapacity < n) {
    auto* grown = static_cast<uint32_t*>(TryMalloc(size_t{n} * sizeof(uint32_t)));
    if (!grown) return DSERR_NOMEMORY;
    std::free(link->rows);
    link->rows = grown;
    link->rowCapacity = n;
  }
  // 2. The slots with this link id, in slot order.
  uint32_t listed = 0;
  WalkListedSlots(d, view, [&](uint32_t id, uint32_t slot) {
    if (id == linkId) link->rows[listed++] = slot;
  });
  // 3. The link's own list, with its count.
  *count = listed;
  *rows = link->rows;
  return DS_OK;
}
