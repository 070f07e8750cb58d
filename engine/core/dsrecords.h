// The records and codes shared by the whole engine and crossing its
// interfaces. Every record is packed, little-endian and fixed-width: the
// platform compiled against the same layouts, so sizes are asserted.
#pragma once
#include <cstdint>

// Status of every engine operation but QueryInterface, AddRef and Release:
// 0 is success, any other value names a message (messages.h). Returned as a
// 32-bit result whose low 16 bits carry the code.
using DSStatus = int32_t;

// Status codes, named after the situation that raises them.
enum : DSStatus {
  DS_OK = 0,
  DSERR_BOF = 8705,                  // "At beginning of table."
  DSERR_EOF = 8706,                  // "At end of table."
  DSERR_RECDELETED = 8708,           // "Record/Key deleted."
  DSERR_NOCURRREC = 8709,            // "No current record."
  DSERR_RECNOTFOUND = 8710,          // "Could not find record."
  DSERR_OBJNOTFOUND = 8712,          // "Could not find object."
  DSERR_WRITER_CONVERTERS = 8451,    // no text: the writer could not build its codecs
  DSERR_NOMEMORY = 9473,             // "Insufficient memory for this operation."
  DSERR_KEYVIOL = 9729,              // "Key violation."
  DSERR_REQDERR = 9732,              // "Field value required."
  DSERR_DETAILRECORDSEXIST = 9734,   // "Cannot delete master record with details."
  DSERR_FIELDISBLANK = 9740,         // "Field is blank."
  DSERR_OUTOFRANGE = 9985,           // "Number is out of range."
  DSERR_INVALIDPARAM = 9986,         // "Invalid parameter."
  DSERR_NOSUCHINDEX = 9997,          // "Index does not exist."
  DSERR_INVALIDFLDTYPE = 10000,      // "Invalid field type."
  DSERR_NAMENOTUNIQUE = 10009,       // "Name not unique in this context."
  DSERR_INDEXNAMEREQUIRED = 10010,   // "Index name required."
  DSERR_INVALIDINDEXNAME = 10022,    // "Invalid index/tag name."
  DSERR_INVALIDBLOBHANDLE = 10030,   // "Invalid BLOB handle in record buffer."
  DSERR_ACTIVEINDEX = 10035,         // "Index is being used to order table."
  DSERR_FIELDNAMENULL = 10038,       // "Field name can't be null, datapacket may be corrupted"
  DSERR_TIMEOUTOFRANGE = 10058,      // no text: a time of day out of range
  DSERR_TIMESTAMPOUTOFRANGE = 10060, // no text: milliseconds beyond one day
  DSERR_READONLYFLD = 10502,         // "Trying to modify read-only field."
  DSERR_NOTSUPPORTED = 10756,        // "Operation not applicable."
  DSERR_NOTINDEXED = 10757,          // "Data is not indexed."
  DSERR_READONLYDB = 10763,          // "Data is read only."
  DSERR_INDEXREADONLY = 10767,       // "Index is read only."
  DSERR_TYPEMISMATCH = 11871,        // "Type mismatch in expression."
  DSERR_CONSTRAINTFAILED = 11950,    // "Record or field constraint failed."
  DSERR_NOTCAPABLE = 12289,          // "Capability not supported."
  DSERR_DELTAEMPTY = 16385,          // "Delta is empty."
  DSERR_NOTHINGTOUNDO = 16386,       // "Nothing to undo."
  DSERR_NOMETADATA = 16387,          // "Datapacket contains no meta data."
  DSERR_CANNOTAPPEND = 16388,        // "Trying to append data to a non-partial dataset."
  DSERR_DATAPACKETMISMATCH = 16389,  // "Mismatch in datapacket."
  DSERR_VERSIONREQUIRED = 16392,     // "Newer version required."
  DSERR_BLOBNOTFETCHED = 16393,      // "Blob has not been fetched."
  DSERR_DETAILSNOTFETCHED = 16394,   // "Details has not been fetched."
  DSERR_NOMASTERRECORD = 16395,      // "No corresponding master record found."
  DSERR_LINKFIELDSNOTUNIQUE = 16396, // "Linkfields to detail must be unique."
  DSERR_FLYAWAY_WRONGORDER = 16397,  // "Special case: wrong order of updates for fly-away!"
  DSERR_NOCASCADEDUPDATES = 16398,   // "Cascaded updates not enabled."
  DSERR_AGGNOTFOUND = 16399,         // "Aggregate was not found."
  DSERR_XMLTYPENOTSUPPORTED = 16400, // "Fieldtype not supported for XML."
  DSERR_XMLNODELAYEDFETCH = 16401,   // "Delayed fetching not supported for XML."
};

// Field types (DSFieldType).
enum : int32_t {
  fldZSTRING = 1,
  fldDATE = 2,
  fldBLOB = 3,
  fldBOOL = 4,
  fldINT16 = 5,
  fldINT32 = 6,
  fldFLOAT = 7,
  fldBCD = 8,
  fldBYTES = 9,
  fldTIME = 10,
  fldTIMESTAMP = 11,
  fldUINT16 = 12,
  fldUINT32 = 13,
  fldFLOATIEEE = 14,
  fldVARBYTES = 15,
  fldLOCKINFO = 16,  // not used by the engine
  fldCURSOR = 17,    // not used by the engine
  fldINT64 = 18,
  fldUINT64 = 19,
  fldADT = 20,
  fldARRAY = 21,
  fldREF = 22,
  fldTABLE = 23,
  fldSQLTIMESTAMP = 24,
  fldFMTBCD = 25,
  fldINT8 = 0x1001,
  fldUINT8 = 0x1002,
  fldBOOL8 = 0x1003,
  fldBOOL32 = 0x1004,
  fldUNICODE = 0x1007,
};

// Field subtypes (FieldSubtype); 0 is none.
enum : int32_t {
  fldstMONEY = 21,
  fldstMEMO = 22,
  fldstBINARY = 23,
  fldstFMTMEMO = 24,
  fldstOLEOBJ = 25,
  fldstGRAPHIC = 26,
  fldstDBSOLEOBJ = 27,
  fldstTYPEDBINARY = 28,
  fldstAUTOINC = 29,
  fldstACCOLEOBJ = 30,
  fldstFIXED = 31,
  fldstUNICODE = 32,  // passed by the platform with wide strings; has no name
  fldstHMEMO = 33,
  fldstHBINARY = 34,
  fldstADTNESTEDTABLE = 35,
  fldstBFILE = 36,
  fldstADTDATE = 37,
  fldstGUID = 38,
  fldstREFERENCE = 70,
  fldstUNKNOWN = 255,  // a name the subtype table lacks
};

// BlankState: one byte per field of a record.
enum : uint8_t {
  BLANKSTATE_VALUE = 0,
  BLANKSTATE_BLANK = 1,
  BLANKSTATE_UNCHANGED = 2,
};

// RecordState: the state byte of a stored record and a packet's row status.
enum : uint8_t {
  ROWSTATE_UNMODIFIED = 0,
  ROWSTATE_ORIGINAL = 0x01,
  ROWSTATE_DELETED = 0x02,
  ROWSTATE_INSERTED = 0x04,
  ROWSTATE_MODIFIED = 0x08,
  ROWSTATE_FREE = 0x20,
  ROWSTATE_DETAILUPDATED = 0x40,
};
// A record is live when none of these bits is set.
constexpr uint8_t ROWSTATE_NOT_LIVE = ROWSTATE_ORIGINAL | ROWSTATE_DELETED | ROWSTATE_FREE;
inline bool IsLiveRecordState(uint8_t state) { return (state & ROWSTATE_NOT_LIVE) == 0; }

// FieldAttributes.
enum : int32_t {
  FIELDATTR_HIDDEN = 0x01,
  FIELDATTR_READONLY = 0x02,
  FIELDATTR_REQUIRED = 0x04,
  FIELDATTR_LINKFIELD = 0x08,
  FIELDATTR_XMLATTRIBUTE = 0x10,
};

// Sizes fixed by the records below.
constexpr int kMaxDatasetName = 260;  // characters of a dataset name
constexpr int kMaxFieldName = 31;     // characters of a field or index name
constexpr int kMaxKeyFields = 16;
constexpr int kBookmarkSize = 20;     // a CursorBookmark

#pragma pack(push, 1)

// Dataset information: written whole by the dataset and by its cursors.
struct BaseInfo {
  char name[kMaxDatasetName + 1];  // empty when the dataset has none
  int32_t fieldCount;
  int32_t recordSize;
  int32_t bookmarkSize;  // always kBookmarkSize
  int32_t readOnly;
  int32_t indexCount;       // client-visible indexes
  int32_t optParamCount;    // stored optional parameters
  int32_t isDelta;
  int32_t localeId;
  uint8_t reserved[32];     // zero
};
static_assert(sizeof(BaseInfo) == 325);
static_assert(__builtin_offsetof(BaseInfo, fieldCount) == 261);
static_assert(__builtin_offsetof(BaseInfo, localeId) == 289);

// One field; the last five words before calcKind are derived by the layout.
struct FieldDescriptor {
  char name[kMaxFieldName + 1];
  int32_t fieldType;  // DSFieldType
  int32_t subtype;    // FieldSubtype
  int32_t units1;     // most characters/bytes, precision, element or child count
  int32_t units2;     // scale; descendant count of an ADT or array
  int32_t length;     // bytes of the value in a record
  int32_t offset;     // value offset in a RecordBuffer
  int32_t blankOffset;  // BlankState byte offset in a RecordBuffer
  uint16_t fieldNo;     // 1-based position
  uint16_t parentNo;    // innermost containing ADT or array, 0 at the top
  int32_t calcKind;     // 0 stored, non-zero calculated
  int32_t attributes;   // FieldAttributes
  uint32_t reserved;    // copied, never interpreted
};
static_assert(sizeof(FieldDescriptor) == 76);
static_assert(__builtin_offsetof(FieldDescriptor, fieldNo) == 60);
static_assert(__builtin_offsetof(FieldDescriptor, reserved) == 72);

// One index as the platform defines it and reads it back.
struct IndexDescriptor {
  char name[kMaxFieldName + 1];
  int32_t fieldCount;                 // at most kMaxKeyFields
  int32_t fields[kMaxKeyFields];      // key field numbers in key order
  int32_t keyLength;                  // computed by the index
  int32_t unique;                     // 0 none, 1 unique, 2 primary key
  int32_t descending[kMaxKeyFields];  // 32-bit booleans
  int32_t caseInsensitive[kMaxKeyFields];
};
static_assert(sizeof(IndexDescriptor) == 236);
static_assert(__builtin_offsetof(IndexDescriptor, keyLength) == 100);
static_assert(__builtin_offsetof(IndexDescriptor, caseInsensitive) == 172);

// One entry of the subtype name table: a name and its code.
struct SubtypeEntry {
  char name[31];
  int32_t code;
};
static_assert(sizeof(SubtypeEntry) == 35);

#pragma pack(pop)

// The 18 named subtypes, closed by an entry whose code is fldstUNKNOWN.
extern const SubtypeEntry SubtypeNameTable[19];
// The entry of a code, or the closing entry when the table lacks it.
const SubtypeEntry* SubtypeEntryOfCode(int32_t code);
// The code of a name, ignoring letter case; fldstUNKNOWN when the table lacks it.
int32_t SubtypeCodeOfName(const char* name);
