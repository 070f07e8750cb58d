// The program block: engine glue first, then the application and its window.
#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include "engine/peltalib.h"
#include "viewer/Unit1.h"
#include "viewer/sample.h"

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  TApplication app(argc, argv);
  app.Initialize();
  app.Title = "Rowlark";
  // Without an argument the viewer opens a sample table beside the program,
  // or in the user's cache folder when the program's folder is not writable.
  QString noTable;
  if (app.ParamStr1().isEmpty()) {
    const std::string programDir = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const std::string cacheDir = cache.isEmpty() ? std::string() : QFile::encodeName(cache + "/rowlark").toStdString();
    std::string reason;
    const std::string sample = Sample::PlaceSampleTable(programDir, cacheDir, reason);
    if (!sample.empty()) app.SetParamStr1(QFile::decodeName(sample.c_str()));
    else noTable = QString::fromUtf8("Не удалось записать пример таблицы, поэтому таблица не открыта:\n") +
                   QString::fromLocal8Bit(reason.c_str());
  }
  TForm1* form = app.CreateForm<TForm1>();
  // Said over the shown window, once the message loop runs.
  if (!noTable.isEmpty())
    QTimer::singleShot(0, form, [form, noTable] { Vcl::MessageBox(form, noTable, form->windowTitle(), Vcl::mbOK); });
  return app.Run();
}
