// Reconcile tests: a small shop table with logged changes, its delta packet,
// result and error packets built from an error clone filled with rows, and a
// scripted handler that notes what it was shown.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/changelog.h"
#include "tests/core/dataset_fixture.h"
#include "tests/packet/save_fixture.h"

namespace reconcile_test {

using packet_test::ArrayPtr;

// An Id and Qty pair; -1 stands for a blank value, -2 for one not changed.
struct Values {
  int32_t id, qty;
  bool operator==(const Values&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Values& v) {
  return os << "{" << v.id << "," << v.qty << "}";
}

inline Values ValuesOf(DSBASE* layout, const uint8_t* buffer) {
  Values v{-1, -1};
  if (!buffer) return v;
  int32_t* out[2] = {&v.id, &v.qty};
  for (uint32_t f = 1; f <= 2; ++f) {
    int32_t x = 0;
    uint8_t blank = 0;
    layout->ReadBufferField(buffer, f, &x, &blank);
    *out[f - 1] = blank == BLANKSTATE_UNCHANGED ? -2 : blank ? -1 : x;
  }
  return v;
}

// 1 Id, 2 Qty, 3 Name: rows {1,10}, {2,20}, {3,30} stored without a log,
// then change logging on.
struct Shop {
  DatasetRef base;
  explicit Shop(int32_t nameUnits = 8, int32_t qtyType = fldINT32) {
    EXPECT_EQ(base.Define({Fld("Id", fldINT32), Fld("Qty", qtyType), Fld("Name", fldZSTRING, nameUnits)}), 0);
    Logging(false);
    for (int32_t i = 1; i <= 3; ++i) Insert(i, 10 * i);
    Logging(true);
  }
  void Logging(bool on) { EXPECT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on), 0); }
  std::vector<uint8_t> Image(int32_t id, int32_t qty) {
    std::vector<uint8_t> r(base->recordSize, 0);
    base->WriteBufferField(r.data(), 1, &id);
    base->WriteBufferField(r.data(), 2, &qty);
    char name[32] = "n";  // the write rule copies the field's whole length
    base->WriteBufferField(r.data(), 3, name);
    return r;
  }
  uint32_t Insert(int32_t id, int32_t qty) {
    auto r = Image(id, qty);
    uint32_t n = 0;
    EXPECT_EQ(base->InsertStored(r.data(), &n), 0);
    return n;
  }
  uint32_t Modify(uint32_t r, int32_t qty) {
    std::vector<uint8_t> image(base->recordSize, 0);
    EXPECT_EQ(base->ReadRecordSlot(r, image.data()), 0);
    base->WriteBufferField(image.data(), 2, &qty);
    uint32_t n = 0;
    EXPECT_EQ(base->ModifyStored(r, image.data(), &n), 0);
    return n;
  }
  // A modified record 1 (Qty 11), an inserted {4,40} and a deleted record 3:
  // delta records 1 original, 2 modified, 3 inserted, 4 deleted.
  void ThreeChanges() {
    Modify(1, 11);
    Insert(4, 40);
    EXPECT_EQ(base->DeleteStored(3), 0);
  }
  std::vector<uint8_t> DeltaBytes() {
    HandedOut delta;
    EXPECT_EQ(base->ExtractDelta(delta.out()), 0);
    return packet_test::SaveBytes(delta.base);
  }
  ArrayPtr Delta() { return packet_test::MakeArray(DeltaBytes()); }
  std::vector<uint8_t> Saved() { return packet_test::SaveBytes(base.get()); }
  // The live records, in slot order, and the change log's length.
  std::vector<Values> Live() {
    std::vector<Values> out;
    for (uint32_t r = 1; r < base->nextRecordNo; ++r) {
      uint8_t state = 0;
      base->ReadStoredField(r, 0, &state, nullptr);
      if (!IsLiveRecordState(state)) continue;
      std::vector<uint8_t> image(base->recordSize);
      base->ReadRecordSlot(r, image.data());
      out.push_back(ValuesOf(base.get(), image.data()));
    }
    return out;
  }
  uint32_t Logged() { return base->changeLog ? base->changeLog->Count() : 0; }
};

// The rows of a result or error packet: an error clone (its details too),
// rows stored without a log.
struct ResultBuilder {
  HandedOut errors;
  explicit ResultBuilder(DSBASE* base) {
    EXPECT_EQ(base->CloneBase(2, TRUE, FALSE, errors.out()), 0);
    EXPECT_EQ(errors->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  }
  // A row of `level` (the clone or one of its details) answering delta
  // record n; the provider's Id and Qty when given; a link field value for
  // a detail row. Its record number.
  static uint32_t AddRow(DSBASE* level, uint32_t n, uint32_t code, uint32_t response = 0,
                         std::optional<Values> provider = std::nullopt, const char* message = "failed",
                         uint32_t linkId = 0) {
    std::vector<uint8_t> r(level->recordSize, 0);
    std::memset(r.data() + level->valueAreaSize, BLANKSTATE_BLANK, level->blankRowSize);
    if (n) level->WriteBufferField(r.data(), 1, &n);
    level->WriteBufferField(r.data(), 2, &response);
    std::string text(message);
    text.resize(300, '\0');  // the write rule copies the field's whole length
    level->WriteBufferField(r.data(), 3, text.data());
    if (code) level->WriteBufferField(r.data(), 6, &code);
    if (provider) {
      level->WriteBufferField(r.data(), 7, &provider->id);
      level->WriteBufferField(r.data(), 8, &provider->qty);
    }
    if (linkId) level->WriteBufferField(r.data(), level->linkFieldNo, &linkId);
    uint32_t made = 0;
    EXPECT_EQ(level->InsertStored(r.data(), &made), 0);
    return made;
  }
  uint32_t Row(uint32_t n, uint32_t code, uint32_t response = 0, std::optional<Values> provider = std::nullopt) {
    return AddRow(errors.base, n, code, response, provider);
  }
  std::vector<uint8_t> Bytes() { return packet_test::SaveBytes(errors.base); }
  ArrayPtr Packet() { return packet_test::MakeArray(Bytes()); }
};

// An error packet defined by hand over the shop's fields, with one row
// answering delta record 2 (error code 7): its ERROR_CODE field holding
// text, or without an ERROR_RECORDNO field (renamed).
enum class HandMade { kTextCode, kNoRecordNo };
inline ArrayPtr HandMadeErrors(HandMade kind) {
  const bool text = kind == HandMade::kTextCode;
  DatasetRef errors;
  EXPECT_EQ(errors.Define({Fld(text ? "ERROR_RECORDNO" : "ERROR_ROW", fldUINT32, 0, 0, 0, 4),
                           Fld("ERROR_RESPONSE", fldUINT32, 0, 0, 0, 4), Fld("ERROR_MESSAGE", fldZSTRING, 255),
                           Fld("ERROR_CONTEXT", fldZSTRING, 127), Fld("ERROR_CATEGORY", fldUINT32, 0, 0, 0, 4),
                           text ? Fld("ERROR_CODE", fldZSTRING, 4) : Fld("ERROR_CODE", fldUINT32, 0, 0, 0, 4),
                           Fld("Id", fldINT32), Fld("Qty", fldINT32), Fld("Name", fldZSTRING, 8)}),
            0);
  EXPECT_EQ(errors->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  std::vector<uint8_t> row(errors->recordSize, 0);
  std::memset(row.data() + errors->valueAreaSize, BLANKSTATE_BLANK, errors->blankRowSize);
  const uint32_t n = 2, code = 7;
  errors->WriteBufferField(row.data(), 1, &n);
  char codeText[8] = "7";
  if (text) errors->WriteBufferField(row.data(), 6, codeText);
  else errors->WriteBufferField(row.data(), 6, &code);
  EXPECT_EQ(errors->InsertStored(row.data(), nullptr), 0);
  return packet_test::MakeArray(packet_test::SaveBytes(errors.get()));
}

// A handler that answers from a script (the last answer repeats) and notes
// each call.
struct Call {
  int32_t status, state, response, code;
  std::string message;
  Values current, original, provider;
  int32_t pathLength;
  bool operator==(const Call&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "{st " << c.status << " state " << c.state << " resp " << c.response << " code " << c.code
            << " cur " << c.current << " orig " << c.original << " prov " << c.provider << " path "
            << c.pathLength << "}";
}

struct Script {
  explicit Script(std::vector<int32_t> a = {}) : answers(std::move(a)) {}
  DSBASE* layout = nullptr;  // the layout of the records the handler is shown
  std::vector<int32_t> answers;
  std::optional<int32_t> correctQty;  // written into the current record before answering
  std::vector<Call> calls;

  int32_t Answer(int32_t status, int32_t state, int32_t response, int32_t code, const char* message,
                 uint8_t* current, uint8_t* original, uint8_t* provider, int32_t pathLength) {
    calls.push_back({status, state, response, code, message, ValuesOf(layout, current),
                     ValuesOf(layout, original), ValuesOf(layout, provider), pathLength});
    if (correctQty && current) layout->WriteBufferField(current, 2, &*correctQty);
    const size_t i = calls.size() - 1;
    // A handler that keeps failing would be asked for ever.
    if (i >= 10) return 1;
    return answers.empty() ? 1 : answers[i < answers.size() ? i : answers.size() - 1];
  }
  static int32_t Reconcile(ClientData client, int32_t status, int32_t state, int32_t response, int32_t code,
                           const char* message, const char*, uint8_t* current, uint8_t* original,
                           uint8_t* provider, int32_t pathLength, const int32_t*) {
    return reinterpret_cast<Script*>(client)->Answer(status, state, response, code, message, current,
                                                     original, provider, pathLength);
  }
  static int32_t ErrorPacket(ClientData client, int32_t status, int32_t state, int32_t response, int32_t code,
                             const char* message, const char*, uint8_t* current, uint8_t* original,
                             uint8_t* provider) {
    return reinterpret_cast<Script*>(client)->Answer(status, state, response, code, message, current,
                                                     original, provider, 0);
  }
  ClientData Client() { return reinterpret_cast<ClientData>(this); }
};

// Rows sorted by Id, as the answer tables list them.
inline std::vector<Values> ById(std::vector<Values> v) {
  std::sort(v.begin(), v.end(), [](Values a, Values b) { return a.id < b.id; });
  return v;
}

// One row of the answer tables both reconcile forms run: the change made in
// a fresh shop, the handler's answers for the one row that answers it, the
// provider's values, and what is left after: the statuses the handler saw,
// the live rows by Id and the log entries.
enum AnswerChange { kModify, kInsert, kDelete };
struct AnswerCase {
  const char* what;
  AnswerChange change;
  std::vector<int32_t> answers;
  std::optional<Values> provider;
  uint32_t code;
  std::vector<int32_t> statuses;
  std::vector<Values> live;
  uint32_t logged;  // entries left
};

// Runs each case through `apply` (shop, delta, result or error packet,
// script), which answers its status.
template <typename Apply>
void RunAnswerCases(const std::vector<AnswerCase>& cases, Apply apply) {
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    Shop shop;
    uint32_t n = 1;
    if (c.change == kModify) {
      shop.Modify(1, 11);
      n = 2;
    }
    if (c.change == kInsert) shop.Insert(4, 40);
    if (c.change == kDelete) {
      ASSERT_EQ(shop.base->DeleteStored(3), 0);
    }
    ResultBuilder result(shop.base.get());
    result.Row(n, c.code, 0, c.provider);
    Script script(c.answers);
    if (c.answers[0] == 4) script.correctQty = 77;
    ASSERT_EQ(apply(shop, shop.Delta().get(), result.Packet().get(), &script), 0);
    std::vector<int32_t> statuses;
    for (const Call& call : script.calls) statuses.push_back(call.status);
    EXPECT_EQ(statuses, c.statuses);
    EXPECT_EQ(ById(shop.Live()), c.live);
    EXPECT_EQ(shop.Logged(), c.logged);
  }
}

}  // namespace reconcile_test
