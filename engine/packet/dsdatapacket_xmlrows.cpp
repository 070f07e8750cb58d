// The XML form's rows: a row element per row, opened by its status and left
// open for its values' attributes; a nested value is a child element around
// its rows; the row is closed when its last value is written, and a nested
// level whose rows are complete closes its parent's element in turn.
#include <algorithm>
#include <cstring>

#include "engine/packet/dsdatapacket.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/writervalue.h"
#include "engine/packet/xmlcontext.h"
#include "engine/packet/xmlvalues.h"

namespace {
constexpr int32_t kCountUnknown = -1;
// Marks a nested level whose row count is settled by CompleteNestedRows
// (the XML form patches no count).
constexpr size_t kPendingMark = 1;
// The row status's attribute and its longest text ("-128").
constexpr char kRowStateName[] = "RowState";
constexpr uint64_t kRowStateText = 4;
// The longest start tag of a row without attributes ("<" and 35 bytes).
constexpr uint64_t kRowTagRoom = 40;
// An element without text: "<", the name, "></", the name, ">".
uint64_t EmptyElementRoom(const char* name) { return 2 * uint64_t{std::strlen(name)} + 5; }

bool IsNested(const FlatColumn& entry) { return TypeClass(entry.typeWord) == TC_NESTED; }

const char* XmlNameOf(const FlatColumn& entry) { return entry.codec->ColumnItem()->desc.name; }

// The value as the entry's XML codec takes it: a decimal padded to 18 bytes
// from as many as its column holds, a repeated one whose elements the length
// covers (10756 otherwise), a fixed-width value at its width, a varying one
// at the length given.
DSStatus XmlRowValue(const FlatColumn& entry, const void* value, uint32_t length, WriterValue* out) {
  const uint32_t typeClass = TypeClass(entry.typeWord);
  if (typeClass == TC_FIXED || typeClass == TC_FIXEDFMT || IsRepeatedType(entry.typeWord))
    return PrepareRowValue(*entry.codec, entry.typeWord, value, length, out);
  out->bytes = value;
  out->length = IsVaryingType(entry.typeWord) ? length : TypeWidth(entry.typeWord);
  return DS_OK;
}
}  // namespace

DSStatus DSDATAPACKET::WriteXmlRowValue(uint32_t blankState, uint32_t length, const void* value) {
  PacketLevel* level = CurrentLevel();
  const bool blank = blankState != BLANKSTATE_VALUE || !value;
  if (level->currentColumn == 0) {
    // The status byte opens the row (the first also ends the metadata).
    if (blank) return DSERR_INVALIDPARAM;
    DSStatus status = EnsureRoom(endPos_, 4 * kRowTagRoom + AttributeBound(8, kRowStateText) + XmlCloseRoom());
    if (status != DS_OK) return status;
    rowsBegun_ = true;
    OpenRowData();
    XmlWriteLevel& x = xmlLevels_[currentLevel_];
    x.openRowPos = endPos_;
    char* out = xml_->OpenStartTag(TextAt(endPos_), x.rowName, false);
    const uint8_t state = *static_cast<const uint8_t*>(value);
    if (state != 0) out = xml_->WriteAttribute(out, kRowStateName, Int8ToText(&state, xml_->TextBuffer()));
    endPos_ = static_cast<size_t>(out - TextAt(0));
    level->currentColumn = 1;
    CompleteXmlRows();
    return DS_OK;
  }
  const FlatColumn& entry = level->flatTable[level->currentColumn - 1];
  if (!entry.codec) return DSERR_WRITER_CONVERTERS;
  if (blank) {
    DSStatus status = EnsureRoom(endPos_, EmptyElementRoom(XmlNameOf(entry)) + XmlCloseRoom());
    if (status != DS_OK) return status;
    WriteXmlBlank(entry);
    ++level->currentColumn;
    CompleteXmlRows();
    return DS_OK;
  }
  return WriteXmlEntry(level, entry, length, value);
}

void DSDATAPACKET::WriteXmlBlank(const FlatColumn& entry) {
  const uint32_t first = xmlLevels_[currentLevel_].firstContainer;
  // An attribute is left out; an element stands even when empty.
  if (first == 0 || entry.flatPosition < first) return;
  endPos_ = static_cast<size_t>(xml_->WriteEmptyElement(TextAt(endPos_), XmlNameOf(entry), false) - TextAt(0));
}

DSStatus DSDATAPACKET::WriteXmlEntry(PacketLevel* level, const FlatColumn& entry, uint32_t length,
                                     const void* value) {
  // A value that was not fetched has no text.
  if (static_cast<int32_t>(length) < 0) return DSERR_XMLNODELAYEDFETCH;
  const char* name = XmlNameOf(entry);
  if (IsNested(entry)) {
    if (entry.childLevel == 0) return DSERR_NOTSUPPORTED;
    int32_t count = 0;
    std::memcpy(&count, value, sizeof count);
    DSStatus status = EnsureRoom(endPos_, EmptyElementRoom(name) + XmlCloseRoom());
    if (status != DS_OK) return status;
    char* out = xml_->OpenElement(TextAt(endPos_), name, false, false, nullptr);
    PacketLevel* child = levels_[entry.childLevel];
    child->pendingCountPos = count == kCountUnknown ? kPendingMark : 0;
    const int32_t rows = count == kCountUnknown || count > 0 ? count : 0;
    if (rows == 0) out = xml_->CloseElement(out, name, false);
    endPos_ = static_cast<size_t>(out - TextAt(0));
    ++level->currentColumn;
    if (rows == 0) {
      CompleteXmlRows();
      return DS_OK;
    }
    xmlLevels_[entry.childLevel].nestedName = name;
    child->rowsRemaining = rows;
    child->currentColumn = 0;
    currentLevel_ = entry.childLevel;
    return DS_OK;
  }
  // The text first: the room made is that of the text itself.
  WriterValue prepared;
  DSStatus status = XmlRowValue(entry, value, length, &prepared);
  if (status != DS_OK) return status;
  const char* text = nullptr;
  int32_t textLength = 0;
  status = entry.codec->EncodeText(prepared.bytes, prepared.length, &text, &textLength);
  if (status != DS_OK) return status;
  const uint32_t first = xmlLevels_[currentLevel_].firstContainer;
  xml_->SetElementForm(first != 0 && entry.flatPosition > first);
  status = EnsureRoom(endPos_, xml_->ValueBound(std::strlen(name), static_cast<uint64_t>(textLength)) + XmlCloseRoom());
  if (status == DS_OK) {
    // A value without text (a null one) is an absent attribute, an empty element.
    char* out = text ? xml_->WriteValueCounted(TextAt(endPos_), name, textLength, text, nullptr)
            : xml_->ElementForm() ? xml_->WriteEmptyElement(TextAt(endPos_), name, false)
                                  : TextAt(endPos_);
    endPos_ = static_cast<size_t>(out - TextAt(0));
  }
  xml_->SetElementForm(false);
  if (status != DS_OK) return status;
  ++level->currentColumn;
  CompleteXmlRows();
  return DS_OK;
}

void DSDATAPACKET::CompleteXmlRows() {
  for (;;) {
    PacketLevel* level = CurrentLevel();
    if (level->currentColumn <= level->flatCount) return;
    level->currentColumn = 0;
    char* out = TextAt(endPos_);
    out = xml_->StartTagOpen() ? xml_->CloseStartTag(out, true)
                               : xml_->CloseElement(out, xmlLevels_[currentLevel_].rowName, false);
    endPos_ = static_cast<size_t>(out - TextAt(0));
    if (currentLevel_ == 0) {
      ++header_.rowCount;
      ++topRowsWritten_;
      return;
    }
    // Rows of a count not known yet count down from -1 and never reach 0.
    if (--level->rowsRemaining != 0) return;
    const char* nested = xmlLevels_[currentLevel_].nestedName;
    currentLevel_ = level->parentLevel;
    endPos_ = static_cast<size_t>(xml_->CloseElement(TextAt(endPos_), nested, false) - TextAt(0));
  }
}

DSStatus DSDATAPACKET::CompleteXmlNestedRows() {
  PacketLevel* level = CurrentLevel();
  if (level->currentColumn != 0 || level->pendingCountPos == 0) return DSERR_NOTSUPPORTED;
  DSStatus status = EnsureRoom(endPos_, XmlCloseRoom());
  if (status != DS_OK) return status;
  level->pendingCountPos = 0;
  const char* nested = xmlLevels_[currentLevel_].nestedName;
  currentLevel_ = level->parentLevel;
  endPos_ = static_cast<size_t>(xml_->CloseElement(TextAt(endPos_), nested, false) - TextAt(0));
  CompleteXmlRows();
  return DS_OK;
}
