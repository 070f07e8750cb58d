// The writing half of DSXmlContext: declaration, tags, elements and
// attributes, written straight into the packet buffer. The context tracks
// only the open start tag, the last element name and the depth; the writer's
// levels know the rest of the nesting.
#include <cstring>

#include "engine/packet/xmlcontext.h"
#include "engine/packet/xmltext.h"

namespace {

constexpr char kDeclaration[] = "<?xml version=\"1.0\" standalone=\"yes\"?>";
constexpr char kDeclarationUtf8[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// What follows the declaration on the same line.
constexpr char kAfterDeclaration[] = "  ";
constexpr char kLineBreak[] = "\r\n";
// The attribute an element's type name would go in.
constexpr char kTypeAttribute[] = "dt:dt";
// Bytes around an attribute's name and text: blank, '="' and '"'.
constexpr uint64_t kAttributeFrame = 4;
// Bytes around an element value's names: "<", ">", "</", ">".
constexpr uint64_t kElementFrame = 5;
// A numeric reference for a leading blank byte: "&#" three digits ";".
constexpr int32_t kLeadingRefBytes = 6;
constexpr unsigned char kLastBlankByte = 32;

char* Append(char* out, const char* text, size_t length) {
  std::memcpy(out, text, length);
  return out + length;
}

char* Append(char* out, const char* text) { return Append(out, text, std::strlen(text)); }

// Keeps a tag name, cut to what the context holds (once per tag: no
// formatted output here).
void KeepName(char* into, const char* name) {
  const size_t n = name ? strnlen(name, kXmlTagNameSize - 1) : 0;
  if (n) std::memcpy(into, name, n);
  into[n] = 0;
}

}  // namespace

uint64_t AttributeBound(size_t nameLength, uint64_t textLength) {
  return kAttributeFrame + uint64_t{kUtf8MaxPerAnsi} * nameLength + uint64_t{kEscapeMaxGrowth} * textLength;
}

char* DSXmlContext::Indent(char* out, bool indent) const {
  if (!indent || indentWidth_ <= 0 || depth_ <= 0) return out;
  const size_t n = static_cast<size_t>(depth_) * static_cast<size_t>(indentWidth_);
  std::memset(out, ' ', n);
  return out + n;
}

char* DSXmlContext::LineBreak(char* out) const { return lineBreaks_ ? Append(out, kLineBreak) : out; }

void DSXmlContext::ResetElements() {
  depth_ = 0;
  startTagOpen_ = 0;
  openTagName_[0] = 0;
  lastElementName_[0] = 0;
  elementForm_ = false;
}

int32_t DSXmlContext::DeclarationSize() const {
  return static_cast<int32_t>((utf8_ ? sizeof kDeclarationUtf8 : sizeof kDeclaration) - 1 +
                              sizeof kAfterDeclaration - 1);
}

char* DSXmlContext::WriteDeclaration(char* out) {
  out = Append(out, utf8_ ? kDeclarationUtf8 : kDeclaration);
  return lineBreaks_ ? Append(out, kLineBreak) : Append(out, kAfterDeclaration);
}

char* DSXmlContext::OpenStartTag(char* out, const char* name, bool indent) {
  if (!name) return out;
  if (startTagOpen_) out = CloseStartTag(out, true);
  out = Indent(out, indent);
  *out++ = '<';
  out = Append(out, name);
  KeepName(openTagName_, name);
  startTagOpen_ = 1;
  ++depth_;
  return out;
}

char* DSXmlContext::OpenElement(char* out, const char* name, bool lineBreak, bool indent, const char* typeName) {
  if (!name) return out;
  if (startTagOpen_) out = CloseStartTag(out, false);
  out = Indent(out, indent);
  *out++ = '<';
  out = Append(out, name);
  KeepName(lastElementName_, name);
  openTagName_[0] = 0;
  if (typeName) out = WriteAttribute(out, kTypeAttribute, typeName);
  *out++ = '>';
  if (lineBreak) out = LineBreak(out);
  ++depth_;
  return out;
}

char* DSXmlContext::CloseStartTag(char* out, bool empty) {
  if (empty) {
    if (depth_ > 0) --depth_;
    *out++ = '/';
  }
  *out++ = '>';
  out = LineBreak(out);
  KeepName(lastElementName_, openTagName_);
  openTagName_[0] = 0;
  startTagOpen_ = 0;
  return out;
}

char* DSXmlContext::CloseElement(char* out, const char* name, bool indent) {
  if (!name) return out;
  if (startTagOpen_) out = CloseStartTag(out, false);
  if (depth_ > 0) --depth_;
  out = Indent(out, indent);
  out = Append(out, "</");
  out = Append(out, name);
  *out++ = '>';
  KeepName(lastElementName_, name);
  return LineBreak(out);
}

char* DSXmlContext::WriteEmptyElement(char* out, const char* name, bool indent) {
  out = OpenElement(out, name, false, indent, nullptr);
  return CloseElement(out, name, false);
}

char* DSXmlContext::WriteAttribute(char* out, const char* name, const char* text) {
  if (!text) return out;
  return WriteAttributeCounted(out, name, static_cast<int32_t>(std::strlen(text)), text);
}

char* DSXmlContext::WriteAttributeCounted(char* out, const char* name, int32_t length, const char* text) {
  if (!text) return out;
  *out++ = ' ';
  const auto nameLength = static_cast<int32_t>(std::strlen(name));
  if (utf8_) {
    // A name converts to at most three bytes a character.
    const int32_t n = AnsiTextToUtf8(name, nameLength, out, nameLength * kUtf8MaxPerAnsi);
    out = n >= 0 ? out + n : Append(out, name, static_cast<size_t>(nameLength));
  } else {
    out = Append(out, name, static_cast<size_t>(nameLength));
  }
  out = Append(out, "=\"");
  out = utf8_ ? EscapeTextUtf8(out, text, length, &work_) : EscapeText(out, text, length);
  *out++ = '"';
  return out;
}

char* DSXmlContext::WriteRaw(char* out, const char* text, bool lineBreak) {
  if (text) out = Append(out, text);
  return lineBreak ? LineBreak(out) : out;
}

char* DSXmlContext::WriteValue(char* out, const char* name, const char* text, const char* typeName) {
  if (!text) return out;
  return WriteValueCounted(out, name, static_cast<int32_t>(std::strlen(text)), text, typeName);
}

char* DSXmlContext::WriteValueCounted(char* out, const char* name, int32_t length, const char* text,
                                      const char*) {
  if (!text) return out;
  if (!name) return Append(out, text, static_cast<size_t>(length > 0 ? length : 0));
  if (!elementForm_) return WriteAttributeCounted(out, name, length, text);
  out = OpenElement(out, name, false, false, nullptr);
  // The reader passes over blanks before an element's text.
  int32_t i = 0;
  for (; i < length && static_cast<unsigned char>(text[i]) <= kLastBlankByte; ++i) {
    if (text[i] == 0) continue;
    const auto c = static_cast<unsigned char>(text[i]);
    const char ref[kLeadingRefBytes] = {'&', '#', static_cast<char>('0' + c / 100),
                                        static_cast<char>('0' + c / 10 % 10), static_cast<char>('0' + c % 10), ';'};
    out = Append(out, ref, sizeof ref);
  }
  out = utf8_ ? EscapeTextUtf8(out, text + i, length - i, &work_) : EscapeText(out, text + i, length - i);
  return CloseElement(out, name, false);
}

uint64_t DSXmlContext::ValueBound(size_t nameLength, uint64_t textLength) const {
  if (!elementForm_) return AttributeBound(nameLength, textLength);
  return kElementFrame + 2 * uint64_t{nameLength} + uint64_t{kEscapeMaxGrowth} * textLength;
}
