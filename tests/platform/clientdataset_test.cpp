// The client-dataset component over tables our own engine writes to files.
#include "platform/clientdataset.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/dsbase.h"
#include "engine/core/dscursor.h"
#include "engine/core/factory.h"
#include "engine/getter.h"
#include "engine/core/module.h"
#include "engine/peltalib.h"
#include "platform/dsintf.h"
#include "tests/core/dataset_fixture.h"
#include "tests/expr/expr_builder.h"
#include "tests/packet/packet_builder.h"
#include "tests/platform/unprivileged.h"

namespace {

constexpr uint32_t kBool8Param = (3u << 16) | 1u | 0x80000000u;  // boolean, kept in the packet
// Field numbers count from 1 and follow the order of the descriptors in WriteTable, so reordering
// those descriptors means changing these as well.
constexpr uint32_t kIdField = 1, kNameField = 2, kNoteField = 3;

// The strings are borrowed, so whatever they point into has to outlive the WriteTable call. The
// note must not be null because its length is taken with strlen; "" gives a memo of zero bytes.
struct Row {
  int32_t id;
  const char* name;
  const char* note;
};

// A file that cannot be opened gives an empty vector, the same result as an empty file.
std::vector<uint8_t> FileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the packet of `base` to `path`.
void SaveToFile(TDSBASE* base, const std::string& path) {
  // WritePacket hands over an array that is destroyed here, after the access to its data has
  // ended. Its element count serves as the file length, one byte per element. As in the other void
  // helpers, a failed ASSERT leaves just this function, and the calling test goes on.
  PacketArray packet = nullptr;
  ASSERT_EQ(base->WritePacket(&packet), 0);
  void* data = nullptr;
  SafeArrayAccessData(packet, &data);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(data, 1, packet->rgsabound[0].cElements, f);
  std::fclose(f);
  SafeArrayUnaccessData(packet);
  SafeArrayDestroy(packet);
}

// Dataset parameters the table may carry: name and value bytes.
using Params = std::vector<std::pair<const char*, std::vector<uint8_t>>>;
constexpr uint32_t kProgramParam = (11u << 16) | 4u | 0x400000u;  // binary, u32 length

// Builds a table of ID, NAME and NOTE (a memo) through the engine and writes
// its packet to `path`; `param` names a boolean dataset parameter set to true,
// `programs` are binary ones added after the rows.
void WriteTable(const std::string& path, const std::vector<Row>& rows, const char* param = nullptr,
                bool nameRequired = false, const Params& programs = {}) {
  TDSBASE* base = nullptr;
  TDSCursor* cursor = nullptr;
  ASSERT_EQ(DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base)), S_OK);
  std::vector<FieldDescriptor> fields = {Fld("ID", fldINT32), Fld("NAME", fldZSTRING, 20),
                                         Fld("NOTE", fldBLOB, 0, 0, fldstMEMO)};
  // Index 1 is NAME, whose field number is 2: the vector counts from 0, the engine from 1.
  if (nameRequired) fields[1].attributes |= FIELDATTR_REQUIRED;
  ASSERT_EQ(base->DefineFields(3, fields.data(), "T"), 0);
  // Logging goes off before the first AddRecord, so the rows are stored as plain data and not as
  // pending inserts in a change log.
  ASSERT_EQ(base->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  ASSERT_EQ(DSIntf::CreateDbObject(CLSID_DSCursor, IID_IDSCursor, reinterpret_cast<void**>(&cursor)),
            S_OK);
  ASSERT_EQ(cursor->AttachBase(base), 0);
  BaseInfo info{};
  base->GetBaseInfo(&info);
  // The record size is known once the fields are defined. One buffer serves all rows, which is why
  // BlankRecord comes first in the loop: it clears what the previous row left behind.
  std::vector<uint8_t> record(static_cast<size_t>(info.recordSize));
  for (const Row& r : rows) {
    ASSERT_EQ(cursor->BlankRecord(record.data()), 0);
    ASSERT_EQ(cursor->WriteField(record.data(), kIdField, &r.id), 0);
    ASSERT_EQ(cursor->WriteField(record.data(), kNameField, r.name), 0);
    ASSERT_EQ(cursor->WriteBlob(record.data(), kNoteField, 0, r.note,
                                static_cast<uint32_t>(std::strlen(r.note))), 0);
    ASSERT_EQ(cursor->AddRecord(record.data()), 0);
  }
  if (param) {
    const uint8_t on = 1;
    ASSERT_EQ(base->AddOptionalParam(0, param, kBool8Param, 1, &on), 0);
  }
  for (const auto& [name, block] : programs)
    ASSERT_EQ(base->AddOptionalParam(0, name, kProgramParam, static_cast<uint32_t>(block.size()),
                                      block.data()),
              0);
  SaveToFile(base, path);
  cursor->Release();
  base->Release();
}

// Writes a table of ID and LINES, a nested table of QTY: order 1 has two
// lines, order 2 none.
void WriteOrders(const std::string& path) {
  TDSBASE* base = nullptr;
  ASSERT_EQ(DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base)), S_OK);
  // The third descriptor, QTY, belongs to the nested table: LINES announces one child and its
  // children follow it. The top level therefore has two fields, ID as 1 and LINES as 2, while QTY
  // is field 1 of the nested base.
  std::vector<FieldDescriptor> fields = {Fld("ID", fldINT32), Fld("LINES", fldTABLE, 1, 1), Fld("QTY", fldINT32)};
  ASSERT_EQ(base->DefineFields(3, fields.data(), "ORDERS"), 0);
  auto* master = static_cast<DSBASE*>(base);
  ASSERT_EQ(master->SetBaseProperty(BASEPROP_CHANGE_LOGGING, 0), 0);
  TDSBASE* nested = nullptr;
  ASSERT_EQ(base->GetNestedBase(2, &nested), 0);
  auto* detail = static_cast<DSBASE*>(nested);
  // Each line carries its order's number in the link field. Both pairs name order 1, with
  // quantities 5 and 7, so order 2 is left with nothing linked to it.
  for (const auto& [order, qty] : {std::pair{1u, 5}, std::pair{1u, 7}}) {
    std::vector<uint8_t> line(detail->recordSize, 0);
    ASSERT_EQ(detail->WriteBufferField(line.data(), 1, &qty), 0);
    ASSERT_EQ(detail->WriteBufferField(line.data(), detail->linkFieldNo, &order), 0);
    ASSERT_EQ(detail->InsertStored(line.data(), nullptr), 0);
  }
  nested->Release();
  // The order number is written twice: as ID, and in LINES as the value that the link field of the
  // lines is matched with. A 1 there finds the two lines, a 2 finds none. The two values are
  // independent afterwards, so a later change of ID does not cut the lines off.
  for (uint32_t order : {1u, 2u}) {
    std::vector<uint8_t> row(master->recordSize, 0);
    ASSERT_EQ(master->WriteBufferField(row.data(), 1, &order), 0);
    ASSERT_EQ(master->WriteBufferField(row.data(), 2, &order), 0);
    ASSERT_EQ(master->InsertStored(row.data(), nullptr), 0);
  }
  SaveToFile(base, path);
  base->Release();
}

// Gives each test a private folder with a path in it at which no file exists yet; the test writes
// a table there with WriteTable or WriteOrders and then opens it through the component. Tests
// about permissions use UserTable instead, because the folder made here belongs to whoever runs
// the tests.
class ClientDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PeltaLib::Initialize();
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/cdsXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    path_ = dir_ + "/table.cds";
  }
  void TearDown() override {
    if (!userFolder_.empty()) std::filesystem::remove_all(userFolder_);
    std::remove(path_.c_str());
    std::remove((path_ + ".saving").c_str());
    // rmdir succeeds on an empty folder alone. A test that puts anything besides the table and its
    // ".saving" companion into dir_ has to remove it itself, as those with victim.txt and link.cds
    // do.
    rmdir(dir_.c_str());
  }
  // The change log is switched off after Open, once there is a dataset to switch it on, so that
  // edits go straight into the rows.
  void Open(TClientDataSet& cds) {
    cds.FileName = path_;
    cds.Open();
    cds.SetLogChanges(false);
  }
  // Walks the whole table and leaves the component at the end, so a test that needs a particular
  // row afterwards has to move there again.
  std::vector<std::string> Names(TClientDataSet& cds) {
    std::vector<std::string> out;
    for (cds.First(); !cds.Eof(); cds.Next()) out.push_back(cds.DisplayText(kNameField));
    return out;
  }
  // The table, in a fresh folder that the unprivileged user may write to,
  // given to that user with `mode`; "" on failure. The folder goes at TearDown.
  std::string UserTable(mode_t mode) {
    userFolder_ = unprivileged::Folder(0777);
    if (userFolder_.empty()) return "";
    const std::string path = userFolder_ + "/table.cds";
    // The table is written first and handed over second: with a mode such as 0444 the order
    // matters, since the file could then no longer be opened for writing by an ordinary user.
    WriteTable(path, rows_);
    return unprivileged::Hand(path, mode) ? path : "";
  }
  const std::vector<Row> rows_ = {{1, "alpha", "first note"}, {2, "beta", ""}, {3, "gamma", "third"}};
  std::string dir_, path_, userFolder_;
};

// Covers reading: the field name is found regardless of case, a memo shows a placeholder in
// DisplayText and its content in MemoText, and ordinals run from 1, so with three rows 3 is
// accepted and 4 is refused.
TEST_F(ClientDataSetTest, OpensAndShowsRowsAndMemoText) {
  WriteTable(path_, rows_);
  TClientDataSet cds;
  Open(cds);
  EXPECT_EQ(cds.RecordCount(), 3u);
  EXPECT_EQ(cds.FieldCount(), 3u);
  EXPECT_EQ(cds.FieldByName("name"), kNameField);
  EXPECT_TRUE(cds.IsMemo(kNoteField));
  EXPECT_FALSE(cds.IsMemo(kNameField));
  cds.First();
  EXPECT_EQ(cds.DisplayText(kIdField), "1");
  EXPECT_EQ(cds.DisplayText(kNoteField), "(MEMO)");
  EXPECT_EQ(cds.MemoText(kNoteField), "first note");
  EXPECT_EQ(Names(cds), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  ASSERT_TRUE(cds.MoveToOrdinal(3));
  EXPECT_EQ(cds.MemoText(kNoteField), "third");
  EXPECT_FALSE(cds.MoveToOrdinal(4));
}

// The reason text of a case does double duty: it is the expected error, and for EISDIR and EFBIG
// it also selects the extra preparation of the path. Both kinds of failure must leave the
// component inactive.
TEST_F(ClientDataSetTest, MissingEmptyOrForeignFileFailsToOpen) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;  // empty with `write` false: no file at all
    bool write;
    std::string reason;          // the file error's reason; "" for the engine's refusal
  };
  const std::vector<Case> cases = {
      {"missing", {}, false, std::strerror(ENOENT)},
      {"empty", {}, true, "The file is empty"},
      {"a folder", {}, false, std::strerror(EISDIR)},
      {"not a packet", {'h', 'e', 'l', 'l', 'o'}, true, ""},
      {"past 4 GB", {'h'}, true, std::strerror(EFBIG)}};
  for (const Case& c : cases) {
    std::remove(path_.c_str());
    if (c.write) {
      FILE* f = std::fopen(path_.c_str(), "wb");
      if (!c.bytes.empty()) std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    if (c.reason == std::strerror(EISDIR)) {
      ASSERT_EQ(mkdir(path_.c_str(), 0700), 0);
    }
    if (c.reason == std::strerror(EFBIG)) {
      // The file grows from one byte to 4294967296, the first length that does not fit in 32 bits.
      ASSERT_EQ(truncate(path_.c_str(), off_t{1} << 32), 0);  // sparse: no disk is used
    }
    TClientDataSet cds;
    cds.FileName = path_;
    try {
      cds.Open();
      ADD_FAILURE() << c.what << " opened";
    } catch (const EFileError& e) {
      EXPECT_EQ(e.Reason(), c.reason) << c.what;
      EXPECT_EQ(e.File(), path_) << c.what;
    } catch (const EDBClient& e) {
      EXPECT_EQ(c.reason, "") << c.what;
      EXPECT_STRNE(e.what(), "") << c.what;
    }
    EXPECT_FALSE(cds.Active()) << c.what;
    // Removes the folder of the EISDIR case; for a regular file the call fails without effect, and
    // the remove at the top of the next round or in TearDown deals with it.
    rmdir(path_.c_str());
  }
}

TEST_F(ClientDataSetTest, TableFromAPipeLoadsWhole) {
  // A pipe tells no length: the table is read in chunks however long it is.
  struct Case {
    const char* what;
    int32_t rows;
  };
  const Case cases[] = {{"shorter than a chunk", 3}, {"several chunks long", 20000}};
  for (const Case& c : cases) {
    std::vector<Row> rows;
    std::vector<std::string> names;
    // All names are built before any row is. Growing the vector moves the strings and would leave
    // pointers from c_str dangling, so the two loops cannot be merged.
    for (int32_t i = 0; i < c.rows; ++i) names.push_back("name " + std::to_string(i));
    for (int32_t i = 0; i < c.rows; ++i) rows.push_back({i, names[static_cast<size_t>(i)].c_str(), "a note"});
    const std::string file = dir_ + "/source.cds";
    WriteTable(file, rows);
    const std::vector<uint8_t> bytes = FileBytes(file);
    std::remove(file.c_str());
    std::remove(path_.c_str());
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    // Opening a pipe blocks until the other end is opened too, so the writer needs its own thread
    // while the component reads on this one.
    std::thread writer([&] {
      FILE* f = std::fopen(path_.c_str(), "wb");
      if (!f) return;
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    });
    TClientDataSet cds;
    // An exception must not skip the join below: destroying a thread that is still joinable ends
    // the whole process.
    try {
      Open(cds);
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
    }
    writer.join();
    ASSERT_TRUE(cds.Active()) << c.what;
    EXPECT_EQ(cds.RecordCount(), static_cast<uint32_t>(c.rows)) << c.what;
    ASSERT_TRUE(cds.MoveToOrdinal(static_cast<uint32_t>(c.rows))) << c.what;
    EXPECT_EQ(cds.DisplayText(kNameField), names.back()) << c.what;
    // Nothing may be written back here, as path_ is a pipe that has lost its other end.
    cds.CloseWithoutSaving();
  }
}

// Starting an insert or an edit does not count as a change; setting a field does. CheckBrowseMode
// then posts or drops the row accordingly. The start is on row 2, yet "delta" ends up fourth
// because a new row is appended. Reopening the file shows that what was saved agrees with what was
// seen.
TEST_F(ClientDataSetTest, LeavingARowPostsItWhenChangedAndDropsItWhenNot) {
  struct Case {
    const char* what;
    bool insert;
    const char* name;  // typed into NAME; nullptr: nothing typed
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"untouched new row", true, nullptr, {"alpha", "beta", "gamma"}},
      {"filled new row", true, "delta", {"alpha", "beta", "gamma", "delta"}},
      {"untouched edit", false, nullptr, {"alpha", "beta", "gamma"}},
      {"changed edit", false, "BETA", {"alpha", "BETA", "gamma"}},
  };
  for (const Case& c : cases) {
    WriteTable(path_, rows_);
    TClientDataSet cds;
    Open(cds);
    ASSERT_TRUE(cds.MoveToOrdinal(2));
    c.insert ? cds.Insert() : cds.Edit();
    EXPECT_FALSE(cds.Modified()) << c.what;
    if (c.name) cds.SetFieldText(kNameField, c.name);
    EXPECT_EQ(cds.Modified(), c.name != nullptr) << c.what;
    cds.CheckBrowseMode();
    EXPECT_FALSE(cds.Editing()) << c.what;
    // A dropped row leaves the user on the row they were on.
    if (!c.name) {
      EXPECT_EQ(cds.DisplayText(kNameField), "beta") << c.what;
    }
    EXPECT_EQ(Names(cds), c.names) << c.what;
    cds.Close();
    TClientDataSet again;
    Open(again);
    EXPECT_EQ(Names(again), c.names) << c.what;
  }
}

// Refusals by the engine arrive as EDBClient with a nonzero code and a text; a value that is no
// number, or a second Insert, is expected as EDatabaseError. The bad value leaves the insert
// pending, which is what makes the second Insert fail, and Cancel brings the count back to 3.
TEST_F(ClientDataSetTest, RefusalsCarryTheirTexts) {
  WriteTable(path_, rows_);
  TClientDataSet cds;
  Open(cds);
  cds.First();
  try {
    cds.MemoText(kIdField);  // the engine has no blob in an integer field
    ADD_FAILURE() << "blob read of an integer accepted";
  } catch (const EDBClient& e) {
    EXPECT_NE(e.Code(), 0);
    EXPECT_STRNE(e.what(), "");
  }
  cds.Insert();
  EXPECT_THROW(cds.SetFieldText(kIdField, "12x"), EDatabaseError);
  EXPECT_THROW(cds.Insert(), EDatabaseError);  // already inserting
  cds.Cancel();
  EXPECT_EQ(cds.RecordCount(), 3u);
}

// Opening, switching the log off and walking the rows must not count as edits; the file is
// compared byte for byte.
TEST_F(ClientDataSetTest, OpenAndCloseWithoutEditsLeavesFileUntouched) {
  WriteTable(path_, rows_);
  const std::vector<uint8_t> before = FileBytes(path_);
  {
    TClientDataSet cds;
    Open(cds);
    Names(cds);
    cds.Close();
  }
  EXPECT_EQ(FileBytes(path_), before);
}

// Each case starts from a newly written table, and the first component is gone before the second
// one opens the file, so the names checked come from disk and not from memory.
TEST_F(ClientDataSetTest, EditsAreSavedOnClose) {
  struct Case {
    const char* what;
    void (*edit)(TClientDataSet&);
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"insert",
       [](TClientDataSet& c) {
         c.Insert();
         c.SetFieldText(kIdField, "4");
         c.SetFieldText(kNameField, "delta");
         c.SetFieldText(kNoteField, "new memo");
         c.Post();
       },
       {"alpha", "beta", "gamma", "delta"}},
      {"edit",
       [](TClientDataSet& c) {
         c.First();
         c.Edit();
         c.SetFieldText(kNameField, "ALPHA");
         c.Post();
       },
       {"ALPHA", "beta", "gamma"}},
      {"delete",
       [](TClientDataSet& c) {
         c.First();
         c.Next();
         c.Delete();
         EXPECT_EQ(c.DisplayText(kNameField), "gamma");  // stepped onto the following row
       },
       {"alpha", "gamma"}},
      {"delete all", [](TClientDataSet& c) { c.EmptyDataSet(); }, {}},
  };
  for (const Case& c : cases) {
    WriteTable(path_, rows_);
    {
      TClientDataSet cds;
      Open(cds);
      c.edit(cds);
      cds.Close();
    }
    TClientDataSet again;
    Open(again);
    EXPECT_EQ(Names(again), c.names) << c.what;
    EXPECT_EQ(again.RecordCount(), c.names.size()) << c.what;
  }
}

TEST_F(ClientDataSetTest, MemosWrittenOnInsertAndEditReload) {
  // There is no Close in this block: the edits reach the file when the component goes out of
  // scope, and the second component relies on that.
  WriteTable(path_, rows_);
  {
    TClientDataSet cds;
    Open(cds);
    cds.Insert();
    cds.SetFieldText(kIdField, "9");
    cds.SetFieldText(kNoteField, "memo of nine");
    cds.Post();
    EXPECT_EQ(cds.DisplayText(kIdField), "9");  // the cursor stands on the new row
    ASSERT_TRUE(cds.MoveToOrdinal(2));
    cds.Edit();
    cds.SetFieldText(kNoteField, "now written");
    EXPECT_EQ(cds.MemoText(kNoteField), "now written");  // the pending row shows it
    cds.Post();
    ASSERT_TRUE(cds.MoveToOrdinal(1));
    cds.Edit();
    cds.SetFieldText(kNoteField, "");  // emptied
    cds.Post();
  }
  TClientDataSet again;
  Open(again);
  const std::vector<std::string> notes = {"", "now written", "third", "memo of nine"};
  for (uint32_t i = 0; i < notes.size(); ++i) {
    ASSERT_TRUE(again.MoveToOrdinal(i + 1));
    EXPECT_EQ(again.MemoText(kNoteField), notes[i]) << i + 1;
  }
  // The last name is empty because the inserted row was given an ID and a note but no NAME, which
  // is allowed as long as the field is not required.
  EXPECT_EQ(Names(again), (std::vector<std::string>{"alpha", "beta", "gamma", ""}));
}

// The cases run on one component without reopening, so the rows pile up: the count goes 3, 4, 5,
// 6, and after each Post the record number equals the count, meaning that the new row is last and
// current.
TEST_F(ClientDataSetTest, InsertFromAnyPlaceAppendsAndStandsOnTheNewRow) {
  WriteTable(path_, rows_);
  TClientDataSet cds;
  Open(cds);
  struct Case {
    void (*place)(TClientDataSet&);
    int32_t id;
  };
  const Case cases[] = {{[](TClientDataSet& c) { c.MoveToOrdinal(2); }, 10},
                        {[](TClientDataSet& c) { c.First(); c.Prior(); }, 11},  // before the first row
                        {[](TClientDataSet& c) { for (c.First(); !c.Eof(); c.Next()) {} }, 12}};
  // Raised inside the count check below and used again by the record number check, so those two
  // must stay in this order.
  uint32_t count = 3;
  for (const Case& c : cases) {
    c.place(cds);
    cds.Insert();
    cds.SetFieldText(kIdField, std::to_string(c.id));
    cds.Post();
    EXPECT_EQ(cds.DisplayText(kIdField), std::to_string(c.id));
    EXPECT_EQ(cds.RecordCount(), ++count);
    EXPECT_EQ(cds.RecNo(), count);
  }
}

// The component treats the nested table as one field of the order. Order 1 is refused deletion
// because of its two lines, order 2 goes, 3 is appended, and 1 is renumbered to 10, which gives
// the IDs 10 and 3 after the reload.
TEST_F(ClientDataSetTest, ATableWithNestedLinesIsEditedAtItsTopLevel) {
  WriteOrders(path_);
  {
    TClientDataSet cds;
    Open(cds);
    EXPECT_EQ(cds.RecordCount(), 2u);
    ASSERT_TRUE(cds.MoveToOrdinal(1));
    EXPECT_EQ(cds.DisplayText(2), "(DATASET)");
    try {
      cds.Delete();
      ADD_FAILURE() << "an order with lines was deleted";
    } catch (const EDBClient& e) {
      EXPECT_EQ(e.Code(), DSERR_DETAILRECORDSEXIST);
      EXPECT_STREQ(e.what(), "Cannot delete master record with details.");
    }
    ASSERT_TRUE(cds.MoveToOrdinal(2));
    cds.Delete();  // no lines
    cds.Insert();
    cds.SetFieldText(1, "3");
    cds.Post();
    cds.First();
    cds.Edit();
    cds.SetFieldText(1, "10");
    cds.Post();
  }
  TClientDataSet again;
  Open(again);
  std::vector<std::string> ids;
  for (again.First(); !again.Eof(); again.Next()) ids.push_back(again.DisplayText(1));
  EXPECT_EQ(ids, (std::vector<std::string>{"10", "3"}));
  // The first order kept its lines through the edits and the save.
  TDSBASE* reread = nullptr;
  // The component shows a nested table as mere "(DATASET)" text, so the saved lines are counted
  // through the engine, by loading the file's bytes into a separate base.
  ASSERT_EQ(DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&reread)), S_OK);
  packet_test::ArrayPtr packet = packet_test::MakeArray(FileBytes(path_));
  ASSERT_EQ(reread->AppendPacket(packet.get(), TRUE), 0);
  TDSBASE* lines = nullptr;
  ASSERT_EQ(reread->GetNestedBase(2, &lines), 0);
  EXPECT_EQ(static_cast<DSBASE*>(lines)->liveCount, 2u);
  lines->Release();
  reread->Release();
}

// Each parameter blocks one operation at its very start, before any row changes. EmptyDataSet is
// outside these checks and clears the table even under DISABLE_DELETES.
TEST_F(ClientDataSetTest, DisabledOperationsAreRefusedButEmptyingIsNot) {
  struct Case {
    const char* param;
    const char* message;
    void (*action)(TClientDataSet&);
  };
  const std::vector<Case> cases = {
      {"DISABLE_INSERTS", "Inserts are not allowed", [](TClientDataSet& c) { c.Insert(); }},
      {"DISABLE_EDITS", "Modifications are not allowed", [](TClientDataSet& c) { c.Edit(); }},
      {"DISABLE_DELETES", "Deletes are not allowed", [](TClientDataSet& c) { c.Delete(); }},
  };
  for (const Case& c : cases) {
    WriteTable(path_, rows_, c.param);
    TClientDataSet cds;
    Open(cds);
    try {
      c.action(cds);
      ADD_FAILURE() << c.param << " not refused";
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(cds.RecordCount(), 3u) << c.param;
    cds.EmptyDataSet();
    EXPECT_EQ(cds.RecordCount(), 0u) << c.param;
  }
}

// A child that saves where it may not reports which check failed by its exit code.
enum SaveCheck { kSaveOk = 0, kNotRefused, kWrongReason, kFileChanged, kEditsLost, kNotSaved, kModeLost };

// Opens `path` with the change log off, as the viewer does, and empties the table.
void OpenAndEmpty(TClientDataSet& cds, const std::string& path) {
  cds.FileName = path;
  cds.Open();
  cds.SetLogChanges(false);
  // Emptying is an edit that Close has to save, and its outcome is easy to recognise: zero rows if
  // the save went through, the old three if not.
  cds.EmptyDataSet();
}

// The rows a fresh component finds in `path`.
uint32_t RowsIn(const std::string& path) {
  TClientDataSet cds;
  cds.FileName = path;
  cds.Open();
  return cds.RecordCount();
}

// The checks run in a child under another user, where a failed EXPECT would not reach this
// process, so each outcome becomes an exit code. A refused save must leave the file's bytes alone
// and the component active with its edits, so that a second Close can succeed.
TEST_F(ClientDataSetTest, FailedSaveKeepsTheOldFileAndTheEdits) {
  const std::string path = UserTable(0444);
  ASSERT_FALSE(path.empty());
  const std::vector<uint8_t> before = FileBytes(path);
  const int result = unprivileged::Run([&] {
    TClientDataSet cds;
    OpenAndEmpty(cds, path);
    try {
      cds.Close();
      // The enum value is turned into int because all returns of a lambda without a declared type
      // must agree.
      return int{kNotRefused};
    } catch (const EFileError& e) {
      if (e.Reason() != std::strerror(EACCES) || e.File() != path) return int{kWrongReason};
    }
    if (FileBytes(path) != before) return int{kFileChanged};
    if (!cds.Active()) return int{kEditsLost};
    // Once the file may be written, the same edits are saved.
    chmod(path.c_str(), 0644);
    cds.Close();
    return RowsIn(path) == 0 ? int{kSaveOk} : int{kNotSaved};
  });
  EXPECT_EQ(result, kSaveOk);
}

// Write permission on the table itself decides, not what the folder would allow. A root-owned 0644
// file in a 0777 folder could be replaced by a rename, yet the save must be refused. Conversely, a
// writable file is saved even where no temporary file can be made or, as in a sticky folder,
// another user's file cannot be replaced.
TEST_F(ClientDataSetTest, ASaveHonoursTheTablesOwnPermissions) {
  struct Case {
    const char* what;
    mode_t folderMode;
    mode_t fileMode;
    bool rootsFile;   // the file stays root's (only when the tests run as root)
    bool plant;       // a folder holds the temporary file's name
    bool saved;       // in place when the temporary file cannot be made
  };
  const Case cases[] = {
      {"read-only file, writable folder", 0777, 0444, false, false, false},
      {"another user's file, writable folder", 0777, 0644, true, false, false},
      {"writable file, folder refuses the temporary file", 0555, 0644, false, false, true},
      {"writable file, a folder at the temporary name", 0777, 0644, false, true, true},
      {"another user's writable file in a sticky folder", 01777, 0666, true, false, true},
  };
  for (const Case& c : cases) {
    // Giving the user a file owned by root takes root, so these cases are skipped in an ordinary
    // run.
    if (c.rootsFile && !unprivileged::IsRoot()) continue;
    const std::string folder = unprivileged::Folder(0777);
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/table.cds";
    WriteTable(path, rows_);
    if (c.plant) {
      ASSERT_EQ(mkdir((path + ".saving").c_str(), 0700), 0);
    }
    ASSERT_TRUE(c.rootsFile ? chmod(path.c_str(), c.fileMode) == 0 : unprivileged::Hand(path, c.fileMode));
    // The folder's mode comes last, since 0555 would keep an ordinary user from creating the table
    // or the planted folder.
    ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
    const std::vector<uint8_t> before = FileBytes(path);
    const int result = unprivileged::Run([&] {
      TClientDataSet cds;
      OpenAndEmpty(cds, path);
      try {
        cds.Close();
      } catch (const EFileError& e) {
        if (c.saved) return int{kNotSaved};
        if (e.Reason() != std::strerror(EACCES)) return int{kWrongReason};
        return FileBytes(path) == before ? int{kSaveOk} : int{kFileChanged};
      }
      if (!c.saved) return int{kNotRefused};
      struct stat st {};
      // The mask keeps the set-id and sticky bits along with the permissions, so losing any of
      // them counts as a lost mode.
      if (stat(path.c_str(), &st) != 0 || (st.st_mode & 07777) != c.fileMode) return int{kModeLost};
      return RowsIn(path) == 0 ? int{kSaveOk} : int{kNotSaved};
    });
    EXPECT_EQ(result, kSaveOk) << c.what;
    // Entries cannot be removed from a 0555 folder without root, so write access is restored
    // before the clean-up.
    chmod(folder.c_str(), 0700);
    std::filesystem::remove_all(folder);
  }
}

// Mode 0200 lets the user write but not read. The child returns 1 for an error with the wrong
// details and 2 if the table opened after all.
TEST_F(ClientDataSetTest, AFileThatCannotBeReadSaysWhy) {
  const std::string path = UserTable(0200);
  ASSERT_FALSE(path.empty());
  const int result = unprivileged::Run([&] {
    TClientDataSet cds;
    cds.FileName = path;
    try {
      cds.Open();
    } catch (const EFileError& e) {
      return e.Reason() == std::strerror(EACCES) && e.File() == path && !cds.Active() ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(result, 0);
}

// Opening the temporary name with a plain "wb" would follow the link and truncate the file behind
// it. That file must keep its text, and the save must still succeed, as the empty table found on
// reopening shows.
TEST_F(ClientDataSetTest, ASaveNeverWritesThroughWhatHoldsTheTemporaryName) {
  WriteTable(path_, rows_);
  const std::string victim = dir_ + "/victim.txt";
  FILE* f = std::fopen(victim.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("precious", f);
  std::fclose(f);
  ASSERT_EQ(symlink(victim.c_str(), (path_ + ".saving").c_str()), 0);
  {
    TClientDataSet cds;
    Open(cds);
    cds.EmptyDataSet();
    cds.Close();
  }
  const std::vector<uint8_t> kept = FileBytes(victim);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "precious");
  TClientDataSet again;
  Open(again);
  EXPECT_EQ(again.RecordCount(), 0u);
  std::remove(victim.c_str());
}

// After the failed Post the insert is still pending and Cancel has to return to row 2. The Delete
// proves that the position is real and not just displayed: it takes out "beta", so "gamma" becomes
// current and two rows remain.
TEST_F(ClientDataSetTest, AFailedInsertLeavesThePlaceAsItWas) {
  WriteTable(path_, rows_, nullptr, true);
  TClientDataSet cds;
  Open(cds);
  ASSERT_TRUE(cds.MoveToOrdinal(2));
  cds.Insert();
  cds.SetFieldText(kIdField, "9");  // NAME, which is required, stays blank
  EXPECT_THROW(cds.Post(), EDBClient);
  cds.Cancel();
  EXPECT_EQ(cds.RecNo(), 2u);
  EXPECT_EQ(cds.DisplayText(kNameField), "beta");
  cds.Delete();
  EXPECT_EQ(cds.DisplayText(kNameField), "gamma");
  EXPECT_EQ(cds.RecordCount(), 2u);
}

// DisplayTextAt may visit other rows but has to come back, or the Post would land on the wrong
// one. The end position counts as a place too: from the end Prior gives "gamma", whereas a
// component left on row 2 by the read would step back to "alpha".
TEST_F(ClientDataSetTest, OtherRowsReadWhileEditingLeaveThePlaceAlone) {
  WriteTable(path_, rows_);
  TClientDataSet cds;
  Open(cds);
  ASSERT_TRUE(cds.MoveToOrdinal(2));
  cds.Edit();
  cds.SetFieldText(kNameField, "BETA");
  EXPECT_EQ(cds.DisplayTextAt(1, kNameField), "alpha");  // a grid reads the rows it shows
  EXPECT_EQ(cds.DisplayTextAt(3, kNameField), "gamma");
  cds.Post();
  EXPECT_EQ(Names(cds), (std::vector<std::string>{"alpha", "BETA", "gamma"}));
  // At the end, reading a row leaves the component at the end.
  for (cds.First(); !cds.Eof(); cds.Next()) {}
  EXPECT_EQ(cds.DisplayTextAt(2, kNameField), "BETA");
  EXPECT_TRUE(cds.Eof());
  cds.Prior();
  EXPECT_EQ(cds.DisplayText(kNameField), "gamma");
}


// A save that renamed a new file over the name it was given would turn the link into a regular
// file. lstat looks at the link itself, stat at the table behind it, which must still have mode
// 0640.
TEST_F(ClientDataSetTest, SaveThroughALinkRewritesTheTableAndKeepsItsMode) {
  WriteTable(path_, rows_);
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const std::string link = dir_ + "/link.cds";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);
  {
    TClientDataSet cds;
    cds.FileName = link;
    cds.Open();
    cds.SetLogChanges(false);
    cds.EmptyDataSet();
    cds.Close();
  }
  struct stat st {};
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  TClientDataSet again;
  Open(again);
  EXPECT_EQ(again.RecordCount(), 0u);
  std::remove(link.c_str());
}

// A cursor whose dataset seems to lack its order at the first bind, as one
// whose default order was never made would.
class OrderMissingAtFirstBind : public DSCursor {
 public:
  // The first call returns without binding anything; later ones go to the real cursor.
  DSStatus AttachBase(TDSBASE* base) override {
    if (++binds == 1) return DSERR_NOSUCHINDEX;
    return DSCursor::AttachBase(base);
  }
  // Static because the component creates its cursors through the factory and the test holds no
  // pointer to them. It counts over all such cursors, so a test resets it first.
  static inline int binds = 0;
};

class OrderMissingFactory : public DS_Factory {
 public:
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    // On success the reference taken by QueryInterface passes to the caller; on failure nobody
    // holds one, so the cursor is deleted directly.
    auto* cursor = new OrderMissingAtFirstBind();
    const HRESULT hr = cursor->QueryInterface(riid, ppv);
    if (hr != S_OK) delete cursor;
    return hr;
  }
};

HRESULT GetterWithOrderMissing(REFCLSID clsid, REFIID riid, void** ppv) {
  // Cursors alone are replaced; each other class comes from the engine's own entry point.
  if (!IsEqualGUID(clsid, CLSID_DSCursor)) return DllGetClassObject(clsid, riid, ppv);
  auto* factory = new OrderMissingFactory();
  // The reference held around QueryInterface means that the Release below frees the factory if the
  // interface was refused, and otherwise leaves the caller's reference as the one remaining.
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

TEST_F(ClientDataSetTest, AMissingOrderIsMadeAndTheBindTriedAgain) {
  WriteTable(path_, rows_);
  // The getter is shared by the whole process. It is registered after WriteTable, which binds a
  // cursor of its own and would run into the staged failure, and it is put back at the end for the
  // tests that follow. Two binds are expected: the one that fails and the one retry.
  DSIntf::RegisterGetter(GetterWithOrderMissing);
  OrderMissingAtFirstBind::binds = 0;
  {
    TClientDataSet cds;
    Open(cds);
    EXPECT_EQ(OrderMissingAtFirstBind::binds, 2);
    EXPECT_EQ(Names(cds), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  }
  DSIntf::RegisterGetter(DllGetClassObject);
}

}  // namespace

// A table saved with a constraint and a default value on ID opens with both:
// a new row shows the default, a value the constraint refuses is refused
// with the constraint's message, and both survive the save.
TEST_F(ClientDataSetTest, AddGetsTheDefaultAndRefusesWhatBreaksAConstraint) {
  using exprtest::ExprProgram;
  ExprProgram positive, hundred;
  // The first program tests ID > 0, the second assigns 100 to ID; the default itself satisfies the
  // constraint.
  const auto idAboveZero = positive.Build(positive.Binary(exprtest::opGt, positive.Field("ID"), positive.Int32(0)));
  const auto idHundred = hundred.Build(hundred.Assign(hundred.Int32(100), hundred.Field("ID")));
  const Params rules = {
      {"BDEDOMAIN_X", ExprProgram::WithHeader("ID must be positive", kIdField, 0, idAboveZero)},
      {"BDEDEFAULT_X", ExprProgram::WithHeader("", kIdField, 0, idHundred, false)}};
  WriteTable(path_, rows_, nullptr, false, rules);
  // The second round opens what the first one saved, which is how the rules are shown to survive.
  // Round 0 goes from 3 rows to 4 with ID 7, round 1 from 4 to 5 with ID 8, hence 4 + round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TClientDataSet cds;
    Open(cds);
    cds.Insert();
    EXPECT_EQ(cds.DisplayText(kIdField), "100");
    try {
      // The constraint is checked as soon as the field is set, not at Post, and the refused -5
      // leaves the default 100 in the pending row.
      cds.SetFieldText(kIdField, "-5");
      ADD_FAILURE() << "a value the constraint refuses was taken";
    } catch (const EDBClient& e) {
      EXPECT_EQ(e.Code(), DSERR_CONSTRAINTFAILED);
      EXPECT_STREQ(e.what(), "ID must be positive");
    }
    EXPECT_EQ(cds.DisplayText(kIdField), "100");
    cds.SetFieldText(kIdField, std::to_string(7 + round));
    cds.SetFieldText(kNameField, "delta");
    cds.Post();
    EXPECT_EQ(cds.RecordCount(), 4u + round);
    cds.Close();
  }
}
