/*
 * Answers message boxes and file choices, either through a hook held in a file-level global or by
 * running a Qt dialog. An installed hook replaces the dialog entirely, and setting an empty one
 * brings the dialog back. Qt's buttons are turned into the ModalResult codes, so callers never see
 * Qt's own values.
 */
#include "platform/vcl/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace Vcl {
namespace {
MessageAnswerer gMessageAnswerer;

int SaveQuestion(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Retry | QMessageBox::Cancel, parent);
  // A button with its own text has no standard code, so the answer is found by comparing the
  // clicked pointer.
  QPushButton* close = box.addButton(QString::fromUtf8("Закрыть без сохранения"), QMessageBox::DestructiveRole);
  box.setDefaultButton(QMessageBox::Retry);
  // Escape or the window's close button counts as Cancel and so answers mrCancel.
  box.setEscapeButton(QMessageBox::Cancel);
  box.exec();
  if (box.clickedButton() == close) return mrClose;
  return box.clickedButton() == box.button(QMessageBox::Retry) ? mrRetry : mrCancel;
}
}  // namespace

void SetMessageAnswerer(MessageAnswerer answerer) { gMessageAnswerer = std::move(answerer); }

int MessageBox(QWidget* parent, const QString& text, const QString& caption, MsgButtons buttons) {
  if (gMessageAnswerer) return gMessageAnswerer(text, buttons);
  switch (buttons) {
    case mbOK:
      QMessageBox::information(parent, caption, text);
      return mrOK;
    case mbYesNo:
      return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
                     QMessageBox::Yes
                 ? mrYes
                 : mrNo;
    case mbRetryCloseCancel:
      return SaveQuestion(parent, text, caption);
  }
  return mrCancel;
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
    // Qt takes the patterns from the parentheses: "Tables|*.cds" becomes "Tables (*.cds)". A
    // filter without a bar passes unchanged.
    const QString filter = bar < 0 ? Filter : Filter.left(bar) + " (" + Filter.mid(bar + 1) + ")";
    // Qt's own dialog, not the desktop's: it speaks the window's language.
    const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), filter, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (!name.isEmpty()) chosen = name;
  }
  // A cancelled dialog leaves FileName as it was.
  if (!chosen) return false;
  FileName = *chosen;
  if (!DefaultExt.isEmpty() && !FileName.contains('.'))
    FileName += "." + DefaultExt.toLower();
  return true;
}
