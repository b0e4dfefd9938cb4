#include "app/ErrorBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

std::string StandardErrorText(std::string Message) {
  // Compared as unsigned bytes, so any non-ASCII last byte sorts above ".".
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
    Message += '.';
  return Message;
}

namespace {

// A box without a parent: Qt centres such a dialog on the screen, not on a window.
void RunBox(QMessageBox::Icon Icon, const QString& Text) {
  QMessageBox Box(Icon, QStringLiteral("Corvane"), Text, QMessageBox::NoButton);
  QPushButton* Ok = Box.addButton(QMessageBox::Ok);
  Ok->setObjectName(QStringLiteral("okButton"));
  Box.setDefaultButton(Ok);
  Box.setEscapeButton(Ok);
  Box.exec();
}

}  // namespace

void ShowStandardError(const std::string& Message) {
  RunBox(QMessageBox::Critical, QString::fromStdString(StandardErrorText(Message)));
}

void ShowMessage(const QString& Text) {
  RunBox(QMessageBox::NoIcon, Text);
}
