// Small builders for dataset tests.
#pragma once
#include <cstring>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dslinklist.h"

inline FieldDescriptor Fld(const char* name, int32_t type, int32_t units1 = 0, int32_t units2 = 0,
                           int32_t subtype = 0, int32_t length = 0) {
  FieldDescriptor f{};
  std::strncpy(f.name, name, kMaxFieldName);
  f.fieldType = type;
  f.units1 = units1;
  f.units2 = units2;
  f.subtype = subtype;
  f.length = length;
  return f;
}

// A dataset with one reference, released at the end of the test.
class DatasetRef {
 public:
  DatasetRef() : base_(new DSBASE()) { base_->AddRef(); }
  ~DatasetRef() { base_->Release(); }
  DatasetRef(const DatasetRef&) = delete;
  DatasetRef& operator=(const DatasetRef&) = delete;
  DSBASE* operator->() const { return base_; }
  DSBASE* get() const { return base_; }

  DSStatus Define(std::vector<FieldDescriptor> fields, const char* name = "T") {
    return base_->DefineFields(static_cast<uint32_t>(fields.size()), fields.data(), name);
  }
  uint32_t Prop(uint32_t property) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(base_->GetBaseProperty(property, &value), 0);
    return value;
  }
  BaseInfo Info() {
    BaseInfo info;
    base_->GetBaseInfo(&info);
    return info;
  }
  std::vector<FieldDescriptor> Descriptors() {
    std::vector<FieldDescriptor> out(static_cast<size_t>(Info().fieldCount));
    base_->GetFieldDescriptors(out.data());
    return out;
  }

 private:
  DSBASE* base_;
};

// A dataset reference the engine hands out, released at the end of the test.
struct HandedOut {
  DSBASE* base = nullptr;
  HandedOut() = default;
  HandedOut(const HandedOut&) = delete;
  HandedOut& operator=(const HandedOut&) = delete;
  ~HandedOut() {
    if (base) base->Release();
  }
  TDSBASE** out() { return reinterpret_cast<TDSBASE**>(&base); }
  DSBASE* operator->() const { return base; }
};

// Master 1 Id, 2 Code, 3 Kids, whose nested detail has 1 MCode, 2 Qty and
// 3 its hidden link field, the master's Code linked to the detail's MCode.
inline void DefineLinkedMaster(DatasetRef& master, DSBASE** detail) {
  ASSERT_EQ(master.Define({Fld("Id", fldINT32), Fld("Code", fldINT32), Fld("Kids", fldTABLE, 2, 2),
                           Fld("MCode", fldINT32), Fld("Qty", fldINT32)}),
            0);
  *detail = master->links->LinkAt(1)->detail;
  const uint32_t mf = 2, df = 1;
  uint32_t entry = (*detail)->linkEntryNo;
  ASSERT_EQ(master->links->SetLinkFields(*detail, 1, &mf, &df, &entry), 0);
}
