// The program block: engine glue first, then the application and its window.
#include <QDir>
#include <QFileInfo>

#include "engine/peltalib.h"
#include "viewer/Unit1.h"
#include "viewer/sample.h"

int main(int argc, char** argv) {
  PeltaLib::Initialize();
  // Without an argument the viewer opens a sample table beside the program.
  std::vector<char*> args(argv, argv + argc);
  std::string sample;
  if (argc < 2) {
    sample = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath().toStdString() + "/sample.cds";
    if (QFileInfo::exists(QString::fromStdString(sample)) || Sample::WriteSampleTable(sample))
      args.push_back(sample.data());
  }
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  TApplication app(count, args.data());
  app.Initialize();
  app.Title = "Rowlark";
  app.CreateForm<TForm1>();
  return app.Run();
}
