// DSIDX: one order of a dataset's records, a sorted array of record numbers
// with one comparator per key field and its own copy of an IndexDescriptor.
// The dataset's registry owns it; every record change reaches it through the
// dataset's index broadcast (InsertEntry, RemoveEntry, ReplaceEntry).
//
// Entries are bare 32-bit record numbers at positions 1 .. entryCount, kept in
// blocks (dsidxblocks.h) so that an edit moves only the entries of one block;
// the builds order one flat array (low sentinel at 0, high sentinel at
// entryCount + 1) and hand it to the blocks. Key values are read in place
// from the owner's column store: the value column of each key field and the
// record's blank-state row (a field whose BlankState is not 0 is blank).
//
// Among equal keys, entries keep the order of the build and of insertion: a
// record inserted goes after the entries whose key equals its own.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/core/dsidxblocks.h"
#include "engine/core/dsidxprobe.h"
#include "engine/core/dsrecords.h"
#include "engine/core/fldobj.h"

class DSBASE;
class DSAggManager;  // the aggregates kept over an index (aggmanager.h)

// Index kinds.
constexpr int32_t IDXKIND_ORDINARY = 1;
constexpr int32_t IDXKIND_CHANGE = 2;
constexpr int32_t IDXKIND_FILTER = 3;

// The sort's sentinels: below and above every record.
constexpr uint32_t kLowSentinel = 0;
constexpr uint32_t kHighSentinel = 0xFFFFFFFFu;

class DSIDX {
 public:
  // Kind 1, user count 1, no key, no entries.
  explicit DSIDX(DSBASE* owner);
  // Frees the entries, the comparators and the aggregate manager.
  virtual ~DSIDX();
  DSIDX(const DSIDX&) = delete;
  DSIDX& operator=(const DSIDX&) = delete;

  // Takes the key description when given, then refills and orders the entries
  // from the owner's records (or from `subset`'s records, in its order). A
  // unique index over equal keys answers 9729 and still holds every record
  // it took. 10000/9986 from the description (index unchanged), 9473.
  virtual DSStatus BuildOrder(const IndexDescriptor* descriptor, DSIDX* subset);
  // Puts the record at its key position, after the entries with an equal key
  // (keyless: at the insert position when one is set, else at the end). 9729
  // in a unique index that holds the key, 9473; nothing changed on either.
  virtual DSStatus InsertEntry(uint32_t recordNo);
  // Takes the record out; 10756 when it is not an entry.
  virtual DSStatus RemoveEntry(uint32_t recordNo);
  // The new record takes the old one's place: in place when the key did not
  // change, else through RemoveEntry and InsertEntry (the old record is put
  // back when the new one is refused, whose status is answered). 10756 when
  // the old record is not an entry, nothing changed.
  virtual DSStatus ReplaceEntry(uint32_t newRecordNo, uint32_t oldRecordNo);
  // Drops every entry; the change counter counts the removals.
  virtual void Empty();

  // Takes a key description: 9986 for more than 16 key fields or a key field
  // outside 1 .. the owner's field count, 10000 for a type no index keys on,
  // 9473; the index keeps its previous key on any failure.
  DSStatus SetKeyDescription(const IndexDescriptor& descriptor);

  // Searches for stored record r on the first n key fields. Mode 0: any
  // entry with an equal key; above 0: the first of the run of equal keys;
  // below 0: the last. 8710 when none: the position is then that of the last
  // entry below r (0 when none), where r would go in after; 8710 at 0 for a
  // record outside the store.
  DSStatus SearchRecord(uint32_t n, uint32_t recordNo, uint32_t* position, int32_t mode) const;
  // The same search for a key RecordBuffer, of which key field n + 1 counts
  // only in its first `partialLength` characters when that is not 0. The
  // first flag acts as mode > 0, a clear one as mode 0.
  DSStatus SearchKey(uint32_t n, uint32_t partialLength, uint32_t* position, BOOL first,
                     const uint8_t* key) const;
  // The order of a key RecordBuffer against the entry at a position (1 ..
  // entry count) on the first n key fields, then on the first partialLength
  // characters of key field n + 1 (a string; another type compares whole);
  // 1 when no field is compared, and for a position outside the entries.
  int32_t CompareKeyToEntry(const uint8_t* key, uint32_t n, uint32_t position,
                            uint32_t partialLength) const;
  // The order of stored record r against the entry at a position (1 .. entry
  // count) on the first n key fields; 1 when no field is compared, and for a
  // position outside the entries or a record outside the store.
  int32_t CompareRecordToEntry(uint32_t recordNo, uint32_t n, uint32_t position) const;
  // Direction non-zero: key buffer -> RecordBuffer (each value to its field's
  // offset); zero: RecordBuffer -> key buffer, the values packed in key order
  // (descriptor.keyLength bytes). Blank states are not copied. 0; 9986
  // without a buffer.
  DSStatus CopyKeyFields(uint8_t* record, uint8_t* key, int32_t direction) const;
  // The position of the entry holding the record, 0 when it holds none. Exact
  // whatever the record's stored values are now: see LocateEntry.
  uint32_t PositionOfRecord(uint32_t recordNo) const { return LocateEntry(recordNo, recordNo); }
  // The position of the entry holding `recordNo`, 0 when none. Keyed
  // indexes search first by the stored key of `keyRecordNo`, then by that of
  // `recordNo`: a binary search to the run of equal keys, then the record
  // number among them. When neither key leads to the entry (its slot was
  // blanked, or its values moved to another slot, before this step) a walk
  // of the whole array decides. Keyless indexes walk from the newest end.
  uint32_t LocateEntry(uint32_t recordNo, uint32_t keyRecordNo) const;
  // The record number at a position; 0 outside 1 .. entry count.
  uint32_t RecordAt(uint32_t position) const {
    return position >= 1 && position <= entryCount ? entries.At(position) : 0;
  }

  // Holders of the index (cursors and the registry): the new count.
  uint32_t AddUser() { return ++userCount; }
  // At 0 the owner unlinks and destroys the index (the index must not be
  // used afterwards); the new count.
  uint32_t DropUser();

  // Room for n more entries (a reserve: the blocks grow by themselves), the
  // old ones kept; 9473 with the entries unchanged.
  DSStatus GrowEntries(uint32_t n);
  // Build steps. FillEntries takes the records (the subset's, in its order,
  // or every slot in record-number order; live ones only outside a delta)
  // and orders them; SortEntries orders the entries on all key fields.
  DSStatus FillEntries(DSIDX* subset);
  DSStatus SortEntries();
  // The sort's order of two record numbers, sentinels included.
  int32_t CompareEntries(uint32_t x, uint32_t y) const;

  // The number of key fields.
  uint32_t KeyCount() const { return static_cast<uint32_t>(descriptor.fieldCount); }
  // True when the descriptor says the keys are unique (unique or primary).
  bool IsUnique() const { return descriptor.unique != 0; }

  int32_t kind = IDXKIND_ORDINARY;
  DSBASE* owner = nullptr;
  int32_t temporary = 0;  // a cursor's order by fields: not found by name, not counted
  uint32_t userCount = 1;
  uint32_t changeCounter = 0;  // +1 per entry inserted or removed; never goes back
  uint32_t replaceCounter = 0;  // +1 per entry whose record number is rewritten in place
  uint32_t entryCount = 0;
  uint32_t id = 0;  // given by the registry, 0 before
  IndexDescriptor descriptor{};
  DSIDX* next = nullptr;
  DSIDXBlocks entries;  // record numbers at positions 1 .. entryCount
  std::unique_ptr<FLDObj> comparators[kMaxKeyFields];  // one per key field, in key order
  InlineOrder inlineOrders[kMaxKeyFields] = {};  // per comparator: how a fast probe orders it
  DSAggManager* aggManager = nullptr;
  int32_t internal = 0;         // a link index the engine made for itself
  uint32_t insertPosition = 0;  // keyless indexes: where the next insert goes (0: end)
  // Keyless indexes whose entries stopped ascending: a position per record
  // number, checked against the entry on every use; filled when a lookup by
  // halving first misses, and again once entries came or went.
  mutable uint32_t* positionCache = nullptr;
  mutable uint32_t positionCacheSize = 0;
  mutable uint32_t positionCacheStamp = 0;  // the change counter when filled
  mutable bool positionCacheFilled = false;

 protected:
  DSIDX() = default;  // for subclasses, which set owner and kind

  // Whether the build takes a record the walk offers; every record here, the
  // filter index's test in a filter index.
  virtual bool TakesRecord(uint32_t recordNo);
  // The start of a build: the old entries count as removed.
  void RestartCount();
  // Frees the entries after counting them as removed.
  void FreeEntries();
  // The base insertion at the key position (keyless: the insert position or
  // the end), ignoring uniqueness when `allowEqual`; where it went into
  // `placed`. 9729 (a unique index holding the key), 9473; nothing changed.
  DSStatus InsertAtKey(uint32_t recordNo, bool allowEqual, uint32_t* placed);
  // Puts the record at a position (1 .. count + 1), the entries from there
  // moving up, and counts the change; 9473 with nothing changed.
  DSStatus PlaceAt(uint32_t position, uint32_t recordNo);
  // Takes the entry at a position out, the entries behind moving down.
  void TakeOutAt(uint32_t position);
  // The aggregate manager's notifications, when the index has one.
  DSStatus AggregatesInserted(uint32_t position);
  DSStatus AggregatesRemoved(uint32_t position);

 private:
  friend class SortKeyTable;  // reads stored key values to make sort keys
  // True for a position of an entry.
  bool ComparablePosition(uint32_t position) const;
  // The key order of two stored records on the first n key fields; 1 when
  // no field is compared.
  int32_t CompareRecords(uint32_t x, uint32_t y, uint32_t n) const;
  // Key field k's value in a stored record, null when blank.
  const uint8_t* StoredKeyValue(uint32_t recordNo, uint32_t k) const;
  // The comparison of key field k on its first `length` characters only.
  int32_t ComparePartial(const uint8_t* key, uint32_t recordNo, uint32_t k, uint32_t length) const;
  // The search walk of SearchRecord and SearchKey over a comparison of the
  // target with the entry at a position.
  template <typename Compare>
  DSStatus Search(Compare compare, int32_t mode, uint32_t* position) const;
  // SearchRecord by a walk over the blocks, key values read straight from the
  // columns and integers ordered inline; over entries in key order it
  // answers exactly as the plain walk, in every mode.
  DSStatus SearchRecordFast(uint32_t n, uint32_t recordNo, uint32_t* position, int32_t mode) const;
  // Key field k's column in the store, as StoredKeyValue and the fast probe read it.
  StoredKeyColumn KeyColumn(uint32_t k) const;
  // The entries' keys beside them in the blocks: each record's hint on the
  // first key field (StoredKeyColumn::Hint), read when the entry goes in.
  class EntryHints final : public DSIDXKeySource {
   public:
    explicit EntryHints(const DSIDX& index) : index_(index) {}
    void KeysOf(const uint32_t* numbers, uint32_t n, uint32_t* keys) const override;

   private:
    const DSIDX& index_;
  };
  // Keeps hints beside the entries when the first key field has them, else none.
  void ChooseEntryHints();
  // Where the plain search's partition point for `accepts` (true on a
  // leading run of entries in key order, false after) lies, found from the
  // hints beside the entries and checked against the stored records at the
  // ends of the hinted stretch; false when the hints cannot say (then the
  // caller searches the store). `fetch` asks the cache for a record ahead.
  template <typename Accepts, typename Fetch>
  bool PartitionByHints(uint32_t hint, Accepts accepts, Fetch fetch, uint32_t* point) const;
  EntryHints entryHints_{*this};
  // The position of `recordNo` in the run of entries whose key equals the
  // stored key of `keyRecordNo`; 0 when it is not there.
  uint32_t FindInRun(uint32_t recordNo, uint32_t keyRecordNo) const;
  // The position of `recordNo` by a walk from the newest end; 0 when none.
  uint32_t WalkFor(uint32_t recordNo) const;
  // The position of `recordNo` found by halving as if the entries ascended
  // by record number; 0 when that finds it nowhere (it may still be there).
  uint32_t SearchByRecordNo(uint32_t recordNo) const;
  // Keyless orders: true when the position cache answers for `recordNo`
  // (its position, or 0 when the index does not hold it), the cache filled
  // again first when entries came or went since it was filled; false when
  // it cannot say and the caller walks. dsidxpositions.cpp.
  bool CachedPosition(uint32_t recordNo, uint32_t* position) const;
  // The cache learns where a record stands now (a replacement in place).
  void NotePosition(uint32_t recordNo, uint32_t position) const;
  // Offers each record of the build's walk (the subset's entries, or every
  // slot) that it takes to `take`; the first failure ends the walk.
  template <typename Take>
  DSStatus ForEachTaken(const DSIDX* subset, Take take);
  // Appends a record the build took, with the aggregate notification.
  DSStatus AppendTaken(uint32_t recordNo);
  // Orders the entries on all key fields, equal keys keeping their order:
  // the order that inserting them one by one after their equals gives.
  DSStatus StableSortEntries();
  // The entries in a flat array (sentinels at 0 and entryCount + 1) ordered
  // by `order`, then taken back; 9473 with the entries unchanged.
  template <typename Order>
  DSStatus OrderFlat(Order order);
  // 9729 when two neighbouring entries have equal keys, else 0.
  DSStatus CheckUnique() const;
  // The sort's steps over a flat array of entries.
  void QuickSortRange(uint32_t* flat, uint32_t lo, uint32_t hi);
  void InsertionPass(uint32_t* flat);
  bool IsDefaultOrder() const;
};

// Test-only: false sends every record search through the plain probe (the
// comparators' virtual calls, each entry looked up by position); answers the
// previous setting.
bool SetFastSearchForTest(bool enabled);
// Test-only: how many fast searches found the hints unable to say and
// searched the store instead, since the process began.
uint64_t EntryHintMissesForTest();

// 1 when b matches a: b's key fields begin with a's, with the same field
// numbers, descending and case-insensitive flags; without `ignoreCount` the
// key counts must be equal, without `ignoreUnique` the uniqueness too.
int SameIndexDescriptor(const IndexDescriptor& a, const IndexDescriptor& b, int ignoreCount,
                        int ignoreUnique);
