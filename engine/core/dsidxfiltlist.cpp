#include "engine/core/dsidxfiltlist.h"

#include <cstring>

#include "engine/core/memory.h"

namespace {
// The entry array's first size; it doubles after that.
constexpr uint32_t kFirstEntries = 2;
}  // namespace

DSExprList::DSExprList(DSBASE* ownerBase) : owner(ownerBase) {}

DSExprList::~DSExprList() {
  for (uint32_t i = 0; i < count; ++i) FreeBlock(entries[i].program);
  FreeBlock(entries);
}

DSStatus DSExprList::EnsureRoom() {
  if (count < capacity) return DS_OK;
  const uint32_t grown = capacity ? capacity * 2 : kFirstEntries;
  void* block = nullptr;
  DSStatus status = AllocBlock(size_t{grown} * sizeof(Entry), &block, true);
  if (status) return status;
  if (entries) std::memcpy(block, entries, size_t{count} * sizeof(Entry));
  FreeBlock(entries);
  entries = static_cast<Entry*>(block);
  capacity = grown;
  return DS_OK;
}

DSStatus DSExprList::AddProgram(const void* program, uint32_t length, int32_t*, int32_t) {
  // 1. Nothing to add without a program.
  if (!program || length == 0) return DS_OK;
  // 2. Compiling needs the expression engine.
  return DSERR_NOTSUPPORTED;
}

DSStatus DSExprList::AddHandler(ClientData client, FilterHandler handler, int32_t* id) {
  if (!handler) return DSERR_INVALIDPARAM;
  DSStatus status = EnsureRoom();
  if (status) return status;
  Entry& entry = entries[count++];
  entry = Entry{};
  entry.id = nextId++;
  entry.client = client;
  entry.handler = handler;
  entry.kind = EXPRKIND_FILTER;
  if (id) *id = entry.id;
  return DS_OK;
}

DSStatus DSExprList::RemoveById(int32_t id) {
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].id != id) continue;
    FreeBlock(entries[i].program);
    std::memmove(entries + i, entries + i + 1, size_t{count - i - 1} * sizeof(Entry));
    --count;
    return DS_OK;
  }
  return DSERR_OBJNOTFOUND;
}

int32_t DSExprList::EvaluateAll(uint8_t* record) {
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    if (entry.expression) continue;  // compiled programs come with the expression engine
    if (entry.handler && entry.handler(entry.client, record) == 0) return 0;
  }
  return 1;
}

DSStatus DSExprList::RecompileAll() { return DS_OK; }
