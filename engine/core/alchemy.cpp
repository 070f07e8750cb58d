/*
 * Creates datasets and cursors through a small factory object, reporting a failed allocation as a
 * status instead of an exception.
 */
#include "engine/core/alchemy.h"

#include <new>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/memory.h"

DSStatus TAlchemy::NewBase(TDSBASE** base) {
  if (!base) return DSERR_INVALIDPARAM;
  *base = new (kNoThrow) DSBASE();
  return *base ? DS_OK : DSERR_NOMEMORY;
}

DSStatus TAlchemy::NewCursor(TDSBASE* base, TDSCursor** cursor) {
  if (!cursor) return DSERR_INVALIDPARAM;
  DSCursor* made = new (kNoThrow) DSCursor();
  *cursor = made;
  if (!made) return DSERR_NOMEMORY;
  // The cursor is handed out before it is attached, so the caller holds it even when this status
  // is an error.
  return made->AttachBase(base);
}

DSStatus NewAlchemy(TAlchemy** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = new (kNoThrow) TAlchemy();
  return *out ? DS_OK : DSERR_NOMEMORY;
}

DSStatus FreeAlchemy(TAlchemy** inOut) {
  if (inOut) {
    delete *inOut;
    *inOut = nullptr;
  }
  return DS_OK;
}
