#include "engine/packet/xmlparser.h"

#include <cstring>

#include "engine/core/memory.h"
#include "engine/packet/xmltext.h"
#include "platform/crt.h"

namespace {

constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
// Room for a declaration pair's name: long enough that a cut name never
// equals "encoding".
constexpr uint32_t kPrologNameSize = 32;

bool IsBlank(unsigned char c) { return c >= 1 && c <= ' '; }

// The byte at p, 0 at or past the end.
unsigned char At(const char* p, const char* end) {
  return p < end ? static_cast<unsigned char>(*p) : 0;
}

const char* PassBlanks(const char* p, const char* end) {
  while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// The first `c` from p, or the first zero byte or the end when that comes
// first: the text ends at a zero byte as at its end.
const char* ScanTo(const char* p, const char* end, char c) {
  if (p >= end) return end;
  const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
  const char* limit = hit ? static_cast<const char*>(hit) : end;
  const void* zero = std::memchr(p, 0, static_cast<size_t>(limit - p));
  return zero ? static_cast<const char*>(zero) : limit;
}

// Behind the ">" of the first `mark` whose next non-blank byte is ">", or
// null when the text ends first (declarations and processing instructions).
const char* PassInstruction(const char* p, const char* end, char mark) {
  for (;;) {
    p = ScanTo(p, end, mark);
    if (At(p, end) != static_cast<unsigned char>(mark)) return nullptr;
    const char* after = PassBlanks(p + 1, end);
    if (At(after, end) == '>') return after + 1;
    ++p;
  }
}

// Behind the ">" of the first "-" "-" ">" (blanks allowed between them), or
// null when the text ends first (comments and other "<!" constructs).
const char* PassComment(const char* p, const char* end) {
  for (;;) {
    p = ScanTo(p, end, '-');
    if (At(p, end) != '-') return nullptr;
    const char* second = PassBlanks(p + 1, end);
    if (At(second, end) == '-') {
      const char* close = PassBlanks(second + 1, end);
      if (At(close, end) == '>') return close + 1;
    }
    ++p;
  }
}

// True when the counted value is `word` (ASCII letters in any case).
bool EqualsIgnoringCase(const char* value, int32_t length, const char* word) {
  const size_t n = std::strlen(word);
  if (length < 0 || static_cast<size_t>(length) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(value[i]);
    unsigned char b = static_cast<unsigned char>(word[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

DSXmlParser::DSXmlParser() = default;

DSXmlParser::~DSXmlParser() { FreeLocked(convertedText_); }

DSStatus DSXmlParser::AttachText(uint32_t length, const char* bytes) {
  FreeLocked(convertedText_);
  convertedText_ = nullptr;
  depth_ = 0;
  savedDepth_ = 0;
  savedTop_ = {};
  lastNode_ = {};
  attributes_.RemoveAll();
  textStart_ = bodyStart_ = position_ = savedPosition_ = textEnd_ = nullptr;
  // Names, texts and values are counted in 32 bits.
  if (length > INT32_MAX || (!bytes && length)) return DSERR_DATAPACKETMISMATCH;
  textStart_ = position_ = savedPosition_ = bytes;
  textEnd_ = bytes + length;

  DSStatus status = DS_OK;
  const char* body = ReadProlog(textStart_, &status);
  if (status) return status;
  bodyStart_ = body;
  if (utf8_) {
    // Every UTF-8 sequence, and every byte that starts none, gives at most
    // as many ANSI bytes as it has, so the body's length is room enough and
    // one pass converts it.
    const int32_t bodyLength = static_cast<int32_t>(textEnd_ - bodyStart_);
    char* converted = bodyLength ? static_cast<char*>(AllocLocked(static_cast<size_t>(bodyLength))) : nullptr;
    if (bodyLength && !converted) return DSERR_NOMEMORY;
    const int32_t size = converted ? Utf8TextToAnsi(bodyStart_, bodyLength, converted, bodyLength) : 0;
    if (size > 0 && size <= bodyLength) {
      convertedText_ = converted;
      textStart_ = bodyStart_ = position_ = convertedText_;
      textEnd_ = convertedText_ + size;
    } else {
      FreeLocked(converted);
    }
  }
  savedPosition_ = position_;
  return DS_OK;
}

const char* DSXmlParser::ReadProlog(const char* text, DSStatus* status) {
  utf8_ = false;
  const char* end = textEnd_;
  const char* p = PassBlanks(text, end);
  // The mark counts only at the very first byte.
  const bool byteOrderMark = end - text >= 3 && std::memcmp(text, kByteOrderMark, 3) == 0;
  if (byteOrderMark) {
    utf8_ = true;
    textStart_ = text + 3;
    p = PassBlanks(textStart_, end);
  }
  if (At(p, end) != '<') {
    *status = DSERR_DATAPACKETMISMATCH;
    return nullptr;
  }
  const char* open = PassBlanks(p + 1, end);
  const char* body = p;
  const bool declaration = At(open, end) == '?';
  if (declaration) {
    body = PassInstruction(open + 1, end, '?');
    if (!body) {
      *status = DSERR_DATAPACKETMISMATCH;
      return nullptr;
    }
  }
  if (declaration && !byteOrderMark) {
    // The pairs start at the "?": the first one's name is "?xml" and its
    // own first pair run together.
    char name[kPrologNameSize];
    int32_t valueLength = 0;
    const char* value = nullptr;
    const char* pair = open;
    while ((pair = NextPrologAttribute(pair, name, sizeof name, &valueLength, &value))) {
      if (crt::stricmp(name, "encoding") == 0 && EqualsIgnoringCase(value, valueLength - 1, "UTF-8")) {
        utf8_ = IsUtf8Text(textStart_, static_cast<int32_t>(end - textStart_));
        break;
      }
    }
  }
  position_ = body;
  *status = DS_OK;
  return body;
}

const char* DSXmlParser::NextPrologAttribute(const char* text, char* name, uint32_t nameSize,
                                             int32_t* valueLength, const char** value) {
  const char* end = textEnd_;
  const char* p = text;
  uint32_t kept = 0;
  for (unsigned char c; (c = At(p, end)) > 31 && c != '=' && c != '>'; ++p) {
    if (c != ' ' && name && kept + 1 < nameSize) name[kept++] = static_cast<char>(c);
  }
  if (name && nameSize) name[kept] = 0;
  if (At(p, end) != '=' || At(p + 1, end) != '"') return nullptr;
  const char* start = p + 2;
  const char* close = ScanTo(start, end, '"');
  if (At(close, end) != '"') return nullptr;
  *value = start;
  *valueLength = static_cast<int32_t>(close - start) + 1;
  return close + 1;
}

char DSXmlParser::SkipBlanks(bool advance) {
  if (advance && position_ < textEnd_) ++position_;
  position_ = PassBlanks(position_, textEnd_);
  return static_cast<char>(At(position_, textEnd_));
}

const char* DSXmlParser::ScanName(const char** name, int32_t* nameLength, const char** attrText) {
  const char* end = textEnd_;
  const char* p = PassBlanks(position_, end);
  const char* start = p;
  for (unsigned char c; (c = At(p, end)) > ' ' && c != '>' && c != '/'; ++p) {
  }
  *name = start;
  *nameLength = static_cast<int32_t>(p - start);
  *attrText = nullptr;
  if (At(p, end) == ' ') {
    *attrText = p;
    // The tag ends at its first ">", or at the "/" of a "/>" before it.
    const char* close = ScanTo(p, end, '>');
    p = At(close, end) == '>' && close[-1] == '/' ? close - 1 : close;
  }
  position_ = p;
  return p;
}

const char* DSXmlParser::ScanText(const char** text, int32_t* length) {
  const char* start = PassBlanks(position_, textEnd_);
  position_ = ScanTo(start, textEnd_, '<');
  *text = start;
  *length = static_cast<int32_t>(position_ - start);
  return position_;
}

DSStatus DSXmlParser::PeekKind(int32_t* kind) {
  const char* p = PassBlanks(position_, textEnd_);
  const unsigned char c = At(p, textEnd_);
  if (c != '<') {
    *kind = XMLNODE_LEAF;
    return c == 0 ? DSERR_EOF : DS_OK;
  }
  *kind = At(PassBlanks(p + 1, textEnd_), textEnd_) == '/' ? XMLNODE_END : XMLNODE_START;
  return DS_OK;
}

DSStatus DSXmlParser::ReadNode(XmlNode* node) {
  const char* end = textEnd_;
  XmlNode found{};
  // The tag's kind, passing over processing instructions and comments.
  for (;;) {
    const char* p = PassBlanks(position_, end);
    if (At(p, end) != '<') return DSERR_DATAPACKETMISMATCH;
    const char* q = PassBlanks(p + 1, end);
    const unsigned char c = At(q, end);
    if (c == '?' || c == '!') {
      const char* after = c == '?' ? PassInstruction(q + 1, end, '?') : PassComment(q + 1, end);
      if (!after) return DSERR_DATAPACKETMISMATCH;
      position_ = after;
      continue;
    }
    found.kind = c == '/' ? XMLNODE_END : XMLNODE_START;
    position_ = c == '/' ? q + 1 : q;
    break;
  }

  ScanName(&found.name, &found.nameLength, &found.attrText);
  // A tag without a name is no element.
  if (found.nameLength == 0) return DSERR_DATAPACKETMISMATCH;
  DSStatus status = DS_OK;
  if (SkipBlanks(false) == '/' && found.kind == XMLNODE_START) {
    found.kind = XMLNODE_LEAF;
    found.empty = 1;
    if ((status = PushName(found.nameLength, found.name))) return status;
    ++position_;
  }
  if (At(position_, end) != '>') return DSERR_DATAPACKETMISMATCH;
  ++position_;

  if (found.kind == XMLNODE_START) {
    // Children keep it open; otherwise it is a leaf holding at most text,
    // and its end tag is read here.
    int32_t next = 0;
    PeekKind(&next);
    if (next == XMLNODE_START) {
      if ((status = PushName(found.nameLength, found.name))) return status;
    } else {
      found.kind = XMLNODE_LEAF;
      found.empty = 1;
      if (next == XMLNODE_LEAF) {
        const char* text = nullptr;
        int32_t length = 0;
        ScanText(&text, &length);
        if (length) {
          found.text = text;
          found.textLength = length;
          found.empty = 0;
        }
        PeekKind(&next);
      }
      // Text and child elements together is no leaf.
      if (next != XMLNODE_END) return DSERR_DATAPACKETMISMATCH;
      if ((status = PushName(found.nameLength, found.name))) return status;
      XmlNode endTag{};
      if ((status = ReadNode(&endTag))) return status;
      if (endTag.kind != XMLNODE_END || endTag.nameLength != found.nameLength ||
          std::memcmp(endTag.name, found.name, static_cast<size_t>(found.nameLength)) != 0) {
        return DSERR_DATAPACKETMISMATCH;
      }
    }
  } else {
    // An empty element and an end tag both close against the stack.
    if ((status = PopName(found.nameLength, found.name))) return status;
  }
  lastNode_ = found;
  *node = found;
  return DS_OK;
}

DSStatus DSXmlParser::ReadStartTag(const char** name, int32_t* nameLength) {
  XmlNode node;
  if (DSStatus status = ReadNode(&node)) return status;
  if (node.kind != XMLNODE_START) return DSERR_DATAPACKETMISMATCH;
  if (name) *name = node.name;
  if (nameLength) *nameLength = node.nameLength;
  return DS_OK;
}

DSStatus DSXmlParser::ReadEndTag() {
  XmlNode node;
  if (DSStatus status = ReadNode(&node)) return status;
  return node.kind == XMLNODE_END ? DS_OK : DSERR_DATAPACKETMISMATCH;
}

DSStatus DSXmlParser::ReadLeaf(const char* expectedName, const char** text, int32_t* empty,
                               int32_t* textLength) {
  XmlNode node;
  if (DSStatus status = ReadNode(&node)) return status;
  if (node.kind != XMLNODE_LEAF) return DSERR_DATAPACKETMISMATCH;
  // Node names hold no zero byte, so a shorter expected name differs at its end.
  if (expectedName && std::strncmp(expectedName, node.name, static_cast<size_t>(node.nameLength)) != 0) {
    return DSERR_DATAPACKETMISMATCH;
  }
  if (text) *text = node.text;
  if (empty) *empty = node.empty;
  if (textLength) *textLength = node.textLength;
  return DS_OK;
}

DSStatus DSXmlParser::PushName(int32_t nameLength, const char* name) {
  if (depth_ >= depthLimit_ - 1) return DSERR_DATAPACKETMISMATCH;
  names_[depth_++] = {name, nameLength};
  return DS_OK;
}

DSStatus DSXmlParser::PopName(int32_t nameLength, const char* name) {
  if (depth_ == 0) return DSERR_DATAPACKETMISMATCH;
  const OpenName& top = names_[depth_ - 1];
  if (top.length != nameLength ||
      (nameLength > 0 && std::memcmp(top.name, name, static_cast<size_t>(nameLength)) != 0)) {
    return DSERR_DATAPACKETMISMATCH;
  }
  --depth_;
  return DS_OK;
}

void DSXmlParser::SavePosition() {
  savedPosition_ = position_;
  savedDepth_ = depth_;
  savedTop_ = depth_ ? names_[depth_ - 1] : OpenName{};
}

void DSXmlParser::RestorePosition() {
  position_ = savedPosition_;
  depth_ = savedDepth_;
  // One node read since may have closed the innermost element and opened
  // another in its slot.
  if (depth_) names_[depth_ - 1] = savedTop_;
}
