// The XML branch's rows: per row element the status from its RowState,
// then one value per flattened column, each an attribute of the row element
// (before the level's first container column) or a child element (the
// container and every column after it). A nested table's value is a child
// element holding its rows; the end of those rows is answered with 8706, as
// the end of the top level's rows is.
#include <cstring>

#include "engine/packet/dsextract.h"
#include "engine/packet/dsextract_xml.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"

namespace {
// A nested value with rows: they are read up to its end tag.
constexpr int32_t kRowsToEndTag = 0x7FFFFFFF;
// A row element's name begins with this.
constexpr char kRowPrefix[] = "ROW";
constexpr size_t kRowPrefixLength = sizeof kRowPrefix - 1;
}  // namespace

DSStatus DSEXTRACT::ReadXmlRowValue(uint32_t* length, void* value, uint32_t* blankState) {
  if (xmlFault_) return xmlFault_;
  if (!metadataEnded_) return DSERR_NOTSUPPORTED;
  if (converterStatus_ != DS_OK) return converterStatus_;
  if (!array_) return DSERR_EOF;
  if (!length || (value && *length < 1)) return DSERR_INVALIDPARAM;
  if (nestedEnded_) {
    // The end of a nested value's rows is answered once, to whichever call
    // comes first; the parent's row goes on (or ends) behind it.
    nestedEnded_ = false;
    const DSStatus status = CompleteXmlRows();
    return status != DS_OK ? XmlFault(status) : DSERR_EOF;
  }
  if (CurrentLevel()->currentColumn == 0) return XmlFault(ReadXmlRowStatus(length, value, blankState));
  return XmlFault(ReadXmlEntry(length, value, blankState));
}

// The first row of a document: ROWDATA (its whole name: a ROW there is a
// row where ROWDATA must begin), then its first row element. 8706 when
// there are no rows.
DSStatus DSEXTRACT::OpenRowData() {
  rowDataPending_ = false;
  XmlNode node{};
  DSStatus status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  if (node.kind == XMLNODE_END) return DSERR_EOF;
  if (!XmlNameIs(node, "ROWDATA")) return DSERR_DATAPACKETMISMATCH;
  if (node.kind == XMLNODE_LEAF) return DSERR_EOF;
  status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  if (node.kind == XMLNODE_END) return DSERR_EOF;
  if (node.nameLength < static_cast<int32_t>(kRowPrefixLength) ||
      std::memcmp(node.name, kRowPrefix, kRowPrefixLength) != 0)
    return DSERR_DATAPACKETMISMATCH;
  return TakeRowElement(0, node);
}

DSStatus DSEXTRACT::ReadXmlRowStatus(uint32_t* length, void* value, uint32_t* blankState) {
  if (rowDataPending_) {
    const DSStatus status = OpenRowData();
    if (status == DSERR_EOF) EndXmlRows();
    if (status != DS_OK) return status;
  }
  // An absent or blank RowState is 0.
  uint8_t state = 0;
  if (const XmlAttrItem* item = XmlLevel(currentLevel_).attributes.Search("RowState", 0)) {
    uint8_t blank = 0;
    int64_t size = 0;
    const DSStatus status = rowAttrCodec_->DecodeText(item->value, item->valueLength, &state, 1, &blank, &size);
    if (status != DS_OK) return status;
    if (blank) state = 0;
  }
  *length = 1;
  if (value) *static_cast<uint8_t*>(value) = state;
  if (blankState) *blankState = BLANKSTATE_VALUE;
  if (!value && !blankState) return DS_OK;
  CurrentLevel()->currentColumn = 1;
  return CompleteXmlRows();
}

DSStatus DSEXTRACT::ReadXmlEntry(uint32_t* length, void* value, uint32_t* blankState) {
  PacketLevel* level = CurrentLevel();
  const FlatColumn& entry = level->flatTable[level->currentColumn - 1];
  if (!entry.codec) return DSERR_INVALIDFLDTYPE;
  if (TypeClass(entry.typeWord) == TC_NESTED) return ReadXmlNested(entry, length, value, blankState);
  const bool query = !value && !blankState;
  uint32_t state = BLANKSTATE_VALUE;
  int64_t size = 0;
  DSStatus status = DS_OK;
  bool moved = false;  // a child element was read: a query or a refusal goes back before it
  if (entry.attributeFlag) {
    const XmlAttrItem* item = FindRowAttribute(currentLevel_, entry);
    if (!item) state = BLANKSTATE_UNCHANGED;
    else status = DecodeXmlValue(entry, item->value, item->valueLength, length, value, &state, &size);
  } else {
    // Element form: the value is a leaf named by the column, present even
    // when blank.
    parser_->SavePosition();
    moved = true;
    const char* text = nullptr;
    int32_t empty = 1, textLength = 0;
    status = parser_->ReadLeaf(entry.codec->ColumnItem()->desc.name, &text, &empty, &textLength);
    if (status != DS_OK) return status;
    if (empty) state = BLANKSTATE_BLANK;
    else status = DecodeXmlValue(entry, text, textLength, length, value, &state, &size);
  }
  if (status != DS_OK || query) {
    if (moved) parser_->RestorePosition();
    if (status != DS_OK) return status;
  }
  const DSStatus result = state == BLANKSTATE_BLANK ? DSERR_FIELDISBLANK : DS_OK;
  *length = static_cast<uint32_t>(size);
  if (blankState) *blankState = state;
  if (query) return result;
  ++level->currentColumn;
  status = CompleteXmlRows();
  return status != DS_OK ? status : result;
}

// Decodes a value text into the caller's buffer, which must hold it (9986,
// nothing written, when it does not); no buffer only measures. A blank text
// gives state 1 and size 0.
DSStatus DSEXTRACT::DecodeXmlValue(const FlatColumn& entry, const char* text, int32_t textLength,
                                   uint32_t* length, void* value, uint32_t* state, int64_t* size) {
  uint8_t blank = 0;
  DSStatus status = entry.codec->DecodeText(text, textLength, value, value ? *length : 0, &blank, size);
  if (status != DS_OK) return status;
  if (blank) {
    *state = BLANKSTATE_BLANK;
    *size = 0;
  }
  return DS_OK;
}

// A nested table's value: the child element named by the column. With
// children its rows follow (read to its end tag); empty, with only text, or
// not there at all, the value is blank.
DSStatus DSEXTRACT::ReadXmlNested(const FlatColumn& entry, uint32_t* length, void* value,
                                  uint32_t* blankState) {
  const bool query = !value && !blankState;
  parser_->SavePosition();
  XmlNode node{};
  DSStatus status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  const bool named = node.kind != XMLNODE_END && XmlNameIs(node, entry.codec->ColumnItem()->desc.name);
  const bool rows = named && node.kind == XMLNODE_START;
  const uint32_t state = rows ? BLANKSTATE_VALUE : BLANKSTATE_BLANK;
  const uint32_t size = rows ? kCountBytes : 0;
  if (!named || query || (value && *length < size)) parser_->RestorePosition();
  if (value && *length < size) return DSERR_INVALIDPARAM;
  *length = size;
  if (blankState) *blankState = state;
  if (value && rows) std::memcpy(value, &kRowsToEndTag, sizeof kRowsToEndTag);
  const DSStatus result = rows ? DS_OK : DSERR_FIELDISBLANK;
  if (query) return result;
  PacketLevel* level = CurrentLevel();
  ++level->currentColumn;
  status = rows ? EnterXmlNestedRows(entry.childLevel) : CompleteXmlRows();
  return status != DS_OK ? status : result;
}

// The nested rows' level becomes current with its first row element.
DSStatus DSEXTRACT::EnterXmlNestedRows(uint32_t childLevel) {
  if (childLevel == 0 || childLevel >= levelCount_) return DSERR_DATAPACKETMISMATCH;
  const uint32_t parent = currentLevel_;
  EnterNestedRows(childLevel, kRowsToEndTag);
  XmlNode node{};
  DSStatus status = parser_->ReadNode(&node);
  if (status != DS_OK) return status;
  if (node.kind == XMLNODE_END) {
    // Only a comment inside: no rows after all.
    currentLevel_ = parent;
    nestedEnded_ = true;
    return DS_OK;
  }
  return TakeRowElement(childLevel, node);
}

DSStatus DSEXTRACT::TakeRowElement(uint32_t level, const XmlNode& node) {
  XmlReadLevel& x = XmlLevel(level);
  x.rowIsLeaf = node.kind == XMLNODE_LEAF;
  x.rowNames = 0;
  const DSStatus status = x.attributes.Parse(node.attrText, parser_->TextEnd());
  if (status != DS_OK) return status;
  for (uint32_t i = 1; i <= x.attributes.Count(); ++i) {
    const XmlAttrItem* item = x.attributes.Item(i);
    x.rowNames |= XmlNameBit(item->name, item->nameLength);
  }
  return DS_OK;
}

// The row attribute of an entry, searched from the entry's position on; an
// attribute whose name's bit is not among the row's is absent at once.
const XmlAttrItem* DSEXTRACT::FindRowAttribute(uint32_t level, const FlatColumn& entry) {
  XmlReadLevel& x = XmlLevel(level);
  const uint32_t position = entry.flatPosition - 1u;
  if (!(x.rowNames & x.entryBits[position])) return nullptr;
  return x.attributes.Search(entry.codec->ColumnItem()->desc.name, position);
}

// While the current level's row is complete: its end tag (unless it was an
// empty element), then the next row element or the end of the rows.
DSStatus DSEXTRACT::CompleteXmlRows() {
  for (;;) {
    PacketLevel* level = CurrentLevel();
    const XmlReadLevel& x = XmlLevel(currentLevel_);
    if (level->currentColumn <= level->flatCount) return DS_OK;
    level->currentColumn = 0;
    DSStatus status = x.rowIsLeaf ? DS_OK : parser_->ReadEndTag();
    XmlNode node{};
    if (status == DS_OK) status = parser_->ReadNode(&node);
    if (status != DS_OK) return status;
    if (node.kind == XMLNODE_END) {
      if (currentLevel_ == 0) {
        ++rowsRead_;
        EndXmlRows();
        return DS_OK;
      }
      --level->rowsRemaining;
      currentLevel_ = level->parentLevel;
      nestedEnded_ = true;
      return DS_OK;
    }
    // A value where a row is expected.
    if (x.needsChildren && node.kind == XMLNODE_LEAF) return DSERR_DATAPACKETMISMATCH;
    if (currentLevel_ == 0) {
      ++rowsRead_;
      return TakeRowElement(0, node);
    }
    if (--level->rowsRemaining > 0) return TakeRowElement(currentLevel_, node);
    currentLevel_ = level->parentLevel;
  }
}
