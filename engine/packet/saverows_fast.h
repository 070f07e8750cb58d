// Saving the rows of a flat table whole: a dataset without details or
// containers, written as a binary packet, has each row laid out straight
// from the column store into the packet, with the bytes, statuses and
// counts the value-by-value path of saverows.cpp gives. A row this path
// does not fully take (a blob not fetched, a modified row's shared blob,
// a value its prefix cannot hold) goes through that path instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/dsrecords.h"

class DSBASE;
class DSDATAPACKET;
struct FlatColumn;

// The status byte a save writes for record `r` (a slot in use), or false
// for a row it leaves out: a free slot when `view`, and with change
// logging off the old versions and deleted rows, the others written as 0.
bool SavedRowState(const DSBASE& base, bool view, uint32_t r, uint8_t* state);

// Test-only: false sends every row value by value, to compare both paths;
// and the rows written whole since the program started.
void SetWholeRowSaving(bool on);
uint64_t WholeRowsSaved();

class FlatRowSaver {
 public:
  // A saver of up to `rows` rows of `base`'s top level into `writer`.
  FlatRowSaver(DSBASE& base, DSDATAPACKET* writer, bool view, uint32_t rows);

  // Record `r` whole, or left out as the save leaves it out: 0 with
  // `*done`. 0 without `*done` when the row must go value by value (nothing
  // is written then); the status the row's first value would get.
  DSStatus Row(uint32_t r, bool* done);

 private:
  // How a field's stored value becomes row bytes.
  enum class Form : uint8_t { kFixed, kDecimal, kText, kVarBytes, kBlob };
  struct Field {
    const uint8_t* column;  // the value column
    uint32_t stride;        // the field's length in the record
    uint32_t blankIndex;    // its byte in a record's blank row
    Form form;
    uint32_t width;  // kFixed: bytes copied; kDecimal: bytes read; else the prefix
    uint32_t limit;  // kText: bytes looked at; kVarBytes: the most bytes written
    uint16_t blankByte;
    uint8_t blankMask;
    uint8_t notChangedMask;
  };

  // Plans the fields on the first row written; false (and `status`) when
  // the table does not take whole rows.
  bool Setup(DSStatus* status);
  // The plan of every column, or false for a field this path does not take.
  bool PlanFields(const FlatColumn* table, uint32_t count);
  // Room ahead for every row, from the largest row and the blobs' bytes.
  void ReserveRows();
  // Lays the row out; false when it must go value by value.
  bool WriteRow(uint32_t r, uint8_t state);

  enum class Mode : uint8_t { kUntried, kOn, kOff };
  DSBASE& base_;
  DSDATAPACKET* writer_;
  const bool view_;
  const uint32_t rows_;
  Mode mode_ = Mode::kUntried;
  std::vector<Field> fields_;
  size_t mapBytes_ = 0;
  // The most bytes a row takes, its blobs' bytes aside.
  uint64_t rowBytes_ = 0;
  bool hasBlobs_ = false;
};
