// The class factories that the class-object getter hands out, one per engine
// class. Each is made fresh for one request and dies with its last Release.
#pragma once
#include "engine/core/module.h"
#include "platform/com.h"

// Base of the four factories: reference count and the shared operations.
class DS_Factory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // Lowers a count above 0; destroys the factory when it reaches 0.
  ULONG Release() override;
  // Non-zero raises the module's server lock count; zero lowers it above 0.
  HRESULT LockServer(BOOL lock) override;
 protected:
  DS_Factory() = default;
  virtual ~DS_Factory() = default;

 private:
  ULONG refCount_ = 0;
};

class DSBASE_Factory final : public DS_Factory {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
};

class DSCursor_Factory final : public DS_Factory {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
};

class DATAPACKETREAD_Factory final : public DS_Factory {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
};

class DATAPACKETWRITE_Factory final : public DS_Factory {
 public:
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
};
