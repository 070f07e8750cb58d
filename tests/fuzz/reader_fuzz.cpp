// Arbitrary bytes for the packet reader. The first byte of an input picks
// how the reader is driven (sizes asked first or not, buffers one byte too
// small offered first, measuring reads, a further packet of rows after the
// first); the rest is the packet, copied into an array of exactly its length
// so that any read past it is caught. A crash, a sanitizer report, a leak or
// a broken slot contract (a peeked size the read does not give, a refused
// read that consumed) fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/packet/dsextract.h"
#include "tests/packet/reader_driver.h"

using namespace packet_test;

namespace {

// Bits of an input's first byte.
constexpr uint8_t kNoPeek = 0x01;
constexpr uint8_t kSmallBufferFirst = 0x02;
constexpr uint8_t kMeasureFirst = 0x04;
constexpr uint8_t kFurtherRows = 0x08;
// Row values read at the most per input: far more than any input can hold.
constexpr size_t kMaxSteps = size_t{1} << 20;

void Check(DSStatus status) {
  if (status == kContractBroken) std::abort();
}

// A few calls of every slot after a drive ended, in whatever state it left.
void Poke(DSEXTRACT* reader) {
  for (int i = 0; i < 2; ++i) {
    PacketColumnDesc column{};
    uint32_t length = 0;
    uint8_t value[8];
    uint32_t state = 0;
    reader->ReadColumn(&column);
    reader->PeekParamSize(&length);
    reader->PeekValueSize(&length);
    length = sizeof value;
    reader->ReadRowValue(&length, value, &state);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  DriveOptions options;
  options.peekSizes = (mode & kNoPeek) == 0;
  options.smallBufferFirst = (mode & kSmallBufferFirst) != 0;
  options.measureFirst = (mode & kMeasureFirst) != 0;
  options.maxSteps = kMaxSteps;

  ArrayPtr array = MakeArray(data, size);
  auto* reader = new DSEXTRACT();
  reader->AddRef();
  ReaderDriver driver(reader, size, options);
  Check(ReadWholePacket(reader, driver, array.get()));
  Poke(reader);
  if (mode & kFurtherRows) {
    // The same bytes again as a further packet; the first array is gone by
    // then, as a caller's is once its call has returned.
    ArrayPtr rows = MakeArray(data, size);
    array.reset();
    if (reader->OpenRows(rows.get()) == 0) Check(driver.Rows());
    Poke(reader);
  }
  reader->Release();
  return 0;
}
