#include "platform/vcl/dbctrls.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "platform/vcl/ansiqt.h"

void TDataSource::DataChanged() {
  for (auto& refresh : links_) refresh();
}

void TDBGridModel::Reload() {
  beginResetModel();
  try {
    rows_ = Set() && Set()->Active() ? Set()->RecordCount() : 0;
  } catch (const std::exception& e) {
    rows_ = 0;
    if (OnError) OnError(e);
  }
  endResetModel();
}

int TDBGridModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !Set() || !Set()->Active()) return 0;
  return static_cast<int>(rows_) + (Set()->Inserting() ? 1 : 0);
}

int TDBGridModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid() || !Set() || !Set()->Active()) return 0;
  return static_cast<int>(Set()->FieldCount());
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  // Qt's painting cannot take an exception: a cell that cannot be read shows nothing.
  try {
    return CellText(index);
  } catch (const std::exception&) {
    return {};
  }
}

QVariant TDBGridModel::CellText(const QModelIndex& index) const {
  TClientDataSet* set = Set();
  const auto fieldNo = static_cast<uint32_t>(index.column() + 1);
  const auto ordinal = static_cast<uint32_t>(index.row() + 1);
  if (set->Inserting() ? ordinal > rows_ : set->Editing() && ordinal == set->RecNo())
    return Vcl::FromAnsi(set->DisplayText(fieldNo));
  if (ordinal > rows_) return {};
  return Vcl::FromAnsi(set->DisplayTextAt(ordinal, fieldNo));
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || !Set() || !Set()->Active()) return {};
  if (orientation == Qt::Vertical) return {};
  return Vcl::FromAnsi(Set()->Field(static_cast<uint32_t>(section + 1)).name);
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!Set() || !Set()->Active() || index.column() >= static_cast<int>(Set()->FieldCount())) return shown;
  // Nested tables, ADTs and arrays have no text to type; their parts do.
  switch (Set()->Field(static_cast<uint32_t>(index.column() + 1)).fieldType) {
    case fldTABLE: case fldADT: case fldARRAY: return shown;
    default: return shown | Qt::ItemIsEditable;
  }
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !Set() || !Set()->Active()) return false;
  try {
    return WriteCell(index, value);
  } catch (const std::exception& e) {
    // Exceptions must not cross Qt's event loop: the grid's handler reports them.
    if (OnError) OnError(e);
    return false;
  }
}

bool TDBGridModel::WriteCell(const QModelIndex& index, const QVariant& value) {
  TClientDataSet* set = Set();
  const auto ordinal = static_cast<uint32_t>(index.row() + 1);
  if (set->Inserting() && ordinal <= rows_) return false;  // only the new row takes input
  // The cell editor commits what it shows even when nothing was typed: a
  // text that is already the cell's must not rewrite the value from it.
  const bool pending = set->Inserting() || (set->Editing() && set->RecNo() == ordinal);
  const uint32_t fieldNo = static_cast<uint32_t>(index.column() + 1);
  const std::string text = Vcl::ToAnsi(value.toString());
  if (text == (pending ? set->DisplayText(fieldNo) : set->DisplayTextAt(ordinal, fieldNo))) return true;
  if (set->Editing() && !set->Inserting() && set->RecNo() != ordinal) {
    set->Post();
    source_->DataChanged();
  }
  if (!set->Editing()) {
    if (!set->MoveToOrdinal(ordinal)) return false;
    set->Edit();
  }
  set->SetFieldText(fieldNo, text);
  emit dataChanged(index, index);
  return true;
}

namespace {
// Enter posts the row being edited, as the grid's own key does.
class GridView : public QTableView {
 public:
  std::function<void()> onEnter;
 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter &&
        state() != QAbstractItemView::EditingState) {
      onEnter();
      return;
    }
    QTableView::keyPressEvent(event);
  }
};
}  // namespace

TDBGrid::TDBGrid(QWidget* parent, TDataSource* source)
    : TControl(new GridView()), source_(source) {
  view_ = static_cast<QTableView*>(Widget());
  view_->setParent(parent);
  model_ = new TDBGridModel(source);
  model_->setParent(view_);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->verticalHeader()->setDefaultSectionSize(20);
  static_cast<GridView*>(view_)->onEnter = [this] { PostEditing(); };
  model_->OnError = [this](const std::exception& e) {
    if (OnError) OnError(e);
  };
  source_->Link([this] {
    model_->Reload();
    SelectCurrent();
  });
  QObject::connect(view_, &QTableView::clicked, [this](const QModelIndex& index) {
    ClickCell(index.row(), index.column());
  });
}

void TDBGrid::SelectCurrent() {
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active()) return;
  const uint32_t here = set->RecNo();
  const int row = set->Inserting() ? model_->rowCount() - 1 : static_cast<int>(here) - 1;
  if (row >= 0) view_->selectRow(row);
}

void TDBGrid::ClickCell(int row, int column) {
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active()) return;
  try {
    const auto ordinal = static_cast<uint32_t>(row + 1);
    const bool onPending = set->Inserting() ? ordinal > set->RecordCount() : set->RecNo() == ordinal;
    if (set->Editing() && !onPending) PostEditing();
    if (!set->Editing()) set->MoveToOrdinal(ordinal);
    view_->selectRow(row);
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
  }
  if (OnCellClick) OnCellClick(static_cast<uint32_t>(column + 1));
}

void TDBGrid::PostEditing() {
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Editing()) return;
  try {
    set->Post();
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
  }
  source_->DataChanged();
}

namespace {
// Leaving the pane commits what was typed, as the grid's cell editor does.
class MemoEdit : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> onFocusOut;

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    if (onFocusOut) onFocusOut();
    QPlainTextEdit::focusOutEvent(event);
  }
};
}  // namespace

TDBMemo::TDBMemo(QWidget* parent) : TControl(new MemoEdit(parent)) {
  edit_ = static_cast<QPlainTextEdit*>(Widget());
  edit_->setReadOnly(true);
  static_cast<MemoEdit*>(edit_)->onFocusOut = [this] { UpdateRecord(); };
}

void TDBMemo::Bind(TDataSource* source, const QString& fieldName) {
  UpdateRecord();
  source_ = fieldName.isEmpty() ? nullptr : source;
  field_ = source_ ? fieldName : QString();
  if (source_ && !linked_) {
    source_->Link([this] { Refresh(); });
    linked_ = true;
  }
  Refresh();
}

void TDBMemo::SetText(const QString& text) {
  edit_->setPlainText(text);
  edit_->document()->setModified(true);
}

void TDBMemo::Refresh() {
  TClientDataSet* set = source_ ? source_->DataSet : nullptr;
  const bool bound = set && set->Active() && !field_.isEmpty();
  const uint32_t fieldNo = bound ? set->FieldByName(Vcl::ToAnsi(field_)) : 0;
  // Only a row to write to takes input: a table with no current row shows nothing.
  const bool onRow = fieldNo && (set->Editing() || set->RecNo() != 0);
  edit_->setReadOnly(!onRow);
  QString text;
  try {
    if (onRow) text = Vcl::FromAnsi(set->MemoText(fieldNo));
  } catch (const std::exception& e) {
    edit_->setReadOnly(true);  // a memo that cannot be read is not written back either
    if (OnError) OnError(e);
  }
  edit_->setPlainText(text);
  edit_->document()->setModified(false);
}

void TDBMemo::UpdateRecord() {
  if (!edit_->document()->isModified()) return;
  edit_->document()->setModified(false);
  TClientDataSet* set = source_ ? source_->DataSet : nullptr;
  if (!set || !set->Active() || field_.isEmpty()) return;
  try {
    const uint32_t fieldNo = set->FieldByName(Vcl::ToAnsi(field_));
    if (!fieldNo) return;
    // A row the grid is editing is posted by the grid; otherwise this is an edit of its own.
    const bool ownEdit = !set->Editing();
    if (ownEdit) set->Edit();
    try {
      set->SetFieldText(fieldNo, Vcl::ToAnsi(edit_->toPlainText()));
      if (ownEdit) set->Post();
    } catch (...) {
      if (ownEdit) set->Cancel();
      throw;
    }
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
  }
  source_->DataChanged();
}
