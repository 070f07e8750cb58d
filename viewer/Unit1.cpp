/*
 * Builds the viewer's window in code and carries a table through opening, editing, saving and
 * closing. The constructor creates and wires the controls, then opens the table named by the
 * program's argument. The handlers that open, add, delete or exit first settle a pending edit
 * through PostPending and stop if it is refused; those that change rows then tell DataSource1, so
 * that the grid and memo follow the dataset. Opening another table and closing the window share
 * CloseTable, which saves the current one and lets the user retry, discard or stay.
 */
#include "viewer/Unit1.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFont>

#include "platform/vcl/ansiqt.h"

QString CurrentFileName;

namespace {
constexpr int kFormWidth = 908, kFormHeight = 592;
constexpr int kFontHeight = 13;
constexpr int kButtonWidth = 90, kButtonHeight = 74, kButtonTop = 20;
constexpr int kPanelHeight = 33, kPanel2Width = 303;
constexpr int kGridGap = 6;

const QString kOpenFailed = QString::fromUtf8("Не удалось открыть файл");
const QString kSaveFailed = QString::fromUtf8("Не удалось сохранить файл");

// Also serves as the OnError callback of the grid and the memo. Without an application object it
// falls back to a plain message box.
void ShowError(const std::exception& e) {
  if (Application) Application->ShowException(e);
  else Vcl::MessageBox(nullptr, Vcl::FromAnsi(e.what()), QString(), Vcl::mbOK);
}

// Why a file could not be opened or saved: the system's text for the file
// itself, else the engine's or the component's.
QString ReasonOf(const std::exception& e) {
  // The two texts are decoded differently: a file error's reason is in the system's local
  // encoding, while other messages are in the code page.
  if (const auto* file = dynamic_cast<const EFileError*>(&e)) return QString::fromLocal8Bit(file->Reason());
  return Vcl::FromAnsi(e.what());
}

// A failure's box text: its first line, then the file and the reason.
QString FailureText(const QString& first, const QString& file, const std::exception& e) {
  return first + "\n" + file + "\n" + ReasonOf(e);
}
}  // namespace

TForm1::TForm1() {
  SetCaption("Rowlark");
  resize(kFormWidth, kFormHeight);
  setMinimumSize(kFormWidth, kFormHeight);
  QFont font("MS Sans Serif");
  font.setPixelSize(kFontHeight);
  setFont(font);
  // The order matters: FormCreate moves the controls made here, and the open it may start sets the
  // label and the buttons.
  CreateComponents();
  FormCreate();
}

TForm1::~TForm1() { CurrentFileName.clear(); }

void TForm1::CreateComponents() {
  using namespace Vcl;
  DataSource1.DataSet = &ClientDataSet1;
  ClientDataSet1.AfterPostClient = this;
  // The lambda captures nothing, so it gets the form back as an untyped pointer and casts it.
  // AfterPostClient holds that pointer.
  ClientDataSet1.AfterPost = [](void* form) { static_cast<TForm1*>(form)->ClientDataSet1AfterPost(); };
  OpenDialog1.DefaultExt = "CDS";
  OpenDialog1.Filter = QString::fromUtf8("Таблицы формата CDS|*.cds");

  DBGrid1 = Own(new TDBGrid(this, &DataSource1));
  DBGrid1->SetBounds(9, 108, 560, 405);
  DBGrid1->SetAnchors(akLeft | akTop | akRight | akBottom);
  DBGrid1->OnCellClick = [this](uint32_t fieldNo) { DBGrid1CellClick(fieldNo); };
  DBGrid1->OnError = ShowError;

  // One row of the table below. `button` is the address of the form's own field, which the loop
  // fills in, and `handler` is the method a click runs. The three buttons that change rows start
  // disabled, since no table is open yet.
  struct ButtonSpec {
    TBitBtn** button;
    Glyph glyph;
    const char* caption;
    int left;
    bool enabled;
    void (TForm1::*handler)();
  };
  const ButtonSpec buttons[] = {
      {&BitBtn1, Glyph::Open, "Открыть", 148, true, &TForm1::BitBtn1Click},
      {&BitBtn2, Glyph::Add, "Добавить", 266, false, &TForm1::BitBtn2Click},
      {&BitBtn3, Glyph::Delete, "Удалить", 364, false, &TForm1::BitBtn3Click},
      {&BitBtn4, Glyph::DeleteAll, "Удалить всё", 463, false, &TForm1::BitBtn4Click},
      {&BitBtn5, Glyph::Exit, "Выход", 581, true, &TForm1::BitBtn5Click},
  };
  for (const ButtonSpec& b : buttons) {
    TBitBtn* button = Own(new TBitBtn(this, b.glyph));
    button->SetCaption(QString::fromUtf8(b.caption));
    button->SetBounds(b.left, kButtonTop, kButtonWidth, kButtonHeight);
    button->SetEnabled(b.enabled);
    // Copied out so that the lambda holds the method pointer by value; the buttons array is gone
    // once this method returns, long before a click.
    const auto handler = b.handler;
    button->OnClick = [this, handler] { (this->*handler)(); };
    *b.button = button;
  }

  Label4 = Own(new TLabel(this));
  Label4->SetBounds(8, 88, 100, 16);
  Label4->SetCaption(QString::fromUtf8("Таблица"));
  Label5 = Own(new TLabel(this));
  Label5->SetRightAligned(true);
  Label5->SetBounds(682, 88, 200, 16);  // right edge at 882
  Label5->SetCaption(QString::fromUtf8("Содержимое поля MEMO"));
  Label5->SetAnchors(akTop | akRight);

  Panel1 = Own(new TPanel(this));
  // The two panels share the bottom strip: this one is 908 - 303 = 605 wide and the other starts
  // at 605, both at 592 - 33 = 559.
  Panel1->SetBounds(0, kFormHeight - kPanelHeight, kFormWidth - kPanel2Width, kPanelHeight);
  Panel1->SetAnchors(akLeft | akRight | akBottom);
  Label1 = Own(new TLabel(Panel1->Frame()));
  Label1->SetBounds(9, 9, 100, 16);
  Label1->SetCaption(" ");
  Panel2 = Own(new TPanel(this));
  Panel2->SetBounds(kFormWidth - kPanel2Width, kFormHeight - kPanelHeight, kPanel2Width, kPanelHeight);
  Panel2->SetAnchors(akRight | akBottom);

  DBMemo1 = Own(new TDBMemo(this));
  DBMemo1->SetBounds(584, 108, 297, 405);
  DBMemo1->SetAnchors(akTop | akRight | akBottom);
  DBMemo1->OnError = ShowError;

  // Each call places its second widget right after its first, so the pairs must form a chain in
  // this order.
  setTabOrder(DBGrid1->Widget(), BitBtn1->Widget());
  setTabOrder(BitBtn1->Widget(), BitBtn2->Widget());
  setTabOrder(BitBtn2->Widget(), BitBtn3->Widget());
  setTabOrder(BitBtn3->Widget(), BitBtn4->Widget());
  setTabOrder(BitBtn4->Widget(), BitBtn5->Widget());
  setTabOrder(BitBtn5->Widget(), DBMemo1->Widget());
}

template <typename F>
void TForm1::Unguarded(F action) {
  // An exception ends the action at once, so its remaining steps are skipped. One not derived from
  // std::exception passes through to the caller.
  try {
    action();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

void TForm1::FormCreate() {
  Panel1->SetLeft(0);
  Panel2->SetLeft(ClientWidth() - Panel2->Width());
  Panel1->SetTop(ClientHeight() - Panel1->Height());
  Panel2->SetTop(ClientHeight() - Panel2->Height());
  DBGrid1->SetLeft(kGridGap);
  DBMemo1->SetLeft(ClientWidth() - DBMemo1->Width() - kGridGap);
  // The grid takes what the memo leaves, with equal gaps. At a client width of 908 and a memo 297
  // wide, the memo starts at 605 and the grid is 593 wide, from 6 to 599.
  DBGrid1->SetWidth(DBMemo1->Left() - 2 * kGridGap);
  const QString argument = Application ? Application->ParamStr1() : QString();
  // Made absolute so that the label, error texts and later save do not depend on the working
  // directory.
  if (!argument.isEmpty()) GuardedOpen(QFileInfo(argument).absoluteFilePath());
}

void TForm1::GuardedOpen(const QString& name) {
  try {
    // Failures end here, since the form's constructor also comes this way. An abort is silent
    // because the user has just answered a box; an exception of unknown type gives no reason to
    // show, so its box has the first line alone.
    OpenSequence(name);
  } catch (const EAbort&) {
    // the user went back to the open table
  } catch (const std::exception& e) {
    Vcl::MessageBox(this, FailureText(kOpenFailed, name, e), windowTitle(), Vcl::mbOK);
  } catch (...) {
    Vcl::MessageBox(this, kOpenFailed, windowTitle(), Vcl::mbOK);
  }
}

bool TForm1::PostPending() {
  // The memo's text has to reach the row before the grid posts it, or the post would go without
  // it.
  DBMemo1->UpdateRecord();
  return DBGrid1->PostEditing();
}

bool TForm1::CloseTable() {
  // Goes round again only on Retry. Any answer other than Retry or Close counts as going back to
  // the table.
  for (;;) {
    try {
      ClientDataSet1.Close();
      return true;
    } catch (const std::exception& e) {
      const QString text = FailureText(kSaveFailed, QFile::decodeName(ClientDataSet1.FileName.c_str()), e);
      switch (Vcl::MessageBox(this, text, windowTitle(), Vcl::mbRetryCloseCancel)) {
        case Vcl::mrRetry:
          continue;
        case Vcl::mrClose:
          ClientDataSet1.CloseWithoutSaving();
          return true;
        default:
          return false;
      }
    }
  }
}

void TForm1::OpenSequence(const QString& name) {
  // Kept so the global can be put back when the user decides to stay with the open table.
  const QString previous = CurrentFileName;
  CurrentFileName = name;
  // Closing saves the open table; the user may keep it open instead.
  if (!CloseTable()) {
    CurrentFileName = previous;
    throw EAbort();
  }
  // Changed only after the close, because until then the dataset's file name is still the old
  // table's, the one CloseTable names in its error text.
  ClientDataSet1.FileName = QFile::encodeName(CurrentFileName).toStdString();
  try {
    ClientDataSet1.Open();
  } catch (...) {
    // The previous table is already closed by now, so the views are refreshed before the error
    // travels on.
    DataSource1.DataChanged();
    throw;
  }
  ClientDataSet1.SetLogChanges(false);
  Label1->SetCaption(CurrentFileName);
  BitBtn2->SetEnabled(true);
  EnableDeleteButtons();
  DataSource1.DataChanged();
}

// Run after an open, a post and a delete, the points where the count may have changed. Deleting
// the last row, for instance, turns both buttons off.
void TForm1::EnableDeleteButtons() {
  BitBtn3->SetEnabled(ClientDataSet1.RecordCount() > 0);
  BitBtn4->SetEnabled(ClientDataSet1.RecordCount() > 0);
}

void TForm1::BitBtn1Click() {
  if (!OpenDialog1.Execute(this)) return;
  // The row being added or edited is posted before its table is closed; a
  // refused post keeps the table and the file name.
  if (!PostPending()) return;
  GuardedOpen(OpenDialog1.FileName);
}

void TForm1::BitBtn2Click() {
  // A row still being edited in the grid is posted first, as leaving it does.
  if (!PostPending()) return;
  Unguarded([this] {
    ClientDataSet1.Insert();
    DataSource1.DataChanged();
  });
}

void TForm1::BitBtn3Click() {
  if (!PostPending()) return;
  // Asked after the pending edit is settled, so the answer applies to the table as posted.
  // Anything but Yes leaves it unchanged.
  if (Vcl::MessageBox(this, QString::fromUtf8("Удалить запись?"), windowTitle(), Vcl::mbYesNo) !=
      Vcl::mrYes)
    return;
  Unguarded([this] {
    ClientDataSet1.Delete();
    EnableDeleteButtons();
  });
  // Outside the guarded action, so the views are refreshed even when the delete fails.
  DataSource1.DataChanged();
}

void TForm1::BitBtn4Click() {
  if (!PostPending()) return;
  if (Vcl::MessageBox(this, QString::fromUtf8("Удалить все записи?"), windowTitle(), Vcl::mbYesNo) !=
      Vcl::mrYes)
    return;
  Unguarded([this] {
    ClientDataSet1.EmptyDataSet();
    // Not reached if emptying throws, so the buttons stay enabled while rows may remain.
    BitBtn3->SetEnabled(false);
    BitBtn4->SetEnabled(false);
  });
  DataSource1.DataChanged();
}

// Close leads to closeEvent, so this button and the window's own close control share the same
// saving and refusal.
void TForm1::BitBtn5Click() { Close(); }

// The first row posted into an empty table makes the delete buttons usable.
void TForm1::ClientDataSet1AfterPost() { EnableDeleteButtons(); }

void TForm1::DBGrid1CellClick(uint32_t fieldNo) {
  try {
    // Checked left to right, so IsMemo is asked only about a field number within the count of an
    // open table. Clicking any other column unbinds the memo.
    if (ClientDataSet1.Active() && fieldNo <= ClientDataSet1.FieldCount() && ClientDataSet1.IsMemo(fieldNo))
      DBMemo1->Bind(&DataSource1, Vcl::FromAnsi(ClientDataSet1.Field(fieldNo).name));
    else
      DBMemo1->Bind(nullptr, QString());
  } catch (...) {
    // a failed memo read leaves the pane as it was
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A refused post stops here, before the close is tried, so the table is not saved without the
  // user's pending row. Ignoring the event keeps the window open.
  if (!PostPending() || !CloseTable()) {
    event->ignore();
    DataSource1.DataChanged();
    return;
  }
  event->accept();
}
