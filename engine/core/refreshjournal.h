// What a refresh changes, kept so that a failure puts it all back: the
// versions of the records it rewrites (slot images and their blobs' bytes),
// the rows it appends to details, each dataset's next link id and blob
// count; the detail rows it removes go only once everything else succeeded.
// Keeping allocates, before the change it covers; putting back does not.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "platform/wintypes.h"

class DSBASE;
struct DetailLink;
class DetailRowRemoval;

// Change logging off on a dataset while the scope lasts.
class LoggingOff {
 public:
  explicit LoggingOff(DSBASE* base);
  ~LoggingOff();
  LoggingOff(const LoggingOff&) = delete;
  LoggingOff& operator=(const LoggingOff&) = delete;

 private:
  DSBASE* base_;
  int32_t was_;
};

class RefreshJournal {
 public:
  RefreshJournal() = default;
  // Frees what it kept; changes not finished stay as they are.
  ~RefreshJournal();
  RefreshJournal(const RefreshJournal&) = delete;
  RefreshJournal& operator=(const RefreshJournal&) = delete;

  // Before anything of `base` changes: its next link id and blob count. 9473.
  DSStatus Touch(DSBASE* base);
  // The record and every older version of it as they are now (with Touch). 9473.
  DSStatus KeepVersions(DSBASE* base, uint32_t recordNo);
  // Rows about to be appended to `detail`, from its next record number on (with Touch). 9473.
  DSStatus KeepAppend(DSBASE* detail);
  // The rows RemoveDetailRows would remove, gathered now and removed by
  // Finish when the operation succeeds. 9473.
  DSStatus RemoveLater(DetailLink* link, uint32_t linkId, BOOL recurse);
  // Success: the removals, and the status of the first that fails; failure:
  // everything back, newest first, and `status`.
  DSStatus Finish(DSStatus status);

 private:
  enum class Kind : uint8_t { kTouched, kVersion, kAppend, kRemoval };
  struct BlobCopy {
    uint8_t* bytes;  // a locked block, or null for an empty blob or none kept
    uint32_t length;
    bool kept;
  };
  struct Entry {
    Kind kind;
    DSBASE* base;
    uint32_t recordNo;         // kVersion: the slot; kAppend: the first row appended
    uint32_t nextLinkId;       // kTouched
    uint32_t blobCount;        // kTouched
    bool blobMarkAtCount;      // kTouched: the store's undo mark stood at its count
    uint8_t* image;            // kVersion: the slot image
    BlobCopy* blobs;           // kVersion: per field, the bytes of its blob (or none)
    DetailRowRemoval* removal;  // kRemoval
  };
  // Room for one more entry. 9473.
  DSStatus Reserve();
  void PutBack();
  void Free(Entry& entry);

  Entry* entries_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
  // The datasets touched so far: a few, looked up for each record.
  DSBASE** touched_ = nullptr;
  uint32_t touchedCount_ = 0, touchedCapacity_ = 0;
};

// The detail rows a removal takes, deepest first, gathered before any goes
// so that running out of memory removes nothing.
class DetailRowRemoval {
 public:
  DetailRowRemoval() = default;
  ~DetailRowRemoval();
  DetailRowRemoval(const DetailRowRemoval&) = delete;
  DetailRowRemoval& operator=(const DetailRowRemoval&) = delete;
  // The rows of the link id in state 0, with `recurse` their own details'
  // rows before each. 9473.
  DSStatus Gather(DetailLink* link, uint32_t linkId, BOOL recurse);
  // Each row deleted and its slot freed, without log entries.
  DSStatus RemoveAll();

 private:
  DSStatus Add(DSBASE* detail, uint32_t row);
  struct Item {
    DSBASE* detail;
    uint32_t row;
  };
  Item* items_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};
