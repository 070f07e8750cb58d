#include "platform/nls.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "platform/ansi.h"

namespace {

// The locale ids we meet and the ICU locale that collates each (the
// platform's ids: language in the low 16 bits, default sort order).
struct LocaleName {
  LCID id;
  const char* icu;
};
constexpr LCID kLocaleInvariant = 0x007F;
constexpr LocaleName kLocaleNames[] = {
    {kLocaleRussian, "ru"},       // the user's locale
    {kLocaleEnglishUS, "en_US"},  // English, United States
    {1058, "uk"},                 // Ukrainian
    {1059, "be"},                 // Belarusian
    {1026, "bg"},                 // Bulgarian
    {1031, "de"},                 // German
    {1036, "fr"},                 // French
    {2057, "en_GB"},              // English, United Kingdom
    {1040, "it"},                 // Italian
    {3082, "es"},                 // Spanish, modern sort
    {1045, "pl"},                 // Polish
    {kLocaleInvariant, "root"},   // the invariant locale
};
constexpr size_t kKnownLocales = sizeof kLocaleNames / sizeof kLocaleNames[0];
constexpr size_t kRootSlot = kKnownLocales;  // where an unknown id collates
constexpr const char* kRootLocale = "root";

// Lazily opened collators, one per locale id and strength, kept for the life
// of the process. ucol_strcoll only reads a collator, so sharing is safe.
enum Strength { kCaseSensitive, kIgnoreCase, kStrengths };
std::atomic<UCollator*> gCollators[kKnownLocales + 1][kStrengths];

static_assert(sizeof(UChar) == sizeof(WCHAR), "ICU's units are UTF-16");
constexpr size_t kStackUnits = 256;  // ANSI texts up to this length convert without the heap

// The table entry of an id as it stands, or kRootSlot.
size_t TableSlot(LCID locale) {
  for (size_t i = 0; i < kKnownLocales; ++i)
    if (kLocaleNames[i].id == locale) return i;
  return kRootSlot;
}

bool IsDefaultLocale(LCID locale) {
  return locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT;
}

// The collator slot of an id: 0 (the neutral locale) and the defaults are the user's.
size_t SlotOf(LCID locale) {
  return TableSlot(locale == 0 || IsDefaultLocale(locale) ? GetUserDefaultLCID() : locale);
}

// Windows orders the scripts the same way in every locale (Latin before
// Cyrillic); ICU's Cyrillic tailorings move Cyrillic first. That reordering is
// cleared, so that tables sort as their users know them.
UCollator* OpenCollator(size_t slot, Strength strength) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* c = ucol_open(slot == kRootSlot ? kRootLocale : kLocaleNames[slot].icu, &status);
  if (U_SUCCESS(status)) ucol_setReorderCodes(c, nullptr, 0, &status);
  if (U_SUCCESS(status))
    ucol_setStrength(c, strength == kIgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  if (U_FAILURE(status)) {
    ucol_close(c);
    return nullptr;
  }
  return c;
}

// Closes the cached collators when the program (or a library holding this
// code) unloads, so nothing ICU allocated outlives the cache.
struct CollatorCacheCloser {
  ~CollatorCacheCloser() {
    for (auto& slot : gCollators)
      for (auto& cell : slot) ucol_close(cell.exchange(nullptr));
  }
} gCollatorCacheCloser;

// The cached collator of a locale id; null when ICU cannot open one.
const UCollator* CollatorFor(LCID locale, DWORD flags) {
  const size_t slot = SlotOf(locale);
  const Strength strength = (flags & NORM_IGNORECASE) ? kIgnoreCase : kCaseSensitive;
  std::atomic<UCollator*>& cell = gCollators[slot][strength];
  UCollator* c = cell.load(std::memory_order_acquire);
  if (c) return c;
  UCollator* fresh = OpenCollator(slot, strength);
  if (!fresh) return nullptr;
  if (cell.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
  ucol_close(fresh);  // another thread stored one first
  return c;
}

// The checks CompareStringA and CompareStringW share: known flags, lengths of
// -1 or more, and a text wherever the length is not 0.
bool CompareArgsValid(DWORD flags, const void* a, int aLength, const void* b, int bLength) {
  return (flags & ~NORM_IGNORECASE) == 0 && aLength >= -1 && bLength >= -1 && (a || aLength == 0) &&
         (b || bLength == 0);
}

int ToCompareResult(UCollationResult r) {
  return r == UCOL_LESS ? CSTR_LESS_THAN : r == UCOL_EQUAL ? CSTR_EQUAL : CSTR_GREATER_THAN;
}

// An ANSI text in UTF-16, on the stack when it is short: comparisons run tens
// of millions of times in a sort, and must not allocate. A long text that
// finds no memory leaves units() null.
class WideText {
 public:
  WideText(LPCSTR text, int length) {
    length_ = length == -1 ? static_cast<int>(std::strlen(text)) : length;
    if (static_cast<size_t>(length_) > kStackUnits) {
      heap_.reset(new (std::nothrow) WCHAR[static_cast<size_t>(length_)]);
      units_ = heap_.get();
      if (!units_) return;
    }
    AnsiToWideChars(text, length_, units_);
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;
  const UChar* units() const { return reinterpret_cast<const UChar*>(units_); }
  int length() const { return length_; }

 private:
  WCHAR stack_[kStackUnits];
  std::unique_ptr<WCHAR[]> heap_;
  WCHAR* units_ = stack_;
  int length_ = 0;
};

constexpr DWORD kVersionMajor = 5;  // Windows XP
constexpr DWORD kVersionMinor = 1;
constexpr DWORD kVersionBuild = 2600;

constexpr int kTmYearBase = 1900;  // struct tm counts years from 1900 and months from 0
constexpr int64_t kNanosPerMilli = 1000000;

void SystemLocalTime(SYSTEMTIME* out) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  out->wYear = static_cast<WORD>(local.tm_year + kTmYearBase);
  out->wMonth = static_cast<WORD>(local.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  out->wDay = static_cast<WORD>(local.tm_mday);
  out->wHour = static_cast<WORD>(local.tm_hour);
  out->wMinute = static_cast<WORD>(local.tm_min);
  out->wSecond = static_cast<WORD>(local.tm_sec);
  out->wMilliseconds = static_cast<WORD>(now.tv_nsec / kNanosPerMilli);
}

std::atomic<LocalTimeSource> gTimeSource{nullptr};  // null: the system clock

}  // namespace

int CompareStringW(LCID locale, DWORD flags, LPCWSTR a, int aLength, LPCWSTR b, int bLength) {
  if (!CompareArgsValid(flags, a, aLength, b, bLength)) return 0;
  const UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return 0;
  static const UChar kEmpty[1] = {0};
  const UChar* ua = a ? reinterpret_cast<const UChar*>(a) : kEmpty;
  const UChar* ub = b ? reinterpret_cast<const UChar*>(b) : kEmpty;
  return ToCompareResult(ucol_strcoll(collator, ua, aLength, ub, bLength));
}

namespace {
// The checks LCMapStringA and LCMapStringW share.
bool SortKeyArgsValid(DWORD flags, const void* text, int length, const void* key, int size) {
  return (flags & LCMAP_SORTKEY) && (flags & ~(LCMAP_SORTKEY | NORM_IGNORECASE)) == 0 && length >= -1 &&
         (text || length == 0) && size >= 0 && (key || size == 0);
}

// ICU's key, or 0; ICU answers the length it needs even when it did not fit.
int SortKeyOf(const UCollator* collator, const UChar* units, int length, LPSTR key, int size) {
  const int32_t needed = ucol_getSortKey(collator, units, length, reinterpret_cast<uint8_t*>(key), size);
  if (needed <= 0) return 0;
  return size == 0 || needed <= size ? needed : 0;
}

// ANSI sort keys from a table. When a collator's settings make the collation
// elements of a 1251 text those of its characters one after another (no
// numeric, backward, case-level, case-first, shifted or normalising option, no
// reordering), with at most a few two-character contractions among 1251
// characters (such as "l" and the middle dot), ICU compares two texts by the
// non-zero primary weights of their elements in order, then the non-zero
// secondaries, then (tertiary strength) the non-zero tertiaries, a shorter
// sequence first. The table holds the weights of each character and each
// contraction at each level, ranked among all the weights there (2 .. 255), so
// a key is: level 1 ranks, 0x01, level 2 ranks, 0x01[, level 3 ranks, 0x01].
// The 0x01 below every rank puts the shorter level first and makes no key a
// prefix of another. It gives the order of ICU's own key at a fraction of the
// cost; any collator it does not fit gets ICU's key.
constexpr int kMaxTableLevels = 3;
constexpr int kMaxElementsPerUnit = 4;  // expansions such as U+2026 ("...") stay within this
constexpr int kMaxPairs = 8;
constexpr uint8_t kLevelSeparator = 0x01;
constexpr uint8_t kFirstRank = 0x02;
constexpr size_t kMaxRanks = 0x100 - kFirstRank;
constexpr uint32_t kContinuationBits = 0xC0;  // the mark of an element's second half
constexpr uint32_t kTertiaryMask = 0x3F3F;    // tertiary weight without case or quaternary bits
constexpr int kAnsiChars = 256;
constexpr int kUnits = kAnsiChars + kMaxPairs;  // the characters, then the contractions

struct AnsiKeyTable {
  bool usable = false;
  int levels = 0;
  int pairs = 0;
  uint8_t pair[kMaxPairs][2] = {};
  bool startsPair[kAnsiChars] = {};
  uint8_t count[kUnits][kMaxTableLevels] = {};
  uint8_t rank[kUnits][kMaxTableLevels][kMaxElementsPerUnit] = {};
  // The one rank a byte has at a level when it is a unit of its own (it
  // starts no pair) with exactly one weight there, else 0: most letters.
  uint8_t single[kMaxTableLevels][kAnsiChars] = {};
};

}  // namespace

// What CompareStringA needs of one locale slot and strength, fetched once:
// the collator and its ANSI table, with a locale id and flags that select them.
struct AnsiCollation {
  LCID locale = 0;
  DWORD flags = 0;
  const UCollator* collator = nullptr;
  AnsiKeyTable table;
};

namespace {
std::atomic<AnsiCollation*> gAnsiCollations[kKnownLocales + 1][kStrengths];

struct AnsiCollationCloser {
  ~AnsiCollationCloser() {
    for (auto& slot : gAnsiCollations)
      for (auto& cell : slot) delete cell.exchange(nullptr);
  }
} gAnsiCollationCloser;

// The 1251 byte of a UTF-16 unit, or -1.
int AnsiByteOf(UChar u) {
  bool ok = false;
  const unsigned char b = WideToAnsiChar(static_cast<WCHAR>(u), &ok);
  return ok ? b : -1;
}

// No option that makes the elements of a text more than its characters'.
bool PlainSettings(const UCollator* c) {
  UErrorCode status = U_ZERO_ERROR;
  struct Setting {
    UColAttribute attribute;
    UColAttributeValue value;
  };
  const Setting kPlain[] = {{UCOL_FRENCH_COLLATION, UCOL_OFF},   {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
                            {UCOL_CASE_FIRST, UCOL_OFF},         {UCOL_CASE_LEVEL, UCOL_OFF},
                            {UCOL_NORMALIZATION_MODE, UCOL_OFF}, {UCOL_NUMERIC_COLLATION, UCOL_OFF}};
  for (const Setting& s : kPlain)
    if (ucol_getAttribute(c, s.attribute, &status) != s.value || U_FAILURE(status)) return false;
  return ucol_getReorderCodes(c, nullptr, 0, &status) == 0 && U_SUCCESS(status);
}

// The contraction and prefix rules made of 1251 characters only, as pairs of
// bytes; false when one is longer than two characters, a pair's second byte
// starts a pair too, or there are too many.
bool AnsiPairs(const UCollator* c, AnsiKeyTable* t) {
  UErrorCode status = U_ZERO_ERROR;
  USet* set = uset_openEmpty();
  ucol_getContractionsAndExpansions(c, set, nullptr, TRUE, &status);
  bool ok = U_SUCCESS(status);
  constexpr int32_t kRoom = 64;
  UChar text[kRoom];
  for (int32_t i = 0, n = uset_getItemCount(set); ok && i < n; ++i) {
    UChar32 start = 0, end = 0;
    status = U_ZERO_ERROR;
    const int32_t length = uset_getItem(set, i, &start, &end, text, kRoom, &status);
    if (U_FAILURE(status)) ok = false;
    if (!ok || length <= 0 || !std::all_of(text, text + length, [](UChar u) { return AnsiByteOf(u) >= 0; }))
      continue;
    if (length != 2 || t->pairs == kMaxPairs) ok = false;
    else {
      t->pair[t->pairs][0] = static_cast<uint8_t>(AnsiByteOf(text[0]));
      t->pair[t->pairs][1] = static_cast<uint8_t>(AnsiByteOf(text[1]));
      t->startsPair[t->pair[t->pairs][0]] = true;
      ++t->pairs;
    }
  }
  uset_close(set);
  for (int j = 0; ok && j < t->pairs; ++j)
    if (t->startsPair[t->pair[j][1]]) ok = false;
  return ok;
}

// The non-zero weights of one unit per level: primary, secondary, masked tertiary.
struct UnitWeights {
  int count[kMaxTableLevels] = {};
  uint32_t weight[kMaxTableLevels][kMaxElementsPerUnit] = {};
};

// The weights of a text of one or two characters; false when it has more
// elements than the table holds or ICU fails.
bool WeightsOf(const UCollator* c, const UChar* text, int32_t length, UnitWeights* w) {
  UErrorCode status = U_ZERO_ERROR;
  UCollationElements* elements = ucol_openElements(c, text, length, &status);
  if (U_FAILURE(status)) return false;
  bool ok = true;
  int32_t order = ucol_next(elements, &status);
  while (ok && order != UCOL_NULLORDER && U_SUCCESS(status)) {
    const auto first = static_cast<uint32_t>(order);
    uint32_t second = 0;
    order = ucol_next(elements, &status);
    if (order != UCOL_NULLORDER && (static_cast<uint32_t>(order) & kContinuationBits) == kContinuationBits) {
      second = static_cast<uint32_t>(order);
      order = ucol_next(elements, &status);
    }
    // One element from the two halves ICU's element iterator splits it into.
    const uint32_t values[kMaxTableLevels] = {(first & 0xFFFF0000u) | (second >> 16),
                                              (first & 0xFF00u) | ((second >> 8) & 0xFFu),
                                              (((first & 0xFFu) << 8) | (second & 0x3Fu)) & kTertiaryMask};
    for (int level = 0; level < kMaxTableLevels; ++level) {
      if (values[level] == 0) continue;
      if (w->count[level] == kMaxElementsPerUnit) ok = false;
      else w->weight[level][w->count[level]++] = values[level];
    }
  }
  ucol_closeElements(elements);
  return ok && U_SUCCESS(status);
}

// Ranks each unit's weights at one level among all of them; false when there
// are more distinct weights than ranks.
bool RankLevel(const UnitWeights* weights, int units, int level, AnsiKeyTable* t) {
  uint32_t distinct[kUnits * kMaxElementsPerUnit];
  size_t n = 0;
  for (int u = 0; u < units; ++u)
    for (int i = 0; i < weights[u].count[level]; ++i) distinct[n++] = weights[u].weight[level][i];
  std::sort(distinct, distinct + n);
  n = static_cast<size_t>(std::unique(distinct, distinct + n) - distinct);
  if (n > kMaxRanks) return false;
  for (int u = 0; u < units; ++u) {
    t->count[u][level] = static_cast<uint8_t>(weights[u].count[level]);
    for (int i = 0; i < weights[u].count[level]; ++i) {
      const uint32_t* at = std::lower_bound(distinct, distinct + n, weights[u].weight[level][i]);
      t->rank[u][level][i] = static_cast<uint8_t>(kFirstRank + (at - distinct));
    }
  }
  return true;
}

// The bytes that are units of their own with one weight at a level; never
// the zero, which ends a zero-terminated text.
void FillSingleRanks(AnsiKeyTable* t) {
  for (int level = 0; level < t->levels; ++level)
    for (int b = 1; b < kAnsiChars; ++b)
      if (!t->startsPair[b] && t->count[b][level] == 1) t->single[level][b] = t->rank[b][level][0];
}

// The table of a collator, marked unusable where the rule above does not hold.
void BuildAnsiTable(const UCollator* c, int levels, AnsiKeyTable* table) {
  std::unique_ptr<UnitWeights[]> weights(new (std::nothrow) UnitWeights[kUnits]);
  if (!weights || !PlainSettings(c) || !AnsiPairs(c, table)) return;
  bool ok = true;
  for (int b = 0; ok && b < kAnsiChars; ++b) {
    const UChar unit = AnsiToWideChar(static_cast<unsigned char>(b));
    ok = WeightsOf(c, &unit, 1, &weights[b]);
  }
  for (int j = 0; ok && j < table->pairs; ++j) {
    const UChar pair[2] = {AnsiToWideChar(table->pair[j][0]), AnsiToWideChar(table->pair[j][1])};
    ok = WeightsOf(c, pair, 2, &weights[kAnsiChars + j]);
  }
  for (int level = 0; ok && level < levels; ++level) ok = RankLevel(weights.get(), kAnsiChars + table->pairs, level, table);
  table->usable = ok;
  table->levels = levels;
  if (ok) FillSingleRanks(table);
}

// The cached collation of a locale id and strength (flags already checked);
// null without memory or where ICU cannot open the collator.
const AnsiCollation* CachedAnsiCollation(LCID locale, DWORD flags) {
  const bool ignoreCase = flags & NORM_IGNORECASE;
  std::atomic<AnsiCollation*>& cell = gAnsiCollations[SlotOf(locale)][ignoreCase ? kIgnoreCase : kCaseSensitive];
  AnsiCollation* c = cell.load(std::memory_order_acquire);
  if (c) return c;
  const UCollator* collator = CollatorFor(locale, flags);
  if (!collator) return nullptr;
  auto* fresh = new (std::nothrow) AnsiCollation();
  if (!fresh) return nullptr;
  fresh->locale = locale;
  fresh->flags = flags;
  fresh->collator = collator;
  BuildAnsiTable(collator, ignoreCase ? 2 : 3, &fresh->table);
  if (cell.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) return fresh;
  delete fresh;  // another thread stored one first
  return c;
}

// The character or contraction of a text at *i (below length), *i moved past it.
int NextUnit(const AnsiKeyTable& t, const unsigned char* text, int length, int* i) {
  int unit = text[*i];
  if (t.startsPair[unit] && *i + 1 < length)
    for (int j = 0; j < t.pairs; ++j)
      if (t.pair[j][0] == text[*i] && t.pair[j][1] == text[*i + 1]) {
        unit = kAnsiChars + j;
        ++*i;
        break;
      }
  ++*i;
  return unit;
}

// Calls visit(unit) for each character or contraction of a text, left to right.
template <typename Visit>
void ForEachUnit(const AnsiKeyTable& t, const unsigned char* text, int length, Visit visit) {
  for (int i = 0; i < length;) visit(NextUnit(t, text, length, &i));
}

// A key from the table: each level's ranks, then its separator.
int TableSortKey(const AnsiKeyTable& t, const unsigned char* text, int length, LPSTR key, int size) {
  size_t needed = static_cast<size_t>(t.levels);
  ForEachUnit(t, text, length, [&](int u) {
    for (int level = 0; level < t.levels; ++level) needed += t.count[u][level];
  });
  if (size == 0) return static_cast<int>(needed);
  if (needed > static_cast<size_t>(size)) return 0;
  auto* out = reinterpret_cast<uint8_t*>(key);
  for (int level = 0; level < t.levels; ++level) {
    ForEachUnit(t, text, length, [&](int u) {
      for (int k = 0; k < t.count[u][level]; ++k) *out++ = t.rank[u][level][k];
    });
    *out++ = kLevelSeparator;
  }
  return static_cast<int>(needed);
}

// The ranks of one level of a text's table key, one at a time, as
// TableSortKey writes them; 0 after the last, below the separator.
class RankStream {
 public:
  RankStream(const AnsiKeyTable& t, const unsigned char* text, int length, int level)
      : t_(t), text_(text), length_(length), level_(level) {}
  int Next() {
    while (k_ == count_) {
      if (i_ >= length_) return 0;
      unit_ = NextUnit(t_, text_, length_, &i_);
      k_ = 0;
      count_ = t_.count[unit_][level_];
    }
    return t_.rank[unit_][level_][k_++];
  }

 private:
  const AnsiKeyTable& t_;
  const unsigned char* text_;
  int length_, level_;
  int i_ = 0, unit_ = 0, k_ = 0, count_ = 0;
};

// The order of one level of two texts' table keys (-1, 0, 1): the first rank
// that differs decides, the level that ends first (its separator) first.
int LevelOrder(const AnsiKeyTable& t, const unsigned char* a, int aLength, const unsigned char* b, int bLength,
               int level) {
  RankStream ra(t, a, aLength, level), rb(t, b, bLength, level);
  for (;;) {
    const int x = ra.Next(), y = rb.Next();
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// The order of two texts' table keys (-1, 0, 1) without making the keys: the
// keys hold the levels in turn, each ended by a separator below every rank.
int TableOrder(const AnsiKeyTable& t, const unsigned char* a, int aLength, const unsigned char* b, int bLength) {
  for (int level = 0; level < t.levels; ++level)
    if (const int r = LevelOrder(t, a, aLength, b, bLength, level)) return r;
  return 0;
}

// The end of a byte prefix two texts share, cut back to a unit boundary of
// both: its last byte may pair with the bytes after it, which differ.
int UnitBoundary(const AnsiKeyTable& t, const unsigned char* a, int shared) {
  return shared > 0 && t.startsPair[a[shared - 1]] ? shared - 1 : shared;
}

// From i, a unit boundary up to which one level's ranks agree, the bytes in
// step while both have a single rank at that level, below n: answers where
// that stops, and in *order the order of the first two ranks that differ
// there (else 0).
int AgreeingSingles(const uint8_t* single, const unsigned char* a, const unsigned char* b, int i, int n, int* order) {
  *order = 0;
  for (; i < n; ++i) {
    const int x = single[a[i]], y = single[b[i]];
    if (x == 0 || y == 0) break;
    if (x != y) {
      *order = x < y ? -1 : 1;
      break;
    }
  }
  return i;
}

// TableOrder's answer by a shorter walk. Before `from`, a unit boundary of
// both texts, they hold the same bytes, whose units add the same ranks to
// every level of both keys; level 0 is known to agree up to `primaryFrom`, a
// boundary at or after it. Each level compares the single ranks of the bytes
// in step while both have one, then walks the rest by the level's rank
// streams from there, a unit boundary of both texts.
int QuickTableOrder(const AnsiKeyTable& t, const unsigned char* a, int aLength, const unsigned char* b, int bLength,
                    int from, int primaryFrom) {
  const int shorter = aLength < bLength ? aLength : bLength;
  for (int level = 0; level < t.levels; ++level) {
    int order = 0;
    const int i = AgreeingSingles(t.single[level], a, b, level == 0 ? primaryFrom : from, shorter, &order);
    if (order) return order;
    if (i == aLength && i == bLength) continue;
    if (const int r = LevelOrder(t, a + i, aLength - i, b + i, bLength - i, level)) return r;
  }
  return 0;
}

// The length of the bytes two texts of at least n bytes share, up to n.
int SharedPrefix(const unsigned char* a, const unsigned char* b, int n) {
  int i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

std::atomic<bool> gTableCompare{true};
std::atomic<bool> gQuickTableOrder{true};

// CompareStringA's answer over two checked texts and their lengths by the
// collation's table where it has one (QuickTableOrder, or TableOrder when a
// test turned it off: the same answer), else by ICU.
int CompareByCollation(const AnsiCollation* c, const UCollator* collator, const char* a, int aLength, const char* b,
                       int bLength) {
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  if (c && c->table.usable && gTableCompare.load(std::memory_order_relaxed)) {
    if (gQuickTableOrder.load(std::memory_order_relaxed)) {
      const int shared = SharedPrefix(ua, ub, aLength < bLength ? aLength : bLength);
      if (shared == aLength && shared == bLength) return CSTR_EQUAL;
      const int from = UnitBoundary(c->table, ua, shared);
      return CSTR_EQUAL + QuickTableOrder(c->table, ua, aLength, ub, bLength, from, from);
    }
    return CSTR_EQUAL + TableOrder(c->table, ua, aLength, ub, bLength);
  }
  const WideText wa(a, aLength);
  const WideText wb(b, bLength);
  if (!wa.units() || !wb.units()) return 0;
  return ToCompareResult(ucol_strcoll(collator, wa.units(), wa.length(), wb.units(), wb.length()));
}
}  // namespace

bool SetTableCompareForTest(bool enabled) { return gTableCompare.exchange(enabled); }
bool SetQuickTableOrderForTest(bool enabled) { return gQuickTableOrder.exchange(enabled); }

// Where the collator has an ANSI table, the order of the two texts' table
// keys, which is ICU's order of the texts (see the table above); it must equal
// the comparison by ICU, which a collation without a table (or without
// memory for one) takes.
int CompareStringA(LCID locale, DWORD flags, LPCSTR a, int aLength, LPCSTR b, int bLength) {
  if (!CompareArgsValid(flags, a, aLength, b, bLength)) return 0;
  const AnsiCollation* c = CachedAnsiCollation(locale, flags);
  const UCollator* collator = c ? c->collator : CollatorFor(locale, flags);
  if (!collator) return 0;
  const char* sa = a ? a : "";
  const char* sb = b ? b : "";
  return CompareByCollation(c, collator, sa,
                            aLength == -1 ? static_cast<int>(std::strlen(sa)) : aLength, sb,
                            bLength == -1 ? static_cast<int>(std::strlen(sb)) : bLength);
}

const AnsiCollation* AnsiCollationFor(LCID locale, DWORD flags) {
  if ((flags & ~NORM_IGNORECASE) != 0) return nullptr;
  return CachedAnsiCollation(locale, flags);
}

int CompareAnsiCollated(const AnsiCollation& c, LPCSTR a, LPCSTR b, size_t room) {
  const auto* ua = reinterpret_cast<const unsigned char*>(a);
  const auto* ub = reinterpret_cast<const unsigned char*>(b);
  const int n = static_cast<int>(std::min(room, static_cast<size_t>(INT32_MAX)));
  // One pass finds the shared prefix and whether both texts end there; the
  // walk starts after it. Level 0's single ranks decide most pairs before
  // either text's end is known (a zero has none, so they stop at the first
  // end); only then are the rests measured. It must equal CompareStringA over
  // the two lengths, which the plain path calls.
  if (c.table.usable && gTableCompare.load(std::memory_order_relaxed) &&
      gQuickTableOrder.load(std::memory_order_relaxed)) {
    int shared = 0;
    while (shared < n && ua[shared] == ub[shared] && ua[shared] != 0) ++shared;
    if (shared == n || ua[shared] == ub[shared]) return CSTR_EQUAL;
    const int from = UnitBoundary(c.table, ua, shared);
    int order = 0;
    const int i = AgreeingSingles(c.table.single[0], ua, ub, from, n, &order);
    if (order) return CSTR_EQUAL + order;
    const auto rest = static_cast<size_t>(n - i);
    const int aLength = i + static_cast<int>(strnlen(a + i, rest));
    const int bLength = i + static_cast<int>(strnlen(b + i, rest));
    return CSTR_EQUAL + QuickTableOrder(c.table, ua, aLength, ub, bLength, from, i);
  }
  return CompareStringA(c.locale, c.flags, a, static_cast<int>(strnlen(a, static_cast<size_t>(n))), b,
                        static_cast<int>(strnlen(b, static_cast<size_t>(n))));
}

int LCMapStringW(LCID locale, DWORD flags, LPCWSTR text, int length, LPSTR key, int size) {
  if (!SortKeyArgsValid(flags, text, length, key, size)) return 0;
  const UCollator* collator = CollatorFor(locale, flags & NORM_IGNORECASE);
  if (!collator) return 0;
  static const UChar kEmpty[1] = {0};
  return SortKeyOf(collator, text ? reinterpret_cast<const UChar*>(text) : kEmpty, length, key, size);
}

int LCMapStringA(LCID locale, DWORD flags, LPCSTR text, int length, LPSTR key, int size) {
  if (!SortKeyArgsValid(flags, text, length, key, size)) return 0;
  const AnsiCollation* c = CachedAnsiCollation(locale, flags & NORM_IGNORECASE);
  const UCollator* collator = c ? c->collator : CollatorFor(locale, flags & NORM_IGNORECASE);
  if (!collator) return 0;
  const char* bytes = text ? text : "";
  const int n = length == -1 ? static_cast<int>(std::strlen(bytes)) : length;
  if (c && c->table.usable) return TableSortKey(c->table, reinterpret_cast<const unsigned char*>(bytes), n, key, size);
  const WideText wide(bytes, n);
  if (!wide.units()) return 0;
  return SortKeyOf(collator, wide.units(), wide.length(), key, size);
}

BOOL IsValidLocale(LCID locale, DWORD flags) {
  if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return FALSE;
  return IsDefaultLocale(locale) || TableSlot(locale) != kRootSlot ? TRUE : FALSE;
}

LCID GetUserDefaultLCID() { return kLocaleRussian; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
  info->dwMajorVersion = kVersionMajor;
  info->dwMinorVersion = kVersionMinor;
  info->dwBuildNumber = kVersionBuild;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

void GetLocalTime(SYSTEMTIME* out) {
  if (!out) return;
  LocalTimeSource source = gTimeSource.load();
  (source ? source : SystemLocalTime)(out);
}

LocalTimeSource SetLocalTimeSource(LocalTimeSource source) { return gTimeSource.exchange(source); }
