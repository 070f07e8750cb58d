// Arbitrary bytes for the packet reader and for loading a dataset. The first
// byte of an input picks how the reader is driven (sizes asked first or not,
// buffers one byte too small offered first, measuring reads, a further
// packet of rows after the first), or that the packet goes to a fresh
// dataset instead (announced as the last packet or not, followed by the
// same bytes as a further packet or not; a table that loads is saved as an
// XML document, in the code page or in UTF-8, and that document loaded into
// another dataset); the rest is the packet, copied
// into an array of exactly its length so that any read past it is caught. A
// crash, a sanitizer report, a leak or a broken slot contract (a peeked size
// the read does not give, a refused read that consumed) fails the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <vector>

#include "engine/core/dsbase.h"
#include "engine/packet/dsextract.h"
#include "tests/packet/reader_driver.h"

using namespace packet_test;

namespace {

// Bits of an input's first byte.
constexpr uint8_t kNoPeek = 0x01;
constexpr uint8_t kSmallBufferFirst = 0x02;
constexpr uint8_t kMeasureFirst = 0x04;
constexpr uint8_t kFurtherRows = 0x08;
constexpr uint8_t kLoadDataset = 0x10;
constexpr uint8_t kMorePackets = 0x20;
constexpr uint8_t kSaveUtf8 = 0x40;
constexpr uint32_t kStreamXml = 5;
constexpr uint32_t kStreamXmlUtf8 = 13;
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

// Reads back what a load left: information, descriptors, parameters and
// every stored value of every slot in use.
void ReadBack(DSBASE* base) {
  BaseInfo info{};
  base->GetBaseInfo(&info);
  std::vector<FieldDescriptor> fields(static_cast<size_t>(info.fieldCount) + 1);
  base->GetFieldDescriptors(fields.data());
  char name[256];
  uint32_t typeWord = 0, length = 0;
  void* value = nullptr;
  for (int32_t i = 1; i <= info.optParamCount; ++i)
    for (uint32_t f = 0; f <= base->fieldCount; ++f)
      base->GetOptionalParam(static_cast<uint32_t>(i), f, name, &typeWord, &length, &value);
  std::vector<uint8_t> buffer(base->scratchCapacity + 8);
  for (uint32_t r = 1; r < base->nextRecordNo; ++r)
    for (uint32_t f = 0; f <= base->fieldCount; ++f) {
      uint8_t state = 0;
      base->ReadStoredField(r, f, buffer.data(), &state);
    }
}

// The dataset saved as an XML document, which another dataset then loads.
void SaveAsXmlAndReload(DSBASE* base, uint8_t mode) {
  if (base->SetBaseProperty(BASEPROP_STREAM_FORMAT, (mode & kSaveUtf8) ? kStreamXmlUtf8 : kStreamXml) != 0) return;
  PacketArray document = nullptr;
  if (base->WritePacket(&document) != 0) return;
  ArrayPtr owned(document);
  auto* again = new DSBASE();
  again->AddRef();
  if (again->AppendPacket(document, TRUE) == 0) ReadBack(again);
  again->Release();
}

// The packet as a first packet of a fresh dataset, perhaps announcing more,
// then perhaps the same bytes again as a further packet.
void LoadDataset(uint8_t mode, const uint8_t* data, size_t size) {
  auto* base = new DSBASE();
  base->AddRef();
  ArrayPtr array = MakeArray(data, size);
  const DSStatus loaded = base->AppendPacket(array.get(), (mode & kMorePackets) ? FALSE : TRUE);
  array.reset();
  if (mode & kFurtherRows) {
    ArrayPtr rows = MakeArray(data, size);
    base->AppendPacket(rows.get(), TRUE);
  }
  ReadBack(base);
  if (loaded == 0) SaveAsXmlAndReload(base, mode);
  base->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & kLoadDataset) {
    LoadDataset(mode, data, size);
    return 0;
  }
  DriveOptions options;
  options.peekSizes = (mode & kNoPeek) == 0;
  options.smallBufferFirst = (mode & kSmallBufferFirst) != 0;
  options.measureFirst = (mode & kMeasureFirst) != 0;
  options.maxSteps = kMaxSteps;
  options.nestedEnds = true;  // XML documents end each nested value's rows too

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
