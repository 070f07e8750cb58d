// DSIDXFILT: the filter index of a cursor, holding the records of a base
// order that pass every filter of the cursor, in that order's key order. It
// reads each record to test into a buffer of its own and asks its filter
// list; without a list (or with an empty one) every record passes.
//
// The filters judge a record by its stored values at the time of the call.
// A record whose slot was freed (blanked) before it is taken out is judged by
// where it stands instead: it leaves the index when it is an entry.
#pragma once
#include "engine/core/dsidx.h"
#include "engine/core/dsidxfiltlist.h"
#include "engine/core/interfaces.h"

class DSIDXFILT final : public DSIDX {
 public:
  // Kind 3, owned by `owner`, no filters.
  explicit DSIDXFILT(DSBASE* owner);
  // Frees the record buffer and the filter list, then as DSIDX.
  ~DSIDXFILT() override;

  // Empties the index, sizes it for a fraction of the owner's live records,
  // takes the key description when given, brings the record buffer to the
  // current record size (recompiling the filters when it changed), then
  // takes the passing records of `subset` (or of every slot). 9473 when the
  // buffer cannot be made; the description's and the fill's statuses.
  DSStatus BuildOrder(const IndexDescriptor* descriptor, DSIDX* subset) override;
  // The base insertion for a passing record; else nothing (0).
  DSStatus InsertEntry(uint32_t recordNo) override;
  // The base removal for a passing record (10756 when it is no entry), or
  // for a freed one that is still an entry; else nothing (0).
  DSStatus RemoveEntry(uint32_t recordNo) override;
  // Both pass: the base replacement; only the new one: its insertion; only
  // the old one: its removal; neither: nothing.
  DSStatus ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo) override;

  // True without filters; else the record read into the buffer must pass
  // every filter (a record that cannot be read does not pass).
  bool PassesFilters(uint32_t recordNo);
  // Adds an expression program as a filter (the list made when missing); its
  // id into `handle`. The list's status; a failed first filter leaves no list.
  DSStatus AddExpressionFilter(const void* program, uint32_t length, FilterHandle* handle);
  // Adds a FilterHandler with its client data as a filter; as above.
  DSStatus AddHandlerFilter(ClientData client, FilterHandler handler, FilterHandle* handle);
  // Removes a filter: 10756 without a list, 8712 for an unknown handle. The
  // list goes with its last filter; every record passes from then on.
  DSStatus RemoveFilter(FilterHandle handle);

  uint32_t recordBufferSize = 0;   // the record size the buffer was made for
  uint8_t* recordBuffer = nullptr;  // zero-filled RecordBuffer
  DSExprList* filterList = nullptr;

 protected:
  bool TakesRecord(uint32_t recordNo) override { return PassesFilters(recordNo); }

 private:
  // A buffer of the owner's current record size (the old one kept when the
  // size is the same; the filters recompiled when it is not); 9473.
  DSStatus PrepareRecordBuffer();
  // True for a freed record that the index still holds.
  bool FreedButListed(uint32_t recordNo) const;
  // A list made for a first filter that was not added goes again.
  void DropEmptyList();
  // Makes the list when missing and lets `add` (id out) add one filter; its
  // id into `handle` (0 on failure).
  template <typename Add>
  DSStatus AddFilter(FilterHandle* handle, Add add);
};
