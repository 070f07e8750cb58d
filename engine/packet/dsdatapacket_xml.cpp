// The XML form of the packet writer: the same calls as the binary form,
// written as one XML document straight into the packet's byte array.
//
//   <?xml version="1.0" standalone="yes"?>              at offset 0 with two
//   <DATAPACKET Version="2.0">                          blanks, over the room
//    <METADATA><FIELDS>                                 kept for it
//     <FIELD fieldname="Unit Price" attrname="Unit_Price" fieldtype="fixed"
//            readonly="true" DECIMALS="2"/>             known parameters are
//     <FIELD attrname="N" fieldtype="nested">           attributes, inserted
//      <PARAM Name="Color" Value="3" Type="i4"/>        (after two blanks)
//      <FIELDS>...</FIELDS><PARAMS/>                    when text followed
//     </FIELD>                                          the tag; the others
//    </FIELDS><PARAMS DEFAULT_ORDER="1"/></METADATA>    PARAM elements
//    <ROWDATA>
//     <ROW RowState="4" ID="7"><N><ROWN .../></N><After>text</After></ROW>
//    </ROWDATA>
//   </DATAPACKET>
//
// The whole document is one line (no indentation, no line breaks). In mode
// 13 attribute names and texts are UTF-8 and the declaration says so;
// element names stay as the code page has them. A row's values are its
// attributes in flattened column order, a blank or not-changed value being
// absent; a nested table's value is a child element holding its rows
// ("<N></N>" without rows or blank). The reader takes every value after a
// level's first nested column from a child element, so those are written
// "<X>text</X>" ("<X></X>" when blank). A mode without a document bit is
// refused; a document mode without the metadata bit writes rows only.
// Bytes of every kind are "bin.hex": fixed bytes and varying bytes carry
// their WIDTH, a memo its SUBTYPE "Text", and a blob without subtype
// neither, which is how the loader knows it for a blob again.
// Room is made before each item for the most its text can take (escaping,
// UTF-8), so the context writes without checks.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/packet/dsdatapacket.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/writervalue.h"
#include "engine/packet/xmlcontext.h"
#include "platform/crt.h"

namespace {
constexpr char kRowElement[] = "ROW";
constexpr char kFieldElement[] = "FIELD";
constexpr char kFieldsElement[] = "FIELDS";
constexpr char kParamsElement[] = "PARAMS";
constexpr char kParamElement[] = "PARAM";
constexpr char kMetadataElement[] = "METADATA";
constexpr char kDatapacketElement[] = "DATAPACKET";
constexpr char kVersionText[] = "2.0";
constexpr char kTrueText[] = "true";
// The parameter the writer adds itself for a fixed-width bytes column.
constexpr char kWidthParam[] = "WIDTH";
constexpr uint32_t kWidthTypeWord = MakeTypeWord(TC_INT, 2);
// The column parameter whose text the codecs of bytes columns look at.
constexpr char kSubtypeParam[] = "SUBTYPE";
// A parameter the XML form leaves out.
constexpr char kFieldPropsParam[] = "FIELDPROPS";
// The column attribute bits written as flags, in their order.
struct FlagAttribute {
  const char* name;
  uint16_t bit;
};
constexpr FlagAttribute kFlagAttributes[] = {
    {"readonly", FIELDATTR_READONLY},
    {"required", FIELDATTR_REQUIRED},
    {"hidden", FIELDATTR_HIDDEN},
    {"linkfield", FIELDATTR_LINKFIELD},
};
// Characters a column name may hold that no XML name may.
constexpr char kNameReplaced[] = " !#$%()*?";
// Room for the tags around a column or a parameter besides its attributes:
// the longest run of start and end tags a call writes before and after
// them ("<DATAPACKET Version=..."> with METADATA and FIELDS, or the end tags
// of FIELD, FIELDS and a PARAMS start tag).
constexpr uint64_t kTagRoom = 160;
// The longest end tag of a row or a nested value ("</" 35 bytes ">").
constexpr uint64_t kEndTagRoom = 40;

bool SameIgnoringCase(const char* a, const char* b) { return crt::stricmp(a, b) == 0; }

// The document's outer start tags: DATAPACKET, and METADATA with metadata.
char* OpenDocument(DSXmlContext* xml, char* out, bool metadata) {
  out = xml->OpenStartTag(out, kDatapacketElement, false);
  out = xml->WriteAttribute(out, "Version", kVersionText);
  out = xml->CloseStartTag(out, false);
  return metadata ? xml->OpenElement(out, kMetadataElement, false, false, nullptr) : out;
}
}  // namespace

bool DSDATAPACKET::IsXmlDocument() const {
  return xml_ && (xml_->Mode() & (XMLMODE_DOCUMENT | XMLMODE_DOCUMENT_ALT)) != 0;
}

bool DSDATAPACKET::WritesXmlMetadata() const { return xml_ && (xml_->Mode() & XMLMODE_METADATA) != 0; }

uint64_t DSDATAPACKET::XmlCloseRoom() const { return 2 * kEndTagRoom * (uint64_t{levelCount_} + 1); }

DSStatus DSDATAPACKET::BeginXmlPacket() {
  // XML rows behind binary metadata are a form no reader takes.
  if (!IsXmlDocument()) return DSERR_NOTSUPPORTED;
  // A packet abandoned half way left its elements open in the context.
  xml_->ResetElements();
  columnPos_ = endPos_ = static_cast<size_t>(xml_->DeclarationSize());
  xmlInsertPos_ = endPos_;
  xmlPacketOpen_ = xmlRowDataOpen_ = false;
  if (xmlLevels_[0].rowName[0] == 0) std::snprintf(xmlLevels_[0].rowName, sizeof xmlLevels_[0].rowName, "%s", kRowElement);
  return DS_OK;
}

// ---- columns ----

void DSDATAPACKET::MakeXmlName(const char* name, char* xmlName) const {
  const size_t n = strnlen(name, sizeof(PacketColumnDesc::name) - 1);
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (crt::_ismbblead(c)) {
      // UTF-8 names keep the character; the code page's cannot be a name.
      if (!xml_->IsUtf8()) {
        std::snprintf(xmlName, sizeof(PacketColumnDesc::name), "xF%u", columnsWritten_);
        return;
      }
      xmlName[i] = name[i];
      if (i + 1 < n) {
        ++i;
        xmlName[i] = name[i];
      }
      continue;
    }
    xmlName[i] = std::strchr(kNameReplaced, c) ? '_' : name[i];
  }
  xmlName[n] = 0;
}

DSStatus DSDATAPACKET::WriteXmlColumn(const PacketColumnDesc& column, size_t nameLength) {
  // A type without an XML name is refused before anything is written.
  const char* typeName = nullptr;
  uint32_t width = 0;
  DSStatus status = TypeWordToXmlType(column.typeWord, &typeName, &width);
  if (status != DS_OK) return status;
  const bool metadata = WritesXmlMetadata() && !rowsOnly_;
  if (metadata) {
    // The FIELD's attributes and the tags around it.
    status = EnsureRoom(endPos_, kTagRoom + 2 * AttributeBound(9, nameLength) + AttributeBound(9, 16) +
                                     4 * AttributeBound(9, 4) + XmlCloseRoom());
    if (status != DS_OK) return status;
  }
  char xmlName[sizeof column.name] = {};
  MakeXmlName(column.name, xmlName);
  const uint32_t level = currentLevel_;
  PacketLevel* owner = CurrentLevel();
  const bool first = owner->columnsDone == 0;
  status = RegisterColumn(column);
  if (status != DS_OK) {
    Reset();
    return status;
  }
  // The level's list names the column as the rows do.
  ColumnListItem* item = owner->columns.ItemAt(owner->columns.Count());
  std::memcpy(item->desc.name, xmlName, sizeof xmlName);
  lastColumnLevel_ = level;
  lastColumnNo_ = owner->columns.Count();
  if (currentLevel_ != level)
    std::snprintf(xmlLevels_[currentLevel_].rowName, sizeof xmlLevels_[currentLevel_].rowName, "%s%s",
                  kRowElement, column.name);
  columnParamsOpen_ = true;
  if (!metadata) return DS_OK;
  WriteFieldStart(first, column, xmlName);
  // A fixed-width bytes column says its width as a parameter.
  if (width == 0) return DS_OK;
  const auto value = static_cast<uint16_t>(width);
  return WriteXmlParam(false, kWidthParam, kWidthTypeWord, sizeof value, &value);
}

void DSDATAPACKET::WriteFieldStart(bool firstOfLevel, const PacketColumnDesc& column,
                                   const char* xmlName) {
  if (!firstOfLevel) FinishLastField();
  char* out = TextAt(endPos_);
  if (firstOfLevel) {
    if (!xmlPacketOpen_) out = OpenDocument(xml_, out, true);
    xmlPacketOpen_ = true;
    // At a nested level this also closes the nested column's start tag.
    out = xml_->OpenElement(out, kFieldsElement, false, false, nullptr);
  }
  out = xml_->OpenStartTag(out, kFieldElement, false);
  if (std::strcmp(xmlName, column.name) != 0) out = xml_->WriteAttribute(out, "fieldname", column.name);
  out = xml_->WriteAttribute(out, "attrname", xmlName);
  const char* typeName = nullptr;
  TypeWordToXmlType(column.typeWord, &typeName, nullptr);
  out = xml_->WriteAttribute(out, "fieldtype", typeName);
  for (const FlagAttribute& flag : kFlagAttributes)
    if (column.attributes & flag.bit) out = xml_->WriteAttribute(out, flag.name, kTrueText);
  endPos_ = xmlInsertPos_ = static_cast<size_t>(out - TextAt(0));
}

void DSDATAPACKET::FinishLastField() {
  char* out = TextAt(endPos_);
  if (xml_->StartTagOpen()) {
    out = xml_->CloseStartTag(out, true);
  } else if (std::strcmp(xml_->LastElementName(), kFieldElement) != 0) {
    out = xml_->CloseElement(out, kFieldElement, false);
  }
  endPos_ = static_cast<size_t>(out - TextAt(0));
}

void DSDATAPACKET::EndFields(const PacketLevel& level) {
  char* out = TextAt(endPos_);
  if (level.columnsDone > 0) {
    FinishLastField();
    out = xml_->CloseElement(TextAt(endPos_), kFieldsElement, false);
  } else {
    // A level without columns: a nested one still needs its FIELDS.
    if (!xmlPacketOpen_) out = OpenDocument(xml_, out, true);
    xmlPacketOpen_ = true;
    out = xml_->WriteEmptyElement(out, kFieldsElement, false);
  }
  endPos_ = static_cast<size_t>(out - TextAt(0));
}

// ---- parameters ----

DSStatus DSDATAPACKET::WriteXmlParam(bool datasetLevel, const char* name, uint32_t typeWord, uint32_t length,
                                     const void* value) {
  // Without metadata parameters have no place; an end still ends its level.
  if (!WritesXmlMetadata()) {
    if (value) return DS_OK;
    columnParamsOpen_ = false;
    if (currentLevel_ == 0) topParamsEnded_ = true;
    else currentLevel_ = CurrentLevel()->parentLevel;
    return DS_OK;
  }
  if (!value) return EndXmlParams();
  if (!name) return DSERR_NOTSUPPORTED;
  // 4. Field properties are the platform's own: the XML form leaves them out.
  if (SameIgnoringCase(name, kFieldPropsParam)) return DS_OK;
  // 3. The codec, the value as it takes it, and the type's name: every
  // refusal before anything is written.
  FLDConv* made = nullptr;
  DSStatus status = CreateConverter(typeWord, 0, xml_, &made);
  if (status != DS_OK) return status;
  std::unique_ptr<FLDConv> codec(made);
  const char* typeName = nullptr;
  if (TypeClass(typeWord) != TC_STRING) {
    status = TypeWordToXmlType(typeWord, &typeName, nullptr);
    if (status != DS_OK) return status;
  }
  // 5. A varying value without the caller's prefix (the type word's width;
  // the XML codecs of bytes and wide strings have none), a string without
  // its zero.
  WriterValue prepared;
  if (IsVaryingType(typeWord)) {
    const uint32_t prefix = TypeWidth(typeWord);
    if (length < prefix || length - prefix > static_cast<uint32_t>(INT32_MAX)) return DSERR_NOTSUPPORTED;
    prepared.bytes = static_cast<const uint8_t*>(value) + prefix;
    prepared.length = length - prefix;
    // A codec of one width (a date marked varying) reads that many bytes.
    if (!IsVaryingCodec(*codec) && prepared.length < static_cast<uint32_t>(std::max(codec->Width(), 0)))
      return DSERR_NOTSUPPORTED;
  } else {
    status = PrepareParamValue(*codec, typeWord, value, length, &prepared);
    if (status != DS_OK) return status;
  }
  const char* bytes = static_cast<const char*>(prepared.bytes);
  uint32_t count = prepared.length;
  if (TypeClass(typeWord) == TC_STRING && count > 0 && bytes[count - 1] == 0) --count;
  const char* text = bytes;
  int32_t textLength = static_cast<int32_t>(count);
  if (TypeClass(typeWord) != TC_STRING) {
    status = codec->EncodeText(prepared.bytes, prepared.length, &text, &textLength);
    if (status != DS_OK) return status;
    if (!text) text = "";
  }
  const size_t nameLength = std::strlen(name);
  const uint64_t need = kTagRoom + AttributeBound(4, nameLength) + AttributeBound(5, static_cast<uint64_t>(textLength)) +
                        AttributeBound(4, 16) + AttributeBound(9, 4) + 1 + AttributeBound(nameLength, static_cast<uint64_t>(textLength));
  status = EnsureRoom(endPos_, need);
  if (status != DS_OK) return status;
  // 4. The column keeps its subtype's text (within the value, 20 at most).
  if (!datasetLevel && std::strcmp(name, kSubtypeParam) == 0) {
    ColumnListItem* item = levels_[lastColumnLevel_]->columns.ItemAt(lastColumnNo_);
    std::memset(item->subtype, 0, sizeof item->subtype);
    std::memcpy(item->subtype, bytes, std::min<size_t>(strnlen(bytes, count), kMaxSubtypeText));
  }
  PacketLevel* level = CurrentLevel();
  // 2. The first dataset parameter ends the level's columns.
  if (datasetLevel && level->datasetParamsWritten == 0) {
    EndFields(*level);
    endPos_ = static_cast<size_t>(xml_->OpenStartTag(TextAt(endPos_), kParamsElement, false) - TextAt(0));
    xmlInsertPos_ = endPos_;
  }
  if (XmlTypeOfParam(name)) {
    // 7. A known name is an attribute of the open FIELD or PARAMS.
    WriteKnownParam(name, text, textLength);
  } else {
    // 6. Any other is a PARAM element.
    char* out = TextAt(endPos_);
    if (xml_->StartTagOpen()) out = xml_->CloseStartTag(out, false);
    out = xml_->OpenStartTag(out, kParamElement, false);
    out = xml_->WriteAttribute(out, "Name", name);
    out = xml_->WriteAttributeCounted(out, "Value", textLength, text);
    if (typeName) out = xml_->WriteAttribute(out, "Type", typeName);
    if (typeWord & TW_ROUNDTRIP) out = xml_->WriteAttribute(out, "Roundtrip", "True");
    out = xml_->CloseStartTag(out, true);
    endPos_ = static_cast<size_t>(out - TextAt(0));
  }
  // 8. Counted in its level.
  if (datasetLevel) {
    ++level->datasetParamsWritten;
    if (currentLevel_ == 0) ++topDatasetParams_;
    columnParamsOpen_ = false;
  }
  return DS_OK;
}

void DSDATAPACKET::WriteKnownParam(const char* name, const char* text, int32_t textLength) {
  if (endPos_ == xmlInsertPos_) {
    endPos_ = xmlInsertPos_ =
        static_cast<size_t>(xml_->WriteAttributeCounted(TextAt(endPos_), name, textLength, text) - TextAt(0));
    return;
  }
  // Text follows the tag's attributes: the attribute is written at the end
  // and turned into place, the text behind it moving up.
  const size_t at = endPos_;
  char* out = TextAt(at);
  *out++ = ' ';
  out = xml_->WriteAttributeCounted(out, name, textLength, text);
  const size_t end = static_cast<size_t>(out - TextAt(0));
  std::rotate(TextAt(xmlInsertPos_), TextAt(at), TextAt(end));
  xmlInsertPos_ += end - at;
  endPos_ = end;
}

DSStatus DSDATAPACKET::EndXmlParams() {
  PacketLevel* level = CurrentLevel();
  DSStatus status = EnsureRoom(endPos_, 2 * kTagRoom);
  if (status != DS_OK) return status;
  if (level->datasetParamsWritten == 0) {
    // No parameters: the columns end, then an empty PARAMS.
    EndFields(*level);
    char* out = xml_->OpenStartTag(TextAt(endPos_), kParamsElement, false);
    out = xml_->CloseStartTag(out, true);
    if (currentLevel_ != 0 && !levels_[level->parentLevel]->ExpectsColumns())
      out = xml_->CloseElement(out, kFieldElement, false);
    endPos_ = static_cast<size_t>(out - TextAt(0));
  } else {
    char* out = TextAt(endPos_);
    out = xml_->StartTagOpen() ? xml_->CloseStartTag(out, true) : xml_->CloseElement(out, kParamsElement, false);
    endPos_ = static_cast<size_t>(out - TextAt(0));
  }
  columnParamsOpen_ = false;
  if (currentLevel_ == 0) topParamsEnded_ = true;
  else currentLevel_ = level->parentLevel;
  return DS_OK;
}

// ---- the finish ----

DSStatus DSDATAPACKET::FinishXmlPacket(PacketArray* packet) {
  DSStatus status = FinishChecks(packet);
  if (status == DS_OK) status = EnsureRoom(endPos_, 3 * kTagRoom);
  if (status != DS_OK) {
    if (packet) *packet = nullptr;
    FreeArray();
    return status;
  }
  // A packet without rows still has its metadata ended and its ROWDATA.
  OpenRowData();
  char* out = xml_->CloseElement(TextAt(endPos_), "ROWDATA", false);
  out = xml_->CloseElement(out, kDatapacketElement, false);
  endPos_ = static_cast<size_t>(out - TextAt(0));
  // The declaration over the room kept for it (the binary header's too).
  xml_->WriteDeclaration(TextAt(0));
  return HandOut(packet, endPos_);
}

void DSDATAPACKET::OpenRowData() {
  if (xmlRowDataOpen_) return;
  xmlRowDataOpen_ = true;
  // Each level's first container column: the values behind it are
  // written as child elements.
  for (uint32_t l = 0; l < levelCount_; ++l) {
    const PacketLevel& level = *levels_[l];
    xmlLevels_[l].firstContainer = 0;
    for (uint32_t j = 0; j < level.flatCount && xmlLevels_[l].firstContainer == 0; ++j)
      if (IsContainerClass(TypeClass(level.flatTable[j].typeWord))) xmlLevels_[l].firstContainer = j + 1;
  }
  char* out = TextAt(endPos_);
  if (WritesXmlMetadata() && !rowsOnly_) {
    // The top level's parameters end unless their end was written.
    if (!topParamsEnded_) {
      endPos_ = static_cast<size_t>(out - TextAt(0));
      if (levels_[0]->datasetParamsWritten > 0) {
        out = xml_->StartTagOpen() ? xml_->CloseStartTag(out, true) : xml_->CloseElement(out, kParamsElement, false);
      } else {
        EndFields(*levels_[0]);
        out = xml_->OpenStartTag(TextAt(endPos_), kParamsElement, false);
        out = xml_->CloseStartTag(out, true);
      }
    }
    out = xml_->CloseElement(out, kMetadataElement, false);
  } else if (!xmlPacketOpen_) {
    // A document of rows only.
    out = OpenDocument(xml_, out, false);
    xmlPacketOpen_ = true;
  }
  out = xml_->OpenElement(out, "ROWDATA", false, false, nullptr);
  endPos_ = static_cast<size_t>(out - TextAt(0));
}
