// The client-dataset support unit: it receives the engine's class-object
// getter at start-up and creates every engine object through it.
#pragma once
#include "platform/com.h"

namespace DSIntf {
// Stores the getter and marks the engine as loaded.
void RegisterGetter(DllGetClassObjectProc getter);
bool EngineLoaded();
// Creates an object of `clsid` with interface `iid` through the getter and the
// class's factory, as the component does; E_UNEXPECTED before registration.
HRESULT CreateDbObject(REFCLSID clsid, REFIID iid, void** out);
}  // namespace DSIntf
