// Good packets a dataset loads, built by hand: a flat table of the common
// types, one saved with a change log, one with keys and a default order,
// and a rows-only packet to append to the flat table. The loader's tests
// read them; the fuzzer starts from them.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/packet/packet_builder.h"

namespace packet_test {

constexpr uint32_t kInt32 = TypeWord(1, 4);
constexpr uint32_t kUInt16 = TypeWord(2, 2);
constexpr uint32_t kDouble = TypeWord(4, 8);
constexpr uint32_t kDate = TypeWord(6, 4);
constexpr uint32_t kBool16 = TypeWord(3, 2);
constexpr uint32_t kVarString = TypeWord(9, 1, kVarying);
constexpr uint32_t kBlob = TypeWord(11, 4, kVarying);
constexpr uint32_t kKeyList = TypeWord(2, 4, kRepeated);
constexpr uint32_t kKeyList16 = TypeWord(2, 2, kRepeated);
constexpr uint32_t kLogWords = TypeWord(2, 4, kRepeated);

// An array value as a packet holds it: an i32 count, then 32-bit elements.
inline std::vector<uint8_t> Words(std::initializer_list<uint32_t> elements) {
  std::vector<uint8_t> out = LE<uint32_t>(static_cast<uint32_t>(elements.size()));
  for (uint32_t e : elements) {
    std::vector<uint8_t> bytes = LE<uint32_t>(e);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}
// A text value with its NUL, as a SUBTYPE parameter carries it.
inline std::vector<uint8_t> Text0(std::string_view text) {
  std::vector<uint8_t> out(text.size() + 2, 0);
  out[0] = static_cast<uint8_t>(text.size() + 1);
  std::memcpy(out.data() + 1, text.data(), text.size());
  return out;
}

// A string column with its WIDTH parameter.
inline PacketBuilder& StringColumn(PacketBuilder& p, std::string_view name, uint16_t width) {
  return p.Column(name, kVarString, 0, 1).Param("WIDTH", kUInt16, LE<uint16_t>(width));
}
// A memo column: a blob with SUBTYPE "Text".
inline PacketBuilder& MemoColumn(PacketBuilder& p, std::string_view name) {
  return p.Column(name, kBlob, 0, 1).Param("SUBTYPE", kVarString, Text0("Text"));
}
inline PacketBuilder& Str(PacketBuilder& p, std::string_view s) {
  return p.U8(static_cast<uint8_t>(s.size())).Text(s);
}
inline PacketBuilder& Memo(PacketBuilder& p, std::string_view s) {
  return p.U32(static_cast<uint32_t>(s.size())).Text(s);
}

// ID, NAME (width 10), PRICE, DAY, OK, NOTE (memo); three rows, the second
// with NAME and NOTE blank, the third with a NAME longer than its width.
inline PacketBuilder FlatTable(uint32_t flags = kFlagMetadata) {
  PacketBuilder p;
  p.Header(6, 3, flags).Column("ID", kInt32);
  StringColumn(p, "NAME", 10).Column("PRICE", kDouble).Column("DAY", kDate).Column("OK", kBool16);
  MemoColumn(p, "NOTE").DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue, kValue, kValue, kValue, kValue}).I32(1);
  Str(p, "alpha").Bytes(LE<double>(1.5).data(), 8).I32(730000).U16(1);
  Memo(p, "memo one");
  p.Row(0, {kValue, kBlank, kValue, kValue, kValue, kBlank}).I32(2);
  p.Bytes(LE<double>(2.5).data(), 8).I32(730001).U16(0);
  p.Row(0, {kValue, kValue, kValue, kValue, kValue, kValue}).I32(3);
  Str(p, "a name far too long").Bytes(LE<double>(3.5).data(), 8).I32(730002).U16(1);
  Memo(p, "x");
  return p;
}

// Rows for FlatTable's columns: a rows-only packet of two rows, IDs 4 and 5.
inline PacketBuilder FlatTableRows() {
  PacketBuilder p;
  p.Header(0, 2, 0);
  for (int32_t id : {4, 5}) {
    p.Row(0, {kValue, kValue, kBlank, kBlank, kBlank, kBlank}).I32(id);
    Str(p, "more");
  }
  return p;
}

// ID and NOTE (memo) saved with a change log: every slot in record order,
// the free one included. Slot 2 modified slot 1 and shares its memo, slot 3
// was inserted, slot 5 deleted; slots 2, 3 and 6 are live.
inline PacketBuilder ChangeLogTable(std::vector<uint8_t> log = Words({2, 1, 8, 3, 0, 4, 5, 0, 2}),
                                    uint32_t logType = kLogWords) {
  PacketBuilder p;
  p.Header(2, 6).Column("ID", kInt32);
  MemoColumn(p, "NOTE").DatasetParams(1).Param("CHANGE_LOG", logType, log).FirstRowHere();
  p.Row(1, {kValue, kValue}).I32(1);
  Memo(p, "old");
  p.Row(8, {kValue, kUnchanged}).I32(10);
  p.Row(4, {kValue, kValue}).I32(3);
  Memo(p, "new");
  p.Row(0x20, {kBlank, kBlank});
  p.Row(2, {kValue, kBlank}).I32(5);
  p.Row(0, {kValue, kBlank}).I32(6);
  return p;
}

// Key lists after a DEFAULT_ORDER, by parameter name.
using KeyParams = std::vector<std::pair<std::string_view, std::vector<uint8_t>>>;

using NamedRows = std::vector<std::pair<int32_t, std::string_view>>;

// ID and NAME ordered through DEFAULT_ORDER (by NAME unless `order` says
// otherwise), with the given key parameters after it; the rows given, by
// default four out of name order.
inline PacketBuilder KeyedTable(const KeyParams& keys = {}, std::vector<uint8_t> order = Words({2}),
                                const NamedRows& rows = {{1, "delta"}, {2, "alpha"}, {3, "charlie"}, {4, "bravo"}}) {
  PacketBuilder p;
  p.Header(2, static_cast<uint32_t>(rows.size())).Column("ID", kInt32);
  StringColumn(p, "NAME", 8).DatasetParams(static_cast<uint16_t>(1 + keys.size()));
  p.Param("DEFAULT_ORDER", kKeyList, order);
  for (const auto& [name, value] : keys) p.Param(name, kKeyList, value);
  p.FirstRowHere();
  for (const auto& [id, name] : rows) {
    p.Row(0, {kValue, kValue}).I32(id);
    Str(p, name);
  }
  return p;
}

// A nested-table column of `columns` columns below it (its own details'
// included), and the hidden link column a detail saved with its change log
// carries.
constexpr uint32_t NestedColumn(uint16_t columns) { return TypeWord(14, columns); }
constexpr uint32_t kLinkColumn = TypeWord(2, 4);
constexpr uint16_t kLinkColumnAttr = 9;  // hidden, link field
// A nested value: the count of the detail rows that follow it.
constexpr int32_t kDetailsNotFetched = -1;

// ID and N, a nested table of X and Y (width 8): master 1 has two detail
// rows, master 2 none, master 3 details that were not fetched; N is field
// 2. With `fieldLinks` the master's MD_FIELDLINKS ties its ID to X.
inline PacketBuilder NestedTable(bool fieldLinks = false) {
  PacketBuilder p;
  p.Header(4, 3).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  StringColumn(p, "Y", 8).DatasetParams(0).DatasetParams(fieldLinks ? 1 : 0);
  if (fieldLinks) p.Param("MD_FIELDLINKS", TypeWord(1, 2, kRepeated), {3, 0, 0, 0, 2, 0, 1, 0, 1, 0});
  p.FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(2);
  p.Row(0, {kValue, kValue}).I32(10);
  Str(p, "ten");
  p.Row(0, {kValue, kBlank}).I32(11);
  p.Row(0, {kValue, kValue}).I32(2).I32(0);
  p.Row(0, {kValue, kValue}).I32(3).I32(kDetailsNotFetched);
  return p;
}

// Two levels below the top: ID, N (X, M (Z)); master 1's detail row holds
// two rows of M, master 2's detail row none.
inline PacketBuilder TwoLevelTable() {
  PacketBuilder p;
  p.Header(5, 2).Column("ID", kInt32).Column("N", NestedColumn(3)).Column("X", kInt32);
  p.Column("M", NestedColumn(1)).Column("Z", kInt32).DatasetParams(0).DatasetParams(0).DatasetParams(0);
  p.FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(1);
  p.Row(0, {kValue, kValue}).I32(5).I32(2);
  p.Row(0, {kValue}).I32(50).Row(0, {kValue}).I32(51);
  p.Row(0, {kValue, kValue}).I32(2).I32(1);
  p.Row(0, {kValue, kValue}).I32(6).I32(0);
  return p;
}

// ID and N (X and its link column), the detail saved with its change log:
// detail slot 3 modified slot 1 and slot 2 was inserted; each detail row's
// link column names its slot. Master 1 holds slots 1 and 3, master 2 slot 2.
inline PacketBuilder LoggedDetailTable() {
  PacketBuilder p;
  p.Header(4, 2).Column("ID", kInt32).Column("N", NestedColumn(2)).Column("X", kInt32);
  p.Column("LINK_FIELD", kLinkColumn, kLinkColumnAttr).DatasetParams(1);
  p.Param("CHANGE_LOG", kLogWords, Words({3, 1, 8, 2, 0, 4})).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1).I32(2);
  p.Row(1, {kValue, kValue}).I32(10).U32(1);
  p.Row(8, {kValue, kValue}).I32(11).U32(3);
  p.Row(0, {kValue, kValue}).I32(2).I32(1);
  p.Row(4, {kValue, kValue}).I32(20).U32(2);
  return p;
}

// ID and N (X), the master saved with its change log: slot 2 modified slot
// 1 and shares its details (N not changed).
inline PacketBuilder LoggedMasterTable() {
  PacketBuilder p;
  p.Header(3, 2).Column("ID", kInt32).Column("N", NestedColumn(1)).Column("X", kInt32).DatasetParams(0);
  p.DatasetParams(1).Param("CHANGE_LOG", kLogWords, Words({2, 1, 8})).FirstRowHere();
  p.Row(1, {kValue, kValue}).I32(1).I32(1);
  p.Row(0, {kValue}).I32(10);
  p.Row(8, {kValue, kUnchanged}).I32(7);
  return p;
}

// Every packet above.
inline std::vector<std::vector<uint8_t>> LoadablePackets() {
  return {FlatTable().bytes(),        FlatTableRows().bytes(),   ChangeLogTable().bytes(),
          KeyedTable({{"PRIMARY_KEY", Words({1})}}).bytes(),     NestedTable(true).bytes(),
          TwoLevelTable().bytes(),    LoggedDetailTable().bytes(), LoggedMasterTable().bytes()};
}

}  // namespace packet_test
