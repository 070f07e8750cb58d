// The LIKE instructions: a text against a pattern, a memo against a pattern,
// and the pattern each instruction keeps between runs.
#include <gtest/gtest.h>

#include "platform/nls.h"
#include "tests/core/dataset_fixture.h"
#include "tests/expr/exprvm_fixture.h"

// Runs LIKE instructions through the machine and checks the 0 or 1 that each leaves in its result
// and that the run returns. The operands are constants, a record field or a memo blob, so a
// pattern can stay fixed or change under the same instruction. The compiled pattern hangs on the
// instruction node, which is why two of the tests run one program several times.
TEST(ExprLike, TextAgainstAPattern) {
  struct Case {
    std::string text, pattern;
    int32_t caseInsensitive;
    uint16_t want;
  } cases[] = {
      {"Smith", "Sm%", 0, 1}, {"Smith", "sm%", 0, 0},  {"Smith", "sm%", 1, 1},
      {"abc", "a_c", 0, 1},   {"abc", "%d", 0, 0},     {"", "", 0, 1},
      {"50%", "50\\%", 0, 1}, {"\xC6\xE6", "%\xE6", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " LIKE " + c.pattern);
    VmProgram p;
    p.code.locale = kLocaleRussian;
    auto* r = p.Test(OP_STR_LIKE, p.Text(c.text), p.Text(c.pattern));
    r->caseInsensitive = c.caseInsensitive;
    EXPECT_EQ(p.Run(), c.want);
    EXPECT_EQ(ValueOf<uint16_t>(r), c.want);
  }
}

TEST(ExprLike, PatternIsCompiledOncePerInstructionAndAgainWhenItsTextChanges) {
  // The pattern is a field: 8 bytes of text, then its BlankState.
  std::vector<uint8_t> rec(9, 0);
  auto setPattern = [&](const char* text) {
    // Clears the old text first, because memcpy brings no terminator: after "%def", writing "abc"
    // alone would leave "abcf". A pattern must not exceed 8 bytes; byte 8, the BlankState, is left
    // as it is.
    std::memset(rec.data(), 0, 8);
    std::memcpy(rec.data(), text, std::strlen(text));
  };
  VmProgram p;
  p.record = rec.data();
  auto* r = p.Test(OP_STR_LIKE, p.Text("abcdef"), p.Field(fldZSTRING, 0, 8, 8));
  setPattern("abc%");
  EXPECT_EQ(p.Run(), 1);
  const DSLikePattern* first = r->likePattern;
  ASSERT_NE(first, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(p.Run(), 1);
  EXPECT_EQ(r->likePattern, first);  // no new pattern while the text stays
  setPattern("%xyz");
  EXPECT_EQ(p.Run(), 0);
  setPattern("%def");
  EXPECT_EQ(p.Run(), 1);
  setPattern("abc");  // a prefix of the first text: not taken for it
  EXPECT_EQ(p.Run(), 0);
  // An empty pattern matches an empty text, as in the first test, but not "abcdef".
  setPattern("");
  EXPECT_EQ(p.Run(), 0);
}

TEST(ExprLike, TwoInstructionsKeepTheirOwnPatterns) {
  VmProgram p;
  auto* text = p.Text("abc");
  auto* a = p.Test(OP_STR_LIKE, text, p.Text("a%"));
  auto* b = p.Test(OP_STR_LIKE, text, p.Text("%x"));
  p.Test(OP_OR, a, b);
  // The second pass runs on the patterns kept by the first. OP_OR comes last and gives the run's
  // answer: 1 or 0 is 1.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(p.Run(), 1);
    EXPECT_EQ(ValueOf<uint16_t>(a), 1);
    EXPECT_EQ(ValueOf<uint16_t>(b), 0);
  }
  EXPECT_NE(a->likePattern, b->likePattern);
}

TEST(ExprLike, MemoAgainstAPattern) {
  DatasetRef base;
  ASSERT_EQ(base.Define({Fld("M", fldBLOB, 0, 0, fldstMEMO), Fld("S", fldZSTRING, 4)}), 0);
  const std::vector<FieldDescriptor> f = base.Descriptors();
  std::vector<uint8_t> rec(static_cast<size_t>(base.Info().recordSize), 0);
  const std::string memo = "a long note about rowlark";
  ASSERT_EQ(base->WriteBufferBlob(rec.data(), 1, 0, memo.data(), static_cast<uint32_t>(memo.size())), 0);
  int32_t handle;
  // The record holds a 4-byte handle to the blob. It is saved here because the cases below
  // overwrite it in place.
  std::memcpy(&handle, rec.data() + f[0].offset, 4);

  struct Case {
    const char* name;
    int32_t handle;
    uint8_t blank;
    const char* pattern;
    bool withRecord;
    uint16_t want;
  } cases[] = {
      {"matches the blob's bytes", handle, BLANKSTATE_VALUE, "%note%", true, 1},
      {"does not match", handle, BLANKSTATE_VALUE, "%zebra%", true, 0},
      {"a blank memo", handle, BLANKSTATE_BLANK, "%", true, 0},
      {"a blob not fetched", -5, BLANKSTATE_VALUE, "%", true, 0},
      {"an invalid handle", 99, BLANKSTATE_VALUE, "%", true, 0},
      {"no record", handle, BLANKSTATE_VALUE, "%", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memcpy(rec.data() + f[0].offset, &c.handle, 4);
    rec[static_cast<size_t>(f[0].blankOffset)] = c.blank;
    VmProgram p;
    p.code.base = base.get();
    p.record = rec.data();
    auto* m = p.Field(fldBLOB, static_cast<uint16_t>(f[0].offset), 4,
                      static_cast<uint16_t>(f[0].blankOffset), 1);
    p.Test(OP_BLOB_LIKE, m, p.Text(c.pattern));
    // Calls the code directly so that a null record can be passed. In the failing "%" cases the
    // pattern would accept a text, so 0 shows that no memo text was matched.
    EXPECT_EQ(p.code.Run(c.withRecord ? rec.data() : nullptr, EVAL_NORMAL, nullptr), c.want);
  }
}
