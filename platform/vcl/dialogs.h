// Message boxes and the file dialog; tests answer them through hooks.
#pragma once
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace Vcl {
enum MsgButtons { mbOK = 0, mbYesNo = 1 };
enum ModalResult { mrOK = 1, mrYes = 6, mrNo = 7 };

// Shows an information box (mbOK) or a Yes/No question; answers the button.
int MessageBox(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons);
// Tests answer every box themselves: the hook gets the text and the buttons.
using MessageAnswerer = std::function<int(const QString& text, MsgButtons buttons)>;
void SetMessageAnswerer(MessageAnswerer answerer);
}  // namespace Vcl

// The file-open dialog.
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
