#include "engine/expr/like.h"

#include <cstring>
#include <new>

#include "engine/core/memory.h"
#include "engine/expr/bytes.h"
#include "platform/modules.h"
#include "platform/nls.h"

namespace {
// No pattern character costs more code than a case-insensitive run of one
// (code 9: 7 bytes); codes 252 and 1 close every pattern.
constexpr size_t kMaxCodePerChar = 7;
constexpr size_t kClosingCodes = 2;
constexpr uint32_t kMaxSubjectLength = 0xFFFF;
constexpr uint16_t kMaxShortRun = LIKE_BYTES4 - LIKE_BYTES1 + 1;
constexpr char kPercent = '%';
constexpr char kUnderscore = '_';
constexpr char kUnknownCodeMessage[] = "ERROR in pattern match pcode\r\n";

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t GetU32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Compares the 1 to 4 bytes of a short-run instruction; the fixed sizes
// become single word comparisons.
bool SameShortRun(const uint8_t* s, const uint8_t* bytes, int n) {
  switch (n) {
    case 1: return s[0] == bytes[0];
    case 2: return std::memcmp(s, bytes, 2) == 0;
    case 3: return std::memcmp(s, bytes, 3) == 0;
    default: return std::memcmp(s, bytes, 4) == 0;
  }
}
}  // namespace

DSLikePattern::DSLikePattern(const char* pattern, int32_t mode, uint32_t caseInsensitive,
                             char escape)
    : caseInsensitive_(caseInsensitive) {
  if (!pattern) pattern = "";
  const size_t length = std::strlen(pattern);
  copy_.reset(new (kNoThrow) char[length + 1]);
  code_.reset(new (kNoThrow) uint8_t[length * kMaxCodePerChar + kClosingCodes]);
  if (!copy_ || !code_) {
    code_.reset();
    return;
  }
  Compile(pattern, length, mode, escape);
}

DSLikePattern::~DSLikePattern() = default;

void DSLikePattern::Compile(const char* pattern, size_t length, int32_t mode, char escape) {
  uint8_t* code = code_.get();
  uint8_t* anchor = code;  // where code 1 goes: after the last `%` character
  bool percent = false;
  const char* run = nullptr;  // the pending literal run in the copy
  uint32_t runLength = 0;     // wider than 16 bits only in a pattern that matches nothing
  bool underscores = false;   // a pending `_` run
  uint32_t underscoreCount = 0;
  auto flushRun = [&] {
    if (runLength > 0) code = EmitLiteral(code, run, static_cast<uint16_t>(runLength));
    runLength = 0;
  };
  size_t w = 0;  // write position in the copy, which drops escape characters
  // 1-2. One pass over the pattern.
  for (size_t r = 0; r < length; ++r) {
    char p = pattern[r];
    if (p == kPercent) {
      percent = true;
      flushRun();
      copy_[w++] = p;
      if (r + 1 < length && pattern[r + 1] == kPercent) copy_[w++] = pattern[++r];
    } else if (p == kUnderscore) {
      if (!underscores) {
        flushRun();
        underscores = true;
        underscoreCount = 0;
      }
      ++underscoreCount;
      ++minimumLength_;
      copy_[w++] = p;
    } else {
      // A trailing escape has nothing to apply to and stands for itself.
      if (p == escape && r + 1 < length) p = pattern[++r];
      copy_[w] = p;
      if (underscores) {
        *code++ = LIKE_SKIP;
        PutU16(code, static_cast<uint16_t>(underscoreCount));
        code += 2;
      }
      if (percent) {
        *code++ = mode == kLikeMachineMode ? LIKE_PERCENT : LIKE_PERCENT_OTHER_MODE;
        *code++ = static_cast<uint8_t>(p);
        anchor = code;
      } else {
        if (runLength == 0) run = &copy_[w];
        ++runLength;
      }
      ++w;
      ++minimumLength_;
      percent = false;
      underscores = false;
    }
  }
  copy_[w] = 0;
  // 3. Close: a pending `_` run needs no code, the minimum length covers it.
  flushRun();
  *code++ = LIKE_MATCH;
  if (!percent) {
    std::memmove(anchor + 1, anchor, static_cast<size_t>(code - anchor));
    *anchor = LIKE_ANCHOR;
    ++code;
  }
  codeLength_ = static_cast<size_t>(code - code_.get());
}

uint8_t* DSLikePattern::EmitLiteral(uint8_t* code, const char* runStart, uint16_t runLength) {
  // 4. Short runs are held in the code when case counts; others refer to the copy.
  if (!caseInsensitive_ && runLength <= kMaxShortRun) {
    *code++ = static_cast<uint8_t>(LIKE_BYTES1 + runLength - 1);
    std::memcpy(code, runStart, runLength);
    return code + runLength;
  }
  *code++ = LIKE_RUN;
  PutU16(code, runLength);
  PutU32(code + 2, static_cast<uint32_t>(runStart - copy_.get()));
  return code + 6;
}

uint16_t DSLikePattern::Match(const void* subject, uint32_t length) const {
  if (!code_ || minimumLength_ > kMaxSubjectLength) return 0;
  const auto counted = static_cast<uint16_t>(length);  // the subject length is 16 bits wide
  if (counted < minimumLength_) return 0;
  return static_cast<uint16_t>(RunPCode(code_.get(), static_cast<const uint8_t*>(subject),
                                        static_cast<uint16_t>(counted - minimumLength_)));
}

uint16_t DSLikePattern::MatchText(const char* text) const {
  if (!text) text = "";
  return Match(text, static_cast<uint32_t>(std::strlen(text)));
}

bool DSLikePattern::SameAsPercentChar(uint8_t b, uint8_t c) const {
  if (!caseInsensitive_) return b == c;
  return b == UpperCaseOf(c) || b == LowerCaseOf(c);
}

const uint8_t* DSLikePattern::FindPercentChar(const uint8_t* s, size_t n, uint8_t c) const {
  const uint8_t upper = caseInsensitive_ ? UpperCaseOf(c) : c;
  const uint8_t lower = caseInsensitive_ ? LowerCaseOf(c) : c;
  if (upper == lower) return static_cast<const uint8_t*>(std::memchr(s, upper, n));
  for (const uint8_t* end = s + n; s < end; ++s)
    if (*s == upper || *s == lower) return s;
  return nullptr;
}

bool DSLikePattern::SameAsRun(const uint8_t* s, const char* run, uint16_t n) const {
  if (!caseInsensitive_) return std::memcmp(s, run, n) == 0;
  return CompareStringA(locale_, NORM_IGNORECASE, reinterpret_cast<LPCSTR>(s), n, run, n) ==
         CSTR_EQUAL;
}

// The matcher retries only the most recent `%`, so instead of recursing at
// each `%` it keeps that one place to come back to: how far its character
// was found and the slack left then. A failure after it shifts the
// character to its next occurrence; a failure with no such place (before
// any `%`, or once a `%` used up the slack) ends the match. This is the
// recursive rule unrolled, and no pattern can exhaust the stack.
int DSLikePattern::RunPCode(const uint8_t* code, const uint8_t* s, uint16_t slack) const {
  bool canRetry = false;
  const uint8_t* retryFrom = nullptr;  // subject position after the found character
  uint16_t retrySlack = 0;
  uint8_t retryChar = 0;
  const uint8_t* resumePoint = nullptr;  // code after the most recent `%` run
  // The `%` character c found at q, searching from `from`: the bytes before
  // it are absorbed, and it becomes the place to retry while slack is left.
  auto takeFound = [&](const uint8_t* from, const uint8_t* q, uint8_t c) {
    slack = static_cast<uint16_t>(slack - (q - from));
    s = q + 1;
    canRetry = slack > 0;
    retryFrom = s;
    retrySlack = slack;
    retryChar = c;
  };
  for (;;) {
    bool ok = true;
    const uint8_t op = *code;
    switch (op) {
      case LIKE_ANCHOR:
        ok = slack == 0;
        ++code;
        break;
      case LIKE_SKIP:
        s += GetU16(code + 1);
        code += 3;
        break;
      case LIKE_BYTES1:
      case LIKE_BYTES1 + 1:
      case LIKE_BYTES1 + 2:
      case LIKE_BYTES4: {
        const int n = op - LIKE_BYTES1 + 1;
        ok = SameShortRun(s, code + 1, n);
        s += n;
        code += 1 + n;
        break;
      }
      case LIKE_RUN: {
        const uint16_t n = GetU16(code + 1);
        ok = SameAsRun(s, copy_.get() + GetU32(code + 3), n);
        s += n;
        code += 7;
        break;
      }
      case LIKE_MATCH:
        return 1;
      case LIKE_PERCENT: {
        const uint8_t c = code[1];
        code += 2;
        resumePoint = code;
        if (slack == 0) {
          ok = SameAsPercentChar(*s, c);
          ++s;
          canRetry = false;
          break;
        }
        const uint8_t* q = FindPercentChar(s, size_t{slack} + 1, c);
        if (!q) return 0;
        takeFound(s, q, c);
        break;
      }
      default:
        OutputDebugStringA(kUnknownCodeMessage);
        return 0;
    }
    if (ok) continue;
    if (!canRetry) return 0;
    // Let the most recent `%` absorb its found character too and search on.
    slack = static_cast<uint16_t>(retrySlack - 1);
    const uint8_t* q = FindPercentChar(retryFrom, size_t{slack} + 1, retryChar);
    if (!q) return 0;
    takeFound(retryFrom, q, retryChar);
    code = resumePoint;
  }
}
