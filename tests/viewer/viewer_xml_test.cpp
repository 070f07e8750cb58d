// The viewer opening XML tables, driven headless: the grid and the memo
// pane show what the document holds, in the code page or in UTF-8, and a
// document that does not read shows the open error box.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "engine/peltalib.h"
#include "platform/vcl/ansiqt.h"
#include "tests/viewer/table_files.h"
#include "viewer/Unit1.h"

namespace {
constexpr int kIdColumn = 0, kNameColumn = 1, kNoteColumn = 2;  // 0-based grid columns

// ID, NAME and NOTE (memo) with three rows; the second has no NOTE.
QString TableText() {
  // The body carries no XML declaration, so each data row can put its own in front and reuse the
  // same table. "&#010;" is a reference to a line feed and must come back as "\n" in the memo.
  return QString::fromUtf8(
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/>"
      "<FIELD attrname=\"NOTE\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA>"
      "<ROW ID=\"1\" NAME=\"Чай\" NOTE=\"Листовой чай, 100 г.&#010;Хранить в сухом месте.\"/>"
      "<ROW ID=\"2\" NAME=\"Кофе &amp; цикорий\"/>"
      "<ROW ID=\"3\" NAME=\"Сахар\" NOTE=\"Песок\"/>"
      "</ROWDATA></DATAPACKET>");
}

using viewer_test::Bytes;
using viewer_test::WriteFile;
}  // namespace

// Qt Test calls init() before each data row of a test, and a slot ending in _data supplies the
// rows for the slot named without that ending.
class ViewerXmlTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString path_;
  QStringList boxes_;

  // The form opens its table while it is being constructed, so the parameter has to be set first.
  // By the time this returns, a failed open has already put its text in boxes_.
  std::unique_ptr<TForm1> Start(const QString& argument) {
    Application->SetParamStr1(argument);
    return std::make_unique<TForm1>();
  }

 private slots:
  void init() {
    path_ = dir_.filePath("table.xml");
    QFile::remove(path_);
    boxes_.clear();
    Vcl::SetMessageAnswerer([this](const QString& text, Vcl::MsgButtons) {
      boxes_ << text;
      return static_cast<int>(Vcl::mrOK);
    });
  }

  void xmlTableOpensInGridAndMemo_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The same table goes in twice: here as code page bytes under a declaration that names no
    // encoding, below as UTF-8 with a byte order mark and a named encoding.
    const std::string ansi = Vcl::ToAnsi(TableText());
    QTest::newRow("code page") << (QByteArray("<?xml version=\"1.0\" standalone=\"yes\"?>  ") +
                                   QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size())));
    QTest::newRow("UTF-8") << (QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
                               TableText().toUtf8());
  }
  void xmlTableOpensInGridAndMemo() {
    QFETCH(QByteArray, bytes);
    QVERIFY(WriteFile(path_, bytes));
    auto form = Start(path_);
    QVERIFY(boxes_.isEmpty());
    QCOMPARE(form->Label1->Caption(), path_);
    QAbstractItemModel* model = form->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(2, kIdColumn).data().toString(), QString("3"));
    QCOMPARE(model->index(1, kNameColumn).data().toString(), QString::fromUtf8("Кофе & цикорий"));
    QVERIFY(form->BitBtn3->Enabled() && form->BitBtn4->Enabled());
    // The clicks go from a filled note to a missing one and on to another filled one, so text left
    // over from row 0 would show up as a failure at row 1.
    form->DBGrid1->ClickCell(0, kNoteColumn);
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8("Листовой чай, 100 г.\nХранить в сухом месте."));
    form->DBGrid1->ClickCell(1, kNoteColumn);
    QCOMPARE(form->DBMemo1->Text(), QString());
    form->DBGrid1->ClickCell(2, kNoteColumn);
    QCOMPARE(form->DBMemo1->Text(), QString::fromUtf8("Песок"));
    // Opened and closed without edits: the document is not rewritten.
    form->BitBtn5->Click();
    QCOMPARE(Bytes(path_), bytes);
  }

  void malformedXmlShowsTheOpenErrorBox_data() {
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray whole = TableText().toUtf8();
    // The last row ends in "/> (three bytes), so cutting four bytes also takes the second byte of
    // the final two-byte letter. The document stops inside the NOTE value, with its quote and
    // closing tags gone.
    QTest::newRow("cut inside the rows") << whole.left(whole.indexOf("</ROWDATA>") - 4);
    QTest::newRow("no FIELDS") << QByteArray("<DATAPACKET><METADATA><PARAMS/></METADATA></DATAPACKET>");
    QTest::newRow("not XML") << QByteArray("just some text");
  }
  void malformedXmlShowsTheOpenErrorBox() {
    QFETCH(QByteArray, bytes);
    QVERIFY(WriteFile(path_, bytes));
    // The failed open must not escape the constructor: the form still exists afterwards, and
    // comparing the whole list demands exactly one box.
    auto form = Start(path_);
    // The box's first line, then the file, then the reader's structural fault.
    QCOMPARE(boxes_, QStringList{QString::fromUtf8("Не удалось открыть файл\n") + path_ +
                                 "\nMismatch in datapacket."});
    // The Add button is enabled after a successful open, so finding it disabled shows that the
    // sequence stopped before that step.
    QVERIFY(!form->BitBtn2->Enabled());
    QCOMPARE(Bytes(path_), bytes);
  }
};

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  TApplication app(argc, argv);
  app.Title = "Rowlark";
  // The test creates widgets, which need a live application object, so it is declared after app.
  // qExec returns the number of failed tests, which makes the exit code nonzero on failure.
  ViewerXmlTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_xml_test.moc"
