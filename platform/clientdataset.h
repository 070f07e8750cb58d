// The client-dataset component: the program's only caller of the engine. It
// loads a table file into an engine dataset, walks it through one cursor,
// edits rows in place (change log off) and writes the file back on close
// when anything changed.
#pragma once
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/interfaces.h"

// An engine status the component does not handle itself, with the engine's text.
class EDBClient : public std::runtime_error {
 public:
  EDBClient(DSStatus code, const std::string& text) : std::runtime_error(text), code_(code) {}
  DSStatus Code() const { return code_; }

 private:
  DSStatus code_;
};

// A refusal of the component itself (a disabled insert, edit or delete).
class EDatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A table file that could not be read or written: the file and the reason
// (the system's error text, or the component's own for an empty file).
class EFileError : public EDatabaseError {
 public:
  EFileError(const std::string& action, const std::string& file, const std::string& reason)
      : EDatabaseError(action + " \"" + file + "\": " + reason), file_(file), reason_(reason) {}
  const std::string& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string file_;
  std::string reason_;
};

class TClientDataSet {
 public:
  TClientDataSet() = default;
  // Closes (and so saves back) an open table.
  ~TClientDataSet();
  TClientDataSet(const TClientDataSet&) = delete;
  TClientDataSet& operator=(const TClientDataSet&) = delete;

  // The table file opened by Open and written by Close.
  std::string FileName;

  // Loads FileName; throws EFileError on a missing, unreadable or empty file
  // and EDBClient on engine refusals.
  void Open();
  // Drops a pending insert or edit, writes the table back when it changed,
  // then releases the cursor and the dataset. The save goes to a temporary
  // file renamed over the table; a file the user may not write is refused;
  // when only the folder refuses the temporary file, the whole packet is
  // written over the file in place. A failed save throws EFileError, and the
  // table stays open with its edits.
  void Close();
  // Releases the table without writing it back: its edits are gone.
  void CloseWithoutSaving();
  bool Active() const { return base_ != nullptr; }
  // Counts the successful opens: controls tell a newly opened table from the
  // one they show by it.
  uint32_t Generation() const { return generation_; }
  // Switches the engine's change log; false makes every edit in place.
  void SetLogChanges(bool on);

  // Navigation; Eof/Bof report the ends after the last move.
  void First();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  // Moves onto the row with 1-based `ordinal`; false when there is none.
  bool MoveToOrdinal(uint32_t ordinal);
  // The 1-based ordinal of the current row, 0 when there is none.
  uint32_t RecNo();
  // The text of a field of the row at `ordinal`, the current row staying
  // where it was: a grid reads only the rows it shows this way.
  std::string DisplayTextAt(uint32_t ordinal, uint32_t fieldNo);
  // Live rows of the table (16394 from the engine counts as what it answered).
  uint32_t RecordCount();

  // Fields, 1-based as the engine numbers them.
  uint32_t FieldCount() const { return static_cast<uint32_t>(fields_.size()); }
  const FieldDescriptor& Field(uint32_t fieldNo) const { return fields_.at(fieldNo - 1); }
  // The number of the field `name` (case-insensitive), 0 when absent.
  uint32_t FieldByName(const std::string& name) const;
  bool IsMemo(uint32_t fieldNo) const;
  // The current row's (or the pending row's, while editing) text of a field.
  std::string DisplayText(uint32_t fieldNo);
  // The whole memo/blob text of the current row's field.
  std::string MemoText(uint32_t fieldNo);

  // Editing: Insert or Edit, then SetFieldText per field, then Post or Cancel.
  // An inserted row goes after the last one (a keyed order puts it in its place).
  void Insert();
  void Edit();
  // Sets a field of the pending row from its text; "" makes it blank.
  void SetFieldText(uint32_t fieldNo, const std::string& text);
  void Post();
  // Drops the pending row; a cancelled insert leaves the cursor where it stood.
  void Cancel();
  // True once a field of the pending row was set.
  bool Modified() const { return modified_; }
  // Ends a pending insert or edit as leaving the row does: a modified row is
  // posted (throwing as Post does, the row staying pending), an untouched
  // one dropped. Nothing in browse mode.
  void CheckBrowseMode();
  bool Editing() const { return state_ != State::Browse; }
  // True between Insert and Post/Cancel: the pending row is not in the table yet.
  bool Inserting() const { return state_ == State::Insert; }
  // Deletes the current row and steps onto the next one.
  void Delete();
  // Empties the table; never refused.
  void EmptyDataSet();

  // Called after a successful Post.
  void (*AfterPost)(void* client) = nullptr;
  void* AfterPostClient = nullptr;

 private:
  enum class State { Browse, Insert, Edit };
  // Where the cursor stands: on a row (its bookmark) or, else, at an end.
  struct Place {
    CursorBookmark mark{};
    bool onRow = false;
  };
  Place TakePlace();
  // Puts the cursor back on the place's row, or at the end it was at.
  void ReturnTo(const Place& place);
  void Check(DSStatus status);
  // Runs an engine call; on 9997 defines the default order and runs it again.
  DSStatus WithIndex(const std::function<DSStatus()>& call);
  // True when a dataset (0) or field parameter `name` is present / true.
  bool FieldParam(uint32_t fieldNo, const char* name);
  bool BoolParam(uint32_t fieldNo, const char* name);
  void ReadCurrent();
  // The text of a field of `record` (a row buffer of this table).
  std::string TextOf(uint8_t* record, uint32_t fieldNo);
  void SaveBack();
  void Release();
  void RequireBrowse();

  TDSBASE* base_ = nullptr;
  TDSCursor* cursor_ = nullptr;
  std::vector<FieldDescriptor> fields_;
  std::vector<uint8_t> current_;
  std::vector<uint8_t> pending_;
  uint32_t recordSize_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool onRow_ = false;
  bool disableInserts_ = false;
  bool disableEdits_ = false;
  bool disableDeletes_ = false;
  State state_ = State::Browse;
  bool modified_ = false;
  uint32_t generation_ = 0;
  Place insertPlace_;
};
