// A table of 50k loaded rows (ID, QTY) with 100k logged changes: each loaded
// row's QTY modified, then 50k rows inserted. Keyed on ID when asked.
#pragma once
#include <cstdint>
#include <vector>

#include "bench/bench_fields.h"
#include "engine/core/dsbase.h"

constexpr int32_t kLoggedLoaded = 50000, kLoggedInserted = 50000;

// The table with one reference held, or null when it cannot be made.
inline DSBASE* MakeLoggedChanges(bool keyed) {
  FieldDescriptor fields[] = {BenchField("ID", fldINT32, 0), BenchField("QTY", fldINT32, 0)};
  auto* base = new DSBASE();
  base->AddRef();
  IndexDescriptor order{};
  order.fieldCount = 1;
  order.fields[0] = 1;
  if (base->DefineFields(2, fields, "bench") || (keyed && base->DefineIndex(&order))) {
    base->Release();
    return nullptr;
  }
  std::vector<uint8_t> r(base->recordSize, 0);
  base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0);
  for (int32_t id = 1; id <= kLoggedLoaded; ++id) {
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &id);
    base->InsertStored(r.data(), nullptr);
  }
  base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 1);
  for (uint32_t n = 1; n <= static_cast<uint32_t>(kLoggedLoaded); ++n) {
    base->ReadRecordSlot(n, r.data());
    const int32_t qty = -static_cast<int32_t>(n);
    base->WriteBufferField(r.data(), 2, &qty);
    base->ModifyStored(n, r.data(), nullptr);
  }
  for (int32_t id = kLoggedLoaded + 1; id <= kLoggedLoaded + kLoggedInserted; ++id) {
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &id);
    base->InsertStored(r.data(), nullptr);
  }
  return base;
}
