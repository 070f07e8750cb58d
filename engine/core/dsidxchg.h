// DSIDXCHG: the change index "CHANGEINDEX", listing the records that the
// change log names, optionally only those of some kinds of change.
#pragma once
#include "engine/core/dsidx.h"

class DSIDXCHG final : public DSIDX {
 public:
  explicit DSIDXCHG(DSBASE* owner);

  uint32_t suspendCounter = 0;  // while non-zero every notification is ignored
  uint8_t actionFilter = 0;     // 0 every change; else bits 4 insert, 2 delete, 8 modify
};
