/*
 * Sets Qt up in Russian, re-places a form's controls whenever it is resized, and runs the main
 * form until the message loop ends. The application object must exist before any form, since it
 * holds the QApplication that widgets need.
 */
#include "platform/vcl/forms.h"

#include <QLibraryInfo>
#include <QLocale>

#include "platform/vcl/ansiqt.h"
#include "platform/vcl/dialogs.h"

TApplication* Application = nullptr;

// The form is owned through a unique_ptr; if Qt deleted it on closing, Run would destroy it twice.
TForm::TForm() { setAttribute(Qt::WA_DeleteOnClose, false); }

void TForm::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (auto& control : owned_) control->ParentResized(width(), height());
}

TApplication::TApplication(int& argc, char** argv) : app_(argc, argv) {
  Application = this;
  const QLocale russian(QLocale::Russian, QLocale::Russia);
  QLocale::setDefault(russian);
  if (translator_.load(russian, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&translator_);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() > 1) firstArgument_ = args.at(1);
}

int TApplication::Run() {
  if (!mainForm_) return 0;
  app_.setApplicationName(Title);
  mainForm_->show();
  const int rc = app_.exec();
  mainForm_.reset();  // the form's destruction closes its dataset
  return rc;
}

void TApplication::ShowException(const std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  Vcl::MessageBox(mainForm_.get(), Vcl::FromAnsi(e.what()), Title, Vcl::mbOK);
}

