// The application object and forms.
#pragma once
#include <QApplication>
#include <QTranslator>
#include <QWidget>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/controls.h"

// A silent exception: ends an action the user called off; no handler shows it.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// A top-level window; its controls follow their anchors when it is resized.
class TForm : public QWidget {
 public:
  TForm();
  void SetCaption(const QString& text) { setWindowTitle(text); }
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }
  // Keeps `control` placed by its anchors; the form owns it.
  template <typename T>
  T* Own(T* control) {
    owned_.emplace_back(control);
    return control;
  }
  // Closes the window; closing the main window ends the message loop.
  void Close() { close(); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<std::unique_ptr<TControl>> owned_;
};

// The application: title, main form, message loop and the default handler
// that shows an exception's message. Qt's own texts (standard buttons, the
// file dialog) are Russian, as the window's are, when Qt's translation is
// installed; without it they stay English.
class TApplication {
 public:
  TApplication(int& argc, char** argv);
  void Initialize() {}
  QString Title;
  // Creates the main form (the first form created).
  template <typename F>
  F* CreateForm() {
    auto* form = new F();
    if (!mainForm_) mainForm_.reset(form);
    return form;
  }
  TForm* MainForm() const { return mainForm_.get(); }
  // Shows the main form and runs the message loop until it closes.
  int Run();
  // Shows an exception's message in a box (EAbort shows nothing).
  void ShowException(const std::exception& e);
  // The first command-line argument, or "" when there is none.
  QString ParamStr1() const { return firstArgument_; }
  // Tests start the window as if it had been given `argument`.
  void SetParamStr1(const QString& argument) { firstArgument_ = argument; }

 private:
  QApplication app_;
  QTranslator translator_;
  std::unique_ptr<TForm> mainForm_;
  QString firstArgument_;
};

// The program's application object, set while it exists.
extern TApplication* Application;
