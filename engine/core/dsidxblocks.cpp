#include "engine/core/dsidxblocks.h"

#include <algorithm>
#include <cstring>

#include "engine/core/memory.h"

namespace {
constexpr size_t kBlockBytes = size_t{DSIDXBlocks::kBlockEntries} * sizeof(uint32_t);
// A block below this many numbers is folded into a neighbour that has room:
// then no two neighbouring blocks are both this small, and a million numbers
// never take more than a few thousand blocks however they were removed.
constexpr uint32_t kSmallBlock = DSIDXBlocks::kBlockEntries / 4;
// Room a block must have on its other side before its numbers move to the
// middle to give an edit's shorter side room.
constexpr uint32_t kRecenterRoom = DSIDXBlocks::kBlockEntries / 8;
// The table's first size.
constexpr uint32_t kFirstTableSlots = 8;
// Blocks a stretch's guess may be off by before the halving takes over: no
// two neighbouring blocks are both small, so a stretch spans a few at most.
constexpr int kGuessSteps = 6;
}  // namespace

DSIDXBlocks::~DSIDXBlocks() { Clear(); }

uint32_t DSIDXBlocks::SearchBlock(uint32_t position) const {
  const uint32_t stretch = (position - 1) / kBlockEntries;
  if (stretch < guessCount_) {
    uint32_t g = std::atomic_ref<uint32_t>(guesses_[stretch]).load(std::memory_order_relaxed);
    for (int step = 0; step < kGuessSteps && g < blockCount_; ++step) {
      if (position <= starts_[g]) {
        if (g == 0) break;
        --g;
      } else if (position - starts_[g] > table_[g].count) {
        ++g;
      } else {
        hint_.store(g, std::memory_order_relaxed);
        return g;
      }
    }
  }
  // The last block that starts before the position holds it: none is empty.
  uint32_t lo = 0, hi = blockCount_;
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (starts_[mid] < position) lo = mid;
    else hi = mid;
  }
  hint_.store(lo, std::memory_order_relaxed);
  if (stretch < guessCount_) std::atomic_ref<uint32_t>(guesses_[stretch]).store(lo, std::memory_order_relaxed);
  return lo;
}

void DSIDXBlocks::GrowGuesses() {
  const uint32_t needed = count_ / kBlockEntries + 1;
  if (needed <= guessCount_) return;
  const uint32_t grown = std::max(needed * 2, kFirstTableSlots);
  void* fresh = ReallocLocked(guesses_, size_t{guessCount_} * sizeof(uint32_t), size_t{grown} * sizeof(uint32_t));
  if (!fresh) return;  // the stretches beyond are only halved over
  guesses_ = static_cast<uint32_t*>(fresh);
  guessCount_ = grown;
}

bool DSIDXBlocks::GrowTable(uint32_t blocks) {
  if (blocks <= tableCapacity_) return true;
  const uint32_t grown = std::max({blocks, tableCapacity_ * 2, kFirstTableSlots});
  void* starts = ReallocLocked(starts_, size_t{tableCapacity_} * sizeof(uint32_t), size_t{grown} * sizeof(uint32_t));
  if (!starts) return false;
  starts_ = static_cast<uint32_t*>(starts);
  void* fresh = ReallocLocked(table_, size_t{tableCapacity_} * sizeof(Block), size_t{grown} * sizeof(Block));
  if (!fresh) return false;  // the starts' larger room is only unused
  table_ = static_cast<Block*>(fresh);
  tableCapacity_ = grown;
  return true;
}

bool DSIDXBlocks::Reserve(uint32_t n) {
  const uint64_t blocks = (uint64_t{count_} + n) / kBlockEntries + 2;
  return blocks <= UINT32_MAX / sizeof(Block) && GrowTable(static_cast<uint32_t>(blocks));
}

size_t DSIDXBlocks::BlockBytes() const {
  return keys_ ? (2 * kBlockEntries + kBlockEntries / kStretch) * sizeof(uint32_t) : kBlockBytes;
}

void DSIDXBlocks::Summarize(Block& t, uint32_t from, uint32_t n) const {
  uint32_t* const allocation = t.Allocation();
  const uint32_t* keys = allocation + kBlockEntries;
  uint32_t* summary = allocation + 2 * kBlockEntries;
  for (uint32_t i = (from + kStretch - 1) / kStretch * kStretch; i < from + n; i += kStretch)
    summary[i / kStretch] = keys[i];
}

void DSIDXBlocks::MoveNumbers(Block& to, uint32_t* at, const uint32_t* from, uint32_t n) const {
  std::memmove(at, from, size_t{n} * sizeof(uint32_t));
  if (!keys_) return;
  std::memmove(at + kBlockEntries, from + kBlockEntries, size_t{n} * sizeof(uint32_t));
  Summarize(to, static_cast<uint32_t>(at - to.Allocation()), n);
}

void DSIDXBlocks::TakeKeys(Block& t, uint32_t offset, uint32_t n) const {
  if (!keys_ || n == 0) return;
  keys_->KeysOf(t.data + offset, n, t.data + kBlockEntries + offset);
  Summarize(t, t.head + offset, n);
}

bool DSIDXBlocks::SetKeySource(const DSIDXKeySource* source) {
  if (source == keys_) return true;
  keys_ = source;
  if (!source) return true;
  // Each block moves into an allocation with room for the keys beside its
  // numbers. Blocks moved before a failure only keep room they do not use.
  for (uint32_t b = 0; b < blockCount_; ++b) {
    Block& t = table_[b];
    auto* fresh = static_cast<uint32_t*>(AllocLocked(BlockBytes()));
    if (!fresh) {
      keys_ = nullptr;
      return false;
    }
    std::memcpy(fresh + t.head, t.data, size_t{t.count} * sizeof(uint32_t));
    FreeLocked(t.Allocation());
    t.data = fresh + t.head;
    TakeKeys(t, 0, t.count);
    NoteFront(t);
  }
  return true;
}

bool DSIDXBlocks::OpenBlock(uint32_t b) {
  if (!GrowTable(blockCount_ + 1)) return false;
  auto* data = static_cast<uint32_t*>(AllocLocked(BlockBytes()));
  if (!data) return false;
  const uint32_t start = b < blockCount_ ? starts_[b] : count_;
  std::memmove(table_ + b + 1, table_ + b, size_t{blockCount_ - b} * sizeof(Block));
  std::memmove(starts_ + b + 1, starts_ + b, size_t{blockCount_ - b} * sizeof(uint32_t));
  table_[b] = Block{data, 0, 0, 0};
  starts_[b] = start;
  ++blockCount_;
  return true;
}

void DSIDXBlocks::CloseBlock(uint32_t b) {
  FreeLocked(table_[b].Allocation());
  std::memmove(table_ + b, table_ + b + 1, size_t{blockCount_ - b - 1} * sizeof(Block));
  std::memmove(starts_ + b, starts_ + b + 1, size_t{blockCount_ - b - 1} * sizeof(uint32_t));
  --blockCount_;
}

void DSIDXBlocks::ShiftStarts(uint32_t b, int32_t delta) {
  const auto step = static_cast<uint32_t>(delta);
  // Locals, so that the compiler need not reload the count after every store
  // through starts_ and can add in vectors.
  uint32_t* const starts = starts_;
  const uint32_t end = blockCount_;
  for (; b < end; ++b) starts[b] += step;
}

void DSIDXBlocks::OpenGap(Block& t, uint32_t offset) const {
  const uint32_t behind = t.count - offset;
  const uint32_t roomFront = t.head, roomBehind = kBlockEntries - t.head - t.count;
  const bool frontShorter = offset < behind;
  const bool roomOnShorter = frontShorter ? roomFront > 0 : roomBehind > 0;
  const uint32_t roomOnLonger = frontShorter ? roomBehind : roomFront;
  if (roomOnShorter || roomOnLonger < kRecenterRoom) {
    // A block that is not full has room at one end at least.
    if (roomFront > 0 && (frontShorter || roomBehind == 0)) {
      MoveNumbers(t, t.data - 1, t.data, offset);
      --t.data;
      --t.head;
    } else {
      MoveNumbers(t, t.data + offset + 1, t.data + offset, behind);
    }
  } else {
    // The shorter side has no room, the other much: the numbers move to the
    // middle of the room with the gap among them, once, so that the edits
    // after move the shorter side again.
    uint32_t* const allocation = t.Allocation();
    const uint32_t head = (roomFront + roomBehind - 1) / 2;
    if (head > t.head) {
      MoveNumbers(t, allocation + head + offset + 1, t.data + offset, behind);
      MoveNumbers(t, allocation + head, t.data, offset);
    } else {
      MoveNumbers(t, allocation + head, t.data, offset);
      MoveNumbers(t, allocation + head + offset + 1, t.data + offset, behind);
    }
    t.data = allocation + head;
    t.head = head;
  }
  ++t.count;
}

void DSIDXBlocks::CloseGap(Block& t, uint32_t offset) const {
  const uint32_t behind = t.count - offset - 1;
  if (offset < behind) {
    MoveNumbers(t, t.data + 1, t.data, offset);
    ++t.data;
    ++t.head;
  } else {
    MoveNumbers(t, t.data + offset, t.data + offset + 1, behind);
  }
  --t.count;
}

void DSIDXBlocks::Compact(Block& t) const {
  if (t.head == 0) return;
  MoveNumbers(t, t.Allocation(), t.data, t.count);
  t.data = t.Allocation();
  t.head = 0;
}

bool DSIDXBlocks::Insert(uint32_t position, uint32_t value) {
  if (position == 0 || position > count_ + 1) return false;
  const bool atEnd = position == count_ + 1;
  if (blockCount_ == 0 && !OpenBlock(0)) return false;
  uint32_t b = atEnd ? blockCount_ - 1 : BlockOf(position);
  uint32_t offset = position - starts_[b] - 1;
  if (table_[b].count == kBlockEntries) {
    if (!OpenBlock(b + 1)) return false;
    if (atEnd) {
      // Appends fill each block before starting the next.
      ++b;
      offset = 0;
    } else {
      // A full block splits in halves; the number goes into the half of its place.
      constexpr uint32_t half = kBlockEntries / 2;
      Block& lower = table_[b];
      Block& upper = table_[b + 1];
      upper.count = lower.count - half;
      starts_[b + 1] = starts_[b] + half;
      // The upper half goes to the middle of its block: room on both sides.
      upper.head = (kBlockEntries - upper.count) / 2;
      upper.data += upper.head;
      MoveNumbers(upper, upper.data, lower.data + half, upper.count);
      NoteFront(upper);
      lower.count = half;
      if (offset > half) {
        ++b;
        offset -= half;
      }
    }
  }
  Block& t = table_[b];
  OpenGap(t, offset);
  t.data[offset] = value;
  TakeKeys(t, offset, 1);
  NoteFront(t);
  ++count_;
  ShiftStarts(b + 1, 1);
  GrowGuesses();
  return true;
}

void DSIDXBlocks::Erase(uint32_t position) {
  if (position == 0 || position > count_) return;
  const uint32_t b = BlockOf(position);
  Block& t = table_[b];
  const uint32_t offset = position - starts_[b] - 1;
  CloseGap(t, offset);
  NoteFront(t);
  --count_;
  ShiftStarts(b + 1, -1);
  if (t.count == 0) CloseBlock(b);
  else MergeSmall(b);
}

void DSIDXBlocks::MergeSmall(uint32_t b) {
  const uint32_t small = table_[b].count;
  if (small >= kSmallBlock) return;
  const bool intoLeft = b > 0 && table_[b - 1].count + small <= kBlockEntries;
  const bool intoRight = b + 1 < blockCount_ && table_[b + 1].count + small <= kBlockEntries;
  if (intoLeft && (!intoRight || table_[b - 1].count <= table_[b + 1].count)) {
    Block& left = table_[b - 1];
    Compact(left);
    MoveNumbers(left, left.data + left.count, table_[b].data, small);
    left.count += small;
  } else if (intoRight) {
    Block& right = table_[b + 1];
    Compact(right);
    MoveNumbers(right, right.data + small, right.data, right.count);
    MoveNumbers(right, right.data, table_[b].data, small);
    right.count += small;
    NoteFront(right);
    starts_[b + 1] = starts_[b];
  } else {
    return;
  }
  CloseBlock(b);
}

void DSIDXBlocks::Clear() {
  for (uint32_t b = 0; b < blockCount_; ++b) FreeLocked(table_[b].Allocation());
  FreeLocked(table_);
  FreeLocked(starts_);
  FreeLocked(guesses_);
  table_ = nullptr;
  starts_ = nullptr;
  guesses_ = nullptr;
  guessCount_ = 0;
  blockCount_ = tableCapacity_ = count_ = 0;
  hint_.store(0, std::memory_order_relaxed);
}

bool DSIDXBlocks::Assign(const uint32_t* values, uint32_t count) {
  if (count == 0) {
    Clear();
    return true;
  }
  const uint32_t blocks = (count - 1) / kBlockEntries + 1;
  auto* fresh = static_cast<Block*>(AllocLocked(size_t{blocks} * sizeof(Block)));
  auto* starts = static_cast<uint32_t*>(AllocLocked(size_t{blocks} * sizeof(uint32_t)));
  if (!fresh || !starts) {
    FreeLocked(fresh);
    FreeLocked(starts);
    return false;
  }
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t start = b * kBlockEntries;
    const uint32_t n = std::min(kBlockEntries, count - start);
    auto* data = static_cast<uint32_t*>(AllocLocked(BlockBytes()));
    if (!data) {
      for (uint32_t made = 0; made < b; ++made) FreeLocked(fresh[made].data);
      FreeLocked(fresh);
      FreeLocked(starts);
      return false;
    }
    std::memcpy(data, values + start, size_t{n} * sizeof(uint32_t));
    fresh[b] = Block{data, n, 0, 0};
    TakeKeys(fresh[b], 0, n);
    NoteFront(fresh[b]);
    starts[b] = start;
  }
  Clear();
  table_ = fresh;
  starts_ = starts;
  blockCount_ = tableCapacity_ = blocks;
  count_ = count;
  GrowGuesses();
  return true;
}

void DSIDXBlocks::CopyTo(uint32_t* out) const {
  for (uint32_t b = 0; b < blockCount_; ++b)
    std::memcpy(out + starts_[b], table_[b].data, size_t{table_[b].count} * sizeof(uint32_t));
}

uint32_t DSIDXBlocks::FindLast(uint32_t value) const {
  for (uint32_t b = blockCount_; b-- > 0;) {
    const Block& t = table_[b];
    for (uint32_t i = t.count; i-- > 0;)
      if (t.data[i] == value) return starts_[b] + i + 1;
  }
  return 0;
}

uint32_t DSIDXBlocks::Find(uint32_t value, uint32_t first, uint32_t last) const {
  if (first == 0 || first > last || last > count_) return 0;
  for (uint32_t b = BlockOf(first); b < blockCount_ && starts_[b] < last; ++b) {
    const Block& t = table_[b];
    const uint32_t from = first > starts_[b] ? first - starts_[b] - 1 : 0;
    const uint32_t to = std::min(t.count, last - starts_[b]);
    for (uint32_t i = from; i < to; ++i)
      if (t.data[i] == value) return starts_[b] + i + 1;
  }
  return 0;
}

uint32_t DSIDXBlocks::SearchAscending(uint32_t value) const {
  if (blockCount_ == 0 || table_[0].data[0] > value) return 0;
  uint32_t lo = 0, hi = blockCount_;  // the last block whose first number is not above the value
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table_[mid].data[0] <= value) lo = mid;
    else hi = mid;
  }
  const Block& t = table_[lo];
  const uint32_t* at = std::lower_bound(t.data, t.data + t.count, value);
  return at != t.data + t.count && *at == value ? starts_[lo] + static_cast<uint32_t>(at - t.data) + 1 : 0;
}

uint32_t DSIDXBlocks::Append(const uint32_t* values, uint32_t n) {
  // Each block filled before the next opens, as appending Inserts do, and
  // the guesses grown after each stretch as after each of those Inserts.
  uint32_t done = 0;
  while (done < n) {
    if ((blockCount_ == 0 || table_[blockCount_ - 1].count == kBlockEntries) && !OpenBlock(blockCount_)) break;
    Block& t = table_[blockCount_ - 1];
    const uint32_t take = std::min(n - done, kBlockEntries - t.count);
    // The numbers go behind the block's last; room kept in front moves behind first.
    if (t.head + t.count + take > kBlockEntries) Compact(t);
    std::memcpy(t.data + t.count, values + done, size_t{take} * sizeof(uint32_t));
    TakeKeys(t, t.count, take);
    t.count += take;
    NoteFront(t);
    count_ += take;
    done += take;
    GrowGuesses();
  }
  return done;
}

uint32_t DSIDXBlocks::KeysBelowLimit(uint32_t limit, uint32_t* block) const {
  *block = 0;
  if (blockCount_ == 0 || table_[0].firstKey >= limit) return 0;
  uint32_t lo = 0, hi = blockCount_;  // block lo's first key is below the limit, block hi's is not (or past the end)
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (table_[mid].firstKey < limit) lo = mid;
    else hi = mid;
  }
  // In block lo: the stretch whose summary key is the last below the limit
  // (its first key above the limit is at most the next stretch's start),
  // then within it. Index i below is a key's place in the allocation.
  const Block& t = table_[lo];
  const uint32_t* const allocation = t.Allocation();
  const uint32_t* keys = allocation + kBlockEntries;
  const uint32_t* summary = allocation + 2 * kBlockEntries;
  const uint32_t first = t.head, end = t.head + t.count;
  const uint32_t firstStretch = (first + kStretch - 1) / kStretch, endStretch = (end + kStretch - 1) / kStretch;
  // Summary keys below the limit: they lead, the keys ascending.
  uint32_t below = 0;
  for (uint32_t n = endStretch - firstStretch; n > 0;) {
    const uint32_t half = n / 2;
    if (summary[firstStretch + below + half] < limit) {
      below += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  // The first key at or above the limit lies in from .. to, or is at `to`.
  uint32_t from = first, to = end;
  if (below > 0) from = (firstStretch + below - 1) * kStretch + 1;
  if (firstStretch + below < endStretch) to = (firstStretch + below) * kStretch;
  // The stretch's keys and numbers asked for at once: the numbers are read
  // next by whoever counted.
  constexpr uint32_t kLine = 16;  // keys in a cache line
  for (uint32_t i = from > 0 ? from - 1 : 0;; i += kLine) {
    __builtin_prefetch(keys + i);
    __builtin_prefetch(allocation + i);
    if (i + kLine > to) break;
  }
  __builtin_prefetch(keys + to);
  __builtin_prefetch(allocation + to);
  while (from < to && keys[from] < limit) ++from;
  *block = lo;
  return starts_[lo] + (from - first);
}

uint32_t DSIDXBlocks::CountKeysBelow(uint32_t key, bool orEqual) const {
  // Keys below `limit` are counted; every key is at or below UINT32_MAX.
  if (orEqual && key == UINT32_MAX) return count_;
  uint32_t block;
  return KeysBelowLimit(orEqual ? key + 1 : key, &block);
}

void DSIDXBlocks::CountKeysAround(uint32_t key, uint32_t* below, uint32_t* atOrBelow) const {
  // Equal keys walked before the end of their run is searched for.
  constexpr uint32_t kRunWalk = 8;
  uint32_t b;
  const uint32_t count = KeysBelowLimit(key, &b);
  *below = count;
  if (count < count_ && blockCount_ > 0) {
    // The run of equal keys from the first at or above the key, in the block
    // the count ended in or at the start of the next.
    uint32_t offset = count - starts_[b];
    if (count == 0 || offset == table_[b].count) {
      b = count == 0 ? 0 : b + 1;
      offset = 0;
    }
    const Block& t = table_[b];
    const uint32_t* keys = t.data + kBlockEntries;
    const uint32_t end = offset + kRunWalk < t.count ? offset + kRunWalk : t.count;
    uint32_t i = offset;
    while (i < end && keys[i] == key) ++i;
    if (i < t.count && keys[i] != key) {
      *atOrBelow = starts_[b] + i;
      return;
    }
  } else {
    *atOrBelow = count;
    return;
  }
  *atOrBelow = CountKeysBelow(key, true);
}
