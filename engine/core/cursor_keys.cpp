// Key search and key ranges: the current index's searches turned into the
// cursor's positions, statuses and range bounds. The comparisons and the
// binary searches belong to the index; the cursor decides the field counts.
//
// Runs of records with equal keys are passed by doubling steps and then
// halving, never one by one: a range over 100,000 equal keys costs a few
// dozen comparisons, and ends where a walk would end.
#include <cstring>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/dsidx.h"
#include "engine/core/memory.h"

namespace {
// Search conditions of PositionOnKey.
constexpr int32_t kConditionExact = 0;
constexpr int32_t kConditionAfter = 1;
constexpr int32_t kConditionNearest = 2;
// LimitToKeyRange's count -1: the link field alone.
constexpr uint32_t kLinkFieldAlone = 0xFFFFFFFFu;
constexpr uint32_t kLinkFieldAloneCount = 1;
// Counts from here up are negative numbers read as unsigned.
constexpr uint32_t kFirstNegative = 0x80000000u;

// The last position from `from` up to `limit` such that every position
// from `from` to it passes; from - 1 when `from` does not (or lies beyond
// `limit`). `pass` holds on a leading stretch and fails after it.
template <typename Pass>
uint32_t LastPassing(uint32_t from, uint32_t limit, Pass pass) {
  if (from > limit || !pass(from)) return from - 1;
  uint64_t good = from, bad = uint64_t{limit} + 1, step = 1;
  while (good + step <= limit) {
    if (!pass(static_cast<uint32_t>(good + step))) {
      bad = good + step;
      break;
    }
    good += step;
    step *= 2;
  }
  while (bad - good > 1) {
    const uint64_t mid = good + (bad - good) / 2;
    if (pass(static_cast<uint32_t>(mid))) good = mid;
    else bad = mid;
  }
  return static_cast<uint32_t>(good);
}
}  // namespace

struct DSCursor::KeySearch {
  uint32_t fieldCount = 0;
  uint32_t partialLength = 0;
  const uint8_t* key = nullptr;  // in the dataset's layout: the caller's key, or `own`
  uint8_t* own = nullptr;        // a copy laid out anew or holding the master's link id
  uint32_t position = 0;         // the first entry with the key, or the last below it
  bool found = false;

  KeySearch() = default;
  KeySearch(const KeySearch&) = delete;
  KeySearch& operator=(const KeySearch&) = delete;
  ~KeySearch() { FreeBlock(own); }
};

// ---- Shared steps ----

uint32_t DSCursor::EndOfKeyRun(const uint8_t* key, uint32_t fieldCount, uint32_t partialLength,
                               uint32_t from, uint32_t limit) const {
  if (from >= limit) return from;
  return LastPassing(from, limit, [&](uint32_t p) {
    return index_->CompareKeyToEntry(key, fieldCount, p, partialLength) == 0;
  });
}

DSStatus DSCursor::AdjustForLinkField(uint32_t* fieldCount, bool readMaster, int32_t* linkId) {
  *linkId = 0;
  if (base_->linkFieldNo == 0 || *fieldCount >= index_->KeyCount()) return DS_OK;
  if (*fieldCount != 0) ++*fieldCount;
  if (!master_) return DS_OK;
  DSStatus status = FollowMaster();
  if (status && readMaster) return status;
  if (masterLinkId_ == 0) return DSERR_RECNOTFOUND;
  *linkId = masterLinkId_;
  return DS_OK;
}

DSStatus DSCursor::FindKey(uint32_t n, uint32_t partialLength, const uint8_t* key, KeySearch* search) {
  MovePrologue();
  const uint32_t keyCount = index_->KeyCount();
  if (keyCount == 0) return DSERR_NOTINDEXED;
  if (!key) return DSERR_INVALIDPARAM;
  int32_t linkId = 0;
  // With a partial length, 0 whole fields is no "all fields": on a detail
  // the partial field is the first after the link field, which goes whole.
  const bool partialOnFirst = partialLength != 0 && n == 0;
  DSStatus status = AdjustForLinkField(&n, true, &linkId);
  if (status) return status;
  if (partialOnFirst && base_->linkFieldNo && n == 0 && keyCount > 1) n = 1;
  if (partialLength == 0 && n == 0) n = keyCount;
  if (n >= kFirstNegative || partialLength >= kFirstNegative) return DSERR_OUTOFRANGE;
  if (uint64_t{n} + (partialLength ? 1 : 0) > keyCount) return DSERR_OUTOFRANGE;
  // Only a string has characters to count (a key field removed since the
  // index was built has none).
  if (partialLength) {
    const auto f = static_cast<uint32_t>(index_->descriptor.fields[n]);
    if (f < 1 || f > base_->fieldCount || base_->Field(f).fieldType != fldZSTRING) return DSERR_INVALIDPARAM;
  }
  status = KeyInDatasetLayout(key, &search->own);
  if (status) return status;
  if (linkId && !search->own) {
    status = AllocBlock(recordSize_, reinterpret_cast<void**>(&search->own), false);
    if (status) return status;
    std::memcpy(search->own, key, recordSize_);
  }
  if (linkId) base_->WriteBufferField(search->own, base_->linkFieldNo, &linkId);
  search->key = search->own ? search->own : key;
  search->fieldCount = n;
  search->partialLength = partialLength;
  search->found = index_->SearchKey(n, partialLength, &search->position, TRUE, search->key) == DS_OK;
  return DS_OK;
}

DSStatus DSCursor::PlaceOnKey(int32_t condition, const KeySearch& s) {
  uint32_t position = s.position;  // not found: the crack after the last entry below the key
  if (!s.found) {
    if (condition == kConditionExact) return DSERR_RECNOTFOUND;
  } else if (condition == kConditionExact || condition == kConditionNearest) {
    position = s.position - 1;
  } else if (condition == kConditionAfter) {
    position = EndOfKeyRun(s.key, s.fieldCount, s.partialLength, s.position, high_);
  }
  if (position > high_) return GoAfterLast();
  if (position < low_) return GoBeforeFirst();
  position_ = position;
  status_ = DSERR_NOCURRREC;
  NotePosition();
  return DS_OK;
}

// ---- Key search ----

DSStatus DSCursor::PositionOnKey(int32_t condition, uint32_t fieldCount, uint32_t partialLength,
                                 const uint8_t* key) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  KeySearch search;
  DSStatus status = FindKey(fieldCount, partialLength, key, &search);
  if (status) return status;
  return PlaceOnKey(condition, search);
}

DSStatus DSCursor::SeekKey(uint32_t fieldCount, uint32_t partialLength, const uint8_t* key,
                           uint8_t* record) {
  if (!base_) return DSERR_NOTSUPPORTED;
  {
    CriticalSectionGuard guard(base_->Lock());
    KeySearch search;
    DSStatus status = FindKey(fieldCount, partialLength, key, &search);
    if (status) return status;
    if (!search.found) return DSERR_RECNOTFOUND;
    // A first match before the range leads to the range's first record,
    // which must hold the key too.
    if (search.position < low_ && low_ <= high_ &&
        index_->CompareKeyToEntry(search.key, search.fieldCount, low_, search.partialLength) != 0)
      return DSERR_RECNOTFOUND;
    status = PlaceOnKey(kConditionExact, search);
    if (status) return status;
  }
  if (status_ != DS_OK) {
    DSStatus status = StepBy(1);
    if (status) return status;
  }
  return record ? ReadCurrentRecord(record) : DS_OK;
}

DSStatus DSCursor::KeyFromRecord(const uint8_t* record, uint8_t* key) {
  if (!base_) return DSERR_NOTSUPPORTED;
  if (!key) return DS_OK;
  if (!record) return DSERR_INVALIDPARAM;
  CriticalSectionGuard guard(base_->Lock());
  // A key field removed since the index was built has no width left to pack.
  for (uint32_t k = 0; k < index_->KeyCount(); ++k)
    if (static_cast<uint32_t>(index_->descriptor.fields[k]) > base_->fieldCount) return DSERR_INVALIDPARAM;
  // The index reads the dataset's layout: a record in an older, shorter
  // one is laid out again, a field added since reading as blank.
  uint8_t* copy = nullptr;
  DSStatus status = KeyInDatasetLayout(record, &copy);
  if (status) return status;
  // Direction 0 only reads the record.
  status = index_->CopyKeyFields(copy ? copy : const_cast<uint8_t*>(record), key, 0);
  FreeBlock(copy);
  return status;
}

// ---- Ranges ----

DSStatus DSCursor::LimitToKeyRange(uint32_t fieldCount, const uint8_t* lowKey, BOOL lowInclusive,
                                   const uint8_t* highKey, BOOL highInclusive) {
  if (!base_) return DSERR_NOTSUPPORTED;
  CriticalSectionGuard guard(base_->Lock());
  const uint32_t keyCount = index_->KeyCount();
  if (keyCount == 0) return DSERR_NOTINDEXED;
  uint32_t n = fieldCount;
  int32_t linkId = 0;
  if (n == kLinkFieldAlone) {
    n = kLinkFieldAloneCount;
  } else {
    if (n >= kFirstNegative) return DSERR_OUTOFRANGE;
    DSStatus status = AdjustForLinkField(&n, false, &linkId);
    if (status) return status;
  }
  if (n == 0) n = keyCount;
  if (n > keyCount) return DSERR_OUTOFRANGE;
  // Both buffers first, so that a failure changes nothing.
  if (lowKey && !lowKey_ && AllocBlock(recordSize_, reinterpret_cast<void**>(&lowKey_), true))
    return DSERR_NOMEMORY;
  if (highKey && !highKey_ && AllocBlock(recordSize_, reinterpret_cast<void**>(&highKey_), true))
    return DSERR_NOMEMORY;
  keysEqual_ = 0;
  // The sides are kept in the cursor's layout, which never changes.
  auto store = [&](uint8_t* buffer, const uint8_t* given) {
    std::memcpy(buffer, given, recordSize_);
    if (linkId) WriteField(buffer, base_->linkFieldNo, &linkId);
    hasRange_ = 1;
  };
  if (lowKey) {
    store(lowKey_, lowKey);
    lowFieldCount_ = n;
    lowPartial_ = 0;
    lowInclusive_ = lowInclusive ? 1 : 0;
  }
  if (highKey) {
    store(highKey_, highKey);
    highFieldCount_ = n;
    highPartial_ = 0;
    highInclusive_ = highInclusive ? 1 : 0;
  }
  keysEqual_ = hasRange_ && LowSideSet() && HighSideSet() && lowFieldCount_ == highFieldCount_ &&
               lowPartial_ == highPartial_ && lowInclusive_ == highInclusive_ &&
               std::memcmp(lowKey_, highKey_, recordSize_) == 0;
  ComputeRangeBounds();
  return GoBeforeFirst();
}

DSStatus DSCursor::ClearKeyRange() {
  if (!base_) return DSERR_NOTSUPPORTED;
  hasRange_ = 0;
  keysEqual_ = 0;
  lowFieldCount_ = highFieldCount_ = 0;
  lowPartial_ = highPartial_ = 0;
  seenCounter_ = index_->changeCounter - 1;
  return DS_OK;
}

DSStatus DSCursor::KeyInDatasetLayout(const uint8_t* key, uint8_t** copy) const {
  *copy = nullptr;
  if (fieldCount_ == base_->fieldCount && recordSize_ == base_->recordSize) return DS_OK;
  DSStatus status = AllocBlock(base_->recordSize, reinterpret_cast<void**>(copy), true);
  if (status) return status;
  // Values keep their offsets (fields are only ever added or removed at
  // the end); the BlankState bytes move.
  for (uint32_t f = 1; f <= base_->fieldCount; ++f) {
    const FieldDescriptor& theirs = base_->Field(f);
    if (f > fieldCount_) {
      (*copy)[theirs.blankOffset] = BLANKSTATE_BLANK;
      continue;
    }
    const FieldDescriptor& mine = Field(f);
    if (mine.length > 0 && mine.length == theirs.length)
      std::memcpy(*copy + theirs.offset, key + mine.offset, static_cast<size_t>(mine.length));
    (*copy)[theirs.blankOffset] = key[mine.blankOffset];
  }
  return DS_OK;
}

uint32_t DSCursor::LowBound(const uint8_t* key) const {
  uint32_t p = 0;
  if (index_->SearchKey(lowFieldCount_, lowPartial_, &p, TRUE, key) != DS_OK) return p + 1;
  if (lowInclusive_) return p;
  return EndOfKeyRun(key, lowFieldCount_, lowPartial_, p, index_->entryCount) + 1;
}

uint32_t DSCursor::HighBound(const uint8_t* key) const {
  const uint32_t count = index_->entryCount;
  if (keysEqual_) {
    // Both sides hold one key: the entries from the low bound on that
    // compare at or below it (below it for an exclusive range).
    return LastPassing(low_, count, [&](uint32_t p) {
      const int32_t r = index_->CompareKeyToEntry(key, highFieldCount_, p, highPartial_);
      return highInclusive_ ? r >= 0 : r > 0;
    });
  }
  uint32_t p = 0;
  if (index_->SearchKey(highFieldCount_, highPartial_, &p, TRUE, key) != DS_OK) return p;
  if (!highInclusive_) return p - 1;
  return EndOfKeyRun(key, highFieldCount_, highPartial_, p, count);
}

DSStatus DSCursor::TakeOverRange(const DSCursor* source) {
  if (!source->hasRange_) return DS_OK;
  // The two may have been bound on either side of a field added to the
  // dataset: each key is laid out again field by field, a field the source
  // does not know blank.
  auto copySide = [this, source](uint8_t** mine, const uint8_t* theirs) {
    if (!*mine && AllocBlock(recordSize_, reinterpret_cast<void**>(mine), true)) return DSERR_NOMEMORY;
    if (source->recordSize_ == recordSize_ && source->fieldCount_ == fieldCount_) {
      std::memcpy(*mine, theirs, recordSize_);
      return DS_OK;
    }
    std::memset(*mine, 0, recordSize_);
    for (uint32_t f = 1; f <= fieldCount_; ++f) {
      const FieldDescriptor& to = Field(f);
      if (f > source->fieldCount_) {
        (*mine)[to.blankOffset] = BLANKSTATE_BLANK;
        continue;
      }
      const FieldDescriptor& from = source->Field(f);
      if (to.length > 0 && to.length == from.length)
        std::memcpy(*mine + to.offset, theirs + from.offset, static_cast<size_t>(to.length));
      (*mine)[to.blankOffset] = theirs[from.blankOffset];
    }
    return DS_OK;
  };
  const bool low = source->LowSideSet(), high = source->HighSideSet();
  if (low && copySide(&lowKey_, source->lowKey_)) return DSERR_NOMEMORY;
  if (high && copySide(&highKey_, source->highKey_)) return DSERR_NOMEMORY;
  lowFieldCount_ = low ? source->lowFieldCount_ : 0;
  lowPartial_ = low ? source->lowPartial_ : 0;
  lowInclusive_ = source->lowInclusive_;
  highFieldCount_ = high ? source->highFieldCount_ : 0;
  highPartial_ = high ? source->highPartial_ : 0;
  highInclusive_ = source->highInclusive_;
  keysEqual_ = source->keysEqual_;
  hasRange_ = 1;
  return ComputeRangeBounds();
}
