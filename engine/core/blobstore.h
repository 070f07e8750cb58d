// DSBlobStore: the bytes of a dataset's blob, memo and other variable-length
// values. A blob field holds a BlobHandle; handle h names entry h - 1 here.
//
//   handle      meaning
//   0           no blob (the field is empty)
//   1 .. count  the entry of that number
//   negative    not fetched with the datapacket; the value is the size word
//               the packet carried for it
//
// Entries above the undo mark belong to an edit that is not stored yet, so an
// abandoned edit drops them all at once (DiscardBlob(0)). Entries are never
// reused or renumbered except at the end of the store and by ClearBlobs. The
// store takes no lock: its callers hold the dataset's.
//
// Small blobs (most memos) are packed one after another into chunks the store
// owns, so a hundred thousand of them cost their bytes and not a heap block
// each; a larger one is a locked block of its own. An entry says which. Packed
// bytes stay where they are until their blob changes; room given up at the top
// of the newest chunk is used again, the rest only after ClearBlobs.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"

using BlobHandle = int32_t;

class DSBlobStore {
 public:
  // An empty store: no entries, mark 0.
  DSBlobStore() = default;
  // Releases every blob and the entry array.
  ~DSBlobStore();
  DSBlobStore(const DSBlobStore&) = delete;
  DSBlobStore& operator=(const DSBlobStore&) = delete;

  // A new blob holding a copy of `length` bytes of `data`; its handle into
  // `handle` (when given). An empty blob takes no memory. 9473 when memory
  // fails (nothing added), 9986 for no data with a non-zero length.
  DSStatus AddBlob(const void* data, uint32_t length, BlobHandle* handle);
  // Writes `length` bytes at `offset`: in place when they end within the
  // blob, else the blob is cut at the offset and the data appended. Without
  // data the blob is emptied. 9985 for an offset beyond the blob's end, 9473;
  // a failure leaves the blob as it was. Handle test: 10030, 16393.
  DSStatus WriteBlobAt(const void* data, uint32_t offset, BlobHandle handle, uint32_t length);
  // The blob becomes a copy of `length` bytes of `data`: in place when they
  // fit, else in a new block taken before the old one goes, so 9473 leaves
  // the blob as it was. Handle test: 10030, 16393; 9986 for no data with a
  // non-zero length.
  DSStatus ReplaceBlob(BlobHandle handle, const void* data, uint32_t length);
  // The blob's length; 16393 for a negative handle, whose value is then the
  // length; 10030 for 0 or a handle above the count.
  DSStatus BlobLength(BlobHandle handle, uint32_t* length) const;
  // Copies the bytes from `offset` to the blob's end, at most *length of them
  // when a length is given, which then receives the count copied (0 when the
  // offset is beyond the end). Handle test: 10030, 16393; 9986 without a
  // destination.
  DSStatus ReadBlobAt(BlobHandle handle, uint32_t offset, uint32_t* length, void* destination) const;
  // 1 when the blob holds exactly these bytes, else 0. A negative handle
  // equals when the length equals the handle; handle 0 or one above the count
  // counts as an empty blob.
  int32_t BlobEquals(uint32_t length, const void* bytes, BlobHandle handle) const;
  // The length and address of the stored bytes, no copy (valid until the blob
  // changes). A negative handle gives itself as length, a null address and
  // 16393; 0 or above the count: 10030 and nothing written.
  DSStatus BlobData(BlobHandle handle, uint32_t* length, const uint8_t** data) const;
  // Swaps the blob's bytes and length with a locked block and length of the
  // caller's, so that a kept copy goes back without allocating. Packed bytes
  // cannot leave their chunk: the caller then receives null and 0. A bad
  // handle answers as BlobData does (10030, 16393).
  DSStatus ExchangeBytes(BlobHandle handle, uint8_t** bytes, uint32_t* length);
  // Releases every blob; count and mark 0; the entry array stays.
  void ClearBlobs();
  // The blobs made so far belong to stored records.
  void SetUndoMark() { undoMark_ = count_; }
  // Handle 0: releases every blob above the undo mark. Handle 1 .. count:
  // empties that blob, and drops its entry when it is the last. Other handles
  // do nothing.
  void DiscardBlob(BlobHandle handle);

  uint32_t Count() const { return count_; }
  uint32_t UndoMark() const { return undoMark_; }
  uint32_t Capacity() const { return capacity_; }

  // Test-only: false gives every new blob a block of its own, as a store
  // without chunks does; answers the setting before.
  static bool SetPackingForTest(bool enabled);

 private:
  struct Entry {
    uint32_t length;
    uint32_t packed;  // 1: the bytes lie in a chunk; 0: a locked block of their own
    uint8_t* bytes;   // null when empty
  };
  struct Chunk;

  // 0 for a valid handle, else 16393 or 10030.
  DSStatus TestHandle(BlobHandle handle) const;
  // Room for one more entry; 9473.
  DSStatus GrowEntries();
  // Room for `length` (> 0) bytes: packed when small, else a block of its
  // own; its kind into `packed`. Null when memory fails.
  uint8_t* TakeBytes(uint32_t length, uint32_t* packed);
  // Packed room at the top of the newest chunk, taking a new chunk when it
  // is full; null when memory fails.
  uint8_t* PackedRoom(uint32_t length);
  // True when the entry's packed bytes end at the newest chunk's top.
  bool AtTop(const Entry& entry) const;
  // Gives up an entry's bytes (its block freed, or its packed room given back
  // when it is the newest chunk's top) and zero-fills it.
  void Release(Entry& entry);
  // Frees every chunk.
  void FreeChunks();

  uint32_t capacity_ = 0;
  uint32_t undoMark_ = 0;
  uint32_t count_ = 0;
  Entry* entries_ = nullptr;
  Chunk* chunk_ = nullptr;  // the newest chunk; each holds the one before
};
