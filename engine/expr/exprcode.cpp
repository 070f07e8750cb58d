/*
 * Frees compiled programs: each node releases what it owns, while IN element nodes are deleted
 * through the program's lists, not their parent.
 */
#include "engine/expr/exprcode.h"

#include "engine/expr/like.h"

DSExprNode::~DSExprNode() {
  delete[] ownBuffer;
  delete[] functionName;
  delete inElements;
  delete likePattern;
  delete[] likeSource;
}

namespace {
void DestroyNodes(DSPtrList& list) {
  for (uint16_t i = 0; i < list.ItemCount(); ++i) delete static_cast<DSExprNode*>(list.Item(i));
}
}  // namespace

DSExprCode::~DSExprCode() {
  DestroyNodes(instructions);
  DestroyNodes(operands);
}
