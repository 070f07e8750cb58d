// Drives a packet reader through its slots in the calling order the
// dataset's loader uses, writing one line a step. Tests compare the lines
// with what the packet holds; the fuzzer drives arbitrary bytes the same way
// and treats a broken contract (a peeked size that the read does not give, a
// refused read that consumed) as a fault.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/interfaces.h"
#include "engine/packet/dsextract.h"
#include "tests/packet/packet_builder.h"

namespace packet_test {

// What the driver answers when the reader broke one of its contracts.
constexpr DSStatus kContractBroken = -1;

constexpr DSStatus kEnd = 8706;
constexpr DSStatus kBlankValue = 9740;
constexpr DSStatus kInvalidParam = 9986;
constexpr uint32_t kNestedClass = 14;
constexpr uint32_t kNameBuffer = 256;

struct DriveOptions {
  bool peekSizes = true;        // ask each size first, as the loader does
  bool smallBufferFirst = false;  // offer one byte less first: 9986, nothing consumed
  bool measureFirst = false;    // a measuring row read (no buffer, no state) first
  size_t maxSteps = size_t{1} << 22;  // more row values than this: a reader that never ends
  // The XML form also ends each nested value's rows with 8706: the rows end
  // only at two in a row.
  bool nestedEnds = false;
};

class ReaderDriver {
 public:
  ReaderDriver(TDATAPACKET_READ* reader, size_t packetSize, DriveOptions options = {})
      : r_(reader), packetSize_(packetSize), options_(options) {}

  // The whole metadata, level by level: 0 when its last list ended with 8706.
  DSStatus Metadata() { return Level(0); }

  // Rows until 8706: 0 then, else the status that stopped them.
  DSStatus Rows() {
    for (size_t step = 0; step < options_.maxSteps; ++step) {
      DSStatus status = RowValue();
      if (status == kEnd) {
        lines_.push_back("end rows");
        if (!options_.nestedEnds) return 0;
        status = RowValue();
        if (status == kEnd) return 0;
      }
      if (status != 0) return status;
    }
    lines_.push_back("too many row values");
    return kContractBroken;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static constexpr int kMaxLevels = 64;

  DSStatus Level(int depth) {
    if (depth >= kMaxLevels) return kContractBroken;
    for (;;) {
      PacketColumnDesc column{};
      DSStatus status = r_->ReadColumn(&column);
      if (status == kEnd) break;
      if (status != 0) return status;
      char line[96];
      std::snprintf(line, sizeof line, "column %s 0x%08X %u", column.name, column.typeWord,
                    static_cast<unsigned>(column.attributes));
      lines_.push_back(line);
      status = Params();
      if (status != 0) return status;
      if (((column.typeWord >> 16) & 0x3F) == kNestedClass) {
        status = Level(depth + 1);
        if (status != 0) return status;
      }
    }
    lines_.push_back("end columns");
    return Params();
  }

  // One parameter list up to its 8706: 0 then.
  DSStatus Params() {
    for (;;) {
      uint32_t size = 0;
      DSStatus status = r_->PeekParamSize(&size);
      if (status == kEnd) {
        lines_.push_back("end params");
        return 0;
      }
      if (status != 0) return status;
      if (size > packetSize_) return kContractBroken;
      std::vector<uint8_t> value(size + 1);
      if (options_.smallBufferFirst && size > 0) {
        uint32_t small = size - 1;
        char name[kNameBuffer];
        if (r_->ReadParam(name, nullptr, &small, value.data()) != kInvalidParam || small != size)
          return kContractBroken;
      }
      char name[kNameBuffer];
      uint32_t typeWord = 0;
      uint32_t length = size;
      status = r_->ReadParam(name, &typeWord, &length, value.data());
      if (status != 0) return status;
      if (length != size) return kContractBroken;
      char head[300];
      std::snprintf(head, sizeof head, "param %s 0x%08X", name, typeWord);
      lines_.push_back(head + Hex(value.data(), length));
    }
  }

  DSStatus RowValue() {
    uint32_t size = 0;
    if (options_.peekSizes) {
      DSStatus status = r_->PeekValueSize(&size);
      if (status != 0) return status;
    } else {
      size = static_cast<uint32_t>(packetSize_);
    }
    if (options_.measureFirst) {
      uint32_t measured = 0xFFFFFFFFu;
      DSStatus status = r_->ReadRowValue(&measured, nullptr, nullptr);
      if (status != 0 && status != kBlankValue) return status;
      if (options_.peekSizes && measured != size) return kContractBroken;
    }
    const bool unfetched = static_cast<int32_t>(size) < 0;
    const uint32_t room = unfetched ? 4 : (size > 4 ? size : 4);
    std::vector<uint8_t> value(room);
    if (options_.smallBufferFirst && options_.peekSizes && !unfetched && size > 1) {
      uint32_t small = size - 1;
      if (r_->ReadRowValue(&small, value.data(), nullptr) != kInvalidParam || small != size - 1)
        return kContractBroken;
    }
    uint32_t length = room;
    uint32_t state = 0xFF;
    DSStatus status = r_->ReadRowValue(&length, value.data(), &state);
    if (status == kBlankValue && state == kBlank && length == 0) {
      lines_.push_back("blank");
      return 0;
    }
    if (status != 0) return status;
    if (options_.peekSizes && length != size) return kContractBroken;
    if (state == kUnchanged) {
      lines_.push_back("unchanged");
    } else if (static_cast<int32_t>(length) < 0) {
      char line[48];
      std::snprintf(line, sizeof line, "unfetched %d", static_cast<int32_t>(length));
      lines_.push_back(line);
    } else {
      lines_.push_back("value" + Hex(value.data(), length));
    }
    return 0;
  }

  static std::string Hex(const uint8_t* p, uint32_t n) {
    std::string out;
    char byte[4];
    for (uint32_t i = 0; i < n; ++i) {
      std::snprintf(byte, sizeof byte, " %02X", p[i]);
      out += byte;
    }
    return out;
  }

  TDATAPACKET_READ* r_;
  size_t packetSize_;
  DriveOptions options_;
  std::vector<std::string> lines_;
};

// How a whole packet read: the status that stopped it (0 when it read
// through to the 8706 after its last row) and the driver's lines.
struct ReadResult {
  DSStatus status;
  std::vector<std::string> lines;
};

// Opens the packet in the driver's reader and reads the metadata and every
// row: 0, or the status that stopped them.
inline DSStatus ReadWholePacket(TDATAPACKET_READ* reader, ReaderDriver& driver, PacketArray packet) {
  DSStatus status = reader->OpenPacket(packet);
  if (status == 0) status = driver.Metadata();
  if (status == 0) status = driver.Rows();
  return status;
}

// Opens the bytes in a new reader and reads the metadata and every row.
inline ReadResult ReadPacket(const uint8_t* data, size_t size, DriveOptions options = {}) {
  ArrayPtr array = MakeArray(data, size);
  auto* reader = new DSEXTRACT();
  reader->AddRef();
  ReaderDriver driver(reader, size, options);
  DSStatus status = ReadWholePacket(reader, driver, array.get());
  reader->Release();
  return {status, driver.lines()};
}
inline ReadResult ReadPacket(const std::vector<uint8_t>& bytes, DriveOptions options = {}) {
  return ReadPacket(bytes.data(), bytes.size(), options);
}

}  // namespace packet_test
