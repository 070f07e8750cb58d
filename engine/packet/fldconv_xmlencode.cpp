// The XML Encode halves of the value codecs: each renders a stored value as
// its value text (numbers and dates in the context's text buffer, long
// texts in its scratch buffer, array texts in the codec's own), and the
// base writes that text through the context, as the column's attribute or,
// for a parameter's codec, bare.
#include <cstring>

#include "engine/packet/columnlist.h"
#include "engine/packet/fldconv.h"
#include "engine/packet/format.h"
#include "engine/packet/xmlcontext.h"
#include "engine/packet/xmlvalues.h"

namespace {
// A length that is no count of bytes (a blob not fetched) renders nothing.
bool HasBytes(uint32_t length) { return static_cast<int32_t>(length) >= 0; }

// A text the context renders: null (a buffer that cannot grow) is 9473.
DSStatus Rendered(const char* made, int32_t length, const char** text, int32_t* textLength) {
  *text = made;
  *textLength = made ? length : 0;
  return made ? DS_OK : DSERR_NOMEMORY;
}

// A short text rendered into the context's text buffer.
DSStatus Short(const char* made, const char** text, int32_t* textLength) {
  *text = made;
  *textLength = made ? static_cast<int32_t>(std::strlen(made)) : 0;
  return DS_OK;
}

// The bytes of the value themselves, escaped when they are written.
DSStatus Bytes(const void* value, uint32_t length, const char** text, int32_t* textLength) {
  *text = HasBytes(length) ? static_cast<const char*>(value) : nullptr;
  *textLength = *text ? static_cast<int32_t>(length) : 0;
  return DS_OK;
}
}  // namespace

DSStatus FLDConv::EncodeText(const void* value, uint32_t length, const char** text, int32_t* textLength) {
  *text = nullptr;
  *textLength = 0;
  if (!xml_) return DSERR_NOTSUPPORTED;
  if (!value) return DS_OK;
  return EncodeXml(value, length, text, textLength);
}

DSStatus FLDConv::WriteXml(ByteWriter& out, const void* value, uint32_t length) {
  const char* text = nullptr;
  int32_t n = 0;
  DSStatus status = EncodeText(value, length, &text, &n);
  if (status != DS_OK || !text) return status;
  const char* name = column_ ? column_->desc.name : nullptr;
  const uint64_t bound = name ? xml_->ValueBound(std::strlen(name), static_cast<uint64_t>(n)) : static_cast<uint64_t>(n);
  if (!out.HasRoom(bound)) return DSERR_INVALIDPARAM;
  char* at = reinterpret_cast<char*>(out.Cursor());
  char* end = xml_->WriteValueCounted(at, name, n, text, xmlTypeName_);
  out.Advance(static_cast<uint64_t>(end - at));
  return DS_OK;
}

DSStatus FLDConv::EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) {
  return Bytes(value, length, text, textLength);
}

template <uint32_t kPrefixBytes>
DSStatus FLDCVarN<kPrefixBytes>::EncodeXml(const void* value, uint32_t length, const char** text,
                                           int32_t* textLength) {
  return Bytes(value, length, text, textLength);
}
#define ROWLARK_ENCODE_XML_ARGS const void*, uint32_t, const char**, int32_t*
template DSStatus FLDCVarN<1>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
template DSStatus FLDCVarN<2>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
template DSStatus FLDCVarN<4>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);

template <uint32_t kBytes>
DSStatus FLDCIntN<kBytes>::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  char* buffer = XmlContext()->TextBuffer();
  if constexpr (kBytes == 1) return Short(Int8ToText(value, buffer), text, textLength);
  if constexpr (kBytes == 2) return Short(Int16ToText(value, buffer), text, textLength);
  if constexpr (kBytes == 4) return Short(Int32ToText(value, buffer), text, textLength);
  return Short(Int64ToText(value, buffer), text, textLength);
}
template DSStatus FLDCIntN<1>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
template DSStatus FLDCIntN<2>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
template DSStatus FLDCIntN<4>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
template DSStatus FLDCIntN<8>::EncodeXml(ROWLARK_ENCODE_XML_ARGS);
#undef ROWLARK_ENCODE_XML_ARGS

DSStatus FLDCBool::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  char* buffer = XmlContext()->TextBuffer();
  switch (Width()) {
    case 1: return Short(Bool8ToText(value, buffer), text, textLength);
    case 2: return Short(Bool16ToText(value, buffer), text, textLength);
    default: return Short(Bool32ToText(value, buffer), text, textLength);
  }
}

DSStatus FLDCDATE::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Short(DateToText(value, XmlContext()->TextBuffer()), text, textLength);
}

DSStatus FLDCTIME::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Short(TimeToText(value, XmlContext()->TextBuffer()), text, textLength);
}

DSStatus FLDCTIMESTAMP::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Short(DateTimeToText(value, XmlContext()->TextBuffer()), text, textLength);
}

DSStatus FLDCSQLTIMESTAMP::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Short(SqlTimeStampToText(value, XmlContext()->TextBuffer()), text, textLength);
}

DSStatus FLDCFloat::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Short(Float64ToText(value, XmlContext()->TextBuffer()), text, textLength);
}

// A 10-byte float has no value text: its bytes would be no number a reader
// takes. The writer refuses its columns and parameters before any value.
DSStatus FLDCFloatIEEE::EncodeXml(const void*, uint32_t, const char**, int32_t*) {
  return DSERR_XMLTYPENOTSUPPORTED;
}

DSStatus FLDCBcd::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  DSXmlContext* context = XmlContext();
  return Short(BcdToText(value, context->DecimalSeparator(), context->TextBuffer()), text, textLength);
}

DSStatus FLDCFixed::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  return Bytes(value, static_cast<uint32_t>(Width()), text, textLength);
}

DSStatus FLDUnicode::EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) {
  int32_t n = HasBytes(length) ? static_cast<int32_t>(length) : 0;
  const char* made = WideToXmlText(XmlContext(), value, &n);
  return Rendered(made, n, text, textLength);
}

DSStatus FLDBinary::EncodeXml(const void* value, uint32_t length, const char** text, int32_t* textLength) {
  int32_t n = HasBytes(length) ? static_cast<int32_t>(length) : 0;
  const char* made = EncodeBase64Value(XmlContext(), value, &n);
  return Rendered(made, n, text, textLength);
}

DSStatus FLDCRepeat::EncodeXml(const void* value, uint32_t, const char** text, int32_t* textLength) {
  int32_t n = 0;
  std::memcpy(&n, value, sizeof n);
  joined_.clear();
  const auto* element = static_cast<const uint8_t*>(value) + kCountBytes;
  const auto width = static_cast<uint32_t>(element_->Width());
  for (int32_t i = 0; i < n; ++i, element += width) {
    const char* part = nullptr;
    int32_t partLength = 0;
    DSStatus status = element_->EncodeText(element, width, &part, &partLength);
    if (status != DS_OK) return status;
    if (i > 0) joined_.push_back(' ');
    if (part) joined_.insert(joined_.end(), part, part + partLength);
  }
  *text = joined_.empty() ? "" : joined_.data();
  *textLength = static_cast<int32_t>(joined_.size());
  return DS_OK;
}

// The writer writes a nested value's element itself, around its rows; on
// its own the codec writes the element of a value without rows.
DSStatus FLDNested::EncodeXml(const void*, uint32_t, const char** text, int32_t* textLength) {
  *text = nullptr;
  *textLength = 0;
  return DS_OK;
}

DSStatus FLDNested::WriteXml(ByteWriter& out, const void*, uint32_t) {
  const char* name = ColumnItem() ? ColumnItem()->desc.name : nullptr;
  if (!name) return DS_OK;
  // "<", the name, "></", the name, ">".
  if (!out.HasRoom(2 * uint64_t{std::strlen(name)} + 5)) return DSERR_INVALIDPARAM;
  char* at = reinterpret_cast<char*>(out.Cursor());
  char* end = XmlContext()->WriteEmptyElement(at, name, false);
  out.Advance(static_cast<uint64_t>(end - at));
  return DS_OK;
}

DSStatus FLDAlwaysNull::EncodeXml(const void*, uint32_t, const char** text, int32_t* textLength) {
  *text = nullptr;
  *textLength = 0;
  return DS_OK;
}
