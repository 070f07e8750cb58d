#include "platform/clientdataset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/dsbase.h"
#include "engine/core/module.h"
#include "platform/crt.h"
#include "platform/dsintf.h"
#include "platform/fieldtext.h"
#include "platform/packetfile.h"

namespace {

constexpr uint32_t kCursorPropInsertMode = 2;  // the cursor's insert-mode property
constexpr uint32_t kStreamFormatBinary = 0;
constexpr uint32_t kStreamFormatXml = 5;
constexpr size_t kErrorTextSize = 512;
// Field parameters the component asks for when it opens a table.
constexpr const char* kFieldParams[] = {"ORIGIN", "PROVFLAGS", "FIELDPROPS"};
constexpr const char* kInsertsRefused = "Inserts are not allowed";
constexpr const char* kEditsRefused = "Modifications are not allowed";
constexpr const char* kDeletesRefused = "Deletes are not allowed";

std::string SystemText(int error) { return std::strerror(error); }

// ".xml" in any letter case selects the XML stream format.
bool HasXmlExtension(const std::string& name) {
  if (name.size() < 4) return false;
  return crt::stricmp(name.c_str() + name.size() - 4, ".xml") == 0;
}

// The file a save replaces: a link is followed, so the linked table is
// rewritten and the link stays.
std::string SaveTarget(const std::string& name) {
  char resolved[PATH_MAX];
  return ::realpath(name.c_str(), resolved) ? std::string(resolved) : name;
}

// Makes a rename in the folder of `name` durable. The table is already
// replaced, so a folder that cannot be synced does not fail the save.
void SyncFolderOf(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes `bytes` over `name` where it stands, then cuts it to their length
// and syncs it: the fallback when no temporary file can be made beside the
// table. Not atomic: a failure part-way leaves a damaged file. 0, or the
// system's error number.
int WriteInPlace(const std::string& name, const uint8_t* bytes, size_t length) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  for (size_t done = 0; done < length && !error;) {
    const ssize_t n = ::pwrite(fd, bytes + done, length - done, static_cast<off_t>(done));
    if (n < 0 && errno != EINTR) error = errno;
    if (n == 0) error = EIO;  // a file that takes nothing more would loop forever
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (!error && ::ftruncate(fd, static_cast<off_t>(length)) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  return error;
}

// Writes `bytes` to a temporary file beside `name`, flushes it to disk and
// renames it over `name`; on any failure the old file stays as it was. The
// new file keeps the old one's permissions. A file the user may not write is
// never replaced, whatever the folder allows. 0, or the system's error number.
int ReplaceFile(const std::string& given, const uint8_t* bytes, size_t length) {
  const std::string name = SaveTarget(given);
  const bool exists = ::access(name.c_str(), F_OK) == 0;
  if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  const std::string temp = name + ".saving";
  // Created afresh, never opened through whatever has the name already: a
  // left-over file or a link planted there is removed first (a link itself,
  // not what it points to).
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The folder refuses the temporary file: a table that may be written is
    // still saved, over itself.
    const int refused = errno;
    return exists ? WriteInPlace(name, bytes, length) : refused;
  }
  FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int error = errno;
    ::close(fd);
    std::remove(temp.c_str());
    return error;
  }
  int error = 0;
  struct stat old {};
  if (::stat(name.c_str(), &old) == 0 && ::fchmod(::fileno(f), old.st_mode & 07777) != 0) error = errno;
  errno = 0;
  if (std::fwrite(bytes, 1, length, f) != length && !error) error = errno ? errno : EIO;
  if (std::fflush(f) != 0 && !error) error = errno;
  if (::fsync(::fileno(f)) != 0 && !error) error = errno;
  if (std::fclose(f) != 0 && !error) error = errno;
  if (!error && std::rename(temp.c_str(), name.c_str()) != 0) {
    error = errno;
    // A sticky folder lets only the file's owner replace it; a file the user
    // may write is still saved, over itself.
    if (exists && (error == EPERM || error == EACCES)) {
      std::remove(temp.c_str());
      return WriteInPlace(name, bytes, length);
    }
  }
  if (error) {
    std::remove(temp.c_str());
    return error;
  }
  SyncFolderOf(name);
  return 0;
}

}  // namespace

TClientDataSet::~TClientDataSet() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; callers who care call Close themselves.
    Release();
  }
}

void TClientDataSet::Check(DSStatus status) {
  if (status == DS_OK) return;
  char text[kErrorTextSize] = {};
  if (base_) base_->GetErrorText(status, text);
  throw EDBClient(status, text[0] ? std::string(text) : "Engine error " + std::to_string(status));
}

DSStatus TClientDataSet::WithIndex(const std::function<DSStatus()>& call) {
  DSStatus status = call();
  if (status != DSERR_NOSUCHINDEX) return status;
  // The order the cursor walks is missing: make it and try once more.
  IndexDescriptor order{};
  Check(base_->DefineIndex(&order));
  return call();
}

bool TClientDataSet::FieldParam(uint32_t fieldNo, const char* name) {
  uint32_t typeWord = 0, length = 0;
  void* value = nullptr;
  return base_->GetOptionalParam(0, fieldNo, const_cast<char*>(name), &typeWord, &length, &value) ==
         DS_OK;
}

bool TClientDataSet::BoolParam(uint32_t fieldNo, const char* name) {
  uint32_t typeWord = 0, length = 0;
  void* value = nullptr;
  if (base_->GetOptionalParam(0, fieldNo, const_cast<char*>(name), &typeWord, &length, &value))
    return false;  // absent means false
  const auto* bytes = static_cast<const uint8_t*>(value);
  for (uint32_t i = 0; bytes && i < length; ++i)
    if (bytes[i]) return true;
  return false;
}

void TClientDataSet::Open() {
  if (Active()) return;
  SAFEARRAY* packet = nullptr;
  if (const int error = ReadPacketFile(FileName, packet)) throw EFileError("Cannot open file", FileName, SystemText(error));
  if (packet->rgsabound[0].cElements == 0) {
    SafeArrayDestroy(packet);
    throw EFileError("Cannot open file", FileName, "The file is empty");
  }
  try {
    if (DSIntf::CreateDbObject(CLSID_DSBase, IID_IDSBase, reinterpret_cast<void**>(&base_)) != S_OK)
      throw EDatabaseError("The engine is not loaded");
    Check(base_->AppendPacket(packet, TRUE));
    SafeArrayDestroy(packet);
    packet = nullptr;
    if (DSIntf::CreateDbObject(CLSID_DSCursor, IID_IDSCursor, reinterpret_cast<void**>(&cursor_)) !=
        S_OK)
      throw EDatabaseError("The engine is not loaded");
    Check(WithIndex([this] { return cursor_->AttachBase(base_); }));
    disableEdits_ = BoolParam(0, "DISABLE_EDITS");
    disableInserts_ = BoolParam(0, "DISABLE_INSERTS");
    disableDeletes_ = BoolParam(0, "DISABLE_DELETES");
    BaseInfo info{};
    Check(cursor_->GetCursorInfo(&info));
    Check(base_->SetBaseProperty(BASEPROP_CLIENT_FIELDS, 1));
    Check(base_->GetBaseInfo(&info));
    fields_.assign(static_cast<size_t>(info.fieldCount), FieldDescriptor{});
    Check(base_->GetFieldDescriptors(fields_.data()));
    IndexDescriptor current{};
    Check(WithIndex([this, &current] { return cursor_->GetIndexDescriptors(TRUE, &current); }));
    for (const FieldDescriptor& f : fields_)
      for (const char* name : kFieldParams) FieldParam(f.fieldNo, name);
    recordSize_ = static_cast<uint32_t>(info.recordSize);
    current_.assign(recordSize_, 0);
    pending_.assign(recordSize_, 0);
    First();
    ++generation_;
  } catch (...) {
    if (packet) SafeArrayDestroy(packet);
    Release();
    throw;
  }
}

void TClientDataSet::SetLogChanges(bool on) {
  if (Active()) Check(base_->SetBaseProperty(BASEPROP_CHANGE_LOGGING, on ? 1 : 0));
}

void TClientDataSet::Release() {
  if (cursor_) cursor_->Release();
  if (base_) base_->Release();
  cursor_ = nullptr;
  base_ = nullptr;
  fields_.clear();
  state_ = State::Browse;
  modified_ = false;
  eof_ = bof_ = true;
  onRow_ = false;
}

void TClientDataSet::SaveBack() {
  uint32_t edits = 0;
  Check(base_->GetBaseProperty(BASEPROP_EDIT_COUNTER, &edits));  // reading resets it
  if (edits == 0 || FileName.empty()) return;
  Check(base_->SetBaseProperty(BASEPROP_STREAM_FORMAT,
                               HasXmlExtension(FileName) ? kStreamFormatXml : kStreamFormatBinary));
  PacketArray packet = nullptr;
  Check(base_->WritePacket(&packet));
  void* data = nullptr;
  SafeArrayAccessData(packet, &data);
  const int error = ReplaceFile(FileName, static_cast<const uint8_t*>(data), packet->rgsabound[0].cElements);
  SafeArrayUnaccessData(packet);
  SafeArrayDestroy(packet);
  if (error) throw EFileError("Cannot save file", FileName, SystemText(error));
}

void TClientDataSet::Close() {
  if (!Active()) return;
  if (state_ != State::Browse) Cancel();
  try {
    SaveBack();
  } catch (...) {
    // The table stays open with its edits, still marked as changed, so a
    // later Close can save them; only the destructor lets them go.
    base_->SetBaseProperty(BASEPROP_EDIT_COUNTER, 1);
    throw;
  }
  Release();
}

void TClientDataSet::CloseWithoutSaving() { Release(); }

void TClientDataSet::ReadCurrent() {
  onRow_ = cursor_->ReadCurrentRecord(current_.data()) == DS_OK;
}

void TClientDataSet::First() {
  Check(cursor_->GoBeforeFirst());
  bof_ = true;
  eof_ = false;
  Next();
  bof_ = true;
}

void TClientDataSet::Next() {
  const DSStatus s = cursor_->StepBy(1);
  bof_ = false;
  if (s == DSERR_EOF) {
    eof_ = true;
    onRow_ = false;
    return;
  }
  Check(s);
  eof_ = false;
  ReadCurrent();
}

void TClientDataSet::Prior() {
  const DSStatus s = cursor_->StepBy(-1);
  eof_ = false;
  if (s == DSERR_BOF) {
    bof_ = true;
    onRow_ = false;
    return;
  }
  Check(s);
  bof_ = false;
  ReadCurrent();
}

bool TClientDataSet::MoveToOrdinal(uint32_t ordinal) {
  const DSStatus s = cursor_->GoToOrdinal(ordinal);
  if (s == DSERR_EOF || s == DSERR_BOF) return false;
  Check(s);
  ReadCurrent();
  eof_ = bof_ = false;
  return onRow_;
}

uint32_t TClientDataSet::RecNo() {
  if (!Active() || !onRow_) return 0;
  uint32_t ordinal = 0;
  if (cursor_->GetOrdinal(&ordinal) != DS_OK) return 0;
  return ordinal;
}

std::string TClientDataSet::DisplayTextAt(uint32_t ordinal, uint32_t fieldNo) {
  if (!Active()) return "";
  if (state_ == State::Browse && onRow_ && RecNo() == ordinal) return DisplayText(fieldNo);
  // The row is read into a buffer of its own and the cursor put back where
  // it stood, so the current row, a row being edited and the ends stay.
  const Place here = TakePlace();
  std::vector<uint8_t> row(recordSize_, 0);
  const bool read = cursor_->GoToOrdinal(ordinal) == DS_OK && cursor_->ReadCurrentRecord(row.data()) == DS_OK;
  ReturnTo(here);
  return read ? TextOf(row.data(), fieldNo) : std::string();
}

TClientDataSet::Place TClientDataSet::TakePlace() {
  Place place;
  place.onRow = onRow_ && cursor_->TakeBookmark(&place.mark) == DS_OK;
  return place;
}

void TClientDataSet::ReturnTo(const Place& place) {
  if (place.onRow) cursor_->GoToBookmark(&place.mark);
  else if (eof_) cursor_->GoAfterLast();
  else cursor_->GoBeforeFirst();
}

uint32_t TClientDataSet::RecordCount() {
  uint32_t count = 0;
  const DSStatus s = cursor_->CountRecords(&count);
  if (s != DSERR_DETAILSNOTFETCHED) Check(s);
  return count;
}

uint32_t TClientDataSet::FieldByName(const std::string& name) const {
  for (const FieldDescriptor& f : fields_)
    if (crt::stricmp(f.name, name.c_str()) == 0) return f.fieldNo;
  return 0;
}

bool TClientDataSet::IsMemo(uint32_t fieldNo) const {
  const FieldDescriptor& f = Field(fieldNo);
  const int32_t subtype = f.subtype;
  return f.fieldType == fldBLOB &&
         (subtype == fldstMEMO || subtype == fldstFMTMEMO || subtype == fldstHMEMO);
}

std::string TClientDataSet::DisplayText(uint32_t fieldNo) {
  if (state_ == State::Browse && !onRow_) return "";
  return TextOf(state_ == State::Browse ? current_.data() : pending_.data(), fieldNo);
}

std::string TClientDataSet::TextOf(uint8_t* record, uint32_t fieldNo) {
  const FieldDescriptor& f = Field(fieldNo);
  // Values with no text of their own are named by kind.
  switch (f.fieldType) {
    case fldBLOB: return IsMemo(fieldNo) ? "(MEMO)" : "(BLOB)";
    case fldTABLE: return "(DATASET)";
    case fldADT: return "(ADT)";
    case fldARRAY: return "(ARRAY)";
    default: break;
  }
  std::vector<uint8_t> value(static_cast<size_t>(f.length > 0 ? f.length : 0) + 1, 0);
  int32_t blank = 0;
  Check(cursor_->ReadField(record, fieldNo, value.data(), &blank));
  return blank ? std::string() : FieldText::Display(f, value.data());
}

std::string TClientDataSet::MemoText(uint32_t fieldNo) {
  if (!onRow_ && state_ == State::Browse) return "";
  uint8_t* record = state_ == State::Browse ? current_.data() : pending_.data();
  uint32_t length = 0;
  Check(cursor_->GetBlobSize(record, fieldNo, &length));
  std::string text(length, '\0');
  if (length) Check(cursor_->ReadBlob(record, fieldNo, 0, text.data(), &length));
  text.resize(length);
  return text;
}

void TClientDataSet::RequireBrowse() {
  if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (state_ != State::Browse) throw EDatabaseError("Dataset is already in edit mode");
}

void TClientDataSet::Insert() {
  RequireBrowse();
  if (disableInserts_) throw EDatabaseError(kInsertsRefused);
  // Where the user stood, for a post that fails after leaving it.
  insertPlace_ = TakePlace();
  Check(cursor_->BlankRecord(pending_.data()));
  Check(cursor_->SetCursorProperty(kCursorPropInsertMode, 0));
  state_ = State::Insert;
  modified_ = false;
}

void TClientDataSet::Edit() {
  RequireBrowse();
  if (disableEdits_) throw EDatabaseError(kEditsRefused);
  if (!onRow_) throw EDatabaseError("No current record");
  pending_ = current_;
  state_ = State::Edit;
  modified_ = false;
}

void TClientDataSet::SetFieldText(uint32_t fieldNo, const std::string& text) {
  if (state_ == State::Browse) throw EDatabaseError("Dataset not in edit or insert mode");
  const FieldDescriptor& f = Field(fieldNo);
  if (text.empty()) {
    Check(cursor_->WriteField(pending_.data(), fieldNo, nullptr));
  } else if (f.fieldType == fldBLOB) {
    Check(cursor_->WriteBlob(pending_.data(), fieldNo, 0, text.data(), static_cast<uint32_t>(text.size())));
  } else {
    std::vector<uint8_t> value;
    std::string error;
    if (!FieldText::Parse(f, text, value, error)) throw EDatabaseError(error);
    Check(cursor_->CheckFieldValue(fieldNo, value.data()));
    Check(cursor_->WriteField(pending_.data(), fieldNo, value.data()));
  }
  modified_ = true;
}

void TClientDataSet::Post() {
  if (state_ == State::Insert) {
    // From before the first row a table without keys takes the new row at
    // its end, where the grid shows it while it is filled in.
    Check(cursor_->GoBeforeFirst());
    const DSStatus added = cursor_->AddRecord(pending_.data());
    if (added != DS_OK) {
      ReturnTo(insertPlace_);
      Check(added);
    }
  } else if (state_ == State::Edit) {
    Check(cursor_->ReplaceCurrent(pending_.data()));
  } else {
    return;
  }
  state_ = State::Browse;
  modified_ = false;
  eof_ = bof_ = false;
  ReadCurrent();
  if (AfterPost) AfterPost(AfterPostClient);
}

void TClientDataSet::Cancel() {
  if (state_ == State::Insert) ReturnTo(insertPlace_);
  state_ = State::Browse;
  modified_ = false;
}

void TClientDataSet::CheckBrowseMode() {
  if (state_ == State::Browse) return;
  if (modified_) Post();
  else Cancel();
}

void TClientDataSet::Delete() {
  RequireBrowse();
  if (disableDeletes_) throw EDatabaseError(kDeletesRefused);
  if (!onRow_) throw EDatabaseError("Cannot perform this operation on an empty dataset");
  CursorBookmark mark{};
  Check(cursor_->TakeBookmark(&mark));
  Check(cursor_->GoToBookmark(&mark));
  Check(cursor_->EraseCurrent());
  Next();
  if (eof_) {
    // The last row went: stand on the new last row, if any.
    const DSStatus s = cursor_->StepBy(-1);
    if (s == DS_OK) {
      eof_ = false;
      ReadCurrent();
    }
  }
}

void TClientDataSet::EmptyDataSet() {
  if (!Active()) return;
  state_ = State::Browse;
  modified_ = false;
  Check(base_->RemoveAllRecords());
  // Removing every record leaves the counter as it was; the table must still be saved.
  Check(base_->SetBaseProperty(BASEPROP_EDIT_COUNTER, 1));
  First();
}
