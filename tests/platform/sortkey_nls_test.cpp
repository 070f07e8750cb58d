// LCMapStringA/W sort keys against CompareStringA/W: the sign of memcmp of two
// keys must be the sign of the comparison, over random texts built to collide
// (letter case, ignorable controls, 0x98, embedded zeros, expansions,
// combining marks and surrogates in wide texts), in several locales at both
// strengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/nls.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kTexts = 160;  // pairs grow with the square: fewer under the sanitizers
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kTexts = 160;
#else
constexpr size_t kTexts = 420;
#endif
#else
constexpr size_t kTexts = 420;
#endif
constexpr size_t kMaxLength = 7;
constexpr uint32_t kSeed = 24;

constexpr LCID kLocales[] = {kLocaleRussian, kLocaleEnglishUS, 1031 /* de */, 3082 /* es */, 1045 /* pl */,
                             0x007F /* invariant */, 0 /* the user's */, 4242 /* unknown: root */};
constexpr DWORD kStrengths[] = {0, NORM_IGNORECASE};

int Sign(int r) { return (r > 0) - (r < 0); }

// The ways CompareStringA can walk: ICU itself, the plain walk of the weight
// table, the shorter walk.
enum class Walk { kICU, kTable, kQuick };
void UseWalk(Walk walk) {
  SetTableCompareForTest(walk != Walk::kICU);
  SetQuickTableOrderForTest(walk == Walk::kQuick);
}

// memcmp over the shorter key, then the shorter first.
int KeyOrder(const std::string& a, const std::string& b) {
  const int r = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return r ? Sign(r) : Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
}

// Bytes that collide under collation: both cases of Latin and Cyrillic letters
// (Ё/ё, Ї/ї, Ў/ў among them), digits, spaces, ignorable controls, 0x98, the
// soft hyphen, expansions (…, №, ™), "l" and the middle dot (a contraction),
// zero.
constexpr char kAnsiBytes[] =
    "aAbBeElLzZ09 -'.,\xB7\x01\x09\x1F\x7F\x98\xA0\xAD\x85\xB9\x99\xA8\xB8\xC5\xE5\xE0\xC0\xFF\xDF\xAF\xBF\xA1"
    "\xA2\xE9\xC9";
const std::string kAnsiAlphabet = std::string(kAnsiBytes, sizeof kAnsiBytes - 1) + std::string(1, '\0');

std::string RandomAnsi(std::mt19937& random) {
  std::string s;
  for (size_t n = random() % (kMaxLength + 1); s.size() < n;) {
    const uint32_t pick = random() % 16;
    if (pick == 0) s += static_cast<char>(random() % 256);
    else if (pick == 1) s += random() % 2 ? "l\xB7" : "L\xB7";
    else s += kAnsiAlphabet[random() % kAnsiAlphabet.size()];
  }
  return s;
}

// UTF-16 units beyond the ANSI ones: zero, combining acute and breve (и + breve
// is a contraction), ß, a surrogate pair and lone halves, U+FFFE, U+FFFF,
// Hangul, CJK, a Thai prevowel.
const std::u16string kWideExtras = {u'\0', 0x0301, 0x0306, 0x00DF, 0xD83D, 0xDE00, 0xDC00, 0xFFFE,
                                    0xFFFF, 0xAC00, 0x1100, 0x4E00, 0x0E40, 0x0438, 0x0418, 0x0451};

std::u16string RandomWide(std::mt19937& random) {
  std::u16string s(random() % (kMaxLength + 1), u' ');
  for (char16_t& c : s) {
    const uint32_t pick = random() % 4;
    if (pick == 0) c = kWideExtras[random() % kWideExtras.size()];
    else c = AnsiToWideChar(static_cast<unsigned char>(kAnsiAlphabet[random() % kAnsiAlphabet.size()]));
  }
  return s;
}

// Texts and near-copies of one another: one letter's case flipped, an
// ignorable inserted, a character dropped.
template <typename Text, typename Make>
std::vector<Text> Texts(std::mt19937& random, Make make) {
  std::vector<Text> texts;
  while (texts.size() < kTexts) {
    Text t = make(random);
    texts.push_back(t);
    if (t.empty()) continue;
    Text v = t;
    const size_t at = random() % v.size();
    v[at] = static_cast<typename Text::value_type>(v[at] ^ 0x20);
    texts.push_back(v);
    v = t;
    v.insert(v.begin() + static_cast<std::ptrdiff_t>(random() % (v.size() + 1)), static_cast<typename Text::value_type>(0x01));
    texts.push_back(v);
  }
  return texts;
}

template <typename Text, typename KeyOf, typename Compare>
void ExpectKeysOrderAsCompare(const std::vector<Text>& texts, KeyOf keyOf, Compare compare, const char* what) {
  std::vector<std::string> keys;
  for (const Text& t : texts) keys.push_back(keyOf(t));
  size_t mismatches = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = i; j < texts.size(); ++j) {
      const int expected = compare(texts[i], texts[j]);
      const int got = KeyOrder(keys[i], keys[j]);
      // Equal keys exactly for equal texts, and no key a proper prefix of
      // another: a key followed by another field's must still compare alike.
      const size_t shorter = std::min(keys[i].size(), keys[j].size());
      const bool prefix = keys[i].size() != keys[j].size() && keys[i].compare(0, shorter, keys[j], 0, shorter) == 0;
      if (expected == got && !prefix && (got != 0 || keys[i] == keys[j])) continue;
      if (++mismatches <= 5)
        ADD_FAILURE() << what << ": texts " << i << " and " << j << " compare " << expected << ", keys " << got;
    }
  }
  EXPECT_EQ(mismatches, 0u) << what;
}

}  // namespace

TEST(SortKey, AnsiKeysOrderAsCompareStringA) {
  // The keys against ICU's own comparison, not against the same table.
  const bool table = SetTableCompareForTest(false);
  std::mt19937 random(kSeed);
  for (LCID locale : kLocales) {
    for (DWORD flags : kStrengths) {
      SCOPED_TRACE(testing::Message() << "locale " << locale << " flags " << flags);
      const std::vector<std::string> texts = Texts<std::string>(random, RandomAnsi);
      auto keyOf = [&](const std::string& t) {
        const int n = static_cast<int>(t.size());
        const int needed = LCMapStringA(locale, LCMAP_SORTKEY | flags, t.data(), n, nullptr, 0);
        std::string key(static_cast<size_t>(needed > 0 ? needed : 1), '\x7F');
        EXPECT_EQ(LCMapStringA(locale, LCMAP_SORTKEY | flags, t.data(), n, key.data(), needed), needed);
        return key;
      };
      auto compare = [&](const std::string& a, const std::string& b) {
        return CompareStringA(locale, flags, a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) -
               CSTR_EQUAL;
      };
      ExpectKeysOrderAsCompare(texts, keyOf, compare, "ANSI");
    }
  }
  SetTableCompareForTest(table);
}

// CompareStringA by the weight tables answers what ICU answers, for every
// pair of texts, with given lengths and with -1 (up to the first zero), by the
// plain walk of the table and by the shorter one.
TEST(SortKey, AnsiTableComparisonAnswersAsICU) {
  std::mt19937 random(kSeed + 2);
  const bool was = SetTableCompareForTest(true);
  const bool quickWas = SetQuickTableOrderForTest(true);
  for (LCID locale : kLocales) {
    for (DWORD flags : kStrengths) {
      SCOPED_TRACE(testing::Message() << "locale " << locale << " flags " << flags);
      const std::vector<std::string> texts = Texts<std::string>(random, RandomAnsi);
      auto compare = [&](Walk walk, const std::string& a, const std::string& b, bool terminated) {
        UseWalk(walk);
        const int an = terminated ? -1 : static_cast<int>(a.size());
        const int bn = terminated ? -1 : static_cast<int>(b.size());
        return CompareStringA(locale, flags, a.c_str(), an, b.c_str(), bn);
      };
      size_t mismatches = 0;
      for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); ++j) {
          const bool terminated = (i + j) % 5 == 0;
          const int plain = compare(Walk::kICU, texts[i], texts[j], terminated);
          const int table = compare(Walk::kTable, texts[i], texts[j], terminated);
          const int quick = compare(Walk::kQuick, texts[i], texts[j], terminated);
          if (plain == table && plain == quick) continue;
          if (++mismatches <= 5)
            ADD_FAILURE() << "texts " << i << " and " << j << ": ICU " << plain << ", table " << table << ", quick "
                          << quick;
        }
      }
      EXPECT_EQ(mismatches, 0u);
    }
  }
  SetTableCompareForTest(was);
  SetQuickTableOrderForTest(quickWas);
}

// A text in a field of `room` bytes as a record holds it: cut at the room, or
// ended by a zero with bytes after it that must not count. Exactly `room`
// bytes, so that the sanitizers see a read past them.
std::unique_ptr<char[]> InField(const std::string& text, size_t room, std::mt19937& random) {
  std::unique_ptr<char[]> field(new char[room]);
  for (size_t i = 0; i < room; ++i)
    field[i] = i < text.size() ? text[i] : i == text.size() ? '\0' : static_cast<char>(random() % 256);
  return field;
}

// The collation looked up once answers as CompareStringA over the lengths up
// to the first zero within the room, by every walk, for texts that share
// long prefixes, end at the room or hold a zero, and pair across the point
// where they part.
TEST(SortKey, AnsiCollatedComparisonAnswersAsCompareStringA) {
  std::mt19937 random(kSeed + 3);
  const bool was = SetTableCompareForTest(true);
  const bool quickWas = SetQuickTableOrderForTest(true);
  const std::string kStems[] = {"", "Kuzn", "\xCA\xF3\xE7\xED\xE5\xF6\xEE\xE2", "al", "aL", "l", "\xB7"};
  for (LCID locale : kLocales) {
    for (DWORD flags : kStrengths) {
      SCOPED_TRACE(testing::Message() << "locale " << locale << " flags " << flags);
      const AnsiCollation* collation = AnsiCollationFor(locale, flags);
      ASSERT_TRUE(collation);
      std::vector<std::string> texts;
      for (const std::string& t : Texts<std::string>(random, RandomAnsi))
        texts.push_back(kStems[random() % std::size(kStems)] + t);
      size_t mismatches = 0;
      for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); j += 1 + random() % 3) {
          const size_t room = random() % (kMaxLength + 10);
          const std::unique_ptr<char[]> a = InField(texts[i], room, random), b = InField(texts[j], room, random);
          UseWalk(Walk::kICU);
          const int want = CompareStringA(locale, flags, a.get(), static_cast<int>(strnlen(a.get(), room)),
                                          b.get(), static_cast<int>(strnlen(b.get(), room)));
          for (Walk walk : {Walk::kICU, Walk::kTable, Walk::kQuick}) {
            UseWalk(walk);
            const int got = CompareAnsiCollated(*collation, a.get(), b.get(), room);
            if (got == want) continue;
            if (++mismatches <= 5)
              ADD_FAILURE() << "texts " << i << " and " << j << " in " << room << " bytes, walk "
                            << static_cast<int>(walk) << ": " << got << ", CompareStringA " << want;
          }
        }
      }
      EXPECT_EQ(mismatches, 0u);
    }
  }
  EXPECT_EQ(AnsiCollationFor(kLocaleRussian, LCMAP_SORTKEY), nullptr);
  SetTableCompareForTest(was);
  SetQuickTableOrderForTest(quickWas);
}

TEST(SortKey, WideKeysOrderAsCompareStringW) {
  std::mt19937 random(kSeed + 1);
  for (LCID locale : kLocales) {
    for (DWORD flags : kStrengths) {
      SCOPED_TRACE(testing::Message() << "locale " << locale << " flags " << flags);
      const std::vector<std::u16string> texts = Texts<std::u16string>(random, RandomWide);
      auto keyOf = [&](const std::u16string& t) {
        const auto* units = reinterpret_cast<LPCWSTR>(t.data());
        const int n = static_cast<int>(t.size());
        const int needed = LCMapStringW(locale, LCMAP_SORTKEY | flags, units, n, nullptr, 0);
        std::string key(static_cast<size_t>(needed > 0 ? needed : 1), '\x7F');
        EXPECT_EQ(LCMapStringW(locale, LCMAP_SORTKEY | flags, units, n, key.data(), needed), needed);
        return key;
      };
      auto compare = [&](const std::u16string& a, const std::u16string& b) {
        return CompareStringW(locale, flags, reinterpret_cast<LPCWSTR>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<LPCWSTR>(b.data()), static_cast<int>(b.size())) -
               CSTR_EQUAL;
      };
      ExpectKeysOrderAsCompare(texts, keyOf, compare, "wide");
    }
  }
}

TEST(SortKey, RefusesWhatCompareStringRefuses) {
  char key[64];
  struct Case {
    DWORD flags;
    const char* text;
    int length;
    char* key;
    int size;
  };
  const Case cases[] = {
      {0, "a", 1, key, sizeof key},                               // no LCMAP_SORTKEY
      {LCMAP_SORTKEY | 0x10, "a", 1, key, sizeof key},            // an unknown flag
      {LCMAP_SORTKEY, "a", -2, key, sizeof key},                  // a length below -1
      {LCMAP_SORTKEY, nullptr, 1, key, sizeof key},               // no text
      {LCMAP_SORTKEY, "a", 1, nullptr, 8},                        // no room for the size given
      {LCMAP_SORTKEY, "abcdef", 6, key, 1},                       // too small
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LCMapStringA(kLocaleRussian, c.flags, c.text, c.length, c.key, c.size), 0) << c.flags << " " << c.length;
    const std::u16string wide(c.text ? std::strlen(c.text) : 0, u'a');
    EXPECT_EQ(LCMapStringW(kLocaleRussian, c.flags, c.text ? reinterpret_cast<LPCWSTR>(wide.data()) : nullptr,
                           c.length, c.key, c.size),
              0);
  }
  // A length of -1 reads to the zero, as the counted form of the same text.
  EXPECT_EQ(LCMapStringA(kLocaleRussian, LCMAP_SORTKEY, "abc", -1, nullptr, 0),
            LCMapStringA(kLocaleRussian, LCMAP_SORTKEY, "abc", 3, nullptr, 0));
}
