// The reader's XML branch: opening a document, first or further, and what
// every XML step shares. The parser reads the packet's text in place, so
// the array is kept only while rows remain; once they end, and after any
// fault, the reader lets go of it and never reads the text again: the
// caller may destroy the array as soon as its call has returned.
#include <new>

#include "engine/core/memory.h"
#include "engine/packet/dsextract.h"
#include "engine/packet/dsextract_xml.h"
#include "engine/packet/flatten.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/packetlevel.h"
#include "engine/packet/xmlcontext.h"

namespace {
// The status byte of an XML row: a 1-byte unsigned integer.
constexpr uint32_t kRowStatusType = MakeTypeWord(TC_UINT, 1);
// The row count of XML rows: not announced.
constexpr uint32_t kUnknownRows = 0xFFFFFFFFu;

bool IsFault(DSStatus status) {
  return status != DS_OK && status != DSERR_EOF && status != DSERR_INVALIDPARAM &&
         status != DSERR_FIELDISBLANK;
}
}  // namespace

DSStatus DSEXTRACT::XmlFault(DSStatus status) {
  if (!IsFault(status)) return status;
  if (xmlFault_ == DS_OK) xmlFault_ = status;
  ReleaseArray();
  return status;
}

XmlReadLevel& DSEXTRACT::XmlLevel(uint32_t level) const { return xmlLevels_[level]; }

DSStatus DSEXTRACT::MakeXmlContext() {
  xml_ = new (kNoThrow) DSXmlContext();
  xmlLevels_ = new (kNoThrow) XmlReadLevel[kPacketLevelSlots];
  if (!xml_ || !xmlLevels_) return DSERR_NOMEMORY;
  DSStatus status = xml_->Setup(0, 0, true, XMLMODE_READING);
  parser_ = xml_->Parser();
  if (status == DS_OK && !parser_) status = DSERR_NOMEMORY;
  if (status == DS_OK && !rowAttrCodec_) status = CreateConverter(kRowStatusType, swap_, xml_, &rowAttrCodec_);
  return status;
}

DSStatus DSEXTRACT::AttachXmlText(PacketArray packet) {
  const uint8_t* data = nullptr;
  size_t size = 0;
  DSStatus status = AccessPacket(packet, DSERR_NOTSUPPORTED, &data, &size);
  if (status != DS_OK) return status;
  // A text the parser's 32-bit lengths cannot hold is not a document.
  status = size > INT32_MAX ? DSERR_DATAPACKETMISMATCH
                            : parser_->AttachText(static_cast<uint32_t>(size), reinterpret_cast<const char*>(data));
  SafeArrayUnaccessData(packet);
  if (status != DS_OK) return status;
  xml_->SetUtf8(parser_->IsUtf8());
  nestedEnded_ = false;
  for (uint32_t l = 0; l < kPacketLevelSlots; ++l) {
    XmlReadLevel& x = xmlLevels_[l];
    x.rowIsLeaf = false;
    x.attributes.RemoveAll();
  }
  array_ = packet;
  return DS_OK;
}

DSStatus DSEXTRACT::OpenXmlPacket(PacketArray packet) {
  // Opening makes the context, the parser and the row-status codec.
  DSStatus status = MakeXmlContext();
  rowCount_ = kUnknownRows;
  // The prolog: byte order mark, declaration, UTF-8.
  if (status == DS_OK) status = AttachXmlText(packet);
  // DATAPACKET is optional; then METADATA, or ROWDATA for rows only.
  XmlNode node{};
  if (status == DS_OK) {
    parser_->SavePosition();
    status = parser_->ReadStartTag(&node.name, &node.nameLength);
  }
  if (status == DS_OK && XmlNameBegins(node, "DATAPACKET")) {
    parser_->SavePosition();
    status = parser_->ReadStartTag(&node.name, &node.nameLength);
  }
  if (status == DS_OK) {
    if (XmlNameBegins(node, "METADATA")) {
      flags_ = PKTFLAG_METADATA;
      status = parser_->ReadNode(&node);
      if (status == DS_OK && (node.kind != XMLNODE_START || !XmlNameBegins(node, "FIELDS")))
        status = DSERR_DATAPACKETMISMATCH;
      columnCount_ = 0;
    } else if (XmlNameBegins(node, "ROWDATA")) {
      // Rows only: the metadata has ended before it began, and the rows are
      // read from the ROWDATA start tag again.
      parser_->RestorePosition();
      metadataEnded_ = true;
      rowDataPending_ = true;
    } else {
      status = DSERR_DATAPACKETMISMATCH;
    }
  }
  // Level 0, ended by its FIELDS end tag.
  if (status == DS_OK) status = PushLevel(kNoColumnCount, 0, 0);
  if (status == DS_OK && metadataEnded_) BuildXmlConverters();
  if (status != DS_OK) Reset();
  return status;
}

DSStatus DSEXTRACT::OpenXmlRows(PacketArray packet) {
  // Codecs made for a binary packet cannot read texts.
  if (!xml_) return DSERR_NOTSUPPORTED;
  xmlFault_ = DS_OK;
  rowCount_ = kUnknownRows;
  rowsRead_ = 0;
  flags_ = 0;
  DSStatus status = AttachXmlText(packet);
  if (status == DS_OK && !metadataEnded_) {
    metadataEnded_ = true;
    BuildXmlConverters();
  }
  if (status == DS_OK) status = SkipToRowData();
  if (status == DS_OK) rowDataPending_ = true;
  return XmlFault(status);
}

// A further document's rows are read with the first one's columns: its
// DATAPACKET is entered, its METADATA passed over whole, and the reader then
// stands before its ROWDATA.
DSStatus DSEXTRACT::SkipToRowData() {
  for (;;) {
    parser_->SavePosition();
    XmlNode node{};
    DSStatus status = parser_->ReadNode(&node);
    if (status != DS_OK) return status;
    const bool open = node.kind == XMLNODE_START;
    if (open && XmlNameBegins(node, "DATAPACKET")) continue;
    if (node.kind == XMLNODE_LEAF && XmlNameBegins(node, "METADATA")) continue;
    if (!open || !XmlNameBegins(node, "METADATA")) break;
    const int32_t depth = parser_->Depth();
    while (parser_->Depth() >= depth) {
      status = parser_->ReadNode(&node);
      if (status != DS_OK) return status;
    }
  }
  parser_->RestorePosition();
  return DS_OK;
}

void DSEXTRACT::EndXmlRows() { ReleaseArray(); }
