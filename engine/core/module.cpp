/*
 * Defines the two module counts, starting at zero, and compares GUIDs through IsEqualGUID.
 */
#include "engine/core/module.h"

int32_t gLiveObjects = 0;
int32_t gServerLocks = 0;

int SameGuid(const GUID& a, const GUID& b) { return IsEqualGUID(a, b) ? 1 : 0; }
int GuidsDiffer(const GUID& a, const GUID& b) { return SameGuid(a, b) ? 0 : 1; }
