// The walk of the side-by-side load: a cursor over every record of a
// dataset reading fields 1 .. noteField - 1, the memo's size in field
// noteField, and the memo itself where it is short.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"

// The records read; 0 when the cursor cannot attach.
inline uint64_t WalkEveryField(DSBASE* base, uint32_t noteField) {
  auto* cursor = new DSCursor();
  cursor->AddRef();
  uint64_t read = 0;
  if (cursor->AttachBase(base) == 0) {
    uint8_t value[256] = {};  // room for any field the benchmarks' tables have
    char note[31] = {};
    int32_t blank = 0;
    cursor->GoBeforeFirst();
    while (cursor->StepBy(1) == 0) {
      for (uint32_t f = 1; f < noteField; ++f) cursor->ReadField(nullptr, f, value, &blank);
      uint32_t length = 0;
      if (cursor->GetBlobSize(nullptr, noteField, &length) == 0 && length > 0 && length <= sizeof note)
        cursor->ReadBlob(nullptr, noteField, 0, note, &length);
      ++read;
    }
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(note);
  }
  cursor->Release();
  return read;
}
