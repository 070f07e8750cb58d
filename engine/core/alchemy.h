// TAlchemy: a second way to create engine objects without COM. Nothing in
// the program calls it.
#pragma once
#include "engine/core/interfaces.h"

class TAlchemy {
 public:
  // A new dataset (reference count 0); 9473 when memory fails.
  virtual DSStatus NewBase(TDSBASE** base);
  // A new cursor attached to `base`: the attachment's status, or 9473 with a
  // null out pointer when memory fails.
  virtual DSStatus NewCursor(TDSBASE* base, TDSCursor** cursor);
  virtual ~TAlchemy() = default;
};

// Allocates a TAlchemy; 0.
DSStatus NewAlchemy(TAlchemy** out);
// Frees it and clears the pointer.
DSStatus FreeAlchemy(TAlchemy** inOut);
