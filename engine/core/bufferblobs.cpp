// Blobs reached through a field of a caller's RecordBuffer, and the dataset's
// own blob store.
#include <cstring>
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"

namespace {
// What a handle read from a buffer means when the dataset has no blob store.
DSStatus WithoutStore(int32_t handle) {
  return handle < 0 ? DSERR_BLOBNOTFETCHED : DSERR_INVALIDBLOBHANDLE;
}
}  // namespace

DSBlobStore* DSBASE::EnsureBlobStore() {
  if (!blobStore) blobStore = new (kNoThrow) DSBlobStore();
  return blobStore;
}

DSStatus DSBASE::BufferBlobHandle(const uint8_t* record, uint32_t fieldNo, int32_t* handle,
                                  uint8_t* blankState) {
  if (!record) return DSERR_INVALIDPARAM;
  if (fieldNo < 1 || fieldNo > fieldCount) return DSERR_OUTOFRANGE;
  // Any other field would be read as a handle it does not hold, or past its bytes.
  const FieldDescriptor& f = Field(fieldNo);
  if (f.fieldType != fldBLOB || f.length != sizeof(int32_t)) return DSERR_INVALIDFLDTYPE;
  std::memcpy(handle, record + f.offset, sizeof(int32_t));
  *blankState = record[f.blankOffset];
  return DS_OK;
}

DSStatus DSBASE::BufferBlobLength(const uint8_t* record, uint32_t fieldNo, uint32_t* length) {
  CriticalSectionGuard guard(Lock());
  int32_t handle = 0;
  uint8_t blank = 0;
  DSStatus status = BufferBlobHandle(record, fieldNo, &handle, &blank);
  if (status) return status;
  if (blank != BLANKSTATE_VALUE || handle == 0) {
    if (length) *length = 0;
    return DS_OK;
  }
  if (!blobStore) return WithoutStore(handle);
  return blobStore->BlobLength(handle, length);
}

DSStatus DSBASE::ReadBufferBlob(const uint8_t* record, uint32_t fieldNo, uint32_t offset,
                                void* destination, uint32_t* length) {
  CriticalSectionGuard guard(Lock());
  int32_t handle = 0;
  uint8_t blank = 0;
  DSStatus status = BufferBlobHandle(record, fieldNo, &handle, &blank);
  if (status) return status;
  if (blank != BLANKSTATE_VALUE || handle == 0) return DSERR_FIELDISBLANK;
  if (!blobStore) return WithoutStore(handle);
  return blobStore->ReadBlobAt(handle, offset, length, destination);
}

DSStatus DSBASE::WriteBufferBlob(uint8_t* record, uint32_t fieldNo, uint32_t offset,
                                 const void* data, uint32_t length) {
  CriticalSectionGuard guard(Lock());
  int32_t handle = 0;
  uint8_t blank = 0;
  DSStatus status = BufferBlobHandle(record, fieldNo, &handle, &blank);
  if (status) return status;
  // Nothing to store: no blob, and no empty block either.
  if (!data || length == 0) {
    const int32_t none = 0;
    return WriteBufferField(record, fieldNo, &none);
  }
  if (offset == 0) {
    DSBlobStore* store = EnsureBlobStore();
    if (!store) return DSERR_NOMEMORY;
    status = store->AddBlob(data, length, &handle);
    if (status) return status;
    return WriteBufferField(record, fieldNo, &handle);
  }
  if (blank != BLANKSTATE_VALUE || handle == 0) return DSERR_INVALIDPARAM;
  if (!blobStore) return WithoutStore(handle);
  return blobStore->WriteBlobAt(data, offset, handle, length);
}

DSStatus DSBASE::FreeBlobs(uint32_t blobId) {
  CriticalSectionGuard guard(Lock());
  // Ids beyond the handle range name no blob.
  if (blobStore && blobId <= static_cast<uint32_t>(INT32_MAX))
    blobStore->DiscardBlob(static_cast<BlobHandle>(blobId));
  return DS_OK;
}
