/*
 * Cuts attribute text into name and value items and looks them up by name. Parse calls
 * ScanAttribute until it yields null and appends each item; Search, MarkUsed and NextUnused then
 * work on the list by 1-based index. Items point into the parsed text, which must outlive them.
 */
#include "engine/packet/xmlattrlist.h"

#include <cstring>

namespace {
// Bytes below "!" (space and control bytes) separate attributes.
bool IsSeparator(unsigned char c) { return c < '!'; }
}  // namespace

const char* ScanAttribute(const char* text, const char* end, const char** name,
                          int32_t* valueLength, const char** value, int32_t* nameLength) {
  if (!text) return nullptr;
  const char* p = text;
  // A zero byte ends the text as its end does.
  while (p < end && *p && IsSeparator(static_cast<unsigned char>(*p))) ++p;
  const char* nameStart = p;
  while (p < end && *p && *p != '=' && *p != '>') ++p;
  // A rest such as /> has no = before its > and ends the scan here.
  if (p >= end || *p != '=') return nullptr;
  // Spaces before the = are not part of the name: id ="7" gives a length of 2.
  const char* nameEnd = p;
  while (nameEnd > nameStart && static_cast<unsigned char>(nameEnd[-1]) <= ' ') --nameEnd;
  ++p;
  while (p < end && *p && IsSeparator(static_cast<unsigned char>(*p))) ++p;
  if (p >= end || *p != '"') return nullptr;
  const char* valueStart = ++p;
  const void* quote = std::memchr(valueStart, '"', static_cast<size_t>(end - valueStart));
  if (!quote) return nullptr;
  const char* valueEnd = static_cast<const char*>(quote);
  if (std::memchr(valueStart, 0, static_cast<size_t>(valueEnd - valueStart))) return nullptr;
  *name = nameStart;
  *nameLength = static_cast<int32_t>(nameEnd - nameStart);
  *value = valueStart;
  *valueLength = static_cast<int32_t>(valueEnd - valueStart);
  return valueEnd + 1;
}

DSXmlAttrList::DSXmlAttrList() { Init(0, sizeof(XmlAttrItem), kGrowthStep); }

// Malformed text also ends the loop with DS_OK, keeping the attributes before it.
DSStatus DSXmlAttrList::Parse(const char* attrText, const char* end) {
  RemoveAll();
  XmlAttrItem item{};
  const char* p = attrText;
  while ((p = ScanAttribute(p, end, &item.name, &item.valueLength, &item.value, &item.nameLength))) {
    if (DSStatus status = Append(&item, nullptr)) return status;
  }
  return DS_OK;
}

XmlAttrItem* DSXmlAttrList::Search(const char* name, uint32_t hint) {
  if (!name) return nullptr;
  const uint32_t count = Count();
  // With 3 items, a hint of 2 tries 3, 1, 2; a hint of 3 or more starts at 1.
  if (hint >= count) hint = 0;
  const size_t length = std::strlen(name);
  // Items after the hint first: a row in the writer's order finds each
  // column at once.
  uint32_t index = hint;
  for (uint32_t step = 0; step < count; ++step) {
    index = index == count ? 1 : index + 1;
    XmlAttrItem* item = Item(index);
    if (static_cast<size_t>(item->nameLength) == length &&
        std::memcmp(item->name, name, length) == 0) {
      item->index = static_cast<int32_t>(index);
      return item;
    }
  }
  return nullptr;
}

void DSXmlAttrList::MarkUsed(uint32_t index) {
  if (XmlAttrItem* item = Item(index)) item->consumed = 1;
}

// Resumes after the cursor, so repeated calls walk the unmarked items once; the cursor stays put
// when none is left.
uint32_t DSXmlAttrList::NextUnused() {
  for (uint32_t index = Cursor() + 1; index <= Count(); ++index) {
    if (!Item(index)->consumed) {
      SetCursor(index);
      return index;
    }
  }
  return 0;
}
