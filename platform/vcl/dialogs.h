// Message boxes and the file dialog; tests answer them through hooks.
#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace Vcl {
// mbOK: an information box; mbYesNo: a question; mbRetryCloseCancel: a
// warning that offers to try again, to close without saving, or to go back.
enum MsgButtons { mbOK = 0, mbYesNo = 1, mbRetryCloseCancel = 2 };
enum ModalResult { mrOK = 1, mrCancel = 2, mrRetry = 4, mrYes = 6, mrNo = 7, mrClose = 11 };

// Shows the box and answers the button pressed (a box closed without one
// answers mrOK, mrNo or mrCancel).
int MessageBox(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons);
// Tests answer every box themselves: the hook gets the text and the buttons.
using MessageAnswerer = std::function<int(const QString& text, MsgButtons buttons)>;
void SetMessageAnswerer(MessageAnswerer answerer);
}  // namespace Vcl

// The file-open dialog: Qt's own, in the application's language.
class TOpenDialog {
 public:
  QString DefaultExt;
  QString Filter;  // "description|pattern"
  QString FileName;
  // Runs the dialog; true with FileName set when the user chose a file.
  bool Execute(QWidget* parent);
  // Tests choose the file (or nothing) themselves.
  using Answerer = std::function<std::optional<QString>()>;
  static void SetAnswerer(Answerer answerer);
};
