// The viewer from start to its first screen of a table: one round a
// process, so every round starts as the program does, with nothing loaded.
// The clock starts before the application object exists and stops when the
// grid's first paint has finished. The window is made first and opens the
// table through its own open sequence, as its creation does with the
// program's argument, so that the resident size can be read just before the
// open as well as before the window; the peak is read after that paint.
//
//   viewer_bench --file=PATH [--rows=N]
// prints `viewer: <ms> ms, peak growth <kB> kB, window <kB> kB, file <kB> kB,
// rows <n>`: the growth of the peak over the open (from the resident size
// just before it), and what making the window added before it (so the
// growth from before the window is their sum). It fails when the grid does
// not show N rows (when given). The window is offscreen unless
// QT_QPA_PLATFORM says otherwise; the table is never written back.
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QTableView>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/peak_memory.h"
#include "engine/peltalib.h"
#include "viewer/Unit1.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int kGiveUpMs = 120'000;

// Lets the grid's first paint run to its end, then notes the time and the
// peak and ends the message loop.
class FirstPaint : public QObject {
 public:
  explicit FirstPaint(TForm1* form) : form_(form), viewport_(form->DBGrid1->View()->viewport()) {
    viewport_->installEventFilter(this);
  }
  bool done = false;
  Clock::time_point at;
  long peakKilobytes = 0;
  long rows = -1;  // the grid's rows at its first paint

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != viewport_ || event->type() != QEvent::Paint || done) return false;
    // The paint is handed on from here, so that its end can be timed.
    viewport_->removeEventFilter(this);
    QCoreApplication::sendEvent(viewport_, event);
    at = Clock::now();
    peakKilobytes = PeakKilobytes();
    done = true;
    rows = form_->DBGrid1->View()->model()->rowCount();
    // The table is let go unsaved: the bench never rewrites it.
    QTimer::singleShot(0, qApp, [this] {
      form_->ClientDataSet1.CloseWithoutSaving();
      QCoreApplication::exit(0);
    });
    return true;
  }

 private:
  TForm1* form_;
  QWidget* viewport_;
};
}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point start = Clock::now();
  QString file;
  long rows = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--file=", 0) == 0) file = QFileInfo(QString::fromStdString(arg.substr(7))).absoluteFilePath();
    else if (arg.rfind("--rows=", 0) == 0) rows = std::stol(arg.substr(7));
  }
  if (file.isEmpty()) {
    std::fprintf(stderr, "usage: viewer_bench --file=PATH [--rows=N]\n");
    return 2;
  }
  // The application sees only the program's name and no table: the window
  // opens it below, as its creation opens the command line's argument.
  int appArgc = 1;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  PeltaLib::Initialize();
  TApplication app(appArgc, argv);
  app.Initialize();
  app.Title = "Rowlark";
  // A box (the file would not open) is answered at once and fails the round.
  bool boxShown = false;
  Vcl::SetMessageAnswerer([&boxShown](const QString& text, Vcl::MsgButtons) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    boxShown = true;
    return static_cast<int>(Vcl::mrOK);
  });
  const long beforeWindow = ResidentKilobytes();
  TForm1* form = app.CreateForm<TForm1>();
  const long beforeOpen = ResidentKilobytes();
  try {
    form->OpenSequence(file);
  } catch (...) {
    boxShown = true;  // the program's window would have shown a box
  }
  FirstPaint paint(form);
  // A grid that never paints fails the round instead of hanging it.
  QTimer::singleShot(kGiveUpMs, qApp, [] { QCoreApplication::exit(1); });
  app.Run();  // shows the window; ends after the first paint
  const long shown = paint.rows;
  if (boxShown || !paint.done) {
    std::fprintf(stderr, "the grid did not show the table\n");
    return 1;
  }
  if (rows >= 0 && shown != rows) {
    std::fprintf(stderr, "the grid showed %ld rows, not %ld\n", shown, rows);
    return 1;
  }
  const double ms = std::chrono::duration<double, std::milli>(paint.at - start).count();
  std::printf("viewer: %.1f ms, peak growth %ld kB, window %ld kB, file %lld kB, rows %ld\n", ms,
              paint.peakKilobytes - beforeOpen, beforeOpen - beforeWindow,
              static_cast<long long>(QFileInfo(file).size() / 1024), shown);
  return 0;
}
