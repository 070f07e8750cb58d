// DSXmlContext: the state an XML packet writer or reader keeps beside its
// packet: the buffers the value texts are rendered into, the mode bits, the
// decimal separator of decimal texts, the element bookkeeping of the writer
// and, in a reader, the tokenizer. Also the two maps between type words and
// XML type names, and the parameters that travel as attributes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/xmltext.h"

class DSXmlParser;

// Mode bits of an XML writer or reader (the stream format).
enum : int32_t {
  XMLMODE_DOCUMENT = 0x01,  // a whole document (bit 2 counts the same)
  XMLMODE_DOCUMENT_ALT = 0x02,
  XMLMODE_METADATA = 0x04,  // METADATA with FIELDS and PARAMS is written
  XMLMODE_UTF8 = 0x08,      // names and values in UTF-8; the declaration says so
  XMLMODE_READING = 0x80,   // a reader's context
};

// The text buffer for short values (numbers, dates, times, decimals).
constexpr int32_t kXmlTextBufferSize = 257;
// Element names the writer keeps, with their zero.
constexpr int32_t kXmlTagNameSize = 81;
// Room EnsureScratch adds to what is asked.
constexpr uint32_t kXmlScratchSpare = 8;

class DSXmlContext {
 public:
  // Everything zero: no buffers, no parser, mode 0.
  DSXmlContext();
  // Frees the parser and the scratch buffer.
  ~DSXmlContext();
  DSXmlContext(const DSXmlContext&) = delete;
  DSXmlContext& operator=(const DSXmlContext&) = delete;

  // Sets the decimal separator (a comma only when the run-time's formatting
  // of zero shows one and no point), the indent width, the line-break flag
  // and the mode; the UTF-8 flag follows mode bit 8. With `withParser` a
  // parser is made when there is none, with the same UTF-8 flag. 0, or 9473
  // when the parser cannot be made.
  DSStatus Setup(int32_t indentWidth, int32_t lineBreaks, bool withParser, int32_t mode);
  // A scratch buffer of at least size + 8 bytes; a smaller one is replaced
  // (its contents are not kept), growing at least twofold. 0, or 9473 with
  // the old buffer kept (also for a size whose buffer passes 32 bits).
  DSStatus EnsureScratch(uint64_t size);

  char* TextBuffer() { return text_; }
  char* Scratch() { return scratch_; }
  uint32_t ScratchSize() const { return scratchSize_; }
  char DecimalSeparator() const { return separator_; }
  int32_t Mode() const { return mode_; }
  // Stores the mode; its UTF-8 bit sets the UTF-8 flag here and in the parser.
  void SetMode(int32_t mode);
  bool IsUtf8() const { return utf8_ != 0; }
  // Sets the UTF-8 flag, and the parser's when there is one.
  void SetUtf8(bool utf8);
  int32_t IndentWidth() const { return indentWidth_; }
  int32_t LineBreaks() const { return lineBreaks_; }
  // The reader's tokenizer, or null.
  DSXmlParser* Parser() { return parser_; }
  // Buffers the character conversions reuse.
  XmlTextWork& Work() { return work_; }

  // ---- writing (xmlcontext_write.cpp) ----
  // Each operation writes at `out` and answers the position behind what it
  // wrote; none checks for room: the writer makes room for the whole text
  // first (AttributeBound and kin below give it).

  // The declaration's length for the UTF-8 setting, plus the two blanks.
  int32_t DeclarationSize() const;
  // The declaration, then CR LF (line-break flag) or two blanks.
  char* WriteDeclaration(char* out);
  // "<name", left open for attributes; a start tag still open is first
  // closed as an empty element. Null name: nothing.
  char* OpenStartTag(char* out, const char* name, bool indent);
  // "<name>" (with a type name also a dt:dt attribute); an open start tag
  // is first closed with ">". The name becomes the last element's.
  char* OpenElement(char* out, const char* name, bool lineBreak, bool indent, const char* typeName);
  // Closes the open start tag: "/>" with `empty` (depth back by one), else ">".
  char* CloseStartTag(char* out, bool empty);
  // "</name>"; an open start tag is first closed with ">". Null name: nothing.
  char* CloseElement(char* out, const char* name, bool indent);
  // "<name></name>".
  char* WriteEmptyElement(char* out, const char* name, bool indent);
  // ' name="text"', the text escaped (UTF-8 mode: the name and text
  // converted first). Null text: nothing.
  char* WriteAttribute(char* out, const char* name, const char* text);
  char* WriteAttributeCounted(char* out, const char* name, int32_t length, const char* text);
  // The text unchanged; CR LF when `lineBreak` and the line-break flag.
  char* WriteRaw(char* out, const char* text, bool lineBreak);
  // How a codec emits its text: with a name as that attribute (in element
  // form as "<name>text</name>", a leading byte 1-32 as a numeric reference
  // so the reader's skip of leading blanks keeps it); without a name the
  // text alone, unescaped. Null text: nothing. The type name is not written.
  char* WriteValue(char* out, const char* name, const char* text, const char* typeName);
  char* WriteValueCounted(char* out, const char* name, int32_t length, const char* text,
                          const char* typeName);
  // Bytes WriteValueCounted may write at most for a name and a text of these
  // lengths in the current form and UTF-8 setting.
  uint64_t ValueBound(size_t nameLength, uint64_t textLength) const;

  // Forgets the element state a packet left (an abandoned one too): depth
  // 0, no open start tag, no names.
  void ResetElements();
  // Values are written as child elements instead of attributes while set.
  void SetElementForm(bool on) { elementForm_ = on; }
  bool ElementForm() const { return elementForm_; }
  bool StartTagOpen() const { return startTagOpen_ != 0; }
  const char* OpenTagName() const { return openTagName_; }
  const char* LastElementName() const { return lastElementName_; }
  int32_t Depth() const { return depth_; }

 private:
  char text_[kXmlTextBufferSize] = {};
  int32_t indentWidth_ = 0;
  int32_t depth_ = 0;
  int32_t lineBreaks_ = 0;
  char separator_ = 0;
  char* scratch_ = nullptr;
  uint32_t scratchSize_ = 0;
  int32_t mode_ = 0;
  int32_t startTagOpen_ = 0;
  char openTagName_[kXmlTagNameSize] = {};
  char lastElementName_[kXmlTagNameSize] = {};
  int32_t utf8_ = 0;
  DSXmlParser* parser_ = nullptr;
  XmlTextWork work_;
  bool elementForm_ = false;

  char* Indent(char* out, bool indent) const;
  char* LineBreak(char* out) const;
};

// Bytes an attribute may take at most: blank, name (3 bytes a character in
// UTF-8), '="', the escaped text, '"'.
uint64_t AttributeBound(size_t nameLength, uint64_t textLength);

// The XML type by which a parameter travels as an attribute (ignoring case):
// "UIntArray", "string", "i2", "boolean", "i4", or "" for MINVALUE, MAXVALUE
// and DEFVALUE; null for a name that becomes a PARAM element. The counted
// form takes a name that is not zero-terminated.
const char* XmlTypeOfParam(const char* name);
const char* XmlTypeOfParam(const char* name, int32_t length);

// The XML type name of a type word into *name (null first), and for a
// fixed-length bytes type its width into *width (0 first; may be null).
// 10000 for a repeated varying type word; 16400 for one without a name.
DSStatus TypeWordToXmlType(uint32_t typeWord, const char** name, uint32_t* width);
// The type word of an XML type name, ignoring case; 0 for a name it does not
// know. Strings, wide strings and bytes come back varying with a 1-byte
// length prefix. The counted form takes a text that is not zero-terminated.
uint32_t XmlTypeToTypeWord(const char* text);
uint32_t XmlTypeToTypeWord(const char* text, int32_t length);
