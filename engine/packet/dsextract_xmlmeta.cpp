// The XML branch's metadata: FIELD elements as columns, their attributes
// and PARAM children as column parameters, and PARAMS as each level's
// dataset parameters. The caller's order is the binary one: each column's
// parameters to 8706, after a level's last column its dataset parameters,
// a nested column's own columns while its level is current. The METADATA
// end tag ends the metadata and builds the codecs.
#include <cstring>
#include <memory>
#include <string>

#include "engine/packet/dsextract.h"
#include "engine/packet/dsextract_xml.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/xmlcontext.h"
#include "engine/packet/xmltext.h"

namespace {
// A parameter whose name has no XML type of its own, or whose PARAM has no
// Type, is a string.
constexpr uint32_t kStringType = MakeTypeWord(TC_STRING, 1, TW_VARYING);
// FIELD attributes that set column attribute bits when they say "true".
struct FlagAttribute {
  const char* name;
  uint16_t bit;
};
constexpr FlagAttribute kFlagAttributes[] = {
    {"readonly", FIELDATTR_READONLY},
    {"hidden", FIELDATTR_HIDDEN},
    {"required", FIELDATTR_REQUIRED},
    {"linkfield", FIELDATTR_LINKFIELD},
};
// Search hints of a FIELD's attributes, in the writer's order.
constexpr uint32_t kHintName = 1, kHintType = 2, kHintFlags = 3;

bool IsTrue(const XmlAttrItem& item) {
  static constexpr char kTrue[] = "true";
  if (item.valueLength != 4) return false;
  for (int i = 0; i < 4; ++i)
    if ((item.value[i] | 0x20) != kTrue[i]) return false;
  return true;
}

// A name from an attribute value: its entities decoded, cut to the 31
// bytes a descriptor's name holds, zero-filled behind.
DSStatus ValueToName(const XmlAttrItem& item, char* name) {
  int32_t decoded = 0;
  DSStatus status = DecodeXmlEntities(item.value, item.valueLength, nullptr, 0, &decoded, nullptr);
  if (status != DS_OK) return status;
  std::string text(static_cast<size_t>(decoded > 0 ? decoded : 1), '\0');
  status = DecodeXmlEntities(item.value, item.valueLength, text.data(), static_cast<int32_t>(text.size()),
                             &decoded, nullptr);
  if (status != DS_OK) return status;
  std::memset(name, 0, kMaxFieldName + 1);
  std::strncpy(name, text.c_str(), kMaxFieldName);
  return DS_OK;
}

// An attribute's own name, cut to 31 bytes, into a caller's name buffer.
void AttributeName(const XmlAttrItem& item, char* name) {
  const int32_t n = item.nameLength < static_cast<int32_t>(kMaxFieldName) ? item.nameLength : kMaxFieldName;
  std::memcpy(name, item.name, static_cast<size_t>(n));
  name[n] = 0;
}

}  // namespace

DSStatus DSEXTRACT::ReadXmlColumn(PacketColumnDesc* column) {
  if (xmlFault_) return xmlFault_;
  if (metadataEnded_ || !array_ || XmlLevel(currentLevel_).columnsEnded) return DSERR_EOF;
  if (!column) return DSERR_INVALIDPARAM;
  return XmlFault(ReadFieldElement(column));
}

DSStatus DSEXTRACT::ReadFieldElement(PacketColumnDesc* column) {
  PacketColumnDesc desc{};
  XmlNode node{};
  DSStatus status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  PacketLevel* level = CurrentLevel();
  XmlReadLevel& x = XmlLevel(currentLevel_);
  // The level's FIELDS end tag (or a PARAMS in its place) ends its columns.
  if (node.kind == XMLNODE_END || XmlNameIs(node, "PARAMS")) {
    x.columnsEnded = true;
    return DSERR_EOF;
  }
  // Any other element is a column, named by attrname (attribute form) or
  // tagname (element form).
  DSXmlAttrList& attrs = parser_->Attributes();
  status = attrs.Parse(node.attrText, parser_->TextEnd());
  if (status != DS_OK) return status;
  XmlAttrItem* item = attrs.Search("attrname", kHintName);
  const bool attributeForm = item != nullptr;
  if (!item) item = attrs.Search("tagname", kHintName);
  if (!item) return DSERR_DATAPACKETMISMATCH;
  attrs.MarkUsed(static_cast<uint32_t>(item->index));
  status = ValueToName(*item, desc.name);
  if (status != DS_OK) return status;
  if ((item = attrs.Search("fieldtype", kHintType))) {
    attrs.MarkUsed(static_cast<uint32_t>(item->index));
    desc.typeWord = XmlTypeToTypeWord(item->value, item->valueLength);
  }
  for (const FlagAttribute& flag : kFlagAttributes) {
    if (!(item = attrs.Search(flag.name, kHintFlags))) continue;
    attrs.MarkUsed(static_cast<uint32_t>(item->index));
    if (IsTrue(*item)) desc.attributes |= flag.bit;
  }
  if (desc.typeWord == 0) return DSERR_INVALIDFLDTYPE;
  if (attributeForm) desc.attributes |= FIELDATTR_XMLATTRIBUTE;
  const bool nested = TypeClass(desc.typeWord) == TC_NESTED;
  if (nested && levelCount_ >= kMaxPacketLevels) return DSERR_NOTSUPPORTED;
  // The level's list keeps the XML name, by which the rows name the value.
  status = level->columns.Append(desc);
  if (status != DS_OK) return status;
  // A fieldname is the name the dataset knows the column by.
  if ((item = attrs.Search("fieldname", 0))) {
    attrs.MarkUsed(static_cast<uint32_t>(item->index));
    status = ValueToName(*item, desc.name);
    if (status != DS_OK) return status;
  }
  ++columnsRead_;
  ++level->columnsDone;
  paramLevel_ = currentLevel_;
  paramColumn_ = level->columns.Count();
  *column = desc;
  if (!nested) return DS_OK;
  // A nested column's FIELDS start tag follows its FIELD start tag; its
  // columns are the child level's.
  status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  return PushLevel(kNoColumnCount, currentLevel_, static_cast<uint32_t>(level->columnsDone));
}

DSStatus DSEXTRACT::ReadXmlParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) {
  if (xmlFault_) return xmlFault_;
  if (metadataEnded_ || !array_) return DSERR_EOF;
  for (;;) {
    // An attribute not yet taken (of the FIELD just read, or of PARAMS).
    const uint32_t index = parser_->Attributes().NextUnused();
    if (index != 0) return XmlFault(ParamFromAttribute(index, name, typeWord, length, value));
    parser_->SavePosition();
    XmlNode node{};
    DSStatus status = parser_->ReadNode(&node);
    if (status != DS_OK) return XmlFault(status);
    if (node.kind == XMLNODE_END || (node.kind == XMLNODE_LEAF && !node.attrText)) {
      bool again = false;
      status = EndXmlParamList(node, &again);
      if (again) continue;
      return XmlFault(status);
    }
    if (XmlNameIs(node, "PARAMS")) {
      // The dataset parameters: the attributes, then any PARAM children (a
      // PARAMS with children and no attributes too).
      status = parser_->Attributes().Parse(node.attrText, parser_->TextEnd());
      if (status != DS_OK) return XmlFault(status);
      paramColumn_ = 0;
      continue;
    }
    if (XmlNameIs(node, "PARAM")) return XmlFault(ParamFromElement(node, name, typeWord, length, value));
    // The next FIELD: this list has ended.
    parser_->RestorePosition();
    return DSERR_EOF;
  }
}

// An end tag, or an empty element without attributes, ends a list by its
// name. `again` asks for the next node to be read.
DSStatus DSEXTRACT::EndXmlParamList(const XmlNode& node, bool* again) {
  XmlReadLevel& x = XmlLevel(currentLevel_);
  if (XmlNameIs(node, "FIELDS")) {
    x.columnsEnded = true;
  } else if (XmlNameIs(node, "PARAMS")) {
    *again = true;
  } else if (XmlNameIs(node, "METADATA")) {
    return EndXmlMetadata();
  } else if (XmlNameIs(node, "FIELD") && x.columnsEnded && currentLevel_ != 0) {
    // A nested column's end tag: its parent goes on, and the parent's
    // FIELDS end tag may follow at once.
    currentLevel_ = CurrentLevel()->parentLevel;
    parser_->SavePosition();
    XmlNode next{};
    DSStatus status = parser_->ReadNode(&next);
    if (status != DS_OK) return status;
    if (next.kind == XMLNODE_END) XmlLevel(currentLevel_).columnsEnded = true;
    else parser_->RestorePosition();
  }
  paramColumn_ = 0;
  return DSERR_EOF;
}

DSStatus DSEXTRACT::EndXmlMetadata() {
  metadataEnded_ = true;
  currentLevel_ = 0;
  paramColumn_ = 0;
  rowDataPending_ = true;
  const DSStatus status = BuildXmlConverters();
  return status != DS_OK ? status : DSERR_EOF;
}

DSStatus DSEXTRACT::BuildXmlConverters() {
  converterStatus_ = BuildLevelConverters(levelCount_, levels_, swap_, xml_);
  if (converterStatus_ != DS_OK) return converterStatus_;
  // Which values of each level must come as child elements of the row, and
  // the name bit of each value.
  for (uint32_t l = 0; l < levelCount_; ++l) {
    const PacketLevel* level = levels_[l];
    XmlReadLevel& x = XmlLevel(l);
    x.needsChildren = false;
    x.entryBits.assign(level->flatCount, 0);
    for (uint32_t j = 0; j < level->flatCount; ++j) {
      const FlatColumn& entry = level->flatTable[j];
      const char* xmlName = entry.codec->ColumnItem()->desc.name;
      x.entryBits[j] = XmlNameBit(xmlName, static_cast<int32_t>(std::strlen(xmlName)));
      if (!entry.attributeFlag && !IsContainerClass(TypeClass(entry.typeWord))) x.needsChildren = true;
    }
  }
  return DS_OK;
}

DSStatus DSEXTRACT::ParamFromAttribute(uint32_t index, char* name, uint32_t* typeWord, uint32_t* length,
                                       void* value) {
  DSXmlAttrList& attrs = parser_->Attributes();
  const XmlAttrItem& item = *attrs.Item(index);
  char own[kMaxFieldName + 1];
  AttributeName(item, own);
  uint32_t word = 0;
  if (const char* type = XmlTypeOfParam(own)) word = XmlTypeToTypeWord(type);
  if (word == 0) word = kStringType;
  if (typeWord) *typeWord = word;
  if (name) std::memcpy(name, own, sizeof own);
  DSStatus status = DecodeXmlParam(word, item.value, item.valueLength, length, value);
  // Only a read with both buffers takes the attribute; a size query, or a
  // buffer found too small, leaves it for the next call.
  if (status != DS_OK || !name || !value) {
    attrs.SetCursor(index - 1);
    return status;
  }
  attrs.MarkUsed(index);
  if (paramColumn_ != 0 && std::strcmp(own, "SUBTYPE") == 0) {
    ColumnListItem* column = levels_[paramLevel_]->columns.ItemAt(paramColumn_);
    std::memset(column->subtype, 0, sizeof column->subtype);
    std::strncpy(column->subtype, static_cast<const char*>(value),
                 *length < kMaxSubtypeText ? *length : kMaxSubtypeText);
  }
  return DS_OK;
}

DSStatus DSEXTRACT::ParamFromElement(const XmlNode& node, char* name, uint32_t* typeWord, uint32_t* length,
                                     void* value) {
  DSXmlAttrList& attrs = parser_->Attributes();
  DSStatus status = attrs.Parse(node.attrText, parser_->TextEnd());
  if (status != DS_OK) return status;
  const XmlAttrItem* paramName = attrs.Search("Name", 0);
  const XmlAttrItem* paramValue = attrs.Search("Value", 1);
  const XmlAttrItem* type = attrs.Search("Type", 2);
  const bool roundtrip = attrs.Search("Roundtrip", 3) != nullptr;
  if (!paramName || !paramValue) return DSERR_DATAPACKETMISMATCH;
  uint32_t word = type ? XmlTypeToTypeWord(type->value, type->valueLength) : kStringType;
  if (word == 0) word = kStringType;
  if (roundtrip) word |= TW_ROUNDTRIP;
  if (typeWord) *typeWord = word;
  if (name) status = ValueToName(*paramName, name);
  if (status == DS_OK) status = DecodeXmlParam(word, paramValue->value, paramValue->valueLength, length, value);
  // Its attributes are not parameters of their own.
  attrs.RemoveAll();
  if (status != DS_OK || !name || !value) parser_->RestorePosition();
  return status;
}

// Measures the value text as a value of `word`, checks the caller's length
// and decodes into the buffer when one is given. A blank value has length 0.
DSStatus DSEXTRACT::DecodeXmlParam(uint32_t word, const char* text, int32_t textLength, uint32_t* length,
                                   void* value) {
  FLDConv* made = nullptr;
  DSStatus status = CreateConverter(word, swap_, xml_, &made);
  if (status != DS_OK) return status;
  std::unique_ptr<FLDConv> codec(made);
  uint8_t blank = 0;
  int64_t size = 0;
  status = codec->DecodeText(text, textLength, nullptr, 0, &blank, &size);
  if (status != DS_OK) return status;
  if (blank) size = 0;
  if (value && !length) return DSERR_INVALIDPARAM;
  if (length) {
    const bool fits = *length >= static_cast<uint64_t>(size);
    *length = static_cast<uint32_t>(size);
    if (!fits) return DSERR_INVALIDPARAM;
  }
  if (!value || size == 0) return DS_OK;
  return codec->DecodeText(text, textLength, value, static_cast<uint32_t>(size), &blank, &size);
}
