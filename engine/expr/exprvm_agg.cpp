// Aggregate instructions of the expression machine. Their accumulators (the
// sums, counts, minima and maxima of a group) are not built yet: until then
// an aggregate instruction leaves its group state alone and forces no
// rebuild.
#include "engine/expr/exprvm.h"

int32_t RunAggregateInstruction(DSExprNode*, int32_t, bool, DSAggGroupState*) { return 0; }
