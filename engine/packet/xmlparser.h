// DSXmlParser: the pull tokenizer under the XML packet reader. It reads the
// packet text in place and hands out one element at a time (a start tag that
// stays open, an end tag, or a leaf: an empty element or one holding only
// text), keeping a stack of the open names so that every end tag must match
// the innermost open element, byte for byte.
//
// It takes what the packet writer produces and somewhat more, not general
// XML: names are not checked for valid characters, character references are
// not decoded in names, and an element cannot hold both text and children.
// Comments ("<!" up to "-->") and processing instructions ("<?" up to "?>")
// between elements are passed over.
//
// A blank is any byte from 1 to 32. The end of the text, and a zero byte in
// it, count as the end: no routine reads past the text end, and every
// structural fault answers 16389 ("Mismatch in datapacket.").
//
// A UTF-8 document (one with a byte order mark, or whose declaration names
// UTF-8 over a text that passes the UTF-8 test) is converted once to the
// ANSI code page into a buffer the parser owns; everything handed out then
// points into that buffer.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/xmlattrlist.h"

// Node kinds.
constexpr int32_t XMLNODE_START = 1;  // start tag of an element with children: it stays open
constexpr int32_t XMLNODE_END = 2;    // end tag
constexpr int32_t XMLNODE_LEAF = 4;   // empty element, or one with only text (end tag read)

// One element as ReadNode hands it out. Pointers are into the text; names
// and texts are counted, not zero-terminated.
struct XmlNode {
  int32_t kind;
  const char* name;
  int32_t nameLength;
  int32_t empty;         // 1: a leaf without text
  const char* text;      // a leaf's text from its first non-blank byte to the next "<"
  int32_t textLength;    // (entity references left as they are)
  const char* attrText;  // the blank behind the name when the tag has attributes, else null
};

class DSXmlParser {
 public:
  // Stack entries; one stays unused, so at most 63 elements are open.
  static constexpr int32_t kDepthLimit = 64;

  // No text, depth 0, UTF-8 flag clear, an empty attribute list.
  DSXmlParser();
  // Frees the converted text.
  ~DSXmlParser();
  DSXmlParser(const DSXmlParser&) = delete;
  DSXmlParser& operator=(const DSXmlParser&) = delete;

  // Reads from `bytes` (`length` of them, no terminating zero needed; the
  // caller keeps them alive and unchanged while reading) after the prolog:
  // byte order mark, declaration, UTF-8 decision; a UTF-8 body is converted
  // to the ANSI code page. Starts a new document: depth 0, no saved
  // position, an empty attribute list, any earlier converted text freed.
  // The status of ReadProlog; 16389 also for a text above 2^31 - 1 bytes,
  // 9473 when the converted copy cannot be made.
  DSStatus AttachText(uint32_t length, const char* bytes);
  // Reads the byte order mark and the declaration from `text` (the text
  // start) and decides the UTF-8 flag; the result is the body start (the
  // position is left there), or null with 16389 in `status`.
  const char* ReadProlog(const char* text, DSStatus* status);
  // One pair of the declaration from `text`: the name (spaces dropped,
  // ending at a byte of 0-31, "=" or ">"; cut to nameSize - 1 bytes and
  // zero-terminated) followed directly by ="value". `valueLength` is the
  // value's byte count plus 1. Returns the position behind the closing
  // quote, or null at the end of the pairs.
  const char* NextPrologAttribute(const char* text, char* name, uint32_t nameSize,
                                  int32_t* valueLength, const char** value);

  // With `advance` moves one byte on first; then passes over blanks. The
  // byte reached (0 at the end).
  char SkipBlanks(bool advance);
  // After blanks, the name up to a byte of 32 or less, ">" or "/". When a
  // space ends it, that space begins the attribute text and the position
  // moves on to the first ">" or "/>" of the tag (or the end); otherwise the
  // attribute text is null and the position stays behind the name.
  const char* ScanName(const char** name, int32_t* nameLength, const char** attrText);
  // After blanks, the bytes up to the next "<" or the end; the position
  // moves behind them.
  const char* ScanText(const char** text, int32_t* length);
  // What comes next, without moving: 1 "<" then anything but "/" (after
  // blanks), 2 "<" then "/", 4 anything else. 8706 when only blanks are
  // left, else 0.
  DSStatus PeekKind(int32_t* kind);

  // The next element (comments and processing instructions passed over):
  // 0 or 16389 (also at the end of the text). A start tag followed by a
  // start tag stays open (kind 1); any other start tag is read with its
  // text and end tag as a leaf. Copied into LastNode on success.
  DSStatus ReadNode(XmlNode* node);
  // ReadNode; 16389 unless it gives an open start tag.
  DSStatus ReadStartTag(const char** name, int32_t* nameLength);
  // ReadNode; 16389 unless it gives an end tag.
  DSStatus ReadEndTag();
  // ReadNode; 16389 unless it gives a leaf whose name equals the first
  // name-length bytes of `expectedName` (null: any name). Text, empty flag
  // and text length go to the outputs that are given.
  DSStatus ReadLeaf(const char* expectedName, const char** text, int32_t* empty,
                    int32_t* textLength);

  // Opens an element: 16389 when 63 are open already.
  DSStatus PushName(int32_t nameLength, const char* name);
  // Closes the innermost element: 16389 when none is open or its name
  // differs (length or bytes).
  DSStatus PopName(int32_t nameLength, const char* name);

  // One level of look-ahead: RestorePosition returns to the position, the
  // depth and the innermost open name of the last SavePosition.
  void SavePosition();
  void RestorePosition();

  // The attributes of the current element, for the reader to Parse.
  DSXmlAttrList& Attributes() { return attributes_; }
  // The node most recently read.
  const XmlNode& LastNode() const { return lastNode_; }
  bool IsUtf8() const { return utf8_; }
  void SetUtf8(bool utf8) { utf8_ = utf8; }
  int32_t Depth() const { return depth_; }
  const char* TextStart() const { return textStart_; }
  const char* BodyStart() const { return bodyStart_; }
  const char* Position() const { return position_; }
  const char* TextEnd() const { return textEnd_; }

 private:
  struct OpenName {
    const char* name;
    int32_t length;
  };

  const char* textStart_ = nullptr;
  const char* bodyStart_ = nullptr;
  const char* position_ = nullptr;
  const char* savedPosition_ = nullptr;
  const char* textEnd_ = nullptr;
  OpenName names_[kDepthLimit] = {};
  int32_t depth_ = 0;
  int32_t savedDepth_ = 0;
  OpenName savedTop_ = {};
  int32_t depthLimit_ = kDepthLimit;
  XmlNode lastNode_ = {};
  DSXmlAttrList attributes_;
  bool utf8_ = false;
  char* convertedText_ = nullptr;
};
