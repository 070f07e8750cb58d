// Data-aware controls: a data source over a client dataset, a grid that
// reads only the rows it shows and follows the dataset's current row, and a
// memo bound to one field.
#pragma once
#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QTableView>
#include <functional>

#include "platform/clientdataset.h"
#include "platform/vcl/controls.h"

// Links data-aware controls to a dataset; tells them when the data or the
// current row changed, and asks them for what they hold before it changes.
class TDataSource {
 public:
  TClientDataSet* DataSet = nullptr;
  // Every linked control re-reads what it shows.
  void DataChanged();
  // Every linked editor writes a pending text back to the current row.
  void UpdateRecord();
  // Controls register their refresh; the source outlives none of them.
  void Link(std::function<void()> refresh) { links_.push_back(std::move(refresh)); }
  void LinkEditor(std::function<void()> update) { editors_.push_back(std::move(update)); }

 private:
  std::vector<std::function<void()>> links_;
  std::vector<std::function<void()>> editors_;
};

// The grid's rows: row r is the dataset row with ordinal r + 1; while a row is
// inserted it shows as one more row at the end.
class TDBGridModel : public QAbstractTableModel {
 public:
  explicit TDBGridModel(TDataSource* source) : source_(source) {}
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Reads the counts anew: another table resets the view (true is returned),
  // the same table only gains or loses rows at the end and repaints.
  bool Reload();
  // True when the last value committed to a cell was refused (until ClearRefusal).
  bool Refused() const { return refused_; }
  void ClearRefusal() { refused_ = false; }
  // Errors of cell edits go here.
  std::function<void(const std::exception&)> OnError;

 private:
  // The text of a cell (data() without its guard).
  QVariant CellText(const QModelIndex& index) const;
  // Starts editing the row when needed and sets the cell from its text.
  bool WriteCell(const QModelIndex& index, const QVariant& value);
  TClientDataSet* Set() const { return source_->DataSet; }
  TDataSource* source_;
  uint32_t rows_ = 0;     // rows of the table
  int shown_ = 0;         // rows of the view: the table's, and the row being inserted
  int columns_ = 0;
  uint32_t generation_ = 0;
  bool refused_ = false;
  bool reporting_ = false;  // a refusal's message is up: commits meanwhile are refused quietly
};

// The grid: its current cell is the dataset's current row, in the column last
// chosen; moving it with the mouse or the keys moves the dataset, posting a
// changed row (and dropping an untouched new one) when it is left.
class TDBGrid : public TControl {
 public:
  TDBGrid(QWidget* parent, TDataSource* source);
  // Called with the clicked column's field number.
  std::function<void(uint32_t fieldNo)> OnCellClick;
  // Errors from edits go here (the application's handler).
  std::function<void(const std::exception&)> OnError;
  QTableView* View() const { return view_; }
  TDataSource* DataSource() const { return source_; }
  // Makes the cell at `row`, `column` (0-based) current and reports the
  // click, as a click does.
  void ClickCell(int row, int column);
  // Commits a value still in a cell editor, then posts a changed row and
  // drops an untouched new one. False, the error reported, when the cell or
  // the post refused; the row stays pending.
  bool PostEditing();

 private:
  // The view's current cell moved: the dataset follows it.
  void CurrentCellChanged(const QModelIndex& current);
  // Puts the view's current cell on the dataset's current row.
  void SyncToDataSet();
  // Opens the columns as wide as their fields' texts at the grid's font.
  void SizeColumns();
  // The view's row of the dataset's current row (the pending row while inserting); -1 for none.
  int DataSetRow() const;
  void Report(const std::exception_ptr& failure);
  TDataSource* source_;
  QTableView* view_;
  TDBGridModel* model_;
  int column_ = 0;
  bool syncing_ = false;
};

// A memo pane showing the current row's text of one memo field. When bound it
// takes input: the edited text is written back to the row when the pane loses
// focus or before the row changes (or on UpdateRecord), posting the row
// unless the grid is editing it.
class TDBMemo : public TControl {
 public:
  explicit TDBMemo(QWidget* parent);
  // Binds to a source and field name; a null source or empty name unbinds.
  void Bind(TDataSource* source, const QString& fieldName);
  TDataSource* DataSource() const { return source_; }
  QString DataField() const { return field_; }
  QString Text() const { return edit_->toPlainText(); }
  QPlainTextEdit* Editor() const { return edit_; }
  // Types `text` into the pane as the user does.
  void SetText(const QString& text);
  // Re-reads the bound field of the current row.
  void Refresh();
  // Writes an edited text back to its row; nothing when unchanged.
  void UpdateRecord();
  // Errors of the write-back go here (the application's handler).
  std::function<void(const std::exception&)> OnError;

 private:
  QPlainTextEdit* edit_;
  TDataSource* source_ = nullptr;
  QString field_;
  bool linked_ = false;
};
