// DSDATAPACKET: the packet writer. Its caller describes a dataset in a fixed
// order (columns with their parameters, nested tables depth first, dataset
// parameters, then row values one at a time) and the writer lays the binary
// packet out in a growing byte array, keeps the header up to date, builds
// the codecs of every level from the columns it was given and hands the
// finished array out.
//
// Calling order of a full packet: BeginPacket; per column WriteColumn and its
// parameters (dataset flag 0); after a nested column and its parameters the
// nested table's columns, its dataset parameters (flag 1) and one WriteParam
// without value that ends them; the top level's dataset parameters (and
// optionally the ending call); per row one WriteRowValue for the status byte
// and one per flattened column, a nested column's count being followed by
// its rows; FinishPacket. A rows-only packet starts with BeginRowsPacket;
// RestartRows starts another over the same columns after a finish.
//
// Calls out of that order that would leave a packet no reader can take are
// refused with 10756 and write nothing. With an XML stream format (set
// before BeginPacket) the same calls write the XML document instead
// (dsdatapacket_xml*.cpp, whose first file describes the document).
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/interfaces.h"
#include "engine/packet/columnlist.h"
#include "engine/packet/format.h"

class DSXmlContext;
class FLDConv;
struct FlatColumn;
struct PacketLevel;

// What the XML form keeps per level beside its PacketLevel.
struct XmlWriteLevel {
  // The row element's name: "ROW", and for a nested table the column's name.
  char rowName[4 + sizeof(PacketColumnDesc::name)] = {};
  // The XML name of the nested value's element the level's rows are in.
  const char* nestedName = nullptr;
  // 1-based flattened entry of the level's first container column (0:
  // none); the values behind it are written as child elements.
  uint32_t firstContainer = 0;
  // Where the current row's start tag begins.
  size_t openRowPos = 0;
};

class DSDATAPACKET final : public TDATAPACKET_WRITE {
 public:
  DSDATAPACKET();
  // Frees the levels, their codecs and an array that was not handed out.
  ~DSDATAPACKET();
  DSDATAPACKET(const DSDATAPACKET&) = delete;
  DSDATAPACKET& operator=(const DSDATAPACKET&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Starts a full packet of `columnCount` descriptors (all levels, taken as
  // a u16): 0; 16389 for a version above 3; 9473 when no array is had;
  // 10756 for an XML stream format without a document bit.
  DSStatus BeginPacket(uint32_t version, uint32_t columnCount) override;
  // Starts a rows-only packet. With columns: as BeginPacket, then every
  // descriptor is registered (none is written); the first refusal is
  // answered. Without columns (a further packet over the columns already
  // written): 10756 when there are none.
  DSStatus BeginRowsPacket(uint32_t version, uint32_t columnCount, const PacketColumnDesc* columns) override;
  // One parameter of the last column (flag 0) or of the current level (flag
  // 1); without value it ends the current level's dataset parameters. A
  // varying value begins with its own prefix, counted in `length`; a
  // decimal is taken from at most 18 bytes of it, zero-padded. 10756 once a
  // row is begun, before any column, out of order, in a rows-only packet,
  // for a name over 255 characters, or when `length` is shorter than the
  // value the type word reads; 10000 for a type word without codec; 9986
  // for a length its prefix cannot hold; 9473. Nothing is written on failure.
  // XML: FIELDPROPS is left out; 16400 for a type without an XML name; a
  // document without metadata takes parameters and writes none.
  DSStatus WriteParam(BOOL datasetLevel, const char* name, uint32_t typeWord, uint32_t length, const void* value) override;
  // Hands the packet out (it then belongs to the caller): 0; 9986 without
  // out; 10756 when nothing is begun, when a row is half written or a nested
  // count was never given, or when the columns are not all there; 8451 when
  // the columns have no codecs or a nested table's parameters were never
  // ended; 9473. A failure frees the array: the writer must be begun again.
  DSStatus FinishPacket(PacketArray* packet) override;
  // Bytes written so far: 0, or 9986 without out.
  DSStatus GetWrittenSize(uint32_t* length) override;
  // The row status byte (current column 0) or the next flattened column's
  // value; state 1 (blank), 2 (not changed) or no value sets the entry's
  // bit in the row's blank map. A decimal takes 18 bytes, read from as many
  // as its column's width says. 9986 for a status byte without value; 10756
  // when the columns are not all there or nothing is begun; 8451 when the
  // codecs cannot be built, or for a first row begun in a nested level; the
  // codec's refusal (9986); 9473. XML: 16401 for a negative length (a value
  // not fetched); nothing is written for a refused value.
  DSStatus WriteRowValue(uint32_t blankState, uint32_t length, const void* value) override;
  // One column descriptor: 0; 10756 beyond the announced count, for a column
  // named "RowState", an empty or unterminated name, a class above 18, a
  // 64th level, a nested table wider than its level has left, or a column
  // after the level's parameters; 9986 without descriptor; 9473. XML: 16400
  // for a type without an XML name (10000 repeated and varying), before
  // anything is registered.
  DSStatus WriteColumn(const PacketColumnDesc* column) override;
  // A further rows-only packet over the same columns, rows starting afresh:
  // 0; 10756 before any column; 9473.
  DSStatus RestartRows() override;
  // Columns written over all levels: 0, or 9986 without out.
  DSStatus CountColumns(uint32_t* count) override;
  // The 38-byte descriptors of every column written, in order: 0, or 9986
  // without out.
  DSStatus CopyColumns(PacketColumnDesc* columns) override;
  // 8712: the writer's texts live only in a module the program does not load.
  DSStatus GetErrorText(DSStatus status, char* text) override;
  // Closes the current nested level whose count was given as -1, writing the
  // number of rows written in its place (XML: closes the nested value's
  // element): 0; 10756 for a half-written row or no such count.
  DSStatus CompleteNestedRows() override;
  // The stream format of the next packet: 0 binary; other modes make the
  // XML context (XMLMODE_* bits: 5 the document in the ANSI code page, 13 in
  // UTF-8). 0, or 9473 when the context cannot be made; 10756 for another
  // mode while a packet is being written.
  DSStatus SetStreamFormat(uint32_t mode) override;
  // The XML context's mode, 0 for the binary form.
  DSStatus GetStreamFormat() override;

  // ---- whole rows of a flat binary packet (dsdatapacket_rows.cpp) ----
  // A caller that lays a row out itself (status byte, blank map, values,
  // exactly the bytes WriteRowValue would write) hands it over in three
  // steps: FlatRowColumns, then per row RowRoom and RowWritten.
  //
  // The flattened columns of the packet's only level, ready for a row: 0
  // with `*table` and `*count` set; 0 with a null table when rows must go
  // value by value (XML, more than one level, a row half written); else
  // the refusal the row's first value would get (10756, 8451).
  DSStatus FlatRowColumns(const FlatColumn** table, uint32_t* count);
  // Room for `bytes` at the end of the packet; where the next row goes, or
  // null (9473) when the array cannot grow. Valid until the next call.
  uint8_t* RowRoom(uint64_t bytes);
  // Counts a complete row of `bytes` bytes laid out at RowRoom's address.
  void RowWritten(size_t bytes);
  // Makes the array hold `bytes` more than is written, at once: a saver
  // that knows about how large its rows are spares the growth steps. 9473
  // (the array unchanged) when memory fails.
  DSStatus ReserveRoom(uint64_t bytes);

 private:
  // ---- state, buffer and levels (dsdatapacket.cpp) ----
  // Forgets levels, counts, positions and the array not handed out.
  void Reset();
  void FreeLevels();
  // Destroys the array unless it was handed out.
  void FreeArray();
  // A new array with the header of an empty packet; 9473.
  DSStatus NewPacketArray(uint32_t columnCount);
  // A new current level; 10756 for a 64th, 9473.
  DSStatus PushLevel(int32_t expected, uint32_t parent, uint32_t parentColumn);
  PacketLevel* CurrentLevel() const { return levels_[currentLevel_]; }
  // Makes `need` bytes free at offset `at`, growing geometrically; 9473.
  DSStatus EnsureRoom(size_t at, uint64_t need);
  // A writer at offset `at` over the buffer.
  ByteWriter WriterAt(size_t at) const;
  // The u16 at a written offset, replaced or read.
  void PatchU16(size_t at, uint16_t value);
  uint16_t ReadU16At(size_t at) const;
  // True when every level has its columns and the header's count is met.
  bool ColumnsComplete() const;
  // Before a packet's first row (or its finish): 10756 unless the columns
  // are complete; 8451 while a nested table's parameters are open in a full
  // packet, or when the codecs of the levels cannot be built (once a writer).
  DSStatus PrepareRows();
  // Steps of FinishPacket that may refuse it.
  DSStatus FinishChecks(PacketArray* packet);
  // Cuts the array to `size` bytes and hands it out; 9473 (the array freed).
  DSStatus HandOut(PacketArray* packet, size_t size);
  // Bytes written so far.
  size_t WrittenSize() const;

  // ---- columns and parameters (dsdatapacket_meta.cpp) ----
  // The refusals of WriteColumn, before anything changes (a rows-only
  // packet may climb to the level the column belongs to); the name's length.
  DSStatus CheckColumn(const PacketColumnDesc& column, size_t* nameLength);
  // Counts the column in its level and the all-columns list and opens a
  // nested table's level; 9473 (the column then half registered).
  DSStatus RegisterColumn(const PacketColumnDesc& column);
  // The descriptor's bytes at the column position, room already made.
  void WriteColumnBytes(const PacketColumnDesc& column, size_t nameLength);
  // 10756 for a parameter out of the calling order.
  DSStatus CheckParamOrder(bool datasetLevel) const;
  // Ends the current level's dataset parameters at `place`; 9473.
  DSStatus EndLevelParams(size_t place);
  // One parameter with a value; nothing written on failure.
  DSStatus WriteParamValue(bool datasetLevel, const char* name, size_t nameLength, uint32_t typeWord,
                           uint32_t length, const void* value);
  // Counts a parameter that ends at `behindValue` and moves the positions.
  void CountParam(bool datasetLevel, size_t behindValue);

  // ---- rows (dsdatapacket_rows.cpp) ----
  // Sets the current entry's blank or not-changed bit in its row's map.
  void MarkNotWritten(PacketLevel* level, uint32_t blankState);
  // A row's status byte and its clear blank map; 9473.
  DSStatus WriteStatusByte(PacketLevel* level, const void* value);
  // One value through its entry's codec; `nestedRows` receives the rows
  // that follow a nested count (-1: not known yet). 9986, 10756, 9473.
  DSStatus WriteEntry(const FlatColumn& entry, uint32_t length, const void* value, int32_t* nestedRows);
  // Closes complete rows from the current level upwards (a nested level
  // whose rows are all written hands back to its parent).
  void CompleteRows();

  // ---- the XML form (dsdatapacket_xml.cpp, dsdatapacket_xmlrows.cpp) ----
  bool IsXmlDocument() const;
  bool WritesXmlMetadata() const;
  // The buffer's bytes at `at` as text.
  char* TextAt(size_t at) const { return reinterpret_cast<char*>(data_) + at; }
  // Starts the XML text of a packet: room for the declaration, level 0's
  // row element name. 10756 for a context without a document mode.
  DSStatus BeginXmlPacket();
  // The column's XML name into `xmlName` (32 bytes): blanks and the other
  // characters no name may hold become "_", and in the code page a name
  // with a double-byte character becomes "xF" and the column's number.
  void MakeXmlName(const char* name, char* xmlName) const;
  // WriteColumn's XML half: refusals first (16400, 10000), then the column
  // registered and, with metadata, its FIELD start tag left open.
  DSStatus WriteXmlColumn(const PacketColumnDesc& column, size_t nameLength);
  void WriteFieldStart(bool firstOfLevel, const PacketColumnDesc& column, const char* xmlName);
  // Ends the last FIELD of the current level unless its end tag is there.
  void FinishLastField();
  // Ends a level's columns: its FIELDS end tag (or an empty FIELDS).
  void EndFields(const PacketLevel& level);
  // WriteParam's XML half, after the order checks.
  DSStatus WriteXmlParam(bool datasetLevel, const char* name, uint32_t typeWord, uint32_t length,
                         const void* value);
  DSStatus EndXmlParams();
  // One attribute of a known parameter, inserted behind the open tag's last
  // attribute when other text followed it.
  void WriteKnownParam(const char* name, const char* text, int32_t textLength);
  // The metadata's end and ROWDATA's start, once, before the first row or
  // at the finish.
  void OpenRowData();
  // WriteRowValue's XML half, after the codecs are built.
  DSStatus WriteXmlRowValue(uint32_t blankState, uint32_t length, const void* value);
  DSStatus WriteXmlEntry(PacketLevel* level, const FlatColumn& entry, uint32_t length, const void* value);
  // A blank or not-changed value: nothing as an attribute, an empty element
  // as an element (a nested value among them).
  void WriteXmlBlank(const FlatColumn& entry);
  // Closes complete rows upwards, with their nested values' elements.
  void CompleteXmlRows();
  DSStatus CompleteXmlNestedRows();
  DSStatus FinishXmlPacket(PacketArray* packet);
  // Room for the end tags that close rows on every level.
  uint64_t XmlCloseRoom() const;

  ULONG refCount_ = 0;
  uint32_t topDatasetParams_ = 0;
  uint32_t columnsWritten_ = 0;
  uint32_t topRowsWritten_ = 0;
  DSColumnList allColumns_;
  PacketArray array_ = nullptr;  // the packet being written; null once handed out
  uint8_t* data_ = nullptr;      // its locked bytes
  size_t capacity_ = 0;
  PacketHeader header_{};
  bool rowsOnly_ = false;
  bool rowsBegun_ = false;
  bool convertersBuilt_ = false;
  bool columnsChecked_ = false;  // PrepareRows passed for this packet
  // The last item written was a column or one of its parameters.
  bool columnParamsOpen_ = false;
  // The top level's dataset parameters were ended by a call without value.
  bool topParamsEnded_ = false;
  uint32_t currentLevel_ = 0;
  uint32_t levelCount_ = 0;
  PacketLevel* levels_[kPacketLevelSlots] = {};
  // Offsets in the buffer (0: not set). The column position holds the
  // level's provisional dataset-parameter count; the end position is where
  // everything written ends and rows go.
  size_t columnPos_ = 0;
  size_t paramCountPos_ = 0;
  size_t datasetCountPos_ = 0;
  size_t datasetPos_ = 0;
  size_t endPos_ = 0;

  // The XML form: the context (owned; none for the binary form), the point
  // behind the last attribute of the newest FIELD or PARAMS start tag, each
  // level's XML state, and where the column parameters' column is.
  DSXmlContext* xml_ = nullptr;
  size_t xmlInsertPos_ = 0;
  XmlWriteLevel xmlLevels_[kPacketLevelSlots];
  uint32_t lastColumnLevel_ = 0;
  uint32_t lastColumnNo_ = 0;
  bool xmlPacketOpen_ = false;  // the DATAPACKET start tag is written
  bool xmlRowDataOpen_ = false; // the metadata has ended and ROWDATA begun
};
