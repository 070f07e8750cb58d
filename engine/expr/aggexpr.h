// DSAggExpr: a compiled aggregate expression. Its main program holds the
// aggregate instructions and their arguments and runs for every record added
// to or removed from a group; its outer program holds what lies above the
// aggregates and runs only when the value is read. One DSAggExpr serves
// every group of its aggregate, bound to one group state per call.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/expr/expr.h"

class DSBASE;

// A short field description; for an aggregate's result only the type,
// length and the two units are set.
struct CompactFieldDesc {
  uint16_t fieldNo;
  char name[32];
  uint16_t fieldType;
  uint16_t subType;
  int16_t units1;
  int16_t units2;
  uint16_t offset;
  uint16_t length;
  uint16_t blankOffset;
};

class DSAggExpr : public DSExpr {
 public:
  // No result node, no data yet.
  DSAggExpr() = default;

  // Compiles the block against the dataset's fields with a fresh state
  // layout: compileError when nonzero, else CompileProgram's status (0,
  // 9473, 11871, 12289, 16389). Sets the result node.
  DSStatus Compile(const uint8_t* block, size_t length, DSBASE* dataset);
  // The result's type, length and units (all zero without a result node);
  // the group-state bytes into `stateSizeOut` when given.
  CompactFieldDesc DescribeResult(uint16_t* stateSizeOut);
  // Binds the record and the group's accumulators and runs the main
  // program in add mode; 0.
  int32_t AddRecord(DSAggGroupState* group, uint8_t* record);
  // The same in remove mode: 1 when the group must be rebuilt, else 0.
  int32_t RemoveRecord(DSAggGroupState* group, uint8_t* record);
  // Initialises every accumulator of the group (the reset run, on a zeroed
  // record); 0.
  int32_t ResetGroup(DSAggGroupState* group, uint8_t* record);
  // The value of the group: resultDesc.length bytes into `destination`
  // (nothing without a result node), and 1 into `nullOut` when it is null
  // or nothing was ever added; 0.
  int32_t ReadValue(DSAggGroupState* group, void* destination, int32_t* nullOut);

  CompactFieldDesc resultDesc{};
  DSExprNode* resultNode = nullptr;  // the node whose value is the aggregate's
  int32_t hasData = 0;               // 1 once any record was added

 private:
  int32_t RunMain(DSAggGroupState* group, uint8_t* record, int32_t mode);
};
