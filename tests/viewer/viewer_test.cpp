// The viewer window driven headless: boxes and the file dialog are answered
// by the test, tables are made by our own sample writer.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/peltalib.h"
#include "tests/packet/load_packets.h"
#include "platform/vcl/ansiqt.h"
#include "viewer/Unit1.h"
#include "viewer/sample.h"

namespace {
constexpr int kSampleRows = 5;
constexpr int kNameColumn = 1, kPriceColumn = 2, kNoteColumn = 3;  // 0-based grid columns

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Rows of the table file as a fresh component reads them; -1 when it cannot open.
int RowsInFile(const QString& path, std::vector<std::string>* names = nullptr,
               std::vector<std::string>* notes = nullptr) {
  TClientDataSet cds;
  cds.FileName = QFile::encodeName(path).toStdString();
  try {
    cds.Open();
  } catch (...) {
    return -1;
  }
  for (cds.First(); !cds.Eof(); cds.Next()) {
    if (names) names->push_back(cds.DisplayText(2));
    if (notes) notes->push_back(cds.MemoText(4));
  }
  return static_cast<int>(cds.RecordCount());
}
}  // namespace

class ViewerTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString path_;
  QStringList boxes_;             // texts of the boxes shown
  QList<int> answers_;            // answers to Yes/No boxes, in order

  std::unique_ptr<TForm1> Start(const QString& argument) {
    Application->SetParamStr1(argument);
    return std::make_unique<TForm1>();
  }

 private slots:
  void init() {
    path_ = dir_.filePath("table.cds");
    QFile::remove(path_);
    QDir(dir_.path()).rmdir("table.cds.saving");
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(path_).toStdString()));
    boxes_.clear();
    answers_.clear();
    Vcl::SetMessageAnswerer([this](const QString& text, Vcl::MsgButtons buttons) {
      boxes_ << text;
      if (buttons == Vcl::mbOK) return static_cast<int>(Vcl::mrOK);
      return answers_.isEmpty() ? static_cast<int>(Vcl::mrNo) : answers_.takeFirst();
    });
  }

  void startWithMissingFileShowsOneBox() {
    auto form = Start(dir_.filePath("none.cds"));
    QCOMPARE(boxes_, QStringList{QString::fromUtf8("Не удалось открыть файл")});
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
    QCOMPARE(Bytes(path_), before);
  }

  void addPostAndExitRewritesTheFile() {
    auto form = Start(path_);
    form->BitBtn2->Click();
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), kSampleRows + 1);
    QVERIFY(model->setData(model->index(kSampleRows, 0), "6"));
    QVERIFY(model->setData(model->index(kSampleRows, kNameColumn), QString::fromUtf8("Соль")));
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
    QVERIFY(model->setData(model->index(1, kPriceColumn), "99,5"));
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
    QVERIFY(!form->ClientDataSet1.Editing());
    QVERIFY(model->setData(model->index(0, kNameColumn), QString::fromUtf8("Чай чёрный")));
    QCOMPARE(model->index(1, kNameColumn).data().toString(), QString::fromUtf8("Кофе в зёрнах"));
    form->BitBtn2->Click();  // the edited row is posted first
    QVERIFY(boxes_.isEmpty());
    QVERIFY(form->ClientDataSet1.Inserting());
    form->ClientDataSet1.Cancel();
    form->BitBtn5->Click();
    std::vector<std::string> names;
    QCOMPARE(RowsInFile(path_, &names), kSampleRows);
    QCOMPARE(Vcl::FromAnsi(names.front()), QString::fromUtf8("Чай чёрный"));
  }

  void deleteAsksAndDeletesOnYes() {
    auto form = Start(path_);
    form->DBGrid1->ClickCell(0, kNameColumn);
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
    QVERIFY(!form->BitBtn3->Enabled() && !form->BitBtn4->Enabled());
    form->BitBtn5->Click();
    QCOMPARE(RowsInFile(path_), 0);
  }

  void memoColumnShowsItsTextOtherColumnsClearIt() {
    auto form = Start(path_);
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
    QTest::newRow("inserts") << "DISABLE_INSERTS" << "Inserts are not allowed" << 2;
    QTest::newRow("deletes") << "DISABLE_DELETES" << "Deletes are not allowed" << 3;
  }
  void disabledOperationsAreRefused() {
    QFETCH(QString, flag);
    QFETCH(QString, message);
    QFETCH(int, button);
    QVERIFY(Sample::WriteSampleTable(QFile::encodeName(path_).toStdString(), flag.toLatin1().constData()));
    auto form = Start(path_);
    answers_ << Vcl::mrYes;
    (button == 2 ? form->BitBtn2 : form->BitBtn3)->Click();
    QCOMPARE(boxes_.last(), message);
    QCOMPARE(form->ClientDataSet1.RecordCount(), uint32_t{kSampleRows});
    answers_ << Vcl::mrYes;
    form->BitBtn4->Click();  // emptying is never refused
    QCOMPARE(form->ClientDataSet1.RecordCount(), 0u);
  }

  void failedSaveAtExitKeepsTheFileAndSaysSo() {
    const QByteArray before = Bytes(path_);
    auto form = Start(path_);
    answers_ << Vcl::mrYes;
    form->BitBtn4->Click();
    QVERIFY(QDir(dir_.path()).mkdir("table.cds.saving"));  // the temporary file cannot be made
    form->BitBtn5->Click();
    QCOMPARE(boxes_.size(), 2);
    QVERIFY(boxes_.last().contains("Cannot save"));
    QCOMPARE(Bytes(path_), before);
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
    QApplication::processEvents();
    QCOMPARE(model->index(kRows - 1, 0).data().toString(), QString::number(kRows));
    QCOMPARE(model->index(kRows / 2, 0).data().toString(), QString::number(kRows / 2 + 1));
    QCOMPARE(form->ClientDataSet1.RecNo(), 1u);  // reading rows on screen leaves the current row
    form->close();
  }

  void nestedCellsShowTheirKindAndTakeNoText() {
    const std::vector<uint8_t> bytes = packet_test::NestedTable().bytes();
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    file.close();
    auto form = Start(path_);
    QVERIFY(boxes_.isEmpty());
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0, 1).data().toString(), QString("(DATASET)"));
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
  }

  void xmlTablesWaitForTheXmlFormat() { QSKIP("XML datapackets are not read or written yet"); }

  void screenshot() {
    auto form = Start(path_);
    form->show();
    form->DBGrid1->ClickCell(0, kNoteColumn);
    QApplication::processEvents();
    const QString target = qEnvironmentVariable("ROWLARK_SCREENSHOT", "viewer_screenshot.png");
    QVERIFY(form->grab().save(target, "PNG"));
    form->close();
  }
};

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  TApplication app(argc, argv);
  app.Title = "Rowlark";
  ViewerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_test.moc"
