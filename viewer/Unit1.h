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
  // Closes, re-points and opens the dataset on `name`; throws on failure.
  void OpenSequence(const QString& name);

 protected:
  // Closing writes the table back; a failed save is reported, not lost silently.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  void EnableDeleteButtons();
  // Runs `action`, showing an exception's text as the default handler does.
  template <typename F>
  void Unguarded(F action);
};
