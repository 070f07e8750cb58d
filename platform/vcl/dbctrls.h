// Data-aware controls: a data source over a client dataset, a grid that
// reads only the rows it shows, and a memo bound to one field.
#pragma once
#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QTableView>
#include <functional>

#include "platform/clientdataset.h"
#include "platform/vcl/controls.h"

// Links data-aware controls to a dataset; tells them when the data changed.
class TDataSource {
 public:
  TClientDataSet* DataSet = nullptr;
  // Every linked control re-reads what it shows.
  void DataChanged();
  // Controls register their refresh; the source outlives none of them.
  void Link(std::function<void()> refresh) { links_.push_back(std::move(refresh)); }

 private:
  std::vector<std::function<void()>> links_;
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
  // Drops what the view knows: counts and texts are read anew.
  void Reload();
  // Errors of cell edits go here.
  std::function<void(const std::exception&)> OnError;

 private:
  // The text of a cell (data() without its guard).
  QVariant CellText(const QModelIndex& index) const;
  // Starts editing the row when needed and sets the cell from its text.
  bool WriteCell(const QModelIndex& index, const QVariant& value);
  TClientDataSet* Set() const { return source_->DataSet; }
  TDataSource* source_;
  uint32_t rows_ = 0;
};

class TDBGrid : public TControl {
 public:
  TDBGrid(QWidget* parent, TDataSource* source);
  // Called with the clicked column's field number.
  std::function<void(uint32_t fieldNo)> OnCellClick;
  // Errors from edits go here (the application's handler).
  std::function<void(const std::exception&)> OnError;
  QTableView* View() const { return view_; }
  TDataSource* DataSource() const { return source_; }
  // Clicks the cell at `row`, `column` (0-based) as the user does.
  void ClickCell(int row, int column);
  // Posts a pending insert or edit.
  void PostEditing();

 private:
  void SelectCurrent();
  TDataSource* source_;
  QTableView* view_;
  TDBGridModel* model_;
};

// A memo pane showing the current row's text of one memo field. When bound it
// takes input: the edited text is written back to the row when the pane loses
// focus (or on UpdateRecord), posting the row unless the grid is editing it.
class TDBMemo : public TControl {
 public:
  explicit TDBMemo(QWidget* parent);
  // Binds to a source and field name; a null source or empty name unbinds.
  void Bind(TDataSource* source, const QString& fieldName);
  TDataSource* DataSource() const { return source_; }
  QString DataField() const { return field_; }
  QString Text() const { return edit_->toPlainText(); }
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
