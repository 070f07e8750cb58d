#include "engine/core/blobstore.h"

#include <atomic>
#include <cstring>

#include "engine/core/memory.h"

namespace {
// The entry array starts with this many entries and then doubles, so a
// million blobs cost a few dozen copies of the array, not tens of thousands.
constexpr uint32_t kFirstEntryCount = 16;
// Handles are positive 32-bit numbers.
constexpr uint32_t kMaxEntries = INT32_MAX;
// Blobs up to this size are packed: a block of their own would cost a block
// header and the heap's rounding, as much again as a short memo's bytes.
constexpr uint32_t kPackedLimit = 1024;
// Chunks start small, so that a store of a few memos takes little, and double
// up to the last size, which a load of many blobs fills with little left
// over. The last leaves room for the chunk's and the heap's headers, so that
// a chunk takes whole pages.
constexpr uint32_t kFirstChunkBytes = 1024;
constexpr uint32_t kLastChunkBytes = (uint32_t{256} << 10) - 64;
static_assert(kPackedLimit <= kFirstChunkBytes, "a packed blob fits a fresh chunk");

std::atomic<bool> gPacking{true};
}  // namespace

// The header of a chunk; its packed bytes follow it.
struct DSBlobStore::Chunk {
  Chunk* previous;
  uint32_t size;  // bytes after the header
  uint32_t used;  // bytes given out from the start
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

bool DSBlobStore::SetPackingForTest(bool enabled) { return gPacking.exchange(enabled); }

DSBlobStore::~DSBlobStore() {
  for (uint32_t i = 0; i < count_; ++i) Release(entries_[i]);
  FreeChunks();
  FreeBlock(entries_);
}

void DSBlobStore::FreeChunks() {
  while (chunk_) {
    Chunk* previous = chunk_->previous;
    FreeLocked(chunk_);
    chunk_ = previous;
  }
}

uint8_t* DSBlobStore::PackedRoom(uint32_t length) {
  if (!chunk_ || chunk_->size - chunk_->used < length) {
    uint32_t size = kFirstChunkBytes;
    if (chunk_) size = chunk_->size < kLastChunkBytes / 2 ? chunk_->size * 2 : kLastChunkBytes;
    // The room left in a full chunk (less than a packed blob) stays unused.
    auto* fresh = static_cast<Chunk*>(AllocLocked(sizeof(Chunk) + size));
    if (!fresh) return nullptr;
    *fresh = Chunk{chunk_, size, 0};
    chunk_ = fresh;
  }
  uint8_t* at = chunk_->Bytes() + chunk_->used;
  chunk_->used += length;
  return at;
}

uint8_t* DSBlobStore::TakeBytes(uint32_t length, uint32_t* packed) {
  // A packed blob must read, write and save as the same bytes in a block of
  // their own would: only where they lie differs.
  *packed = length <= kPackedLimit && gPacking.load(std::memory_order_relaxed) ? 1 : 0;
  return *packed ? PackedRoom(length) : static_cast<uint8_t*>(AllocLocked(length));
}

bool DSBlobStore::AtTop(const Entry& entry) const {
  if (!entry.packed || !chunk_) return false;
  const auto begin = reinterpret_cast<uintptr_t>(chunk_->Bytes());
  const auto at = reinterpret_cast<uintptr_t>(entry.bytes);
  return at >= begin && at + entry.length == begin + chunk_->used;
}

void DSBlobStore::Release(Entry& entry) {
  if (!entry.packed) FreeLocked(entry.bytes);
  // Bytes at the newest chunk's top are given back, so that an abandoned
  // edit, whose blobs go newest first, leaves no hole behind.
  else if (AtTop(entry)) chunk_->used -= entry.length;
  entry = Entry{0, 0, nullptr};
}

DSStatus DSBlobStore::TestHandle(BlobHandle handle) const {
  if (handle < 0) return DSERR_BLOBNOTFETCHED;
  if (handle == 0 || static_cast<uint32_t>(handle) > count_) return DSERR_INVALIDBLOBHANDLE;
  return DS_OK;
}

DSStatus DSBlobStore::GrowEntries() {
  if (capacity_ >= kMaxEntries) return DSERR_NOMEMORY;
  uint64_t wanted = capacity_ < kFirstEntryCount ? kFirstEntryCount : uint64_t{capacity_} * 2;
  if (wanted > kMaxEntries) wanted = kMaxEntries;
  void* grown = nullptr;
  DSStatus status = AllocBlock(static_cast<size_t>(wanted) * sizeof(Entry), &grown, true);
  if (status) return status;
  if (entries_) std::memcpy(grown, entries_, count_ * sizeof(Entry));
  FreeBlock(entries_);
  entries_ = static_cast<Entry*>(grown);
  capacity_ = static_cast<uint32_t>(wanted);
  return DS_OK;
}

DSStatus DSBlobStore::AddBlob(const void* data, uint32_t length, BlobHandle* handle) {
  if (!data && length) return DSERR_INVALIDPARAM;
  if (count_ == capacity_) {
    DSStatus status = GrowEntries();
    if (status) return status;
  }
  Entry entry{length, 0, nullptr};
  if (length) {
    entry.bytes = TakeBytes(length, &entry.packed);
    if (!entry.bytes) return DSERR_NOMEMORY;
    std::memcpy(entry.bytes, data, length);
  }
  entries_[count_++] = entry;
  if (handle) *handle = static_cast<BlobHandle>(count_);
  return DS_OK;
}

DSStatus DSBlobStore::WriteBlobAt(const void* data, uint32_t offset, BlobHandle handle,
                                  uint32_t length) {
  // 1-2. A valid handle and an offset within the blob.
  DSStatus status = TestHandle(handle);
  if (status) return status;
  Entry& entry = entries_[handle - 1];
  if (offset > entry.length) return DSERR_OUTOFRANGE;
  // 3. Without data there is nothing to write: the blob is emptied, whatever
  // the range.
  if (!data) {
    Release(entry);
    return DS_OK;
  }
  const uint64_t end = uint64_t{offset} + length;
  if (end <= entry.length) {
    // Nothing written to an empty blob: it has no bytes to write into.
    if (length) std::memcpy(entry.bytes + offset, data, length);
    return DS_OK;
  }
  // 4. Cut at the offset and append: at the newest chunk's top a small blob
  // grows where it is, else its bytes move to new room.
  if (end > UINT32_MAX) return DSERR_NOMEMORY;
  if (AtTop(entry) && end <= kPackedLimit && chunk_->size - chunk_->used >= end - entry.length) {
    chunk_->used += static_cast<uint32_t>(end) - entry.length;
    std::memcpy(entry.bytes + offset, data, length);
    entry.length = static_cast<uint32_t>(end);
    return DS_OK;
  }
  uint32_t packed = 0;
  uint8_t* bytes = TakeBytes(static_cast<uint32_t>(end), &packed);
  if (!bytes) return DSERR_NOMEMORY;
  if (offset) std::memcpy(bytes, entry.bytes, offset);
  std::memcpy(bytes + offset, data, length);
  Release(entry);
  entry = Entry{static_cast<uint32_t>(end), packed, bytes};
  return DS_OK;
}

DSStatus DSBlobStore::ReplaceBlob(BlobHandle handle, const void* data, uint32_t length) {
  DSStatus status = TestHandle(handle);
  if (status) return status;
  if (!data && length) return DSERR_INVALIDPARAM;
  Entry& entry = entries_[handle - 1];
  if (length == 0) {
    Release(entry);
    return DS_OK;
  }
  // A shorter value keeps the block it fits in; its tail no longer counts.
  if (length <= entry.length) {
    std::memmove(entry.bytes, data, length);
    entry.length = length;
    return DS_OK;
  }
  return WriteBlobAt(data, 0, handle, length);
}

DSStatus DSBlobStore::BlobLength(BlobHandle handle, uint32_t* length) const {
  DSStatus status = TestHandle(handle);
  if (status == DSERR_BLOBNOTFETCHED && length) *length = static_cast<uint32_t>(handle);
  if (status) return status;
  if (length) *length = entries_[handle - 1].length;
  return DS_OK;
}

DSStatus DSBlobStore::ReadBlobAt(BlobHandle handle, uint32_t offset, uint32_t* length,
                                 void* destination) const {
  DSStatus status = TestHandle(handle);
  if (status) return status;
  const Entry& entry = entries_[handle - 1];
  uint32_t n = offset < entry.length ? entry.length - offset : 0;
  if (length && *length < n) n = *length;
  if (n && !destination) return DSERR_INVALIDPARAM;
  if (n) std::memcpy(destination, entry.bytes + offset, n);
  if (length) *length = n;
  return DS_OK;
}

int32_t DSBlobStore::BlobEquals(uint32_t length, const void* bytes, BlobHandle handle) const {
  if (handle < 0) return length == static_cast<uint32_t>(handle) ? 1 : 0;
  if (TestHandle(handle)) return length == 0 ? 1 : 0;
  const Entry& entry = entries_[handle - 1];
  if (entry.length != length) return 0;
  if (length == 0) return 1;
  return bytes && std::memcmp(entry.bytes, bytes, length) == 0 ? 1 : 0;
}

DSStatus DSBlobStore::BlobData(BlobHandle handle, uint32_t* length, const uint8_t** data) const {
  DSStatus status = TestHandle(handle);
  if (status == DSERR_BLOBNOTFETCHED) {
    if (length) *length = static_cast<uint32_t>(handle);
    if (data) *data = nullptr;
  }
  if (status) return status;
  if (length) *length = entries_[handle - 1].length;
  if (data) *data = entries_[handle - 1].bytes;
  return DS_OK;
}

void DSBlobStore::ClearBlobs() {
  for (uint32_t i = 0; i < count_; ++i) Release(entries_[i]);
  FreeChunks();
  count_ = 0;
  undoMark_ = 0;
}

void DSBlobStore::DiscardBlob(BlobHandle handle) {
  if (handle == 0) {
    while (count_ > undoMark_) Release(entries_[--count_]);
    return;
  }
  if (handle < 0 || static_cast<uint32_t>(handle) > count_) return;
  Release(entries_[handle - 1]);
  if (static_cast<uint32_t>(handle) == count_) --count_;
  // The number just given back is handed out again by the next AddBlob; that
  // blob belongs to an edit in progress, so it must stay above the mark.
  if (undoMark_ > count_) undoMark_ = count_;
}

DSStatus DSBlobStore::ExchangeBytes(BlobHandle handle, uint8_t** bytes, uint32_t* length) {
  const DSStatus status = TestHandle(handle);
  if (status) return status;
  Entry& entry = entries_[handle - 1];
  // Packed bytes are no block the caller could free: they stay behind.
  uint8_t* const held = entry.packed ? nullptr : entry.bytes;
  const uint32_t heldLength = entry.packed ? 0 : entry.length;
  if (entry.packed) Release(entry);
  entry = Entry{*length, 0, *bytes};
  *bytes = held;
  *length = heldLength;
  return DS_OK;
}
