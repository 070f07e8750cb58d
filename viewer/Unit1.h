// The viewer's window: opens a table file, shows its rows and the memo
// text of the clicked memo column, adds and deletes rows.
#pragma once
#include <QString>

#include "platform/clientdataset.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/dbctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"

// The full path of the open table file; cleared when the program ends.
extern QString CurrentFileName;

class TForm1 : public TForm {
 public:
  TForm1();
  ~TForm1() override;

  TClientDataSet ClientDataSet1;
  TDataSource DataSource1;
  TOpenDialog OpenDialog1;
  TLabel* Label4;
  TLabel* Label5;
  TDBGrid* DBGrid1;
  TBitBtn* BitBtn1;
  TBitBtn* BitBtn2;
  TBitBtn* BitBtn3;
  TBitBtn* BitBtn4;
  TBitBtn* BitBtn5;
  TPanel* Panel1;
  TPanel* Panel2;
  TLabel* Label1;
  TDBMemo* DBMemo1;

  // Lays the window out and opens the file named on the command line.
  void FormCreate();
  void BitBtn1Click();  // Open
  void BitBtn2Click();  // Add
  void BitBtn3Click();  // Delete
  void BitBtn4Click();  // Delete all
  void BitBtn5Click();  // Exit
  void ClientDataSet1AfterPost();
  void DBGrid1CellClick(uint32_t fieldNo);
  // Closes, re-points and opens the dataset on `name`; throws on failure,
  // EAbort when the user chose to stay with the open table.
  void OpenSequence(const QString& name);

 protected:
  // Exit posts a pending row and writes the table back; a refused post, or a
  // failed save the user does not give up, keeps the window open.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  // Runs the open sequence, showing "Не удалось открыть файл" with the file
  // and the reason when it fails.
  void GuardedOpen(const QString& name);
  // Writes what the memo and the grid hold to the current row and posts a
  // changed row (an untouched new one is dropped); false, the error shown,
  // when the post is refused.
  bool PostPending();
  // Closes the table, writing it back. A failed save asks: try again, close
  // without saving, or go back to the table (false, the table still open).
  bool CloseTable();
  void EnableDeleteButtons();
  // Runs `action`, showing an exception's text as the default handler does.
  template <typename F>
  void Unguarded(F action);
};
