// A stand-in for the machine until it joins the build: answers as a program
// without instructions would. Removed when the machine is merged.
#include "engine/expr/exprcode.h"

int16_t DSExprCode::Run(const uint8_t*, int32_t, DSAggGroupState*) { return 1; }
