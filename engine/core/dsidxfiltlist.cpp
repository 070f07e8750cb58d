#include "engine/core/dsidxfiltlist.h"

#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/expr/expr.h"

namespace {
// The entry array's first size; it doubles after that.
constexpr uint32_t kFirstEntries = 2;
// A constraint or default-value program begins with its header: the
// message length N (u32), the field number (u32), the required flag (one
// byte), then N bytes of message.
constexpr uint32_t kHeaderSize = 9;
constexpr uint32_t kHeaderFieldNoAt = 4;

// True for the kinds whose programs carry a constraint header.
bool HasHeader(int32_t kind) { return kind == EXPRKIND_CONSTRAINT || kind == EXPRKIND_DEFAULT; }

// 16389 when a program of `kind` cannot hold its header and message.
DSStatus CheckHeader(const void* program, uint32_t length, int32_t kind) {
  if (!HasHeader(kind)) return DS_OK;
  if (length < kHeaderSize) return DSERR_DATAPACKETMISMATCH;
  uint32_t messageLength = 0;
  std::memcpy(&messageLength, program, sizeof messageLength);
  if (uint64_t{kHeaderSize} + messageLength > length) return DSERR_DATAPACKETMISMATCH;
  return DS_OK;
}

// The field a checked header names, whole: a number beyond the dataset's
// fields must not be cut down to one of them. 0 for a program without header.
int32_t HeaderFieldNo(const void* program, int32_t kind) {
  if (!HasHeader(kind)) return 0;
  int32_t fieldNo = 0;
  std::memcpy(&fieldNo, static_cast<const uint8_t*>(program) + kHeaderFieldNoAt, sizeof fieldNo);
  return fieldNo;
}

// The required attribute a compiled header asked for, on fields of the dataset.
void MarkRequired(DSBASE* base, int32_t fieldNo, int32_t required) {
  if (!required || fieldNo < 1 || static_cast<uint32_t>(fieldNo) > base->fieldCount) return;
  base->Field(static_cast<uint32_t>(fieldNo)).attributes |= FIELDATTR_REQUIRED;
}
}  // namespace

DSExprList::DSExprList(DSBASE* ownerBase) : owner(ownerBase) {}

DSExprList::~DSExprList() {
  for (uint32_t i = 0; i < count; ++i) ReleaseEntry(entries[i]);
  FreeBlock(entries);
  FreeBlock(workRecord);
}

void DSExprList::Destroy(DSExprList* list) {
  if (!list) return;
  if (list->walks_ > 0) list->destroyLater_ = true;
  else delete list;
}

void DSExprList::ReleaseEntry(Entry& entry) {
  FreeBlock(entry.program);
  DSExprDestroy(entry.expression);
  entry.program = nullptr;
  entry.expression = nullptr;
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

uint32_t DSExprList::FirstAfter(int32_t id) const {
  uint32_t low = 0, high = count;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    if (entries[mid].id <= id) low = mid + 1;
    else high = mid;
  }
  return low;
}

DSStatus DSExprList::AddProgram(const void* program, uint32_t length, int32_t* id, int32_t kind) {
  if (!program || length == 0) return DS_OK;
  // These programs come from files: the header is checked before anything
  // reads it, and the compiler is bounded by the length.
  DSStatus status = CheckHeader(program, length, kind);
  if (!status) status = EnsureRoom();
  if (status) return status;
  void* copy = nullptr;
  status = AllocBlock(length, &copy, false);
  if (status) return status;
  std::memcpy(copy, program, length);
  DSRecordExpr* expression = nullptr;
  int32_t required = 0;
  status = DSExprCreate(static_cast<uint32_t>(kind), copy, length, nullptr, &expression, &required,
                        owner);
  if (status) {
    FreeBlock(copy);
    return status;
  }
  Entry& entry = entries[count];
  entry = Entry{};
  entry.id = nextId;
  entry.program = copy;
  entry.length = length;
  entry.expression = expression;
  entry.kind = kind;
  entry.fieldNo = HeaderFieldNo(copy, kind);
  MarkRequired(owner, entry.fieldNo, required);
  if (id) *id = entry.id;
  ++count;
  ++nextId;
  return DS_OK;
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
    ReleaseEntry(entries[i]);
    std::memmove(entries + i, entries + i + 1, size_t{count - i - 1} * sizeof(Entry));
    --count;
    return DS_OK;
  }
  return DSERR_OBJNOTFOUND;
}

int32_t DSExprList::EvaluateAll(uint8_t* record) {
  // A handler may add or remove entries, and so grow or move the array:
  // the walk goes by id, finding its place again after every handler, and
  // stops before the ids added since it began.
  const int32_t end = nextId;
  int32_t accepted = 1;
  ++walks_;
  for (uint32_t i = 0; i < count && entries[i].id < end;) {
    const Entry entry = entries[i];
    if (entry.expression) {
      if (entry.kind != EXPRKIND_DEFAULT && !DSExprEvaluate(entry.expression, record, owner)) {
        DSExprCopyMessage(entry.expression, message);
        accepted = 0;
        break;
      }
      ++i;
    } else if (entry.handler) {
      if (entry.handler(entry.client, record) == 0) {
        accepted = 0;
        break;
      }
      if (destroyLater_) break;  // the list went with its entries
      i = FirstAfter(entry.id);
    } else {
      ++i;  // a program whose recompile failed accepts
    }
  }
  --walks_;
  if (walks_ == 0 && destroyLater_) delete this;
  return accepted;
}

int32_t DSExprList::CheckFieldConstraints(uint32_t fieldNo, const void* value) {
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    if (!entry.expression || entry.kind != EXPRKIND_CONSTRAINT ||
        entry.fieldNo != static_cast<int32_t>(fieldNo))
      continue;
    if (!workRecord && AllocBlock(owner->recordSize ? owner->recordSize : 1,
                                  reinterpret_cast<void**>(&workRecord), true))
      continue;
    owner->WriteBufferField(workRecord, fieldNo, value);
    if (!DSExprEvaluate(entry.expression, workRecord, owner)) {
      DSExprCopyMessage(entry.expression, message);
      return 0;
    }
  }
  return 1;
}

DSStatus DSExprList::RecompileAll() {
  // The work record has the old record size.
  FreeBlock(workRecord);
  workRecord = nullptr;
  DSStatus last = DS_OK;
  for (uint32_t i = 0; i < count; ++i) {
    Entry& entry = entries[i];
    if (!entry.expression) continue;
    DSExprDestroy(entry.expression);
    entry.expression = nullptr;
    DSRecordExpr* expression = nullptr;
    int32_t required = 0;
    last = DSExprCreate(static_cast<uint32_t>(entry.kind), entry.program, entry.length, nullptr,
                        &expression, &required, owner);
    if (last) continue;
    entry.expression = expression;
    entry.fieldNo = HeaderFieldNo(entry.program, entry.kind);
    MarkRequired(owner, entry.fieldNo, required);
  }
  return last;
}

DSStatus DSExprList::ApplyDefaults(uint8_t* record) {
  for (uint32_t i = 0; i < count; ++i) {
    const Entry& entry = entries[i];
    if (!entry.expression || entry.kind != EXPRKIND_DEFAULT || entry.fieldNo == 0) continue;
    // A field beyond the dataset's is not written.
    if (entry.fieldNo < 0 || static_cast<uint32_t>(entry.fieldNo) > owner->fieldCount) continue;
    DSExprEvaluate(entry.expression, record, owner);
    const void* value = DSExprResultValue(entry.expression);  // null: the field goes blank
    owner->WriteBufferField(record, static_cast<uint32_t>(entry.fieldNo), value);
  }
  return DS_OK;
}
