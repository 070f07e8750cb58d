// DSExprList: the conditions on records that a list keeps, each an
// expression program or a FilterHandler callback, with ids that are never
// reused within a list. Three kinds of list exist: a dataset's constraints
// and default values (kinds 1 and 2), a filter index's filters (kind 0 and
// handler entries) and a cursor's locate condition (one kind 0 entry).
//
// Entries stand in the order they were added, so their ids ascend. A
// handler may call back into the engine while the list walks its entries:
// it may add or remove entries of the same list, and even have the list
// destroyed (through Destroy), without the walk going astray.
#pragma once
#include <cstdint>

#include "engine/core/interfaces.h"

class DSBASE;
class DSRecordExpr;

// Entry kinds.
constexpr int32_t EXPRKIND_FILTER = 0;  // also locate
constexpr int32_t EXPRKIND_CONSTRAINT = 1;
constexpr int32_t EXPRKIND_DEFAULT = 2;

class DSExprList {
 public:
  // The bytes of the message of the constraint that failed last, its NUL
  // included.
  static constexpr uint32_t kMessageSize = 128;

  struct Entry {
    int32_t id;
    void* program;             // the list's own copy (null for a handler entry)
    uint32_t length;           // of the program, in bytes
    DSRecordExpr* expression;  // compiled; null for a handler entry or a failed recompile
    ClientData client;         // handler entries only
    FilterHandler handler;
    int32_t kind;
    int32_t fieldNo;  // a constraint's or default value's field; 0 the record
  };

  // An empty list for the dataset (its locale and fields), next id 1.
  explicit DSExprList(DSBASE* owner);
  // Frees every program copy, destroys every expression, then the entries
  // and the work record.
  ~DSExprList();
  DSExprList(const DSExprList&) = delete;
  DSExprList& operator=(const DSExprList&) = delete;

  // Destroys the list now, or, while it walks its entries for a handler
  // that asked for this, as soon as that walk ends. Null: nothing.
  static void Destroy(DSExprList* list);

  // Compiles the program of `kind` for the dataset and adds it with the
  // next id (into `id` when given). A null program or length 0 adds
  // nothing (0). Kinds 1 and 2 begin with their constraint header: 16389
  // for a block too short to hold it. A required flag in the header marks
  // the field required. The compiler's status (9473, 11871, 16389), 9473
  // when the entries cannot grow; nothing is added on failure.
  DSStatus AddProgram(const void* program, uint32_t length, int32_t* id, int32_t kind);
  // Adds a handler entry with the next id (into `id` when given); 9986 for a
  // null handler, 9473 with nothing added.
  DSStatus AddHandler(ClientData client, FilterHandler handler, int32_t* id);
  // Removes the entry with that id, the later ones moving down; 8712 when
  // no entry has it.
  DSStatus RemoveById(int32_t id);
  // 1 when every filter, constraint and handler accepts the record (an
  // empty list accepts every record), else 0, in entry order, stopping at
  // the first refusal, whose message a refusing expression leaves in
  // `message`. Default values and entries without an expression or a
  // handler accept. Entries added during the walk wait for the next one;
  // entries removed during it are not called.
  int32_t EvaluateAll(uint8_t* record);
  // 1 when every constraint of the field accepts `value` (null: blank) in
  // the work record, else 0 with its message; entries are skipped while the
  // work record cannot be had.
  int32_t CheckFieldConstraints(uint32_t fieldNo, const void* value);
  // Recompiles every program against the dataset's fields as they are now;
  // an entry that fails keeps no expression (and accepts). Frees the work
  // record. The status of the last recompile.
  DSStatus RecompileAll();
  // Writes every default value of a field, in entry order, into the buffer
  // (a null result blanks the field; a later default sees an earlier one);
  // answers 0.
  DSStatus ApplyDefaults(uint8_t* record);

  uint32_t Count() const { return count; }

  DSBASE* owner;
  int32_t nextId = 1;
  uint32_t capacity = 0;
  uint8_t* workRecord = nullptr;  // the dataset's record size; made by the first field check
  char message[kMessageSize] = {};
  uint32_t count = 0;
  Entry* entries = nullptr;  // heap block of capacity entries

 private:
  // Room for one more entry, doubling; 9473.
  DSStatus EnsureRoom();
  // The index of the first entry whose id is above `id`, or count.
  uint32_t FirstAfter(int32_t id) const;
  // Frees an entry's program copy and destroys its expression.
  static void ReleaseEntry(Entry& entry);

  uint32_t walks_ = 0;      // EvaluateAll calls under way
  bool destroyLater_ = false;  // Destroy was asked for during a walk
};
