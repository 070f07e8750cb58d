// DSIDX: one order of a dataset's records, a sorted array of record numbers
// with its own copy of an IndexDescriptor. The dataset's registry owns it.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

class DSBASE;

// Index kinds.
constexpr int32_t IDXKIND_ORDINARY = 1;
constexpr int32_t IDXKIND_CHANGE = 2;
constexpr int32_t IDXKIND_FILTER = 3;

class DSIDX {
 public:
  explicit DSIDX(DSBASE* owner);
  virtual ~DSIDX();
  DSIDX(const DSIDX&) = delete;
  DSIDX& operator=(const DSIDX&) = delete;

  // Takes the key description when given, then refills and orders the entries
  // from the owner's records (or from `subset`'s records, in its order).
  virtual DSStatus BuildOrder(const IndexDescriptor* descriptor, DSIDX* subset);
  // Keeps the entries current as the owner's records change.
  virtual DSStatus InsertEntry(uint32_t recordNo);
  virtual DSStatus RemoveEntry(uint32_t recordNo);
  virtual DSStatus ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo);

  // Copies the descriptor and derives the key length; 10000 for a key field
  // that cannot be compared, 9986 for a key list the owner's fields cannot hold.
  DSStatus SetKeyDescription(const IndexDescriptor& descriptor);
  // Drops every entry (the change counter counts the removals).
  void Empty();
  uint32_t AddUser() { return ++userCount; }
  // At 0 the owner unlinks and destroys the index.
  uint32_t DropUser();

  uint32_t capacity = 0;
  int32_t kind = IDXKIND_ORDINARY;
  DSBASE* owner = nullptr;
  int32_t temporary = 0;
  uint32_t userCount = 1;
  uint32_t changeCounter = 0;
  uint32_t entryCount = 0;
  uint32_t id = 0;
  IndexDescriptor descriptor{};
  DSIDX* next = nullptr;
  uint32_t* entries = nullptr;  // record numbers at positions 1 .. entryCount
  int32_t internal = 0;         // a link index the engine made for itself
  uint32_t insertPosition = 0;  // keyless indexes: where the next insert goes (0: end)

 protected:
  DSIDX() = default;  // for subclasses, which set owner and kind
};
