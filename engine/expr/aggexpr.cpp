/*
 * Compiles an aggregate expression, then keeps each group's accumulators current by running the
 * main program per record. Compile must come first, and ResetGroup must prepare a group before
 * records are added or removed. Every run or read rebinds the shared expression to the group
 * passed in, so calls for different groups may alternate.
 */
#include "engine/expr/aggexpr.h"

#include <cstring>

#include "engine/core/dsbase.h"

DSStatus DSAggExpr::Compile(const uint8_t* block, size_t length, DSBASE* dataset) {
  stateSize = 0;
  uint16_t nesting = 0;  // lives for this compile only
  // Points at a local, so it is cleared again before returning.
  aggNesting = &nesting;
  base = dataset;
  locale = dataset ? dataset->localeId : 0;
  const DSStatus status = CompileProgram(block, length);
  aggNesting = nullptr;
  for (DSExprCode* code : {mainCode, outerCode}) {
    if (!code) continue;
    code->base = dataset;
    code->locale = locale;
  }
  resultNode = nullptr;
  // For a sum plus 1 the outer addition is the result; for a bare sum, the main program's last
  // instruction.
  if (outerCode && outerCode->LastInstruction()) resultNode = outerCode->LastInstruction();
  else if (mainCode) resultNode = mainCode->LastInstruction();
  return compileError ? compileError : status;
}

CompactFieldDesc DSAggExpr::DescribeResult(uint16_t* stateSizeOut) {
  // Without a result node, stateSizeOut is left unwritten.
  if (resultNode) {
    resultDesc = CompactFieldDesc{};
    resultDesc.fieldType = resultNode->resultType;
    resultDesc.length = resultNode->resultSize;
    resultDesc.units1 = static_cast<int16_t>(resultNode->resultPrecision);
    resultDesc.units2 = static_cast<int16_t>(resultNode->resultScale);
    if (stateSizeOut) *stateSizeOut = stateSize;
  }
  return resultDesc;
}

int32_t DSAggExpr::RunMain(DSAggGroupState* group, uint8_t* record, int32_t mode) {
  if (!mainCode || !group) return 0;
  currentRecord = record;
  currentState = group->Area();
  mainCode->base = base;
  return mainCode->Run(record, mode, group);
}

int32_t DSAggExpr::AddRecord(DSAggGroupState* group, uint8_t* record) {
  hasData = 1;
  RunMain(group, record, EVAL_AGG_ADD);
  return 0;
}

int32_t DSAggExpr::RemoveRecord(DSAggGroupState* group, uint8_t* record) {
  // Removing 9 from a maximum of 9 answers 1, since the block keeps no runner-up.
  return RunMain(group, record, EVAL_AGG_REMOVE) ? 1 : 0;
}

int32_t DSAggExpr::ResetGroup(DSAggGroupState* group, uint8_t* record) {
  RunMain(group, record, EVAL_AGG_RESET);
  return 0;
}

int32_t DSAggExpr::ReadValue(DSAggGroupState* group, void* destination, int32_t* nullOut) {
  if (!resultNode || !group) {
    if (nullOut) *nullOut = 1;
    return 0;
  }
  currentState = group->Area();
  const bool outer = outerCode && outerCode->LastInstruction();
  if (outer) {
    currentRecord = nullptr;
    outerCode->base = base;
    outerCode->Run(nullptr, EVAL_NORMAL, nullptr);
  }
  // Above the aggregates the value is the node's own; otherwise the
  // aggregate's block in the group state.
  const uint8_t* value = nullptr;
  // An unbound result slot therefore reads as null and leaves the destination untouched.
  bool null = true;
  if (resultNode->resultSlot && *resultNode->resultSlot) {
    value = resultNode->Result();
    null = resultNode->resultNull && *resultNode->ResultNull();
  }
  if (destination && value) std::memcpy(destination, value, resultNode->resultSize);
  // A reset count has its null flag clear, so before the first AddRecord only hasData makes it
  // null.
  if (nullOut) *nullOut = null || !hasData ? 1 : 0;
  return 0;
}
