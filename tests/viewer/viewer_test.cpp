// The viewer window driven headless: boxes and the file dialog are answered
// by the test, tables are made by our own sample writer.
#include <QDir>
#include <QFile>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/peltalib.h"
#include "tests/packet/load_packets.h"
#include "tests/platform/unprivileged.h"
#include "platform/vcl/ansiqt.h"
#include "tests/viewer/table_files.h"
#include "viewer/Unit1.h"
#include "viewer/sample.h"

namespace {
// The expectations below must match what Sample::WriteSampleTable writes. Its rows carry the IDs 1
// to 5 in order, so grid row 2 is ID 3 and kSampleNames[2].
constexpr int kSampleRows = 5;
// Column 0 is the ID. RowsInFile counts fields from 1 instead, so kNameColumn 1 is its field 2 and
// kNoteColumn 3 is its field 4.
constexpr int kNameColumn = 1, kPriceColumn = 2, kNoteColumn = 3;  // 0-based grid columns
const char* const kSampleNames[] = {"Чай зелёный", "Кофе в зёрнах", "Сахар", "Печенье овсяное", "Мёд липовый"};
// The empty third note matters to keysMoveTheRowThatTheMemoAndDeleteUse: on that row an empty pane
// is the right answer, and in the saved file it tells the row apart from its neighbours.
const char* const kSampleNotes[] = {"Листовой чай, 100 г.\nХранить в сухом месте.", "Арабика, средняя обжарка.", "",
                                    "Без добавленного сахара.", "Урожай этого года."};

// ---- the user's hands: real mouse and key events to the widgets ----

// Shows the window and makes it the active one, so that focus moves as a user's clicks move it.
bool ShowActive(QWidget& form) {
  form.show();
  form.activateWindow();
  // False when the window does not become active in time. Without an active window there is no
  // focus widget, and Press and Type would have nothing to send keys to.
  return QTest::qWaitForWindowActive(&form);
}
// Clicks a cell of the grid (scrolled into view first, as a user scrolls to it).
void ClickCell(TForm1& form, int row, int column) {
  QTableView* view = form.DBGrid1->View();
  const QModelIndex index = view->model()->index(row, column);
  // Must come before visualRect, which answers in viewport coordinates: for a cell scrolled out of
  // sight its centre would lie outside the viewport and the click would miss.
  view->scrollTo(index);
  // A table view is a scroll area, so its viewport, not the view itself, receives the mouse events
  // for cells.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
}
// Sends press and release events to the widget inside the component, so focus and any open cell
// editor react as they do for a user. Cases that call the component's own Click() do not go
// through the mouse.
void Click(TBitBtn* button) { QTest::mouseClick(button->Button(), Qt::LeftButton); }
// Presses a key in whatever has the keyboard focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The focus widget is looked up at each call, because the key before may have opened an editor,
  // closed one or moved the focus.
  QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}
// Types text, one key at a time, into whatever has the focus.
void Type(const QString& text) {
  for (QChar c : text) {
    // A key's code is its upper-case letter, Cyrillic ones too.
    const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
    // The target is asked for again at each letter: the first one typed on a cell can open its
    // editor, and the rest must go into that editor. The text is passed beside the key code, so
    // case and Cyrillic letters arrive as written.
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), key, QString(c), Qt::NoModifier);
  }
}
// The text of a grid cell as it shows.
QString Cell(TForm1& form, int row, int column) {
  // data() without a role asks for the display text, which can differ from what was typed: a price
  // entered as "12,5" reads back as "12.5".
  return form.DBGrid1->View()->model()->index(row, column).data().toString();
}
// Writes packet bytes built by the packet tests' builder as a table file.
bool WriteFile(const QString& path, const std::vector<uint8_t>& bytes) {
  return viewer_test::WriteFile(
      path, QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
}
using viewer_test::Bytes;

// ID and NAME (10 characters, required); one row.
std::vector<uint8_t> RequiredNameTable() {
  using namespace packet_test;
  // One complete row, so that a case can add a second and leave NAME empty: posting that row is
  // refused with "Field value required."
  PacketBuilder p;
  p.Header(2, 1).Column("ID", kInt32).Column("NAME", kVarString, FIELDATTR_REQUIRED, 1);
  p.Param("WIDTH", kUInt16, LE<uint16_t>(10)).DatasetParams(0).FirstRowHere();
  p.Row(0, {kValue, kValue}).I32(1);
  Str(p, "one");
  return p.bytes();
}

// A check inside a child process: a failure names itself and ends the child.
#define CHILD_CHECK(cond)                                   \
  do {                                                      \
    if (!(cond)) {                                          \
      qWarning("child: line %d: %s", __LINE__, #cond);      \
      return __LINE__ % 100 + 1;                            \
    }                                                       \
  } while (0)

// Rows of the table file as a fresh component reads them; -1 when it cannot open.
int RowsInFile(const QString& path, std::vector<std::string>* names = nullptr,
               std::vector<std::string>* notes = nullptr, uint32_t nameField = 2, uint32_t noteField = 4) {
  // A separate component reads the file from disk, so the answer does not depend on what an open
  // form still holds in memory.
  TClientDataSet cds;
  // The component takes the name as bytes, so the QString is converted with the encoding the
  // system uses for file names.
  cds.FileName = QFile::encodeName(path).toStdString();
  try {
    cds.Open();
  } catch (...) {
    // No row count is negative, so a caller's comparison fails with a plain -1 instead of an
    // exception leaving the test function.
    return -1;
  }
  // Values are appended in row order and the vectors are not cleared first, so callers pass empty
  // ones. The texts are ANSI bytes; compare them through Vcl::FromAnsi unless they are plain
  // ASCII.
  for (cds.First(); !cds.Eof(); cds.Next()) {
    if (names) names->push_back(cds.DisplayText(nameField));
    if (notes) notes->push_back(cds.MemoText(noteField));
  }
  return static_cast<int>(cds.RecordCount());
}
}  // namespace

// Drives a TForm1 through its whole life. QtTest calls init before each case and each data row,
// which puts a fresh sample table at path_ and installs an answerer for message boxes. A case then
// builds the form with Start, acts on it by direct calls or by mouse and key events, and checks
// the grid, the recorded boxes and finally the file, read back by RowsInFile, Bytes or a second
// form. Cases about file permissions run themselves again in a child process through AsUser.
class ViewerTest : public QObject {
  Q_OBJECT

 private:
  // Lives as long as the test object, so files that one case leaves here are still present in the
  // next. init renews only the table itself and clears the folder at its temporary name.
  QTemporaryDir dir_;
  QString path_;
  // Filled by the answerer from init. A case that installs its own answerer must append here
  // itself if it wants to compare this list.
  QStringList boxes_;             // texts of the boxes shown
  // Taken from the front, one for each box that is not a plain OK box. When the list is empty the
  // answer is No or Cancel, so an unexpected question changes nothing by default.
  QList<int> answers_;            // answers to Yes/No boxes, in order

  std::unique_ptr<TForm1> Start(const QString& argument) {
    // Must be set before the form is built: the constructor already opens the table named by the
    // argument, and cases check the result without showing the window.
    Application->SetParamStr1(argument);
    return std::make_unique<TForm1>();
  }

  // Permission cases run again, as the unprivileged user, in a child process
  // of this test program that runs only that case; the child finds its
  // folder in kChildFolder.
  static constexpr const char* kChildFolder = "ROWLARK_TEST_USER_FOLDER";
  // One variable does two jobs: its presence marks the child process, and its value is the folder
  // to work in.
  static bool InChild() { return qEnvironmentVariableIsSet(kChildFolder); }
  static std::string ChildFolder() { return qEnvironmentVariable(kChildFolder).toStdString(); }
  // Runs the current case in the child; its failures are its exit code.
  static int AsUser(const std::string& folder) {
    // QtTest accepts "function:tag" as an argument and then runs that one data row, for example
    // "aFailedSaveLetsTheUserChoose:exit: close without saving". Without a data row the function
    // name alone is passed.
    std::string which = QTest::currentTestFunction();
    if (QTest::currentDataTag()) which += std::string(":") + QTest::currentDataTag();
    // The child is a full run of main with one case selected, so it has its own dir_ and its own
    // init. Its exit code is QtTest's count of failures; 0 means the case passed, while a failed
    // start gives another non-zero code, such as 127 when execv fails. A copy of the program, if
    // one is needed, lies in the folder and goes when the caller removes it.
    return unprivileged::RunProgram(unprivileged::SelfForOthers(folder), {which}, kChildFolder, folder);
  }

  // What the user does when the save of a table they may not write fails.
  enum SaveFlow { kBackThenOpenAnother, kRetryOnceWritable, kCloseWithoutSaving };
 private slots:
  void init() {
    path_ = dir_.filePath("table.cds");
    // A case may have left the table changed or replaced by another format, so each one starts
    // from a newly written file.
    QFile::remove(path_);
    // A failed check returns from its case at once, before the case's own clean-up. Removing the
    // folder here keeps such a failure from spreading to later cases; rmdir on a missing folder
    // just answers false.
    QDir(dir_.path()).rmdir("table.cds.saving");
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(path_).toStdString()));
    boxes_.clear();
    answers_.clear();
    // Installed anew each time, so a case may set its own answerer, or none, without restoring
    // this one.
    Vcl::SetMessageAnswerer([this](const QString& text, Vcl::MsgButtons buttons) {
      boxes_ << text;
      // Plain OK boxes are recorded but take nothing from answers_, so an error message does not
      // use up the answer meant for a later question.
      if (buttons == Vcl::mbOK) return static_cast<int>(Vcl::mrOK);
      if (!answers_.isEmpty()) return answers_.takeFirst();
      // The casts give each return the same type, int, which the lambda's deduced return type
      // requires.
      return static_cast<int>(buttons == Vcl::mbYesNo ? Vcl::mrNo : Vcl::mrCancel);
    });
  }

  void startWithMissingFileShowsOneBox() {
    auto form = Start(dir_.filePath("none.cds"));
    QCOMPARE(boxes_.size(), 1);
    // Only the first line is compared here; the file name and the reason below it are checked in
    // theOpenFailureBoxNamesTheFileAndTheReason.
    QCOMPARE(boxes_.first().section('\n', 0, 0), QString::fromUtf8("Не удалось открыть файл"));
    // The form is built even though the open failed. Adding a row is off without a table, while
    // the open button stays on so that the user can pick another file.
    QVERIFY(!form->BitBtn2->Enabled());
    QVERIFY(form->BitBtn1->Enabled());
  }

  void startOpensTheArgument() {
    auto form = Start(path_);
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(form->windowTitle(), QString("Rowlark"));
    QCOMPARE(form->Label1->Caption(), path_);
    QVERIFY(form->BitBtn2->Enabled() && form->BitBtn3->Enabled() && form->BitBtn4->Enabled());
    QCOMPARE(form->DBGrid1->View()->model()->rowCount(), kSampleRows);
    QCOMPARE(form->DBGrid1->View()->model()->index(2, kNameColumn).data().toString(),
             QString::fromUtf8("Сахар"));
  }

  void openAndExitWithoutEditsKeepsTheBytes() {
    const QByteArray before = Bytes(path_);
    auto form = Start(path_);
    form->DBGrid1->ClickCell(1, kNameColumn);
    form->BitBtn5->Click();
    // Bytes are compared rather than rows, so a save that kept the contents but laid them out
    // differently would fail here too.
    QCOMPARE(Bytes(path_), before);
  }

  void addPostAndExitRewritesTheFile() {
    auto form = Start(path_);
    form->BitBtn2->Click();
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    // The new row counts in the grid before it is posted, which is why index kSampleRows, one past
    // the old last row, can be edited next.
    QCOMPARE(model->rowCount(), kSampleRows + 1);
    QVERIFY(model->setData(model->index(kSampleRows, 0), "6"));
    QVERIFY(model->setData(model->index(kSampleRows, kNameColumn), QString::fromUtf8("Соль")));
    // Posts the pending row. The row count must stay at six afterwards: posting turns the pending
    // row into a stored one and adds no other.
    form->DBGrid1->PostEditing();
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(model->rowCount(), kSampleRows + 1);
    form->BitBtn5->Click();
    std::vector<std::string> names;
    QCOMPARE(RowsInFile(path_, &names), kSampleRows + 1);
    QCOMPARE(Vcl::FromAnsi(names.back()), QString::fromUtf8("Соль"));
  }

  void editedCellIsPostedAndSaved() {
    auto form = Start(path_);
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QVERIFY(model->setData(model->index(1, kNameColumn), QString::fromUtf8("Кофе молотый")));
    // The decimal comma is accepted on input. The value is stored as a number, and the reopened
    // table at the end shows it as "99.5".
    QVERIFY(model->setData(model->index(1, kPriceColumn), "99,5"));
    // A refused value makes setData answer false and puts up one box; the two edits already made
    // to this row stay pending and are saved below.
    QVERIFY(!model->setData(model->index(1, 0), "not a number"));
    QCOMPARE(boxes_.size(), 1);  // the bad integer was reported
    form->DBGrid1->ClickCell(3, kNameColumn);  // leaving the row posts it
    QVERIFY(!form->ClientDataSet1.Editing());
    form->BitBtn5->Click();
    std::vector<std::string> names;
    QCOMPARE(RowsInFile(path_, &names), kSampleRows);
    QCOMPARE(Vcl::FromAnsi(names.at(1)), QString::fromUtf8("Кофе молотый"));
    auto again = Start(path_);
    QCOMPARE(again->DBGrid1->View()->model()->index(1, kPriceColumn).data().toString(), QString("99.5"));
  }

  void unchangedCellsStayAndPendingEditsPostBeforeAdd() {
    auto form = Start(path_);
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    // The cell editor commits what it shows: no edit starts from that.
    QVERIFY(model->setData(model->index(2, kPriceColumn), model->index(2, kPriceColumn).data()));
    // Writing back the text a cell already shows must not start an edit, or merely opening and
    // leaving a cell editor would mark the table as changed.
    QVERIFY(!form->ClientDataSet1.Editing());
    QVERIFY(model->setData(model->index(0, kNameColumn), QString::fromUtf8("Чай чёрный")));
    // While row 0 is being edited the grid still reads its other rows from the table; the edit
    // must not show through in row 1.
    QCOMPARE(model->index(1, kNameColumn).data().toString(), QString::fromUtf8("Кофе в зёрнах"));
    form->BitBtn2->Click();  // the edited row is posted first
    QVERIFY(boxes_.isEmpty());
    QVERIFY(form->ClientDataSet1.Inserting());
    // Drops the empty new row, so what exit saves is the posted name alone and the file still has
    // five rows.
    form->ClientDataSet1.Cancel();
    form->BitBtn5->Click();
    std::vector<std::string> names;
    QCOMPARE(RowsInFile(path_, &names), kSampleRows);
    QCOMPARE(Vcl::FromAnsi(names.front()), QString::fromUtf8("Чай чёрный"));
  }

  void deleteAsksAndDeletesOnYes() {
    auto form = Start(path_);
    form->DBGrid1->ClickCell(0, kNameColumn);
    // Each answer is queued just before the click that needs it. After No the count is unchanged,
    // and the second click must ask again instead of remembering the first answer.
    answers_ << Vcl::mrNo;
    form->BitBtn3->Click();
    QCOMPARE(form->ClientDataSet1.RecordCount(), uint32_t{kSampleRows});
    answers_ << Vcl::mrYes;
    form->BitBtn3->Click();
    QCOMPARE(boxes_, (QStringList{QString::fromUtf8("Удалить запись?"), QString::fromUtf8("Удалить запись?")}));
    QCOMPARE(form->ClientDataSet1.RecordCount(), uint32_t{kSampleRows - 1});
    form->BitBtn5->Click();
    QCOMPARE(RowsInFile(path_), kSampleRows - 1);
  }

  void deleteAllThenExitWritesAnEmptyTable() {
    auto form = Start(path_);
    answers_ << Vcl::mrYes;
    form->BitBtn4->Click();
    QCOMPARE(boxes_, QStringList{QString::fromUtf8("Удалить все записи?")});
    // With no rows left there is nothing to delete, so both delete buttons go off.
    QVERIFY(!form->BitBtn3->Enabled() && !form->BitBtn4->Enabled());
    form->BitBtn5->Click();
    QCOMPARE(RowsInFile(path_), 0);
  }

  void memoColumnShowsItsTextOtherColumnsClearIt() {
    auto form = Start(path_);
    // The click decides what the pane is bound to: the note column binds it, and a click on
    // another column unbinds it, which the empty DataField at the end shows.
    form->DBGrid1->ClickCell(0, kNoteColumn);
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8("Листовой чай, 100 г.\nХранить в сухом месте."));
    form->DBGrid1->ClickCell(1, kNoteColumn);
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8("Арабика, средняя обжарка."));
    form->DBGrid1->ClickCell(1, kNameColumn);
    QCOMPARE(form->DBMemo1->Text(), QString());
    QVERIFY(form->DBMemo1->DataField().isEmpty());
  }

  void memoTypedInThePaneIsSaved() {
    auto form = Start(path_);
    form->DBGrid1->ClickCell(1, kNoteColumn);
    form->DBMemo1->SetText(QString::fromUtf8("Робуста."));
    form->DBMemo1->UpdateRecord();  // as leaving the pane does
    // For a stored row, leaving the pane writes the memo and posts the row at once. For a new row,
    // further down, the same call leaves the row in insert state until the grid posts it, since
    // its other fields may still be unfilled.
    QVERIFY(!form->ClientDataSet1.Editing());
    QVERIFY(boxes_.isEmpty());
    // A new row takes its memo from the pane too; the grid posts it.
    form->BitBtn2->Click();
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QVERIFY(model->setData(model->index(kSampleRows, 0), "6"));
    form->DBGrid1->ClickCell(kSampleRows, kNoteColumn);
    form->DBMemo1->SetText(QString::fromUtf8("Новая заметка"));
    form->DBMemo1->UpdateRecord();
    QVERIFY(form->ClientDataSet1.Inserting());
    form->DBGrid1->PostEditing();
    form->BitBtn5->Click();
    std::vector<std::string> notes;
    QCOMPARE(RowsInFile(path_, nullptr, &notes), kSampleRows + 1);
    QCOMPARE(Vcl::FromAnsi(notes.at(1)), QString::fromUtf8("Робуста."));
    QCOMPARE(Vcl::FromAnsi(notes.back()), QString::fromUtf8("Новая заметка"));
  }

  void disabledOperationsAreRefused_data() {
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("button");
    // The number picks the button that the case clicks: 2 is BitBtn2, which adds, and 3 is
    // BitBtn3, which deletes.
    QTest::newRow("inserts") << "DISABLE_INSERTS" << "Inserts are not allowed" << 2;
    QTest::newRow("deletes") << "DISABLE_DELETES" << "Deletes are not allowed" << 3;
  }
  void disabledOperationsAreRefused() {
    QFETCH(QString, flag);
    QFETCH(QString, message);
    QFETCH(int, button);
    // Replaces the table from init with one that carries the flag, so the refusal comes from the
    // file and not from a setting of the form.
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(path_).toStdString(), flag.toLatin1().constData()));
    auto form = Start(path_);
    // Serves the delete question. If a click asks nothing, the answer stays queued for the next
    // question, and init clears what is left over.
    answers_ << Vcl::mrYes;
    (button == 2 ? form->BitBtn2 : form->BitBtn3)->Click();
    QCOMPARE(boxes_.last(), message);
    QCOMPARE(form->ClientDataSet1.RecordCount(), uint32_t{kSampleRows});
    answers_ << Vcl::mrYes;
    form->BitBtn4->Click();  // emptying is never refused
    QCOMPARE(form->ClientDataSet1.RecordCount(), 0u);
  }

  void aFolderAtTheTemporaryNameStillLetsTheTableBeSaved() {
    auto form = Start(path_);
    answers_ << Vcl::mrYes;
    form->BitBtn4->Click();
    // Made after the table is open and changed but before exit saves it. A folder occupies the
    // name, so no file can be created there.
    QVERIFY(QDir(dir_.path()).mkdir("table.cds.saving"));  // the temporary file cannot be made
    form->BitBtn5->Click();
    QCOMPARE(boxes_.size(), 1);  // the question alone: the table is written over itself
    QCOMPARE(RowsInFile(path_), 0);
    QDir(dir_.path()).rmdir("table.cds.saving");
  }

  void largeTableShowsItsEndByOrdinal() {
    constexpr int kRows = 200'000;
    QVERIFY(Sample::WriteCountingTable(QFile::encodeName(path_).toStdString(), kRows));
    auto form = Start(path_);
    form->show();
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), kRows);
    form->DBGrid1->View()->scrollToBottom();
    // Lets the view paint after the scroll, so that it really fetches the last rows before the
    // current row is checked.
    QApplication::processEvents();
    QCOMPARE(model->index(kRows - 1, 0).data().toString(), QString::number(kRows));
    // Index 100000 must hold 100001, because indexes count from 0 and the IDs from 1. Together
    // with the last row this shows that a row far into the table is found by its position.
    QCOMPARE(model->index(kRows / 2, 0).data().toString(), QString::number(kRows / 2 + 1));
    QCOMPARE(form->ClientDataSet1.RecNo(), 1u);  // reading rows on screen leaves the current row
    form->close();
  }

  void nestedCellsShowTheirKindAndTakeNoText() {
    const std::vector<uint8_t> bytes = packet_test::NestedTable().bytes();
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    // Flushes the bytes to disk before the form opens the same path.
    file.close();
    auto form = Start(path_);
    QVERIFY(boxes_.isEmpty());
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 1).data().toString(), QString("(DATASET)"));
    // A nested table has no text form to type, so its cell offers no editing, while the plain
    // column beside it in the same row stays editable.
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
  }

  // ---- driven by mouse and key events, as a user works ----

  void aClickedCellTakesWhatIsTyped_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("f2");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // This row starts typing straight on the selected cell; the other one opens the editor with F2
    // first. The second also shows that a decimal comma comes back as a point.
    QTest::newRow("name") << 2 << kNameColumn << false << QString::fromUtf8("Соль") << QString::fromUtf8("Соль");
    QTest::newRow("price after F2") << 3 << kPriceColumn << true << "12,5" << "12.5";
  }
  void aClickedCellTakesWhatIsTyped() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(bool, f2);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    ClickCell(*form, row, column);
    // Confirms that the click landed on the intended cell before any key is sent; otherwise a
    // later mismatch could come from a wrong click.
    QCOMPARE(form->DBGrid1->View()->currentIndex(), form->DBGrid1->View()->model()->index(row, column));
    if (f2) Press(Qt::Key_F2);
    Type(typed);
    Press(Qt::Key_Return);
    // Retried while events run, because the editor's commit may reach the model only after the key
    // event has returned.
    QTRY_COMPARE(Cell(*form, row, column), shown);
    QCOMPARE(Cell(*form, row, 0), QString::number(row + 1));  // the ID stays
    // The first Return committed the cell and left the row in edit state; this second one, now in
    // the grid, posts the whole row.
    Press(Qt::Key_Return);  // posts the row
    QVERIFY(!form->ClientDataSet1.Editing());
    QVERIFY(boxes_.isEmpty());
    Click(form->BitBtn5);
    // The first form is gone before the second one opens the file, so what is shown next was read
    // from disk.
    form.reset();
    auto again = Start(path_);
    QCOMPARE(Cell(*again, row, column), shown);
    QCOMPARE(Cell(*again, row, 0), QString::number(row + 1));
  }

  // A memo cell shows only "(MEMO)": keys typed over it, or the placeholder
  // deleted, must not replace the memo, which the pane edits.
  void aMemoCellTakesNoTypedText_data() {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("typed");
    // The three rows differ in how the user gets at the cell: typing over it, opening it with F2
    // and typing, or opening it and deleting the placeholder.
    QTest::newRow("typed") << QList<int>{} << "Tea";
    QTest::newRow("F2, typed") << QList<int>{Qt::Key_F2} << "Tea";
    QTest::newRow("F2, emptied") << QList<int>{Qt::Key_F2, Qt::Key_Backspace} << "";
  }
  void aMemoCellTakesNoTypedText() {
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    const QByteArray before = Bytes(path_);
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    ClickCell(*form, 0, kNoteColumn);
    const QString memo = form->DBMemo1->Text();
    // Guards the comparison below: with an empty memo, a lost memo would look the same as a kept
    // one.
    QVERIFY(!memo.isEmpty());
    for (int key : keys) Press(static_cast<Qt::Key>(key));
    Type(typed);
    Press(Qt::Key_Return);
    QCOMPARE(Cell(*form, 0, kNoteColumn), QString("(MEMO)"));
    QCOMPARE(form->DBMemo1->Text(), memo);
    Click(form->BitBtn5);
    form.reset();
    // Unchanged bytes show that the keys started no edit at all, not merely that the same memo was
    // written again.
    QCOMPARE(Bytes(path_), before);
  }

  void keysMoveTheRowThatTheMemoAndDeleteUse() {
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    ClickCell(*form, 0, kNoteColumn);  // binds the memo
    struct Step {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      int row;
    };
    // Each step starts from the row the one before ended on: 0, 1, 4, 3, 0, 4, 0, 1. The page keys
    // reach the first and last row because five rows fit on one page. The walk ends on row 1,
    // which is where the pane is typed into.
    const Step steps[] = {{Qt::Key_Down, Qt::NoModifier, 1},   {Qt::Key_End, Qt::ControlModifier, 4},
                          {Qt::Key_Up, Qt::NoModifier, 3},     {Qt::Key_Home, Qt::ControlModifier, 0},
                          {Qt::Key_PageDown, Qt::NoModifier, 4}, {Qt::Key_PageUp, Qt::NoModifier, 0},
                          {Qt::Key_Down, Qt::NoModifier, 1}};
    for (const Step& step : steps) {
      Press(step.key, step.modifiers);
      QCOMPARE(form->DBGrid1->View()->currentIndex().row(), step.row);
      // The grid counts rows from 0 and the dataset from 1, so grid row 4 is RecNo 5. Grid,
      // dataset and memo must agree after each key.
      QCOMPARE(form->ClientDataSet1.RecNo(), uint32_t(step.row + 1));
      QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8(kSampleNotes[step.row]));
    }
    // Text typed into the pane goes to the row the grid shows as current.
    QTest::mouseClick(form->DBMemo1->Editor()->viewport(), Qt::LeftButton);
    // The typing below goes to whatever has the focus, so this makes sure that the click really
    // moved it from the grid to the pane.
    QCOMPARE(QApplication::focusWidget(), form->DBMemo1->Editor());
    // Puts the text cursor at the end, so that " Robusta" is appended to the memo instead of being
    // inserted where the click fell.
    Press(Qt::Key_End, Qt::ControlModifier);
    Type(" Robusta");
    ClickCell(*form, 3, kNoteColumn);  // leaving the pane writes it
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8(kSampleNotes[3]));
    // Delete removes the row the grid shows as current.
    Press(Qt::Key_Up);
    // From row 3 the two keys lead back to row 1, RecNo 2, the row whose memo was just extended.
    // Deleting it must take that text along.
    Press(Qt::Key_Up);
    QCOMPARE(form->ClientDataSet1.RecNo(), 2u);
    answers_ << Vcl::mrYes;
    Click(form->BitBtn3);
    QCOMPARE(boxes_, QStringList{QString::fromUtf8("Удалить запись?")});
    Click(form->BitBtn5);
    std::vector<std::string> names, notes;
    QCOMPARE(RowsInFile(path_, &names, &notes), kSampleRows - 1);
    // Sample row 1 is gone, so file rows 0 to 3 are now sample rows 0, 2, 3 and 4. Index 1 holds
    // sample name 2, index 2 holds note 3, and the empty note at index 1 shows that " Robusta" did
    // not end up in a neighbouring row.
    QCOMPARE(Vcl::FromAnsi(names.at(1)), QString::fromUtf8(kSampleNames[2]));
    QCOMPARE(Vcl::FromAnsi(notes.at(0)), QString::fromUtf8(kSampleNotes[0]));
    QCOMPARE(Vcl::FromAnsi(notes.at(2)), QString::fromUtf8(kSampleNotes[3]));
    QVERIFY(Vcl::FromAnsi(notes.at(1)).isEmpty());
  }

  void deleteLeavesTheGridOnTheRowThatFollows_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("after");  // the current row once it is gone
    // After a middle row goes, its successor moves up into the same index, so the current row
    // stays 1. The last row has no successor, and the current row falls back from 4 to 3.
    QTest::newRow("a middle row") << 1 << 1;
    QTest::newRow("the last row") << 4 << 3;
  }
  void deleteLeavesTheGridOnTheRowThatFollows() {
    QFETCH(int, row);
    QFETCH(int, after);
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    ClickCell(*form, row, kNoteColumn);
    answers_ << Vcl::mrYes;
    Click(form->BitBtn3);
    QTableView* view = form->DBGrid1->View();
    QCOMPARE(view->model()->rowCount(), kSampleRows - 1);
    QCOMPARE(view->currentIndex(), view->model()->index(after, kNoteColumn));
    // Rows at or behind the deleted one moved up by one. Deleting row 1 leaves index 1 showing
    // sample row 2; deleting row 4 leaves index 3 showing sample row 3, which did not move.
    const int shown = after >= row ? after + 1 : after;  // the sample row it shows now
    QCOMPARE(Cell(*form, after, kNameColumn), QString::fromUtf8(kSampleNames[shown]));
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8(kSampleNotes[shown]));
    QCOMPARE(form->ClientDataSet1.RecNo(), uint32_t(after + 1));
  }

  void aRefusedValueStaysInItsCell_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("good");
    // FlatTable: ID, NAME (10 characters), PRICE, DAY, OK, NOTE
    QTest::newRow("not a number") << 0 << "abc" << int(Qt::Key_Tab) << "7";
    // Eleven digits, more than a 32-bit integer can hold, although the text is a well-formed
    // number.
    QTest::newRow("out of range") << 0 << "99999999999" << int(Qt::Key_Return) << "8";
    // The text has eleven characters for a field of ten, so it must be refused as a whole and not
    // be cut to fit.
    QTest::newRow("longer than the field") << 1 << "eleven long" << int(Qt::Key_Tab) << "short";
    QTest::newRow("no such day") << 3 << "31.02.2020" << int(Qt::Key_Return) << "01.03.2020";
  }
  void aRefusedValueStaysInItsCell() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, good);
    QVERIFY(WriteFile(path_, packet_test::FlatTable().bytes()));
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    QTableView* view = form->DBGrid1->View();
    // Remembered before typing, because the failure to catch is a refused or corrected value
    // landing in the neighbouring cell when Tab or Return moves on.
    const QString next = Cell(*form, 0, column + 1);
    ClickCell(*form, 0, column);
    Type(typed);
    Press(Qt::Key(key));
    QTRY_COMPARE(boxes_.size(), 1);
    // The box count is checked again after this pause, so a second box raised late by the same
    // value would be noticed.
    QTest::qWait(20);  // a queued commit or move would have run by now
    QCOMPARE(boxes_.size(), 1);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The editor must still be open with the focus in it and the refused text intact, so that the
    // user can correct it without typing it all again.
    QVERIFY(editor);
    QCOMPARE(editor->text(), typed);
    QCOMPARE(view->currentIndex(), view->model()->index(0, column));
    // Put right, the value lands in its own field and the next one is untouched.
    Press(Qt::Key_A, Qt::ControlModifier);
    Type(good);
    Press(Qt::Key_Return);
    QTRY_COMPARE(Cell(*form, 0, column), good);
    QCOMPARE(Cell(*form, 0, column + 1), next);
    QCOMPARE(boxes_.size(), 1);
    Press(Qt::Key_Return);
    Click(form->BitBtn5);
    form.reset();
    auto again = Start(path_);
    QCOMPARE(Cell(*again, 0, column), good);
    QCOMPARE(Cell(*again, 0, column + 1), next);
  }

  void escapeDropsARefusedValueAndTheGridMovesOn() {
    QVERIFY(WriteFile(path_, packet_test::FlatTable().bytes()));
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    ClickCell(*form, 0, 0);
    Type("abc");
    Press(Qt::Key_Tab);
    QCOMPARE(boxes_.size(), 1);
    Press(Qt::Key_Escape);
    // Escape closes the editor without another check of its text: no second box appears, the focus
    // is back on the grid and the cell shows its old ID.
    QCOMPARE(QApplication::focusWidget(), form->DBGrid1->View());
    QCOMPARE(Cell(*form, 0, 0), QString("1"));
    // A value typed afresh goes in, and the keys move on from it.
    ClickCell(*form, 1, 1);
    Type("z");
    Press(Qt::Key_Down);
    // Down does two things here: it commits "z" in grid row 1 and moves on to grid row 2, which is
    // RecNo 3.
    QCOMPARE(form->ClientDataSet1.RecNo(), 3u);
    QCOMPARE(Cell(*form, 1, 1), QString("z"));
    QCOMPARE(boxes_.size(), 1);
  }

  void openingOrExitPostsTheRowFirst_data() {
    QTest::addColumn<bool>("exit");
    QTest::addColumn<bool>("refused");
    QTest::newRow("open, posted") << false << false;
    QTest::newRow("open, refused") << false << true;
    QTest::newRow("exit, posted") << true << false;
    QTest::newRow("exit, refused") << true << true;
  }
  void openingOrExitPostsTheRowFirst() {
    QFETCH(bool, exit);
    QFETCH(bool, refused);
    QVERIFY(WriteFile(path_, RequiredNameTable()));
    const QString other = dir_.filePath("other.cds");
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(other).toStdString()));
    // The answerer stands in for the file dialog and is shared by the whole program, so it is
    // taken away again right after the click.
    TOpenDialog::SetAnswerer([other] { return std::optional<QString>(other); });
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    // The table has one row, so the new row is grid row 1, which the next lines fill.
    Click(form->BitBtn2);
    ClickCell(*form, 1, 0);
    Type("2");
    if (!refused) {
      // Commits the ID and moves to NAME. In the refused rows of the data this is skipped: NAME
      // stays empty, and the required field is what stops the post.
      Press(Qt::Key_Tab);
      Type("two");  // still in the cell's editor when the button is pressed
    }
    Click(exit ? form->BitBtn5 : form->BitBtn1);
    TOpenDialog::SetAnswerer(nullptr);
    if (refused) {
      // The post's own message; the table, its pending row and the file name stay.
      QCOMPARE(boxes_, QStringList{"Field value required."});
      // A refused post has to stop the exit or the opening before anything is closed. The typed ID
      // is still in its cell, so the user can complete the row.
      QVERIFY(form->isVisible());
      QVERIFY(form->ClientDataSet1.Inserting());
      QCOMPARE(Cell(*form, 1, 0), QString("2"));
      QCOMPARE(CurrentFileName, path_);
      QCOMPARE(form->Label1->Caption(), path_);
      return;
    }
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(form->isVisible(), !exit);
    if (!exit) QCOMPARE(form->Label1->Caption(), other);
    std::vector<std::string> names;
    // Two rows in the old file show that the pending row was posted and saved before the table was
    // closed, also when another one was opened in its place.
    QCOMPARE(RowsInFile(path_, &names), 2);
    QCOMPARE(names.back(), std::string("two"));
  }

  void anUntouchedNewRowIsDropped_data() {
    QTest::addColumn<bool>("exit");
    QTest::newRow("left for another row") << false;
    QTest::newRow("table closed") << true;
  }
  void anUntouchedNewRowIsDropped() {
    QFETCH(bool, exit);
    const QByteArray before = Bytes(path_);
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    Click(form->BitBtn2);
    QCOMPARE(form->DBGrid1->View()->model()->rowCount(), kSampleRows + 1);
    if (exit) {
      Click(form->BitBtn5);
    } else {
      // Moving to another row drops a new row that was never filled, without posting it. The
      // stored rows keep their places, so grid row 2 is RecNo 3 again.
      ClickCell(*form, 2, kNameColumn);
      QCOMPARE(form->DBGrid1->View()->model()->rowCount(), kSampleRows);
      QCOMPARE(form->ClientDataSet1.RecNo(), 3u);
      form.reset();
    }
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(Bytes(path_), before);  // nothing changed, so nothing was written
  }

  void aFailedSaveLetsTheUserChoose_data() {
    QTest::addColumn<int>("flow");
    QTest::newRow("exit: retry, back; open another: back, then close without saving") << int{kBackThenOpenAnother};
    QTest::newRow("exit: retry once the file may be written") << int{kRetryOnceWritable};
    QTest::newRow("exit: close without saving") << int{kCloseWithoutSaving};
  }
  void aFailedSaveLetsTheUserChoose() {
    QFETCH(int, flow);
    // The case has two halves. The parent prepares the files, starts the child and returns; the
    // child skips this block and does the real checks.
    if (!InChild()) {
      const std::string folder = unprivileged::Folder(0777);
      QVERIFY(!folder.empty());
      QVERIFY(Sample::WriteSampleTable(folder + "/table.cds"));
      QVERIFY(Sample::WriteSampleTable(folder + "/other.cds"));
      // The file is handed to the user the child runs as. Being its owner, that user may later
      // change its mode, which the retry flow relies on.
      QVERIFY(unprivileged::Hand(folder + "/table.cds", 0444));  // the user may not write it
      QVERIFY(unprivileged::Hand(folder + "/other.cds", 0644));
      QCOMPARE(AsUser(folder), 0);
      std::filesystem::remove_all(folder);
      return;
    }
    const QString path = QString::fromStdString(ChildFolder() + "/table.cds");
    const QString other = QString::fromStdString(ChildFolder() + "/other.cds");
    const QByteArray before = Bytes(path);
    QList<int> answers;  // to the save boxes, in order
    // In the first flow Retry fails again, since nothing changed, and Cancel then leads back to
    // the table; that makes two boxes.
    switch (flow) {
      case kBackThenOpenAnother: answers = {Vcl::mrRetry, Vcl::mrCancel}; break;
      case kRetryOnceWritable: answers = {Vcl::mrRetry}; break;
      default: answers = {Vcl::mrClose}; break;
    }
    QStringList saveBoxes;
    Vcl::SetMessageAnswerer([&](const QString& text, Vcl::MsgButtons buttons) -> int {
      // The question about deleting is answered Yes without being recorded, so saveBoxes holds the
      // failed-save boxes alone and its counts stay exact.
      if (buttons == Vcl::mbYesNo) return Vcl::mrYes;
      if (buttons != Vcl::mbRetryCloseCancel) return Vcl::mrOK;
      saveBoxes << text;
      // The mode changes while the box is still up, so the save that follows the Retry answer
      // finds a writable file.
      if (flow == kRetryOnceWritable) ::chmod(QFile::encodeName(path).constData(), 0644);
      return answers.isEmpty() ? int{Vcl::mrCancel} : answers.takeFirst();
    });
    auto form = Start(path);
    QVERIFY(ShowActive(*form));
    Click(form->BitBtn4);
    // The table was emptied just before, so exit has something to save and runs into the read-only
    // file.
    Click(form->BitBtn5);
    if (flow == kBackThenOpenAnother) {
      // Back to the table: the window and the edits stay, and so does the file.
      QCOMPARE(saveBoxes.size(), 2);
      QVERIFY(form->isVisible());
      QVERIFY(form->ClientDataSet1.Active());
      QCOMPARE(form->ClientDataSet1.RecordCount(), 0u);
      QCOMPARE(Bytes(path), before);
      // Opening another table closes this one the same way; back again keeps it.
      TOpenDialog::SetAnswerer([other] { return std::optional<QString>(other); });
      // The answerer holds this list by reference, so assigning new answers here takes effect at
      // the next box.
      answers = {Vcl::mrCancel};
      Click(form->BitBtn1);
      QCOMPARE(saveBoxes.size(), 3);
      QCOMPARE(CurrentFileName, path);
      QCOMPARE(form->Label1->Caption(), path);
      QCOMPARE(form->DBGrid1->View()->model()->rowCount(), 0);
      // Closing it without saving lets the other one open.
      answers = {Vcl::mrClose};
      Click(form->BitBtn1);
      TOpenDialog::SetAnswerer(nullptr);
      // Boxes three and four come from the two attempts to open another table: Cancel kept this
      // one, and Close gave up its edits.
      QCOMPARE(saveBoxes.size(), 4);
      QCOMPARE(form->Label1->Caption(), other);
      QCOMPARE(form->DBGrid1->View()->model()->rowCount(), kSampleRows);
      // The other table was not edited, so this exit saves nothing and shows no further box.
      Click(form->BitBtn5);
    }
    QVERIFY(!form->isVisible());
    const QString reason = QString::fromLocal8Bit(std::strerror(EACCES));
    for (const QString& box : saveBoxes)
      QCOMPARE(box, QString::fromUtf8("Не удалось сохранить файл\n") + path + "\n" + reason);
    // After the successful retry the file holds the emptied table. In the other flows the edits
    // were given up, so the file must be byte for byte what it was.
    if (flow == kRetryOnceWritable) QCOMPARE(RowsInFile(path), 0);
    else QCOMPARE(Bytes(path), before);
  }

  void theOpenFailureBoxNamesTheFileAndTheReason_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("write");   // false: no file
    QTest::addColumn<int>("mode");     // 0: as written; else the file is the child's user's, with this mode
    QTest::addColumn<QString>("reason");  // "": the engine's own text, whatever it is
    QTest::newRow("missing") << QByteArray() << false << 0 << QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("empty") << QByteArray() << true << 0 << "The file is empty";
    QTest::newRow("not a packet") << QByteArray("hello") << true << 0 << "";
    // Mode 0200 lets the owner write but not read, so the open fails with EACCES even though the
    // file exists. Root would read it anyway, hence the child process.
    QTest::newRow("unreadable") << QByteArray("hello") << true << 0200 << QString::fromLocal8Bit(std::strerror(EACCES));
  }
  void theOpenFailureBoxNamesTheFileAndTheReason() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, write);
    QFETCH(int, mode);
    QFETCH(QString, reason);
    // The child has its own dir_, so it must look in the folder named by the parent instead.
    const QString path = InChild() ? QString::fromStdString(ChildFolder() + "/t.cds") : dir_.filePath("t.cds");
    if (!InChild()) {
      QFile::remove(path);
      if (write) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
      }
      if (mode) {
        const std::string folder = unprivileged::Folder(0777);
        QVERIFY(!folder.empty());
        // The file is moved because a QTemporaryDir is closed to other users: the child would fail
        // to reach the folder and not to read the file.
        QVERIFY(QFile::rename(path, QString::fromStdString(folder + "/t.cds")));
        QVERIFY(unprivileged::Hand(folder + "/t.cds", static_cast<mode_t>(mode)));
        QCOMPARE(AsUser(folder), 0);
        std::filesystem::remove_all(folder);
        return;
      }
    }
    QList<Vcl::MsgButtons> kinds;
    Vcl::SetMessageAnswerer([&](const QString& text, Vcl::MsgButtons buttons) {
      boxes_ << text;
      kinds << buttons;
      return int{Vcl::mrOK};
    });
    auto form = Start(path);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(kinds.first(), Vcl::mbOK);  // the information box with its one button
    const QStringList lines = boxes_.first().split('\n');
    // The lines are the message, the path and the reason, in that order. The count is checked
    // before the lines are indexed.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString::fromUtf8("Не удалось открыть файл"));
    QCOMPARE(lines[1], path);
    if (reason.isEmpty()) QVERIFY(!lines[2].isEmpty());
    else QCOMPARE(lines[2], reason);
    QVERIFY(!form->BitBtn2->Enabled());
  }

  void standardButtonsAndTheFileDialogSpeakRussian() {
    // translate returns the source text when no translation is loaded, so an unchanged "Cancel"
    // means that the Russian texts are not available.
    if (QCoreApplication::translate("QPlatformTheme", "Cancel") == "Cancel")
      QSKIP("Qt's Russian translation (qt6-translations-l10n) is not installed");
    // Without an answerer the real box comes up, and its buttons can be read.
    Vcl::SetMessageAnswerer(nullptr);
    QStringList texts;
    // Reads the buttons of the box or dialog that is up, then closes it as the user would.
    auto readAndClose = [&texts] {
      QWidget* up = QApplication::activeModalWidget();
      if (!up) return;
      for (QAbstractButton* b : up->findChildren<QAbstractButton*>())
        if (qobject_cast<QPushButton*>(b) && b->isVisible()) texts << b->text().remove('&');
      QTest::keyClick(up, Qt::Key_Escape);
    };
    // The timer is set first because MessageBox does not return until its box is closed; it fires
    // inside the box's own event loop.
    QTimer::singleShot(50, readAndClose);
    // Escape on a Yes/No box has to count as No, so dismissing the question never deletes
    // anything.
    QCOMPARE(Vcl::MessageBox(nullptr, QString::fromUtf8("Удалить запись?"), "Rowlark", Vcl::mbYesNo), int{Vcl::mrNo});
    QVERIFY2(texts.contains(QString::fromUtf8("Да")) && texts.contains(QString::fromUtf8("Нет")), qPrintable(texts.join(',')));
    texts.clear();
    QTimer::singleShot(50, readAndClose);
    TOpenDialog dialog;
    dialog.Filter = QString::fromUtf8("Таблицы формата CDS|*.cds");
    QVERIFY(!dialog.Execute(nullptr));
    QVERIFY2(texts.contains(QString::fromUtf8("Отмена")), qPrintable(texts.join(',')));
  }

  void columnsOpenAsWideAsTheirFields() {
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    QHeaderView* header = form->DBGrid1->View()->horizontalHeader();
    const QFontMetrics metrics(form->DBGrid1->View()->font());
    int longest = 0;
    // The longest name is measured in the view's own font, so the check holds for whatever font
    // the machine provides.
    for (const char* name : kSampleNames) longest = std::max(longest, metrics.horizontalAdvance(QString::fromUtf8(name)));
    const int nameWidth = header->sectionSize(kNameColumn);
    QVERIFY2(nameWidth > longest, qPrintable(QString("%1 <= %2").arg(nameWidth).arg(longest)));
    QVERIFY(header->sectionSize(0) < nameWidth);
    QVERIFY(header->sectionSize(0) >= metrics.horizontalAdvance("ID"));
    // The user narrows NAME by dragging its right edge; the next table opens as wide again.
    const int edge = header->sectionViewportPosition(kNameColumn) + nameWidth - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
    QTest::mouseMove(header->viewport(), QPoint(edge - 100, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge - 100, y));
    QCOMPARE(header->sectionSize(kNameColumn), nameWidth - 100);
    const QString other = dir_.filePath("other.cds");
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(other).toStdString()));
    TOpenDialog::SetAnswerer([other] { return std::optional<QString>(other); });
    Click(form->BitBtn1);
    TOpenDialog::SetAnswerer(nullptr);
    QCOMPARE(form->Label1->Caption(), other);
    // The narrowed width belonged to the table just closed. The new table has the same fields, so
    // its NAME column must be back at the full width.
    QCOMPARE(header->sectionSize(kNameColumn), nameWidth);
  }

  void aNewRowIsScrolledFullyIntoView() {
    constexpr int kRows = 100;
    QVERIFY(Sample::WriteCountingTable(QFile::encodeName(path_).toStdString(), kRows));
    auto form = Start(path_);
    QVERIFY(ShowActive(*form));
    QTableView* view = form->DBGrid1->View();
    Click(form->BitBtn2);
    QApplication::processEvents();
    // The counting table fills indexes 0 to 99, so the added row is index 100. Its rectangle must
    // lie wholly inside the viewport; a row cut off at the bottom edge fails.
    const QRect row = view->visualRect(view->model()->index(kRows, 0));
    QVERIFY2(view->viewport()->rect().contains(row),
             qPrintable(QString("row %1..%2, viewport %3").arg(row.top()).arg(row.bottom()).arg(view->viewport()->height())));
    QCOMPARE(view->currentIndex().row(), kRows);
  }

  void theSampleGoesWhereItCanBeWritten() {
    const std::string base = QFile::encodeName(dir_.path()).toStdString();
    const std::string file = base + "/plain-file";  // a folder below a file cannot be made
    // One byte is enough: what counts is that a plain file, not a folder, has this name, so making
    // a folder below it fails with ENOTDIR.
    QVERIFY(WriteFile(QString::fromStdString(file), {1}));
    struct Case {
      const char* what;
      std::string programDir, cacheDir;
      std::string expected;  // "" when no place takes it
    };
    const Case cases[] = {
        {"beside the program", base + "/prog", base + "/cache", base + "/prog/sample.cds"},
        {"in the cache", file + "/prog", base + "/cache", base + "/cache/sample.cds"},
        {"nowhere", file + "/prog", file + "/cache", ""},
    };
    // The program's folder exists beforehand, while the cache folder does not; the second case
    // therefore also shows that a missing cache folder is created.
    QDir(dir_.path()).mkdir("prog");
    for (const Case& c : cases) {
      std::string reason;
      const std::string placed = Sample::PlaceSampleTable(c.programDir, c.cacheDir, reason);
      QCOMPARE(placed, c.expected);
      if (placed.empty()) {
        // When both places fail, the reason must name both, so that the user can see where the
        // sample was tried.
        QVERIFY(reason.find(c.programDir) != std::string::npos && reason.find(c.cacheDir) != std::string::npos);
        QVERIFY(reason.find(std::strerror(ENOTDIR)) != std::string::npos);
      } else {
        QCOMPARE(RowsInFile(QString::fromStdString(placed)), kSampleRows);
      }
      // Removes the cache folder between cases, so that none of them finds one that an earlier
      // case made.
      std::filesystem::remove_all(base + "/cache");
    }
  }

  void screenshot() {
    auto form = Start(path_);
    form->show();
    form->DBGrid1->ClickCell(0, kNoteColumn);
    QApplication::processEvents();
    // The picture goes to the path in the environment variable if it is set, else to a file in the
    // current folder.
    const QString target = qEnvironmentVariable("ROWLARK_SCREENSHOT", "viewer_screenshot.png");
    QVERIFY(form->grab().save(target, "PNG"));
    form->close();
  }
};

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  // Must exist before the test runs, since the cases build widgets and widgets need an application
  // object.
  TApplication app(argc, argv);
  app.Title = "Rowlark";
  ViewerTest test;
  // The arguments are passed on, which is how a child started by AsUser runs its single case. The
  // result is the number of failed cases, 0 when they passed, and the parent reads it as the
  // child's exit code.
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_test.moc"
