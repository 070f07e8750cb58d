#include "engine/packet/xmlcontext.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/memory.h"
#include "engine/packet/format.h"
#include "engine/packet/xmlparser.h"
#include "platform/ansi.h"
#include "platform/crt.h"

namespace {

// Digits the run-time's float formatting is asked for, here and in r8 texts.
constexpr int kFloatDigits = 16;

// The parameters that travel as attributes, with the XML type the reader
// decodes them by; the empty entry ends the table.
struct ParamXmlType {
  const char* name;
  const char* xmlType;
};
constexpr ParamXmlType OptParamXmlTypeTable[] = {
    {"UNIQUE_KEY", "UIntArray"}, {"SUBTYPE", "string"},      {"TYPENAME", "string"},
    {"DEFAULT_ORDER", "UIntArray"}, {"DECIMALS", "i2"},      {"UPDATEMODE", "i2"},
    {"CHANGE_LOG", "UIntArray"}, {"WIDTH", "i2"},            {"MD_SEMANTICS", "UIntArray"},
    {"SERVER_COL", "string"},    {"LCID", "i2"},             {"CALCULATED", "boolean"},
    {"DATASET_DELTA", "boolean"}, {"AUTOINCVALUE", "i4"},    {"DELTA", "boolean"},
    {"READONLY", "boolean"},     {"TABLENAME", "string"},    {"PRIMARY_KEY", "UIntArray"},
    {"MINVALUE", ""},            {"MAXVALUE", ""},           {"DEFVALUE", ""},
    {"", nullptr},
};

// A counted text equal to a zero-terminated one, ignoring case.
bool SameIgnoringCase(const char* text, int32_t length, const char* name) {
  for (int32_t i = 0; i < length; ++i, ++name) {
    if (*name == 0) return false;
    if (AnsiLower(static_cast<unsigned char>(text[i])) != AnsiLower(static_cast<unsigned char>(*name)))
      return false;
  }
  return *name == 0;
}

unsigned char LowerAt(const char* text, int32_t length, int32_t i) {
  return i < length ? AnsiLower(static_cast<unsigned char>(text[i])) : 0;
}

// The type word of a width selector: the end of the text or 1, 2, 4, 8.
uint32_t WidthSelected(unsigned char c, uint32_t typeClass) {
  switch (c) {
    case 0: return MakeTypeWord(typeClass, 4);
    case '1': return MakeTypeWord(typeClass, 1);
    case '2': return MakeTypeWord(typeClass, 2);
    case '4': return MakeTypeWord(typeClass, 4);
    case '8': return MakeTypeWord(typeClass, 8);
    default: return 0;
  }
}

constexpr uint32_t kXmlVaryingPrefix = 1;

}  // namespace

DSXmlContext::DSXmlContext() = default;

DSXmlContext::~DSXmlContext() {
  delete parser_;
  std::free(scratch_);
}

DSStatus DSXmlContext::Setup(int32_t indentWidth, int32_t lineBreaks, bool withParser, int32_t mode) {
  char zero[kFloatDigits + 16];
  crt::gcvt(0.0, kFloatDigits, zero);
  separator_ = std::strchr(zero, ',') && !std::strchr(zero, '.') ? ',' : '.';
  indentWidth_ = indentWidth;
  lineBreaks_ = lineBreaks;
  if (withParser && !parser_) {
    parser_ = new (kNoThrow) DSXmlParser;
    if (!parser_) return DSERR_NOMEMORY;
  }
  SetMode(mode);
  return DS_OK;
}

DSStatus DSXmlContext::EnsureScratch(uint64_t size) {
  if (size > UINT32_MAX - kXmlScratchSpare) return DSERR_NOMEMORY;
  const uint64_t need = size + kXmlScratchSpare;
  if (scratch_ && scratchSize_ >= need) return DS_OK;
  uint64_t grown = static_cast<uint64_t>(scratchSize_) * 2;
  if (grown < need || grown > UINT32_MAX) grown = need;
  char* fresh = static_cast<char*>(TryMalloc(static_cast<size_t>(grown)));
  if (!fresh) return DSERR_NOMEMORY;
  std::free(scratch_);
  scratch_ = fresh;
  scratchSize_ = static_cast<uint32_t>(grown);
  return DS_OK;
}

void DSXmlContext::SetMode(int32_t mode) {
  mode_ = mode;
  SetUtf8((mode & XMLMODE_UTF8) != 0);
}

void DSXmlContext::SetUtf8(bool utf8) {
  utf8_ = utf8 ? 1 : 0;
  if (parser_) parser_->SetUtf8(utf8);
}

const char* XmlTypeOfParam(const char* name) {
  return name ? XmlTypeOfParam(name, static_cast<int32_t>(std::strlen(name))) : nullptr;
}

const char* XmlTypeOfParam(const char* name, int32_t length) {
  if (!name) return nullptr;
  for (const ParamXmlType* p = OptParamXmlTypeTable; p->name[0]; ++p)
    if (SameIgnoringCase(name, length, p->name)) return p->xmlType;
  return nullptr;
}

DSStatus TypeWordToXmlType(uint32_t typeWord, const char** name, uint32_t* width) {
  *name = nullptr;
  if (width) *width = 0;
  if (IsRepeatedType(typeWord) && IsVaryingType(typeWord)) return DSERR_INVALIDFLDTYPE;
  const uint32_t w = TypeWidth(typeWord);
  const bool repeated = IsRepeatedType(typeWord);
  const char* found = nullptr;
  switch (TypeClass(typeWord)) {
    case TC_INT:
      found = repeated ? "IntArray"
              : w == 1 ? "i1" : w == 2 ? "i2" : w == 4 ? "i4" : w == 8 ? "i8" : nullptr;
      break;
    case TC_UINT:
      found = repeated ? "UIntArray" : w == 1 ? "ui1" : w == 2 ? "ui2" : w == 4 ? "ui4" : nullptr;
      break;
    case TC_BOOLEAN: found = "boolean"; break;
    case TC_FLOAT: found = w == 8 ? "r8" : nullptr; break;
    case TC_FIXED: found = "fixed"; break;
    case TC_DATE: found = "date"; break;
    case TC_TIME: found = "time"; break;
    case TC_DATETIME: found = "dateTime"; break;
    case TC_STRING: found = "string"; break;
    case TC_STRING_UNI: found = "string.uni"; break;
    case TC_BINARY:
      found = "bin.hex";
      if (width && !IsVaryingType(typeWord)) *width = w;
      break;
    case TC_NESTED: found = "nested"; break;
    case TC_SQLDATETIME: found = "SQLdateTime"; break;
    case TC_FIXEDFMT: found = "fixedFMT"; break;
    default: break;
  }
  if (!found) return DSERR_XMLTYPENOTSUPPORTED;
  *name = found;
  return DS_OK;
}

uint32_t XmlTypeToTypeWord(const char* text) {
  return text ? XmlTypeToTypeWord(text, static_cast<int32_t>(std::strlen(text))) : 0;
}

uint32_t XmlTypeToTypeWord(const char* text, int32_t length) {
  if (!text || length <= 0) return 0;
  auto is = [&](const char* name) { return SameIgnoringCase(text, length, name); };
  switch (LowerAt(text, length, 0)) {
    case 'b':
      if (is("boolean")) return MakeTypeWord(TC_BOOLEAN, 2);
      if (is("bin.hex")) return MakeTypeWord(TC_BINARY, kXmlVaryingPrefix, TW_VARYING);
      return 0;
    case 'd':
      if (is("date")) return MakeTypeWord(TC_DATE, 4);
      if (is("dateTime")) return MakeTypeWord(TC_DATETIME, 8);
      return 0;
    case 'f':
      return is("fixedFMT") ? MakeTypeWord(TC_FIXEDFMT, 32) : MakeTypeWord(TC_FIXED, 32);
    case 'i':
      if (const uint32_t word = WidthSelected(LowerAt(text, length, 1), TC_INT)) return word;
      if (is("int")) return MakeTypeWord(TC_INT, 4);
      if (is("IntArray")) return MakeTypeWord(TC_INT, 4, TW_REPEATED);
      return 0;
    case 'n':
      return is("nested") ? MakeTypeWord(TC_NESTED, 0, TW_CONTAINER | TW_CONTAINER_NESTED) : 0;
    case 'r':
      if (is("r8")) return MakeTypeWord(TC_FLOAT, 8);
      if (is("r10")) return MakeTypeWord(TC_FLOAT, 10);
      return 0;
    case 's':
      if (is("string")) return MakeTypeWord(TC_STRING, kXmlVaryingPrefix, TW_VARYING);
      if (is("string.uni")) return MakeTypeWord(TC_STRING_UNI, kXmlVaryingPrefix, TW_VARYING);
      if (is("SQLdateTime")) return MakeTypeWord(TC_SQLDATETIME, 16);
      return 0;
    case 't':
      return is("time") ? MakeTypeWord(TC_TIME, 4) : 0;
    case 'u':
      // Only the third character selects; "u" alone has none and is no type.
      if (length >= 2)
        if (const uint32_t word = WidthSelected(LowerAt(text, length, 2), TC_UINT)) return word;
      if (is("uint")) return MakeTypeWord(TC_UINT, 4);
      if (is("UIntArray")) return MakeTypeWord(TC_UINT, 4, TW_REPEATED);
      return 0;
    default:
      return 0;
  }
}
