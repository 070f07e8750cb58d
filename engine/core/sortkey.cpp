#include "engine/core/sortkey.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

#include "engine/core/dsidx.h"
#include "engine/core/entrysort.h"
#include "engine/core/fldobj.h"
#include "engine/core/memory.h"
#include "platform/nls.h"

namespace {
std::atomic<bool> gSortKeys{true};

constexpr uint8_t kBlankMark = 0x00;
constexpr uint8_t kValueMark = 0x01;
constexpr uint8_t kEscape = 0xFF;             // follows a zero byte inside counted bytes
constexpr size_t kCountBytes = 2;             // the u16 count of varbytes and wide strings
constexpr size_t kTimeStampParts = 6;         // u16 year .. second, then a u32 fraction
constexpr size_t kHeadWords = 2;              // the part of a key an item holds itself,
constexpr size_t kHeadBytes = 8 * kHeadWords;  // in 64-bit words
constexpr size_t kCollatedRoomPerUnit = 8;    // a first guess at a text key's length...
constexpr size_t kCollatedRoomExtra = 16;     // ...which a second call corrects when short
constexpr uint64_t kSignBit64 = uint64_t{1} << 63;
constexpr size_t kMaxPoolBytes = UINT32_MAX;    // items hold 32-bit offsets

// How one key field's values become key bytes.
enum class Form { kBytes, kSigned, kUnsigned, kFloat, kTimeStamp, kCounted, kAnsi, kWide };

struct FieldForm {
  Form form = Form::kBytes;
  uint32_t width = 0;       // integers: the value's bytes
  size_t fieldLength = 0;   // the field's bytes in a record
  DWORD flags = 0;          // collated texts: LCMAP_SORTKEY and the case flag
  LCID locale = 0;          // collated texts: the comparator's locale
  bool descending = false;
};

template <typename C>
bool Is(const FLDObj& c) {
  return typeid(c) == typeid(C);
}

DWORD SortKeyFlags(int32_t caseInsensitive) {
  return LCMAP_SORTKEY | (caseInsensitive ? NORM_IGNORECASE : 0);
}

// The key form that reproduces comparator c exactly; false for a comparator
// of another kind (decimals, blobs, caller functions, a wide comparison other
// than the platform's).
bool FormOf(const FLDObj& c, FieldForm* f) {
  f->fieldLength = c.fieldLength > 0 ? static_cast<size_t>(c.fieldLength) : 0;
  f->descending = c.descending != 0;
  struct Integer {
    bool (*is)(const FLDObj&);
    Form form;
    uint32_t width;
  };
  static constexpr Integer kIntegers[] = {
      {Is<FLDInt8>, Form::kSigned, 1},   {Is<FLDUInt8>, Form::kUnsigned, 1}, {Is<FLDInt16>, Form::kSigned, 2},
      {Is<FLDUInt16>, Form::kUnsigned, 2}, {Is<FLDInt32>, Form::kSigned, 4},   {Is<FLDUInt32>, Form::kUnsigned, 4},
      {Is<FLDInt64>, Form::kSigned, 8},  {Is<FLDUInt64>, Form::kUnsigned, 8}};
  for (const Integer& i : kIntegers) {
    if (!i.is(c)) continue;
    f->form = i.form;
    f->width = i.width;
    return true;
  }
  if (Is<FLDObj>(c)) f->form = Form::kBytes;
  else if (Is<FLDFloat>(c)) f->form = Form::kFloat;
  else if (Is<FLDTimeStamp>(c)) f->form = Form::kTimeStamp;
  else if (Is<FLDVarBytes>(c)) f->form = Form::kCounted;
  else if (Is<FLDString>(c)) {
    const auto& s = static_cast<const FLDString&>(c);
    f->form = Form::kAnsi;
    f->flags = SortKeyFlags(s.caseInsensitive);
    f->locale = s.localeId;
  } else if (Is<FLDUniCode>(c)) {
    const auto& w = static_cast<const FLDUniCode&>(c);
    const WideCompareFunction compare = BoundWideCompare();
    if (compare && compare != CompareStringW) return false;
    f->form = compare ? Form::kWide : Form::kCounted;
    f->flags = SortKeyFlags(w.caseInsensitive);
    f->locale = w.localeId;
  } else {
    return false;
  }
  return true;
}

// A growable block of key bytes; fails instead of throwing.
class KeyBytes {
 public:
  KeyBytes() = default;
  ~KeyBytes() { std::free(data_); }
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;

  // Room for n bytes past the end.
  bool Reserve(size_t n) {
    if (capacity_ - size_ >= n) return true;
    size_t grown = capacity_ ? capacity_ * 2 : 4096;
    while (grown - size_ < n) grown *= 2;
    void* moved = TryRealloc(data_, grown);
    if (!moved) return false;
    data_ = static_cast<uint8_t*>(moved);
    capacity_ = grown;
    return true;
  }
  uint8_t* End() { return data_ + size_; }
  size_t Room() const { return capacity_ - size_; }
  void Advance(size_t n) { size_ += n; }
  size_t Size() const { return size_; }
  const uint8_t* Data() const { return data_; }
  // Appends one byte; room must be there.
  void Put(uint8_t b) { data_[size_++] = b; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Appends v's low `width` bytes, most significant first.
void PutBigEndian(KeyBytes& out, uint64_t v, uint32_t width) {
  for (uint32_t i = width; i-- > 0;) out.Put(static_cast<uint8_t>(v >> (8 * i)));
}

uint64_t LoadLittleEndian(const uint8_t* p, uint32_t width) {
  uint64_t v = 0;
  for (uint32_t i = width; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// FLDFloat's order: -0 equals 0, NaNs equal one another and follow every number.
uint64_t FloatKey(const uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  if (std::isnan(d)) return ~uint64_t{0};
  if (d == 0) d = 0;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return (bits & kSignBit64) ? ~bits : bits | kSignBit64;
}

// The count of a counted value, clamped to its field's room as the comparators do.
size_t CountedLength(const uint8_t* value, size_t fieldLength) {
  const size_t count = static_cast<size_t>(value[0]) | static_cast<size_t>(value[1]) << 8;
  const size_t room = fieldLength > kCountBytes ? fieldLength - kCountBytes : 0;
  return count < room ? count : room;
}

// The platform's sort key of a text, zero included; false when none can be made.
template <typename Text, typename MakeKey>
bool PutCollated(KeyBytes& out, const Text* text, size_t units, MakeKey make) {
  if (!out.Reserve(units * kCollatedRoomPerUnit + kCollatedRoomExtra)) return false;
  const int length = static_cast<int>(units);
  int written = make(text, length, reinterpret_cast<char*>(out.End()), static_cast<int>(out.Room()));
  if (written <= 0) {
    const int needed = make(text, length, nullptr, 0);
    if (needed <= 0 || !out.Reserve(static_cast<size_t>(needed))) return false;
    written = make(text, length, reinterpret_cast<char*>(out.End()), static_cast<int>(out.Room()));
    if (written <= 0) return false;
  }
  out.Advance(static_cast<size_t>(written));
  return true;
}

// The form of one present value, after its mark.
bool PutValue(KeyBytes& out, const FieldForm& f, const uint8_t* v) {
  switch (f.form) {
    case Form::kSigned: {
      const uint64_t sign = uint64_t{1} << (8 * f.width - 1);
      PutBigEndian(out, LoadLittleEndian(v, f.width) ^ sign, f.width);
      return true;
    }
    case Form::kUnsigned:
      PutBigEndian(out, LoadLittleEndian(v, f.width), f.width);
      return true;
    case Form::kFloat:
      PutBigEndian(out, FloatKey(v), sizeof(double));
      return true;
    case Form::kTimeStamp:
      for (size_t part = 0; part < kTimeStampParts; ++part) PutBigEndian(out, LoadLittleEndian(v + 2 * part, 2), 2);
      PutBigEndian(out, LoadLittleEndian(v + 2 * kTimeStampParts, 4), 4);
      return true;
    case Form::kBytes:
      std::memcpy(out.End(), v, f.fieldLength);
      out.Advance(f.fieldLength);
      return true;
    case Form::kCounted: {
      const size_t n = CountedLength(v, f.fieldLength);
      if (!out.Reserve(2 * n + 2)) return false;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t b = v[kCountBytes + i];
        out.Put(b);
        if (b == 0) out.Put(kEscape);
      }
      out.Put(0);
      out.Put(0);
      return true;
    }
    case Form::kAnsi: {
      const auto* text = reinterpret_cast<const char*>(v);
      return PutCollated(out, text, strnlen(text, f.fieldLength), [&f](const char* t, int n, char* key, int size) {
        return LCMapStringA(f.locale, f.flags, t, n, key, size);
      });
    }
    case Form::kWide: {
      const auto* text = reinterpret_cast<const WCHAR*>(v + kCountBytes);
      return PutCollated(out, text, CountedLength(v, f.fieldLength) / 2, [&f](const WCHAR* t, int n, char* key, int size) {
        return LCMapStringW(f.locale, f.flags, t, n, key, size);
      });
    }
  }
  return false;
}

// The fixed bytes a present value takes at most besides counted and collated forms.
size_t FixedRoom(const FieldForm& f) {
  constexpr size_t kTimeStampKey = 2 * kTimeStampParts + 4;
  return 1 + std::max({f.fieldLength, size_t{8}, kTimeStampKey});
}

// One entry's sort key: its record, and where its key lies in the pool; its
// first kHeadBytes bytes are also in `head`, as big-endian numbers with zeros
// past the key's end, so that most comparisons read no pool bytes.
struct Item {
  uint64_t head[kHeadWords];
  uint32_t offset;
  uint32_t length;
  uint32_t record;
  uint32_t position;  // where the entry stood before the sort
};

int32_t CompareItems(const uint8_t* pool, const Item& a, const Item& b) {
  for (size_t w = 0; w < kHeadWords; ++w)
    if (a.head[w] != b.head[w]) return a.head[w] < b.head[w] ? -1 : 1;
  const uint32_t shorter = std::min(a.length, b.length);
  if (shorter > kHeadBytes) {
    const int r = std::memcmp(pool + a.offset + kHeadBytes, pool + b.offset + kHeadBytes, shorter - kHeadBytes);
    if (r) return r < 0 ? -1 : 1;
  }
  return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
}

// The head of a key of `length` bytes.
void SetHead(Item& item, const uint8_t* key) {
  for (size_t w = 0; w < kHeadWords; ++w) {
    uint64_t word = 0;
    for (size_t i = w * 8; i < w * 8 + 8; ++i) word = (word << 8) | (i < item.length ? key[i] : 0);
    item.head[w] = word;
  }
}

// Appends the key of one record: each key field's part in key order.
template <typename ValueOf>
bool PutKey(KeyBytes& out, const FieldForm* forms, uint32_t n, uint32_t record, const ValueOf& valueOf) {
  for (uint32_t k = 0; k < n; ++k) {
    const FieldForm& f = forms[k];
    const uint8_t* v = valueOf(record, k);
    if (!out.Reserve(FixedRoom(f))) return false;
    const size_t start = out.Size();
    out.Put(v ? kValueMark : kBlankMark);
    if (v && !PutValue(out, f, v)) return false;
    if (f.descending)
      for (uint8_t* b = out.End() - (out.Size() - start); b != out.End(); ++b) *b = static_cast<uint8_t>(~*b);
  }
  return true;
}

// Makes the keys of the entries at positions 1 .. entry count, orders them
// with `sort` (items, count, pool) and takes the order back into the
// entries; false, entries untouched, where a key cannot be made.
template <typename ValueOf, typename SortItems>
bool SortByKeys(DSIDX& index, const ValueOf& valueOf, const SortItems& sort) {
  const uint32_t n = index.KeyCount(), count = index.entryCount;
  if (!gSortKeys.load(std::memory_order_relaxed) || n == 0 || n > kMaxKeyFields || count < 2) return false;
  FieldForm forms[kMaxKeyFields];
  for (uint32_t k = 0; k < n; ++k)
    if (!index.comparators[k] || !FormOf(*index.comparators[k], &forms[k])) return false;
  std::unique_ptr<Item[]> items(new (kNoThrow) Item[count + 1]);
  if (!items) return false;
  KeyBytes pool;
  for (uint32_t p = 1; p <= count; ++p) {
    const size_t start = pool.Size();
    const uint32_t record = index.entries.At(p);
    if (!PutKey(pool, forms, n, record, valueOf) || pool.Size() > kMaxPoolBytes) return false;
    items[p] = Item{{}, static_cast<uint32_t>(start), static_cast<uint32_t>(pool.Size() - start), record, p};
  }
  for (uint32_t p = 1; p <= count; ++p) SetHead(items[p], pool.Data() + items[p].offset);
  sort(items.get(), count, pool.Data());
  std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[count]);
  if (!order) return false;
  for (uint32_t p = 1; p <= count; ++p) order[p - 1] = items[p].record;
  return index.entries.Assign(order.get(), count);
}
}  // namespace

bool SetSortKeysForTest(bool enabled) { return gSortKeys.exchange(enabled); }

bool SortKeyTable::Sort(DSIDX& index) {
  const auto valueOf = [&index](uint32_t record, uint32_t k) { return index.StoredKeyValue(record, k); };
  return SortByKeys(index, valueOf, [](Item* items, uint32_t count, const uint8_t* pool) {
    entrysort::SortPositions(items, count, [pool](const Item& x, const Item& y) { return CompareItems(pool, x, y); });
  });
}

bool SortKeyTable::StableSort(DSIDX& index) {
  const auto valueOf = [&index](uint32_t record, uint32_t k) { return index.StoredKeyValue(record, k); };
  return SortByKeys(index, valueOf, [](Item* items, uint32_t count, const uint8_t* pool) {
    // Equal keys in their first order: the one order a stable sort gives,
    // without the stable sort's buffer of half the items.
    std::sort(items + 1, items + 1 + count, [pool](const Item& x, const Item& y) {
      const int32_t r = CompareItems(pool, x, y);
      return r < 0 || (r == 0 && x.position < y.position);
    });
  });
}
