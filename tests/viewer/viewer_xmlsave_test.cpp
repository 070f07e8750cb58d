// The viewer saving XML tables, driven headless: after a row is added and
// another deleted, closing writes the table back as an XML document (the
// extension in any letter case), and reopened it shows the rows it was left
// with.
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
constexpr int kIdColumn = 0, kNameColumn = 1;  // 0-based grid columns

// ID and NAME with three rows, in the code page.
QByteArray TableBytes() {
  // The whole document, declaration included, is converted to the code page. The size is passed on
  // explicitly, so the copy does not depend on a terminator.
  const std::string ansi = Vcl::ToAnsi(QString::fromUtf8(
      "<?xml version=\"1.0\" standalone=\"yes\"?>  "
      "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
      "<FIELD attrname=\"ID\" fieldtype=\"i4\"/>"
      "<FIELD attrname=\"NAME\" fieldtype=\"string\" WIDTH=\"20\"/>"
      "</FIELDS><PARAMS/></METADATA><ROWDATA>"
      "<ROW ID=\"1\" NAME=\"Чай\"/><ROW ID=\"2\" NAME=\"Кофе &amp; цикорий\"/><ROW ID=\"3\" NAME=\"Сахар\"/>"
      "</ROWDATA></DATAPACKET>"));
  return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

using viewer_test::Bytes;
using viewer_test::WriteFile;
}  // namespace

class ViewerXmlSaveTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QStringList boxes_;
  // Replies for boxes that ask a question, taken from the front. A test queues a reply before the
  // click that raises the question.
  QList<int> answers_;

  std::unique_ptr<TForm1> Start(const QString& argument) {
    Application->SetParamStr1(argument);
    return std::make_unique<TForm1>();
  }

 private slots:
  void init() {
    boxes_.clear();
    answers_.clear();
    Vcl::SetMessageAnswerer([this](const QString& text, Vcl::MsgButtons buttons) {
      boxes_ << text;
      // A plain OK box takes nothing from the queue, so an unexpected error box cannot use up a
      // reply meant for a question. A question with no queued reply gets No, which leaves the rows
      // alone.
      if (buttons == Vcl::mbOK) return static_cast<int>(Vcl::mrOK);
      return answers_.isEmpty() ? static_cast<int>(Vcl::mrNo) : answers_.takeFirst();
    });
  }

  void addedAndDeletedRowsAreSavedAsXml_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << "table.xml";
    QTest::newRow("upper case") << "TABLE.XML";
  }
  void addedAndDeletedRowsAreSavedAsXml() {
    QFETCH(QString, name);
    const QString path = dir_.filePath(name);
    QVERIFY(WriteFile(path, TableBytes()));
    {
      // The inner scope destroys the first form before the table is reopened. Its destructor
      // clears CurrentFileName, which would wipe the second form's name if it ran later.
      auto form = Start(path);
      QVERIFY(boxes_.isEmpty());
      QAbstractItemModel* model = form->DBGrid1->View()->model();
      form->BitBtn2->Click();
      // The table had rows 0 to 2, so the row just added is at index 3.
      QVERIFY(model->setData(model->index(3, kIdColumn), "4"));
      QVERIFY(model->setData(model->index(3, kNameColumn), QString::fromUtf8("Соль <крупная>")));
      form->DBGrid1->PostEditing();
      // Moves to the first row, so the delete below removes ID 1 and not the row just added.
      form->DBGrid1->ClickCell(0, kNameColumn);
      answers_ << Vcl::mrYes;
      form->BitBtn3->Click();
      // Three rows, one added and one deleted: 3 + 1 - 1 = 3.
      QCOMPARE(form->ClientDataSet1.RecordCount(), uint32_t{3});
      form->BitBtn5->Click();
    }
    const QByteArray saved = Bytes(path);
    QVERIFY(saved.startsWith("<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\">"));
    // The new name contains "<", which has to be escaped inside an attribute value for the
    // document to be readable again.
    QVERIFY(saved.contains("&lt;"));
    boxes_.clear();
    auto again = Start(path);
    QVERIFY(boxes_.isEmpty());
    QAbstractItemModel* model = again->DBGrid1->View()->model();
    QCOMPARE(model->rowCount(), 3);
    // With ID 1 gone, ID 2 has moved up to index 0 and the added ID 4 is last, at index 2.
    QCOMPARE(model->index(0, kIdColumn).data().toString(), QString("2"));
    QCOMPARE(model->index(0, kNameColumn).data().toString(), QString::fromUtf8("Кофе & цикорий"));
    QCOMPARE(model->index(2, kIdColumn).data().toString(), QString("4"));
    QCOMPARE(model->index(2, kNameColumn).data().toString(), QString::fromUtf8("Соль <крупная>"));
    // Reopened and closed without edits, the document stays as saved.
    again->BitBtn5->Click();
    QCOMPARE(Bytes(path), saved);
  }
};

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  TApplication app(argc, argv);
  app.Title = "Rowlark";
  ViewerXmlSaveTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "viewer_xmlsave_test.moc"
