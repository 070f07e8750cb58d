// COM's two base interfaces. Each is an abstract class of pure virtual
// operations only, with no virtual destructor, so an object's first word
// points at a table laid out like a COM vtable with `this` first.
#pragma once
#include "platform/wintypes.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// The COM entry that hands out class factories.
using DllGetClassObjectProc = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);

// Registry text form of a GUID: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
// Writes at most `max` characters including the terminating zero; answers the
// characters written including the zero, or 0 when the buffer is too small.
int StringFromGUID2A(const GUID& guid, char* out, int max);
