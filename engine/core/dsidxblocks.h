// DSIDXBlocks: a sequence of 32-bit numbers at positions 1 .. Count() (an
// index's record numbers, a grouping level's group numbers), kept in blocks
// of at most kBlockEntries numbers, each with the count of numbers before it.
// An insertion or removal at a position moves the numbers on the shorter
// side of it within one block, and the starts of the blocks behind, never
// everything after the position; a read by position halves over the block
// starts, and a walk by position stays in the block it read last. Blocks are
// locked global-memory blocks, as the flat arrays were.
//
// A sequence may keep a 32-bit key beside each number, taken from a key
// source when the number is put in (an index's: a short form of the
// record's first key field), so that a search in key order reads the
// blocks alone instead of one record per step.
#pragma once
#include <atomic>
#include <cstdint>

// Where the keys kept beside a sequence's numbers come from.
class DSIDXKeySource {
 public:
  // keys[i] becomes the key of numbers[i], i < n.
  virtual void KeysOf(const uint32_t* numbers, uint32_t n, uint32_t* keys) const = 0;

 protected:
  ~DSIDXKeySource() = default;
};

class DSIDXBlocks {
 public:
  // Numbers a block holds at most: two pages (and as much again for keys),
  // so that moving within one stays cheap while a million numbers take
  // several hundred blocks.
  static constexpr uint32_t kBlockEntries = 2048;

  DSIDXBlocks() = default;
  ~DSIDXBlocks();
  DSIDXBlocks(const DSIDXBlocks&) = delete;
  DSIDXBlocks& operator=(const DSIDXBlocks&) = delete;

  uint32_t Count() const { return count_; }
  // The number at a position, 1 .. Count().
  uint32_t At(uint32_t position) const {
    const uint32_t b = BlockOf(position);
    return table_[b].data[position - starts_[b] - 1];
  }
  uint32_t operator[](uint32_t position) const { return At(position); }
  // Overwrites the number at a position, 1 .. Count(); its key stays (the
  // number is renamed, or stands for a record of the same key).
  void Set(uint32_t position, uint32_t value) {
    const uint32_t b = BlockOf(position);
    table_[b].data[position - starts_[b] - 1] = value;
  }
  // Puts a number at a position (1 .. Count() + 1), those from there moving
  // up; false, nothing changed, when memory fails.
  bool Insert(uint32_t position, uint32_t value);
  // Takes the number at a position (1 .. Count()) out, those behind moving down.
  void Erase(uint32_t position);
  // No numbers; every block freed. The key source stays.
  void Clear();
  // The numbers held, and from now on every number put in, get their keys
  // from `source` (null: no keys kept); false, no keys kept, when memory
  // fails. The source must outlive the keys' use.
  bool SetKeySource(const DSIDXKeySource* source);
  bool Keyed() const { return keys_ != nullptr; }
  // The key beside the number at a position, 1 .. Count(); only when Keyed().
  uint32_t KeyAt(uint32_t position) const {
    const uint32_t b = BlockOf(position);
    return table_[b].data[kBlockEntries + position - starts_[b] - 1];
  }
  // How many leading numbers have keys below `key` (or at or below it, with
  // `orEqual`), when the keys ascend: a halving over the blocks' first keys,
  // then within one block, reading no record. Only when Keyed().
  uint32_t CountKeysBelow(uint32_t key, bool orEqual) const;
  // CountKeysBelow(key, false) and CountKeysBelow(key, true) at once: the
  // second mostly follows within a few numbers of the first.
  void CountKeysAround(uint32_t key, uint32_t* below, uint32_t* atOrBelow) const;
  // The numbers become values[0 .. count - 1]; false, nothing changed, when
  // memory fails.
  bool Assign(const uint32_t* values, uint32_t count);
  // Writes the numbers at positions 1 .. Count() to out[0 .. Count() - 1].
  void CopyTo(uint32_t* out) const;
  // The highest position holding the value; 0 when none holds it.
  uint32_t FindLast(uint32_t value) const;
  // The lowest position from `first` to `last` (within 1 .. Count()) holding
  // the value; 0 when none of them holds it.
  uint32_t Find(uint32_t value, uint32_t first, uint32_t last) const;
  // The position of the value found by halving as if the numbers ascended:
  // over the blocks' first numbers, then within one block; 0 when that finds
  // it nowhere (where they do not ascend it may still be there).
  uint32_t SearchAscending(uint32_t value) const;
  // How many leading numbers `accepts` takes, when it takes a leading run
  // of them and none after (as a key order's "at or below the target" does):
  // a halving over the blocks' first numbers, then within the one block where
  // the run ends. The blocks' first numbers change only when a block's front
  // does, so the first steps read the same few numbers edit after edit.
  // `fetch(number)` hears of the numbers the next two steps inside the block
  // may look at, and the numbers of the step after are fetched, so that what
  // each step reads is on its way before it is needed.
  template <typename Accepts, typename Fetch>
  uint32_t PartitionPoint(Accepts accepts, Fetch fetch) const;
  // Room in the block table for n more numbers; false when memory fails.
  bool Reserve(uint32_t n);
  // Puts values[0 .. n - 1] after the last number, as n Inserts at Count() + 1
  // would; answers how many it put there (fewer only when memory fails).
  uint32_t Append(const uint32_t* values, uint32_t n);

 private:
  // A block's numbers stand at data[0 .. count - 1] inside an allocation of
  // kBlockEntries numbers that begins `head` numbers before data, so that an
  // edit near the front moves the numbers before it, not those after it. In
  // a keyed sequence the allocation holds as many keys after the numbers,
  // the key of data[i] at data[kBlockEntries + i], and after the keys a
  // summary: the key at every kStretch-th place, so that a search within the
  // block reads the summary and then one short stretch of keys. Every move
  // of numbers moves their keys alike and summarizes what it wrote.
  struct Block {
    uint32_t* data;
    uint32_t count;  // numbers held, never 0
    uint32_t head;   // unused room before data
    // Keyed: the key of data[0], here so that a halving over the blocks
    // reads the table alone.
    uint32_t firstKey;
    uint32_t* Allocation() const { return data - head; }
  };
  // Takes a block's first key into the table after its front may have changed.
  void NoteFront(Block& t) const {
    if (keys_ && t.count > 0) t.firstKey = t.data[kBlockEntries];
  }
  // How many leading numbers have keys below `limit`, and the block where
  // the count ends (the last whose first key is below it); 0 and no block
  // when the first key is not below it.
  uint32_t KeysBelowLimit(uint32_t limit, uint32_t* block) const;
  // Bytes of a block's allocation.
  size_t BlockBytes() const;
  // Keys a summary key stands for: the summary of a keyed block holds the
  // key at every kStretch-th place of its allocation.
  static constexpr uint32_t kStretch = 32;
  // Moves n numbers (with their keys) from `from` to `at` in block `to`,
  // within a block or between two.
  void MoveNumbers(Block& to, uint32_t* at, const uint32_t* from, uint32_t n) const;
  // The summary of t's keys at places from .. from + n - 1 of its allocation,
  // after they were written.
  void Summarize(Block& t, uint32_t from, uint32_t n) const;
  // Keys for t.data[offset .. offset + n - 1] from the key source, when keyed.
  void TakeKeys(Block& t, uint32_t offset, uint32_t n) const;
  // Makes room at t.data[offset] (0 .. t.count) in a block that is not full,
  // moving the fewer numbers where there is room, and counts the number.
  void OpenGap(Block& t, uint32_t offset) const;
  // Closes the place t.data[offset], moving the fewer numbers.
  void CloseGap(Block& t, uint32_t offset) const;
  // Moves the numbers to the start of the allocation: all room behind them.
  void Compact(Block& t) const;
  // Whether block b holds the position.
  bool Holds(uint32_t b, uint32_t position) const {
    return b < blockCount_ && position > starts_[b] && position - starts_[b] <= table_[b].count;
  }
  // The block holding a position (1 .. Count()): the block last read or the
  // one after it, else SearchBlock.
  uint32_t BlockOf(uint32_t position) const {
    uint32_t b = hint_.load(std::memory_order_relaxed);
    if (Holds(b, position)) return b;
    if (Holds(++b, position)) {
      hint_.store(b, std::memory_order_relaxed);
      return b;
    }
    return SearchBlock(position);
  }
  // The block last found for the position's stretch of kBlockEntries
  // positions or one of its near neighbours, else a halving over the starts;
  // what it finds becomes the stretch's guess.
  uint32_t SearchBlock(uint32_t position) const;
  // A guess for every stretch the numbers reach, where memory allows.
  void GrowGuesses();
  // Room in the table for `blocks` blocks; false when memory fails.
  bool GrowTable(uint32_t blocks);
  // A new, empty block at table slot b, those from b moving up; false when
  // memory fails. Its start is that of the block it displaced (or the end).
  bool OpenBlock(uint32_t b);
  // Frees the block at slot b and closes its slot.
  void CloseBlock(uint32_t b);
  // Adds `delta` to the starts of the blocks from slot b on.
  void ShiftStarts(uint32_t b, int32_t delta);
  // After a removal from block b: folds it into a neighbour when both fit
  // in one block, so that small blocks do not pile up.
  void MergeSmall(uint32_t b);

  Block* table_ = nullptr;
  uint32_t* starts_ = nullptr;  // per block: the numbers the blocks before it hold
  uint32_t blockCount_ = 0;
  uint32_t tableCapacity_ = 0;
  uint32_t count_ = 0;
  // The block of the last read; only ever a guess, checked before use.
  mutable std::atomic<uint32_t> hint_{0};
  // Per stretch of kBlockEntries positions, a block at or near it: guesses
  // too, checked before use, written through atomic_ref by reads.
  uint32_t* guesses_ = nullptr;
  uint32_t guessCount_ = 0;
  const DSIDXKeySource* keys_ = nullptr;  // null: no keys kept
};

// Whether builds of keyless ordinary indexes hand their records to the
// blocks in runs (on by default); tests turn it off to compare with one
// insertion per record.
void SetIndexRunAppend(bool on);

template <typename Accepts, typename Fetch>
uint32_t DSIDXBlocks::PartitionPoint(Accepts accepts, Fetch fetch) const {
  if (blockCount_ == 0 || !accepts(table_[0].data[0])) return 0;
  uint32_t lo = 0, hi = blockCount_;  // block lo's first number is taken, block hi's is not (or past the end)
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (accepts(table_[mid].data[0])) lo = mid;
    else hi = mid;
  }
  const uint32_t* data = table_[lo].data;
  // Where the next steps may look in the range a .. b - 1: the records of
  // the next two steps' numbers, and the numbers of the third step.
  const auto fetchAhead = [&](uint32_t a, uint32_t b, auto& self, int depth) -> void {
    if (a >= b) return;
    const uint32_t m = a + (b - a) / 2;
    if (depth == 3) {
      __builtin_prefetch(data + m);
      return;
    }
    fetch(data[m]);
    self(a, m, self, depth + 1);
    self(m + 1, b, self, depth + 1);
  };
  uint32_t from = 1, to = table_[lo].count;  // data[from - 1] is taken; the first refused lies in from .. to
  while (from < to) {
    const uint32_t mid = from + (to - from) / 2;
    fetchAhead(from, mid, fetchAhead, 1);
    fetchAhead(mid + 1, to, fetchAhead, 1);
    if (accepts(data[mid])) from = mid + 1;
    else to = mid;
  }
  return starts_[lo] + from;
}
