// FLDConv: the value codecs. Each codec knows one type word and turns a
// value into its packet bytes and back; CreateConverter picks the class.
// Row codecs are made once per flattened column and reused for every row;
// a parameter's codec lives for one parameter operation.
//
// Every codec has a binary half (fldconv.cpp) and an XML half
// (fldconv_xml.cpp). A codec made with an XML context belongs to the XML
// form, whose values are texts: it decodes value texts, and its Encode
// writes the value's text (fldconv_xmlencode.cpp).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/core/dsrecords.h"
#include "engine/packet/bytes.h"

class DSXmlContext;
struct ColumnListItem;

class FLDConv {
 public:
  // A codec of `width` bytes (the plain codec: writes the caller's length in
  // bytes, reads width bytes).
  explicit FLDConv(int32_t width = 0) : width_(width) {}
  virtual ~FLDConv() = default;
  FLDConv(const FLDConv&) = delete;
  FLDConv& operator=(const FLDConv&) = delete;

  // Writes one value at the writer's position and moves it past what was
  // written. 9986 when the room is short or the value cannot be encoded
  // (nothing is written then). A codec of the XML form writes its text as
  // its column's attribute (see EncodeText).
  DSStatus Encode(ByteWriter& out, const void* value, uint32_t length);
  // Reads one value at the reader's position into `dest` (no destination
  // only measures) and moves the reader past it. `size` receives the value's
  // size as handed over (negative for a blob that was not fetched), `blank`
  // 0 unless the class says otherwise; either may be null. `dest` must hold
  // the size: measure first. 16389 when the packet ends inside the value or
  // the value is malformed (the reader does not move then). A codec of the
  // XML form takes every byte left in the reader as one value text (see
  // DecodeText).
  DSStatus Decode(ByteReader& in, void* dest, uint8_t* blank, int64_t* size);
  // The XML form: decodes `length` bytes of value text (not zero-terminated)
  // into `dest`, which holds `room` bytes; no destination only measures.
  // `size` receives the decoded size, also when it does not fit (9986,
  // nothing written); `blank` 1 for a text that holds no value (nothing
  // written, size 0). 9985 for a decimal of more than 16 integer digits;
  // 10756 for a codec of the binary form. Either out may be null.
  DSStatus DecodeText(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                      int64_t* size);
  // The XML form: the value's text (null, length 0, for a value that writes
  // none), in the context's buffers until the next value is rendered; no
  // escaping yet. 9473 when a buffer cannot grow; 16400 for a value without
  // a text (a 10-byte float); 10756 for a codec of the binary form.
  DSStatus EncodeText(const void* value, uint32_t length, const char** text, int32_t* textLength);

  // The value's byte width for fixed codecs, the prefix width for varying
  // ones, 4 for a repeated value, 0 for containers and nested tables.
  int32_t Width() const { return width_; }
  // The XML type name, or null.
  const char* XmlTypeName() const { return xmlTypeName_; }
  DSXmlContext* XmlContext() const { return xml_; }
  void SetXmlContext(DSXmlContext* context) { xml_ = context; }
  // The column the codec serves (its name is the XML attribute name); null
  // for parameter codecs. Not owned.
  ColumnListItem* ColumnItem() const { return column_; }
  void SetColumnItem(ColumnListItem* item) { column_ = item; }
  // Packets are little-endian everywhere: the flag is kept and always 0.
  void SetSwap(int32_t swap) { swap_ = swap; }

 protected:
  // The binary halves each class replaces. They work on the caller's copy
  // of the position, which Encode and Decode commit only on success.
  virtual DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length);
  virtual DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size);
  // The XML half each class replaces; `blank` and `size` are never null.
  // The plain codec decodes entities into exactly its width, zero-filled.
  virtual DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                             int64_t* size);
  // The XML text of a value into *text and *textLength (null for no text),
  // rendered into the context's buffers; the plain codec's text is the
  // value's `length` bytes themselves.
  virtual DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength);
  // Encode in the XML form: the text written through the context as the
  // column's attribute (or element), or bare for a codec without column.
  virtual DSStatus WriteXml(ByteWriter& out, const void* value, uint32_t length);

  // Exactly `width` bytes each way.
  static DSStatus EncodeFixed(ByteWriter& out, const void* value, uint32_t width);
  static DSStatus DecodeFixed(ByteReader& in, void* dest, int64_t* size, uint32_t width);
  // Decode in the XML form: the reader's remaining bytes are one value text.
  DSStatus DecodeRemainingText(ByteReader& in, void* dest, uint8_t* blank, int64_t* size);

  const char* xmlTypeName_ = nullptr;

 private:
  DSXmlContext* xml_ = nullptr;
  int32_t width_;
  ColumnListItem* column_ = nullptr;
  int32_t swap_ = 0;
};

// A length-prefixed byte string: an unsigned byte, a u16 or an i32 length,
// then that many bytes. Handed over without the prefix. An i32 length may be
// negative (a blob that was not fetched): no bytes follow it.
template <uint32_t kPrefixBytes>
class FLDCVarN final : public FLDConv {
 public:
  FLDCVarN() : FLDConv(kPrefixBytes) {}

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};
using FLDCVar8 = FLDCVarN<1>;
using FLDCVar16 = FLDCVarN<2>;
using FLDCVar32 = FLDCVarN<4>;

// True when the codec is one of the length-prefixed byte strings.
bool IsVaryingCodec(const FLDConv& codec);

// An integer of 1, 2, 4 or 8 bytes. The signed flag chooses only the XML
// type name and text; the bytes are the same.
template <uint32_t kBytes>
class FLDCIntN final : public FLDConv {
 public:
  explicit FLDCIntN(bool isSigned);
  bool IsSigned() const { return signed_; }

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;

 private:
  bool signed_;
};
using FLDCInt8 = FLDCIntN<1>;
using FLDCInt16 = FLDCIntN<2>;
using FLDCInt32 = FLDCIntN<4>;
using FLDCInt64 = FLDCIntN<8>;

// A boolean of 1, 2 or 4 bytes (XML form only); its bytes go through an
// owned unsigned integer codec of the same width.
class FLDCBool final : public FLDConv {
 public:
  // Takes ownership of `inner`.
  FLDCBool(int32_t width, FLDConv* inner);
  ~FLDCBool() override;

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;

 private:
  FLDConv* inner_;
};

// Dates, times and date-times as texts (XML form only; the binary form
// reads them as integers and doubles).
class FLDCDATE final : public FLDConv {
 public:
  FLDCDATE();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};
class FLDCTIME final : public FLDConv {
 public:
  FLDCTIME();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};
class FLDCTIMESTAMP final : public FLDConv {
 public:
  FLDCTIMESTAMP();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// The 16-byte SQL timestamp record, as stored in the record.
class FLDCSQLTIMESTAMP final : public FLDConv {
 public:
  FLDCSQLTIMESTAMP();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// An IEEE double.
class FLDCFloat final : public FLDConv {
 public:
  FLDCFloat();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// An 80-bit extended float, as stored in the record.
class FLDCFloatIEEE final : public FLDConv {
 public:
  FLDCFloatIEEE();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// A BCD value: written as the caller's length in bytes (18 for a row value),
// read as 18 bytes whatever the type word's width says.
class FLDCBcd final : public FLDConv {
 public:
  FLDCBcd();
  int32_t Precision() const { return precision_; }
  int32_t Places() const { return places_; }

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;

 private:
  int32_t precision_;
  int32_t places_;
};

// Raw bytes of the type word's width (0 for ADT and array entries).
class FLDCFixed final : public FLDConv {
 public:
  explicit FLDCFixed(int32_t width);

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// Wide strings and bytes as texts (XML form only; the binary form copies
// their bytes through the raw codecs).
class FLDUnicode final : public FLDConv {
 public:
  explicit FLDUnicode(int32_t width);

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};
class FLDBinary final : public FLDConv {
 public:
  explicit FLDBinary(int32_t width);

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// A counted array of elements: an i32 count n, then n elements through the
// owned element codec. Handed over as the count (4 bytes) and the elements;
// the size is 4 + n x element width.
class FLDCRepeat final : public FLDConv {
 public:
  // Takes ownership of `element`.
  explicit FLDCRepeat(FLDConv* element);
  ~FLDCRepeat() override;
  FLDConv* Element() const { return element_; }

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;

 private:
  FLDConv* element_;
  FLDCInt32 count_{false};
  std::vector<char> joined_;  // the element texts of the XML form
};

// A nested table's element (XML form only; the binary form reads the row
// count through an FLDCInt32).
class FLDNested final : public FLDConv {
 public:
  FLDNested();

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
  DSStatus WriteXml(ByteWriter& out, const void* value, uint32_t length) override;
};

// A value that is always blank: writes nothing, reads blank with size 0.
// The factory never makes it.
class FLDAlwaysNull final : public FLDConv {
 public:
  FLDAlwaysNull() : FLDConv(0) {}

 protected:
  DSStatus EncodeBinary(ByteWriter& out, const void* value, uint32_t length) override;
  DSStatus DecodeBinary(ByteReader& in, void* dest, uint8_t* blank, int64_t* size) override;
  DSStatus DecodeXml(const char* text, int32_t length, void* dest, uint32_t room, uint8_t* blank,
                     int64_t* size) override;
  DSStatus EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) override;
};

// A new codec for `typeWord` whose XML context is `xml` (null: the binary
// form). 0 with the codec in `out`; 10000 when no codec reads the type word
// (a width outside its class's list, a length prefix other than 1, 2 or 4,
// TW_VARYING with TW_REPEATED); 9473 when memory fails; `out` is then null.
DSStatus CreateConverter(uint32_t typeWord, int32_t swap, DSXmlContext* xml, FLDConv** out);

// The 32-bit number at the start of a text, as the run-time's atol reads it.
int32_t TextToLong(const char* text);
// The pointer to the smaller of two values; the second when they are equal.
const uint32_t* MinLength(const uint32_t* a, const uint32_t* b);
