// DSLinkList: a master dataset's detail links, one DetailLink per detail,
// numbered from 1. A link ties a detail to the master through a nested
// field (the master's link id repeated in the detail's hidden link field),
// through link fields on both sides, or through a detail cursor. The list
// holds one reference to each detail and releases them with itself.
#pragma once
#include <cstdint>

#include "engine/core/dsarray.h"
#include "engine/core/dsrecords.h"
#include "platform/wintypes.h"

class DSBASE;
class DSCursor;
class DetailRowGroups;

// Bit 31 of a link id: the master record's details were not fetched.
constexpr uint32_t kLinkIdNotFetched = 0x80000000u;

struct DetailLink {
  DSBASE* detail;
  DSCursor* detailCursor;  // the cursor that follows a master cursor, or null
  uint32_t nestedField;    // the master's nested-dataset field; 0 for none
  uint32_t linkFieldCount;
  uint16_t masterLinkFields[kMaxKeyFields];
  uint32_t rowCapacity;  // ListDetailRows' working list, owned by the link
  uint32_t* rows;
  char masterIndexName[kMaxFieldName + 1];  // empty until the link's master index is known
  DetailRowGroups* saveGroups;  // the detail's rows by link id while a save runs, or null
  // Between the two passes of a modification check: the link's details
  // take the new link values, under this link id.
  uint32_t cascadePending;
  uint32_t pendingLinkId;
};

class DSLinkList : public DSArray {
 public:
  // An empty list of `master`'s links, growth step 1.
  explicit DSLinkList(DSBASE* master);
  // Each detail loses its master and is released once; the row lists go.
  ~DSLinkList();

  DSBASE* Master() const { return reinterpret_cast<DSBASE*>(ownerWord); }
  uint32_t Count() const { return count; }

  // Appends a link of `detail` through the master's nested field, no cursor,
  // no link fields; the detail's link field becomes `linkFieldNo`. The
  // link's number into `entryNo` (when given); 9473 with nothing added.
  DSStatus AddNestedLink(DSBASE* detail, uint32_t nestedField, uint32_t linkFieldNo, uint32_t* entryNo);
  // Sets the link fields of link *entryNo, or of a new link for 0 (its
  // number then into *entryNo): on the link the master's, on the detail
  // its own (the low 16 bits of each number). 9986 for more than 16 fields
  // or an entry that is not there; 9473.
  DSStatus SetLinkFields(DSBASE* detail, uint32_t count, const uint32_t* masterFields,
                         const uint32_t* detailFields, uint32_t* entryNo);
  // Link `entryNo` (1 to Count()), or null.
  DetailLink* LinkAt(uint32_t entryNo) const { return static_cast<DetailLink*>(ItemAt(entryNo)); }
  // The first link whose nested field is `fieldNo`, or null.
  DetailLink* LinkOfField(uint32_t fieldNo) const;
  // The k-th nested-dataset field of the master becomes the nested field of
  // the k-th link, and its units1 the detail's defined field count. 0.
  DSStatus BindNestedFields();
  // The packet columns of every detail, its own details included: its
  // fields (the client's count with `clientView`, else all) less a hidden
  // link field that goes unwritten without a change log and less the
  // client's calculated fields.
  uint32_t CountPacketFields(BOOL clientView) const;
};

// The record slots of the link's detail whose stored link field holds
// `linkId`, in slot order; with `view`, free slots are left out, and so
// are old versions and deleted rows of a detail that logs no changes and
// is not a delta. The list stays the link's (reused by the next call);
// 9473 with count 0 and no list when it cannot grow.
DSStatus ListDetailRows(DetailLink* link, BOOL view, uint32_t linkId, uint32_t* count, uint32_t** rows);

// With change logging off on the detail, every detail row of the link id
// whose RecordState is 0 is deleted and its slot freed (with `recurse`, its
// own details first, by its nested values); rows in any other state stay.
// The first failure ends the walk; 9473 before anything goes when the row
// list cannot be copied.
DSStatus RemoveDetailRows(DetailLink* link, uint32_t linkId, BOOL recurse);

// Whether the master record with this link id has details through the
// link: details not fetched, or rows the detail lists as it shows them.
DSStatus LinkHasDetails(DetailLink* link, uint32_t linkId, bool* has);
// Whether record r of the master has details through the link: by its link
// id for a link with a nested field (a blank one has none), else by the
// count of the link's detail cursor (none without one). The link id read
// into `linkId` when given.
DSStatus MasterRecordHasDetails(DSBASE& master, DetailLink* link, uint32_t recordNo, bool* has,
                                uint32_t* linkId);

// What ListDetailRows gives, for a save: the detail's slots are grouped by
// link id once (the first time a save asks) instead of walked for every
// master row. The list stays valid until ForgetSaveGroups. 9473.
DSStatus DetailRowsForSave(DetailLink* link, BOOL view, uint32_t linkId, uint32_t* count, uint32_t** rows);
// Drops the groups of every link of `links`, the details' own included.
void ForgetSaveGroups(DSLinkList* links);
