// DSEXTRACT: the packet reader. It opens a first packet, tells the binary
// form from the XML form by the header, and hands its caller the column
// descriptors, the parameters and the row values one at a time in packet
// order, each value decoded by the codec of its type; further packets of
// rows for the same columns follow through OpenRows.
//
// The reader copies nothing but the header: it reads straight out of the
// caller's array, which must stay alive and unchanged until the rows of that
// packet have been read. Every new packet sets the array and position anew,
// so nothing is ever read through an array handed over by an earlier call.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/interfaces.h"
#include "engine/packet/bytes.h"
#include "engine/packet/format.h"

class DSXmlContext;
class DSXmlParser;
class FLDConv;
struct PacketLevel;
struct FlatColumn;
struct XmlAttrItem;
struct XmlNode;
struct XmlReadLevel;

// One value of a row taken whole (TakeFlatRow): its blank state and, for a
// value, its bytes in place in the packet as ReadRowValue would copy them.
struct FlatRowValue {
  const uint8_t* data;
  uint32_t length;
  uint8_t state;
};

class DSEXTRACT final : public TDATAPACKET_READ {
 public:
  DSEXTRACT();
  ~DSEXTRACT();
  DSEXTRACT(const DSEXTRACT&) = delete;
  DSEXTRACT& operator=(const DSEXTRACT&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // The first packet: 0, 10756 for no array or one that cannot be locked,
  // 16389 for a binary header that does not fit its bytes or a text that
  // does not begin an XML datapacket, 12289 for binary metadata with XML
  // rows. Any earlier packet is forgotten first.
  DSStatus OpenPacket(PacketArray packet) override;
  // A further packet of rows for the columns of the first: 0, 9986 for no
  // array, 16389 and 12289 as OpenPacket; an XML document after an XML first
  // packet is read from its ROWDATA, and gives 10756 after a binary one. The
  // earlier array is let go first in every case, and row reading starts
  // again at the top level.
  DSStatus OpenRows(PacketArray packet) override;
  // The next column of the current level: 0; 8706 at the end of the level's
  // columns or after the metadata; 9986 without out; 10756 while the previous
  // list's parameters are unread or for a 64th level; 10038 for an empty
  // name; 16389 when the packet ends or a nested table claims more columns
  // than its level has left. In XML a FIELD element is a column and the
  // level's FIELDS end tag ends them; 10000 for a missing or unknown
  // fieldtype, 16389 for any structural fault.
  DSStatus ReadColumn(PacketColumnDesc* column) override;
  // The size of the next parameter's value, without consuming it; 8706 at
  // the end of a list.
  DSStatus PeekParamSize(uint32_t* length) override;
  // The next parameter; only a call with both a name buffer (256 bytes) and
  // a value buffer consumes it. 8706 ends a list (and opens the next one);
  // 9986 with a length below the size (the length is set to it) or a value
  // buffer without a length; 10000 for a type word without codec; 16389 when
  // the packet ends inside the parameter. In XML the parameters are a
  // FIELD's or PARAMS's other attributes and PARAM elements; a size query or
  // a refused read takes nothing.
  DSStatus ReadParam(char* name, uint32_t* typeWord, uint32_t* length, void* value) override;
  // The size of the next row value (0 for blank or not changed), without
  // consuming it; the statuses of ReadRowValue but 9740.
  DSStatus PeekValueSize(uint32_t* length) override;
  // The next row status byte or row value: 0, or 9740 for a blank value;
  // 8706 after the last row; 10756 before the end of the metadata; the
  // status of a failed codec build at the end of the metadata (10000); 9986
  // without length or with a buffer too small (nothing consumed); 16389 when
  // the packet ends inside the row. A call with neither buffer nor status out
  // only measures. In XML an absent attribute is not changed (state 2), and
  // 8706 also ends the rows of each nested value.
  DSStatus ReadRowValue(uint32_t* length, void* value, uint32_t* blankState) override;
  // 8712: the reader's texts live only in a module the program does not load.
  DSStatus GetErrorText(DSStatus status, char* text) override;
  // The stream format: 0x80 (XMLMODE_READING) for an XML document, 0 for a
  // binary packet.
  DSStatus GetStreamFormat() override;

  // Lets go of the packet array and everything that points into it: later
  // row reads answer 8706 until the next packet. The loader calls it before
  // its call returns, whatever stopped the rows, so that the caller may then
  // destroy the array.
  void LetGoOfPacket() { ReleaseArray(); }

  // The next top-level row of a binary packet whole, when its level has
  // exactly `count` entries, each a fixed-width or length-prefixed value (no
  // nested table), and all of the row lies in the packet: true with the
  // status byte in `status` and entry i in values[i], the reader past the
  // row, as reading the status byte and every value one at a time leaves it.
  // False, with nothing moved, for any row it does not take so: the row is
  // then read the plain way, which answers what it does today.
  bool TakeFlatRow(uint8_t* status, FlatRowValue* values, uint32_t count);

  // The header of the packet opened last (zero before any).
  const PacketHeader& Header() const { return header_; }
  // PKTFLAG_METADATA and PKTFLAG_ROWSOFFSET of the packet opened last.
  uint32_t PacketFlags() const { return flags_; }
  // The header's column count and top-level row count.
  uint16_t HeaderColumnCount() const { return columnCount_; }
  uint32_t RowCount() const { return rowCount_; }

 private:
  // Forgets levels, packet and counts: the state of a new reader.
  void Reset();
  void ReleaseArray();
  // Locks the array and takes its bytes; 10756 (`missing` for none) or 16389.
  DSStatus AccessPacket(PacketArray packet, DSStatus missing, const uint8_t** data, size_t* size);
  // Takes over the header of a binary packet; 16389 or 12289.
  DSStatus TakeHeader(const uint8_t* data, size_t size);
  DSStatus OpenXmlPacket(PacketArray packet);
  DSStatus OpenXmlRows(PacketArray packet);
  DSStatus PushLevel(int32_t expected, uint32_t parent, uint32_t parentColumn);
  PacketLevel* CurrentLevel() const;

  // Metadata (dsextract_meta.cpp).
  DSStatus ReadNestedLevel(PacketLevel* level, uint32_t width);
  DSStatus EndParamList();
  DSStatus OpenDatasetParams();
  DSStatus EndMetadata();
  DSStatus ReadNextParam(char* name, uint32_t* typeWord, uint32_t* length, void* value);

  // Rows (dsextract_rows.cpp).
  DSStatus ReadRowStatus(PacketLevel* level, uint32_t* length, void* value, uint32_t* blankState);
  DSStatus ReadEntryValue(PacketLevel* level, uint32_t* length, void* value, uint32_t* blankState);
  DSStatus DecodeEntry(const FlatColumn& entry, uint32_t* length, void* value, ByteReader* after,
                       int64_t* size);
  void EnterNestedRows(uint32_t childLevel, int32_t count);
  // The value widths of the top level's entries for TakeFlatRow (dsextract_flatrows.cpp).
  void MakeFlatShape();
  void CompleteRows();

  // The XML branch (dsextract_xml*.cpp). Every step reads the document
  // through the context's parser while the array is kept; a fault (16389,
  // 10000, 9473, 10756, 9985) lets go of the array and is answered again by
  // every later call.
  DSStatus XmlFault(DSStatus status);
  DSStatus MakeXmlContext();
  DSStatus AttachXmlText(PacketArray packet);
  DSStatus SkipToRowData();
  void EndXmlRows();
  XmlReadLevel& XmlLevel(uint32_t level) const;
  // Columns and parameters (dsextract_xmlmeta.cpp).
  DSStatus ReadXmlColumn(PacketColumnDesc* column);
  DSStatus ReadFieldElement(PacketColumnDesc* column);
  DSStatus ReadXmlParam(char* name, uint32_t* typeWord, uint32_t* length, void* value);
  DSStatus EndXmlParamList(const XmlNode& node, bool* again);
  DSStatus EndXmlMetadata();
  // The codecs of every level and what the rows need of them; the status is
  // also kept for the rows.
  DSStatus BuildXmlConverters();
  DSStatus ParamFromAttribute(uint32_t index, char* name, uint32_t* typeWord, uint32_t* length,
                              void* value);
  DSStatus ParamFromElement(const XmlNode& node, char* name, uint32_t* typeWord, uint32_t* length,
                            void* value);
  DSStatus DecodeXmlParam(uint32_t word, const char* text, int32_t textLength, uint32_t* length,
                          void* value);
  // Rows (dsextract_xmlrows.cpp).
  DSStatus ReadXmlRowValue(uint32_t* length, void* value, uint32_t* blankState);
  DSStatus OpenRowData();
  DSStatus ReadXmlRowStatus(uint32_t* length, void* value, uint32_t* blankState);
  DSStatus ReadXmlEntry(uint32_t* length, void* value, uint32_t* blankState);
  DSStatus ReadXmlNested(const FlatColumn& entry, uint32_t* length, void* value, uint32_t* blankState);
  DSStatus DecodeXmlValue(const FlatColumn& entry, const char* text, int32_t textLength, uint32_t* length,
                          void* value, uint32_t* state, int64_t* size);
  DSStatus EnterXmlNestedRows(uint32_t childLevel);
  const XmlAttrItem* FindRowAttribute(uint32_t level, const FlatColumn& entry);
  DSStatus TakeRowElement(uint32_t level, const XmlNode& node);
  DSStatus CompleteXmlRows();

  ULONG refCount_ = 0;
  uint32_t paramCount_ = 0;   // parameters of the current list
  uint16_t columnCount_ = 0;  // the header's
  uint32_t rowCount_ = 0;     // top-level rows of the packet
  uint32_t flags_ = 0;
  uint32_t nextParam_ = 1;    // 1-based, in the current list
  uint32_t rowsRead_ = 0;     // top-level rows completed in this packet
  uint32_t columnsRead_ = 0;  // over all levels
  bool columnList_ = false;   // the current list is a column's
  bool metadataEnded_ = false;
  DSStatus converterStatus_ = DS_OK;  // the codec build at the end of the metadata
  ByteReader position_;
  uint32_t currentLevel_ = 0;
  uint32_t levelCount_ = 0;
  PacketLevel* levels_[kPacketLevelSlots] = {};
  PacketArray array_ = nullptr;  // the caller's, kept while rows remain
  int32_t swap_ = 0;
  PacketHeader header_{};
  // Per top-level entry: a fixed width, or a length prefix of 1, 2 or 4
  // bytes, and where its blank-map bits are; made once the codecs are, empty
  // when no row can be taken whole.
  struct FlatShape {
    uint32_t width;
    bool prefixed;
    uint16_t blankByte;
    uint8_t blankMask;
    uint8_t notChangedMask;
  };
  std::vector<FlatShape> flatShape_;
  bool flatShapeMade_ = false;
  FLDConv* rowAttrCodec_ = nullptr;  // XML rows' status codec
  DSXmlContext* xml_ = nullptr;      // owned; none while reading a binary packet
  DSXmlParser* parser_ = nullptr;    // the context's
  XmlReadLevel* xmlLevels_ = nullptr;  // owned, kPacketLevelSlots of them, with a context
  bool rowDataPending_ = false;      // ROWDATA and the first row element are still to come
  bool nestedEnded_ = false;         // a nested value's rows have ended: 8706 next
  DSStatus xmlFault_ = DS_OK;
  // The column whose parameters are being read (level, 1-based number;
  // number 0 for a dataset list): its SUBTYPE goes into its column item.
  uint32_t paramLevel_ = 0;
  uint32_t paramColumn_ = 0;
};
