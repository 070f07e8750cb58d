/*
 * Turns a status code into its English text by binary search in a constant array, and gives that
 * lookup function to the platform layer as the main module's string source. The array must stay in
 * ascending order of code, or the search can miss entries that are present. The texts are string
 * literals, so a returned pointer stays valid for the whole run and is not freed.
 */
#include "engine/core/messages.h"

#include <algorithm>
#include <iterator>

#include "platform/modules.h"

namespace {
struct Message {
  uint32_t code;
  const char* text;
};

// Sorted by code. The texts are the system's own; 10038 has no final stop.
constexpr Message kMessages[] = {
    {0, "Successful completion."},
    {8705, "At beginning of table."},
    {8706, "At end of table."},
    {8708, "Record/Key deleted."},
    {8709, "No current record."},
    {8710, "Could not find record."},
    {8712, "Could not find object."},
    {9473, "Insufficient memory for this operation."},
    {9729, "Key violation."},
    {9732, "Field value required."},
    {9734, "Cannot delete master record with details."},
    {9740, "Field is blank."},
    {9985, "Number is out of range."},
    {9986, "Invalid parameter."},
    {9997, "Index does not exist."},
    {10000, "Invalid field type."},
    {10009, "Name not unique in this context."},
    {10010, "Index name required."},
    {10022, "Invalid index/tag name."},
    {10030, "Invalid BLOB handle in record buffer."},
    {10035, "Index is being used to order table."},
    {10038, "Field name can't be null, datapacket may be corrupted"},
    {10502, "Trying to modify read-only field."},
    {10756, "Operation not applicable."},
    {10757, "Data is not indexed."},
    {10763, "Data is read only."},
    {10767, "Index is read only."},
    {11871, "Type mismatch in expression."},
    {11950, "Record or field constraint failed."},
    {12289, "Capability not supported."},
    {16385, "Delta is empty."},
    {16386, "Nothing to undo."},
    {16387, "Datapacket contains no meta data."},
    {16388, "Trying to append data to a non-partial dataset."},
    {16389, "Mismatch in datapacket."},
    {16392, "Newer version required."},
    {16393, "Blob has not been fetched."},
    {16394, "Details has not been fetched."},
    {16395, "No corresponding master record found."},
    {16396, "Linkfields to detail must be unique."},
    {16397, "Special case: wrong order of updates for fly-away!"},
    {16398, "Cascaded updates not enabled."},
    {16399, "Aggregate was not found."},
    {16400, "Fieldtype not supported for XML."},
    {16401, "Delayed fetching not supported for XML."},
};
// Adding or removing a row means changing this number too; it checks how many rows there are, not
// their order.
static_assert(std::size(kMessages) == 45);  // 44 codes and success
}  // namespace

const char* MessageText(uint32_t code) {
  auto it = std::lower_bound(std::begin(kMessages), std::end(kMessages), code,
                             [](const Message& m, uint32_t c) { return m.code < c; });
  // lower_bound stops at the first code not below the one asked for: 8707 lands on 8708, so
  // equality must be tested as well. A code above 16401 lands on the end, which must be ruled out
  // before the entry is read.
  return it != std::end(kMessages) && it->code == code ? it->text : nullptr;
}

void RegisterMessageTable() { RegisterMainStringTable(MessageText); }
