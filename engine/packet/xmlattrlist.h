// DSXmlAttrList: the attributes of one XML element, split out of its tag in
// document order. Items point into the text: names and values are counted,
// never zero-terminated, and values keep their entity references. Every
// consumer of a value stops at its length.
#pragma once
#include <cstdint>

#include "engine/core/dsrecords.h"
#include "engine/packet/itemarray.h"

// One attribute: name="value".
struct XmlAttrItem {
  int32_t index;        // 1-based position, set when Search finds the item
  const char* name;
  int32_t nameLength;
  const char* value;    // the bytes between the double quotes
  int32_t valueLength;
  int32_t consumed;     // set by MarkUsed: the reader has taken the attribute
};

// Splits the first attribute off `text` (bounded by `end`, which counts as a
// zero byte): leading bytes below "!" are passed over; the name runs to "="
// or ">" (trailing blanks cut); after "=" and any bytes below "!" a double-
// quoted value must follow. Returns the position behind the closing quote,
// or null at the end of the list: no "=", no opening quote (a single-quoted
// or bare value), or no closing quote before the end.
const char* ScanAttribute(const char* text, const char* end, const char** name,
                          int32_t* valueLength, const char** value, int32_t* nameLength);

class DSXmlAttrList : public DSItemArray {
 public:
  // Items are grown 16 at a time (then geometrically); no room yet.
  static constexpr uint32_t kGrowthStep = 16;

  DSXmlAttrList();
  ~DSXmlAttrList() = default;

  // Empties the list, then appends every attribute ScanAttribute finds in
  // `attrText` .. `end` (null text: none). 9473 when the list cannot grow;
  // the attributes found until then stay.
  DSStatus Parse(const char* attrText, const char* end);
  // The item whose name equals the zero-terminated `name` (bytes and
  // length, case-sensitive), comparing items hint+1 .. count first, then
  // 1 .. hint; a hint at or above the count counts as 0. Sets the item's
  // index. Null when no item matches or `name` is null.
  XmlAttrItem* Search(const char* name, uint32_t hint);
  // Marks the 1-based item consumed; an index out of range does nothing.
  void MarkUsed(uint32_t index);
  // The 1-based index of the first item after the cursor that is not
  // consumed, the cursor moving to it; 0 (cursor unchanged) when none is left.
  uint32_t NextUnused();
  // The 1-based item, or null outside 1..Count().
  XmlAttrItem* Item(uint32_t index) const { return static_cast<XmlAttrItem*>(ItemAt(index)); }
};
