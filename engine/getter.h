// The engine's COM entry points, exported with C linkage from libpelta.so.
#pragma once
#include "platform/com.h"
#include "platform/safearray.h"

extern "C" {
// Hands out a new class factory for one of the four engine classes.
PELTA_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
// S_FALSE while an engine object lives or a factory holds the server lock.
PELTA_EXPORT HRESULT DllCanUnloadNow();
// COM self-registration of the four classes (never called by the program).
PELTA_EXPORT HRESULT DllRegisterServer();
PELTA_EXPORT HRESULT DllUnregisterServer();
}
