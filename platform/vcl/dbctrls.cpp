#include "platform/vcl/dbctrls.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "platform/fieldtext.h"
#include "platform/vcl/ansiqt.h"

void TDataSource::DataChanged() {
  for (auto& refresh : links_) refresh();
}

void TDataSource::UpdateRecord() {
  for (auto& update : editors_) update();
}

bool TDBGridModel::Reload() {
  TClientDataSet* set = Set();
  const bool active = set && set->Active();
  uint32_t rows = 0;
  try {
    rows = active ? set->RecordCount() : 0;
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
  }
  const int columns = active ? static_cast<int>(set->FieldCount()) : 0;
  const uint32_t generation = active ? set->Generation() : 0;
  const int shown = static_cast<int>(rows) + (active && set->Inserting() ? 1 : 0);
  if (generation != generation_ || columns != columns_) {
    beginResetModel();
    rows_ = rows;
    shown_ = shown;
    columns_ = columns;
    generation_ = generation;
    endResetModel();
    return true;
  }
  // Rows come and go only at the end (a new row, a delete shifts the rest
  // up): the view keeps its current cell, its editor and its scroll place.
  rows_ = rows;
  if (shown < shown_) {
    beginRemoveRows(QModelIndex(), shown, shown_ - 1);
    shown_ = shown;
    endRemoveRows();
  } else if (shown > shown_) {
    beginInsertRows(QModelIndex(), shown_, shown - 1);
    shown_ = shown;
    endInsertRows();
  }
  if (shown_ > 0 && columns_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, columns_ - 1));
  return false;
}

int TDBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int TDBGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  if (!Set() || !Set()->Active()) return {};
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
  if (orientation == Qt::Vertical || section < 0 || section >= columns_) return {};
  return Vcl::FromAnsi(Set()->Field(static_cast<uint32_t>(section + 1)).name);
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  const Qt::ItemFlags shown = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!Set() || !Set()->Active() || index.column() >= static_cast<int>(Set()->FieldCount())) return shown;
  // Nested tables, ADTs and arrays have no text to type; their parts do.
  // A blob's cell shows only its kind: text typed over "(MEMO)" would
  // replace the whole memo, whose own editor is the memo pane.
  switch (Set()->Field(static_cast<uint32_t>(index.column() + 1)).fieldType) {
    case fldTABLE: case fldADT: case fldARRAY: case fldBLOB: return shown;
    default: return shown | Qt::ItemIsEditable;
  }
}

bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !Set() || !Set()->Active()) return false;
  // The editor commits again as the message takes its focus: that commit is
  // the same refused value, and one message is enough.
  if (reporting_) {
    refused_ = true;
    return false;
  }
  refused_ = false;
  try {
    return WriteCell(index, value);
  } catch (const std::exception& e) {
    // Exceptions must not cross Qt's event loop: the grid's handler reports them.
    refused_ = true;
    reporting_ = true;
    if (OnError) OnError(e);
    reporting_ = false;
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
    set->CheckBrowseMode();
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
constexpr int kRowHeight = 20;
constexpr int kCellMargin = 12;       // the cell's padding and grid line
constexpr int kMaxColumnWidth = 320;  // a long text field still leaves room for the others

class GridView : public QTableView {
 public:
  std::function<void()> onEnter;
  TDBGridModel* cells = nullptr;  // tells whether the value last committed was refused

  bool HoldsRefusedValue() const { return state() == EditingState && cells->Refused(); }
  // Commits the open cell editor, as leaving it does; false, the editor
  // staying open, when its value was refused.
  bool CommitOpenEditor() {
    if (state() != EditingState) return true;
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return true;
    commitData(editor);
    if (cells->Refused()) return false;
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    return true;
  }

 protected:
  // Enter posts the row being edited, as the grid's own key does.
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onEnter &&
        state() != QAbstractItemView::EditingState) {
      onEnter();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  // A refused value stays in its cell's editor, to be put right; Escape drops it.
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    if (hint != QAbstractItemDelegate::RevertModelCache && cells->Refused()) {
      editor->setFocus();
      return;
    }
    cells->ClearRefusal();  // the next editor starts afresh
    QTableView::closeEditor(editor, hint);
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    if (HoldsRefusedValue()) return;  // the editor is not committed or closed by a move
    QTableView::currentChanged(current, previous);
  }
};
}  // namespace

TDBGrid::TDBGrid(QWidget* parent, TDataSource* source)
    : TControl(new GridView()), source_(source) {
  auto* view = static_cast<GridView*>(Widget());
  view_ = view;
  view_->setParent(parent);
  model_ = new TDBGridModel(source);
  model_->setParent(view_);
  view_->setModel(model_);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  view->onEnter = [this] { PostEditing(); };
  view->cells = model_;
  model_->OnError = [this](const std::exception& e) {
    if (OnError) OnError(e);
  };
  source_->Link([this] {
    // Rows removed under the current cell move it: that is no move of the user's.
    const bool was = syncing_;
    syncing_ = true;
    const bool reset = model_->Reload();
    syncing_ = was;
    if (reset) SizeColumns();
    SyncToDataSet();
  });
  QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, view_,
                   [this](const QModelIndex& current, const QModelIndex&) { CurrentCellChanged(current); });
  QObject::connect(view_, &QTableView::clicked, view_, [this](const QModelIndex& index) {
    if (OnCellClick) OnCellClick(static_cast<uint32_t>(index.column() + 1));
  });
}

int TDBGrid::DataSetRow() const {
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active()) return -1;
  if (set->Inserting()) return model_->rowCount() - 1;  // the new row shows last
  return static_cast<int>(set->RecNo()) - 1;
}

void TDBGrid::SyncToDataSet() {
  const int row = DataSetRow();
  const int columns = model_->columnCount();
  if (row < 0 || row >= model_->rowCount() || columns == 0) return;
  const QModelIndex index = model_->index(row, std::clamp(column_, 0, columns - 1));
  QItemSelectionModel* selection = view_->selectionModel();
  if (selection->currentIndex() == index && selection->isRowSelected(row, QModelIndex())) return;
  const bool was = syncing_;
  syncing_ = true;
  // The layout first, so that a row just added scrolls fully into view.
  view_->doItemsLayout();
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(index);
  syncing_ = was;
}

void TDBGrid::CurrentCellChanged(const QModelIndex& current) {
  if (syncing_ || !current.isValid()) return;
  if (static_cast<GridView*>(view_)->HoldsRefusedValue()) {
    // The refused value is put right, or dropped with Escape, before the grid moves on.
    QTimer::singleShot(0, view_, [this] { SyncToDataSet(); });
    return;
  }
  column_ = current.column();
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active() || current.row() == DataSetRow()) return;
  std::exception_ptr failure;
  syncing_ = true;
  try {
    source_->UpdateRecord();  // a memo's text goes to the row it was typed for
    set->CheckBrowseMode();
    set->MoveToOrdinal(static_cast<uint32_t>(current.row()) + 1);
  } catch (...) {
    failure = std::current_exception();
  }
  syncing_ = false;
  // A post that failed keeps its row: the grid goes back to it.
  source_->DataChanged();
  Report(failure);
}

void TDBGrid::Report(const std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    if (OnError) OnError(e);
  } catch (...) {
  }
}

void TDBGrid::SizeColumns() {
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active()) return;
  const QFontMetrics cells(view_->font());
  QHeaderView* header = view_->horizontalHeader();
  const QFontMetrics titles(header->font());
  for (int c = 0; c < model_->columnCount(); ++c) {
    const FieldDescriptor& f = set->Field(static_cast<uint32_t>(c + 1));
    const int text = FieldText::DisplayWidth(f) * cells.averageCharWidth();
    const int title = titles.horizontalAdvance(Vcl::FromAnsi(f.name));
    header->resizeSection(c, std::min(kMaxColumnWidth, std::max(text, title) + kCellMargin));
  }
}

void TDBGrid::ClickCell(int row, int column) {
  const QModelIndex index = model_->index(row, column);
  if (!index.isValid()) return;
  view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (OnCellClick) OnCellClick(static_cast<uint32_t>(column + 1));
}

bool TDBGrid::PostEditing() {
  if (!static_cast<GridView*>(view_)->CommitOpenEditor()) return false;
  TClientDataSet* set = source_->DataSet;
  if (!set || !set->Active() || !set->Editing()) return true;
  std::exception_ptr failure;
  try {
    set->CheckBrowseMode();
  } catch (...) {
    failure = std::current_exception();
  }
  source_->DataChanged();
  Report(failure);
  return !failure;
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
    source_->LinkEditor([this] { UpdateRecord(); });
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
