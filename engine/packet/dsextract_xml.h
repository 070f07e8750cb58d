// What the packet reader's XML branch keeps beside its levels, and the small
// name tests its steps share (dsextract_xml*.cpp only).
//
// The document the branch reads:
//   <?xml version="1.0" standalone="yes"?>            declaration, optional
//   <DATAPACKET Version="2.0">                        optional
//     <METADATA><FIELDS>
//       <FIELD attrname="ID" fieldtype="i4" .../>     one per column; known
//       <FIELD attrname="N" fieldtype="nested">       parameters as attributes,
//         <PARAM Name="X" Value="1" Type="i4"/>       others as PARAM children,
//         <FIELDS>...</FIELDS><PARAMS/>               a nested table's columns
//       </FIELD>                                      and parameters inside
//     </FIELDS><PARAMS DEFAULT_ORDER="1"/></METADATA> dataset parameters
//     <ROWDATA>
//       <ROW RowState="4" ID="1"><N><ROWN .../></N></ROW>
//     </ROWDATA>
//   </DATAPACKET>
// Values before a level's first container column are row attributes; the
// container and every column after it are child elements of the row.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/packet/xmlattrlist.h"
#include "engine/packet/xmlparser.h"

// An XML level announces no column count: its FIELDS end tag ends it.
constexpr int32_t kNoColumnCount = 0;

// One level's XML state while it is read.
struct XmlReadLevel {
  bool columnsEnded = false;  // the level's FIELDS end tag has been read
  bool rowIsLeaf = false;     // the current row element is an empty element
  // The level has a value that must come as a child element of the row, so
  // a row element without children cannot hold its row.
  bool needsChildren = false;
  uint64_t rowNames = 0;      // one bit per hash of the row's attribute names
  std::vector<uint64_t> entryBits;  // the hash bit of each entry's XML name
  DSXmlAttrList attributes;   // the current row element's attributes
};

// A name's bit in a 64-bit signature: an attribute whose bit is not in its
// row's signature is absent, without a search of the row's list.
inline uint64_t XmlNameBit(const char* name, int32_t length) {
  uint32_t h = 2166136261u;
  for (int32_t i = 0; i < length; ++i) h = (h ^ static_cast<uint8_t>(name[i])) * 16777619u;
  return uint64_t{1} << (h & 63);
}

// The outer names (DATAPACKET, METADATA, FIELDS, ROWDATA) are compared over
// the length of the name found: a shorter name that begins the expected one
// matches too.
inline bool XmlNameBegins(const XmlNode& node, const char* expected) {
  const size_t n = static_cast<size_t>(node.nameLength);
  return n <= std::strlen(expected) && std::memcmp(node.name, expected, n) == 0;
}

// The list-ending and element names of the metadata, compared exactly.
inline bool XmlNameIs(const XmlNode& node, const char* expected) {
  const size_t n = static_cast<size_t>(node.nameLength);
  return n == std::strlen(expected) && std::memcmp(node.name, expected, n) == 0;
}
