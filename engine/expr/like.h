// LIKE patterns: compiled once into a short byte code (DSLikePCode) and
// matched against one subject.
//
// A subject has `slack`: the bytes that `%` may still absorb, its length less
// the pattern's minimum length (one byte per literal character and per `_`).
// Each instruction is one code byte and its operands (u16 little-endian,
// unaligned):
//
//   code  operands         action
//   1     -                no match unless the slack is 0 (the rest must fit exactly)
//   2     c                `%` then c: find c within the next slack + 1 bytes
//   3     c                the same in the other compile mode; never executed
//   4     n (u16)          skip n bytes (a run of n `_`)
//   5-8   1 to 4 bytes     the next 1 to 4 subject bytes equal them
//   9     n (u16), offset  the next n bytes equal the n bytes of the pattern copy
//         (u32)            at the offset; without case through the locale's
//                          collation
//   252   -                match
//
// Code 1 stands just after the last code 2 (or first when there is none), so
// a pattern that does not end in `%` is anchored at both ends. Matching
// retries only the most recent `%`: once a later one is reached, shifting an
// earlier one cannot help. Example: case-sensitive 'A%b_c' is
// 5 'A', 2 'b', 1, 4 (1), 5 'c', 252 with minimum length 4.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/wintypes.h"

// Instruction codes of the pattern byte code.
enum : uint8_t {
  LIKE_ANCHOR = 1,
  LIKE_PERCENT = 2,
  LIKE_PERCENT_OTHER_MODE = 3,
  LIKE_SKIP = 4,
  LIKE_BYTES1 = 5,  // LIKE_BYTES1 + n - 1 compares n bytes, n = 1 to 4
  LIKE_BYTES4 = 8,
  LIKE_RUN = 9,
  LIKE_MATCH = 252,
};

// The compile mode of the expression machine; any other emits code 3 for `%`.
constexpr int32_t kLikeMachineMode = -1;
// The machine's escape character.
constexpr char kLikeEscape = '\\';

class DSLikePattern {
 public:
  // Compiles the zero-terminated pattern (null counts as empty). An escape
  // character makes the next character literal, `%`, `_` and itself
  // included; a pattern ending in the escape character matches that
  // character itself. On allocation failure, or when the minimum length
  // exceeds the 16-bit subject length, nothing matches.
  DSLikePattern(const char* pattern, int32_t mode, uint32_t caseInsensitive, char escape);
  ~DSLikePattern();
  DSLikePattern(const DSLikePattern&) = delete;
  DSLikePattern& operator=(const DSLikePattern&) = delete;

  // The locale of case-insensitive literal runs; set after construction.
  void SetLocale(LCID locale) { locale_ = locale; }

  // 1 when the subject matches, else 0. The length is 16 bits wide: only its
  // low 16 bits count (70,000 bytes are matched as 4,464). Reads no byte past
  // the counted length. A match keeps its scratch on its own stack, so one
  // compiled pattern serves any number of matches at once (a program run
  // again from inside a handler, a locate beside a filter).
  uint16_t Match(const void* subject, uint32_t length) const;
  // Match of a zero-terminated text (null counts as empty).
  uint16_t MatchText(const char* text) const;

  // Bytes that every match consumes (low 16 bits for a pattern that matches nothing).
  uint16_t MinimumLength() const { return static_cast<uint16_t>(minimumLength_); }
  // The compiled code and its length (null and 0 after an allocation failure).
  const uint8_t* Code() const { return code_.get(); }
  size_t CodeLength() const { return codeLength_; }

 private:
  void Compile(const char* pattern, size_t length, int32_t mode, char escape);
  // Writes one literal-run instruction for the run of the copy; answers the
  // code position after it.
  uint8_t* EmitLiteral(uint8_t* code, const char* runStart, uint16_t runLength);
  // Runs the code from `code` on the subject from `s` with the slack: 1 on a match.
  int RunPCode(const uint8_t* code, const uint8_t* s, uint16_t slack) const;
  // The first byte equal to c (or to either case form of it) in n bytes, or null.
  const uint8_t* FindPercentChar(const uint8_t* s, size_t n, uint8_t c) const;
  bool SameAsPercentChar(uint8_t b, uint8_t c) const;
  bool SameAsRun(const uint8_t* s, const char* run, uint16_t n) const;

  uint32_t caseInsensitive_;
  LCID locale_ = 0;
  std::unique_ptr<char[]> copy_;  // the pattern without escape characters
  uint32_t minimumLength_ = 0;    // wider than 16 bits only in a pattern that matches nothing
  std::unique_ptr<uint8_t[]> code_;
  size_t codeLength_ = 0;
};
