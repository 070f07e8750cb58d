// DSExprList: the conditions on records that a list keeps (filters, locate
// conditions, constraints, default values), each an expression program or a
// FilterHandler callback, with ids that are never reused within a list.
//
// This is the part a filter index needs: filter entries, handler entries,
// removal by id and the evaluation of a record. The expression engine is not
// built yet, so a program cannot be compiled: AddProgram answers 10756 and
// adds nothing, and no entry ever holds an expression. Constraint checks and
// default values come with the expression engine.
#pragma once
#include <cstdint>

#include "engine/core/interfaces.h"

class DSBASE;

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
    void* program;        // the list's own copy (null for a handler entry)
    uint32_t length;      // of the program, in bytes
    void* expression;     // the compiled program; null for a handler entry
    ClientData client;    // handler entries only
    FilterHandler handler;
    int32_t kind;
    int32_t fieldNo;      // a constraint's or default value's field; 0 the record
  };

  // An empty list for the dataset (its locale and fields), next id 1.
  explicit DSExprList(DSBASE* owner);
  // Frees every program copy and the entries.
  ~DSExprList();
  DSExprList(const DSExprList&) = delete;
  DSExprList& operator=(const DSExprList&) = delete;

  // A null program or length 0 adds nothing (0). Otherwise 10756: there is
  // no expression engine to compile the program; nothing is added.
  DSStatus AddProgram(const void* program, uint32_t length, int32_t* id, int32_t kind);
  // Adds a handler entry with the next id (into `id` when given); 9986 for a
  // null handler, 9473 with nothing added.
  DSStatus AddHandler(ClientData client, FilterHandler handler, int32_t* id);
  // Removes the entry with that id, the later ones moving down; 8712 when
  // no entry has it.
  DSStatus RemoveById(int32_t id);
  // 1 when every filter and handler accepts the record (an empty list
  // accepts every record), else 0; in entry order, stopping at the first
  // refusal. Default-value entries and entries without an expression or a
  // handler accept.
  int32_t EvaluateAll(uint8_t* record);
  // Recompiles every program after the dataset's fields changed: no entry
  // holds a program yet, so 0.
  DSStatus RecompileAll();

  uint32_t Count() const { return count; }

  DSBASE* owner;
  int32_t nextId = 1;
  uint32_t capacity = 0;
  char message[kMessageSize] = {};
  uint32_t count = 0;
  Entry* entries = nullptr;  // heap block of capacity entries

 private:
  // Room for one more entry, doubling; 9473.
  DSStatus EnsureRoom();
};
