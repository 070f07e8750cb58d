#include "platform/vcl/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Vcl {
namespace {
MessageAnswerer gMessageAnswerer;
}

void SetMessageAnswerer(MessageAnswerer answerer) { gMessageAnswerer = std::move(answerer); }

int MessageBox(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons) {
  if (gMessageAnswerer) return gMessageAnswerer(text, buttons);
  if (buttons == mbOK) {
    QMessageBox::information(parent, caption, text);
    return mrOK;
  }
  return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                 QMessageBox::Yes
             ? mrYes
             : mrNo;
}
}  // namespace Vcl

namespace {
TOpenDialog::Answerer gFileAnswerer;
}

void TOpenDialog::SetAnswerer(Answerer answerer) { gFileAnswerer = std::move(answerer); }

bool TOpenDialog::Execute(QWidget* parent) {
  std::optional<QString> chosen;
  if (gFileAnswerer) {
    chosen = gFileAnswerer();
  } else {
    const qsizetype bar = Filter.indexOf('|');
    const QString filter = bar < 0 ? Filter : Filter.left(bar) + " (" + Filter.mid(bar + 1) + ")";
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    if (!name.isEmpty()) chosen = name;
  }
  if (!chosen) return false;
  FileName = *chosen;
  if (!DefaultExt.isEmpty() && !FileName.contains('.'))
    FileName += "." + DefaultExt.toLower();
  return true;
}
