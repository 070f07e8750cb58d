// The LIKE handlers of the expression machine: a text field against a
// pattern, and a memo's blob against a pattern.
//
// A LIKE instruction compiles its pattern once and keeps it in the node with
// the text it came from; only a pattern whose text changed since the last
// run (a field used as the pattern) is compiled again. Matching keeps no
// state in the pattern, so the one compiled pattern also serves a run of the
// same program started while it matches.
#include <new>

#include "engine/core/blobstore.h"
#include "engine/core/dsbase.h"
#include "engine/core/memory.h"
#include "engine/expr/exprvm.h"
#include "engine/expr/like.h"

namespace {
bool SameSource(const DSExprNode* node, const char* text, size_t length) {
  return node->likePattern && node->likeSourceSize == length &&
         std::memcmp(node->likeSource, text, length) == 0;
}

// The instruction's pattern for operand 2's current text; null without
// memory (the result is then not written).
const DSLikePattern* PatternOf(const ExprStep& s) {
  DSExprNode* node = s.node;
  const char* text = Text(s.b);
  const size_t length = TextLength(s.b);
  if (!SameSource(node, text, length)) {
    auto* source = new (kNoThrow) char[length + 1];
    if (!source) return nullptr;
    std::memcpy(source, text, length);
    source[length] = 0;
    auto* pattern = new (kNoThrow)
        DSLikePattern(source, kLikeMachineMode, node->caseInsensitive ? 1 : 0, kLikeEscape);
    if (!pattern || !pattern->Code()) {
      delete pattern;
      delete[] source;
      return nullptr;
    }
    delete node->likePattern;
    delete[] node->likeSource;
    node->likePattern = pattern;
    node->likeSource = source;
    node->likeSourceSize = static_cast<uint16_t>(length);
  }
  node->likePattern->SetLocale(s.program->locale);
  return node->likePattern;
}

void LikeText(const ExprStep& s) {
  const DSLikePattern* pattern = PatternOf(s);
  if (!pattern) return;
  StoreBool(s, pattern->Match(s.a.value, static_cast<uint32_t>(TextLength(s.a))) != 0);
}

// The memo's bytes, or false when there are none to match: a blank field,
// no record or dataset, or a blob the store cannot hand out (not fetched,
// or an invalid handle).
bool MemoBytes(const ExprStep& s, const uint8_t** data, uint32_t* length) {
  DSBASE* base = s.program->base;
  const uint16_t fieldNo = s.node->fieldNo;
  if (!base || !s.record || !base->blobStore || fieldNo == 0 || fieldNo > base->fieldCount)
    return false;
  const FieldDescriptor& field = base->fields[fieldNo - 1];
  BlobHandle handle = 0;
  if (field.fieldType != fldBLOB || field.length != sizeof handle) return false;
  uint8_t blank = 0;
  if (base->ReadBufferField(s.record, fieldNo, &handle, &blank) != DS_OK || blank) return false;
  return base->blobStore->BlobData(handle, length, data) == DS_OK;
}

void LikeMemo(const ExprStep& s) {
  const DSLikePattern* pattern = PatternOf(s);
  if (!pattern) return;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  StoreBool(s, MemoBytes(s, &data, &length) && pattern->Match(data, length) != 0);
}
}  // namespace

void AddLikeHandlers(ExprHandlerTable& t) {
  t[OP_STR_LIKE] = {LikeText, kAnySize, kAnySize, kNotRead, 2};
  t[OP_BLOB_LIKE] = {LikeMemo, kNotRead, kAnySize, kNotRead, 2};
}
