#include "app/ErrorBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QVariant>

std::string StandardErrorText(std::string Message) {
  // Compared as unsigned bytes, so any non-ASCII last byte sorts above ".".
  if (!Message.empty() && static_cast<unsigned char>(Message.back()) > static_cast<unsigned char>('.'))
    Message += '.';
  return Message;
}

namespace {

constexpr QChar ZeroWidthSpace(0x200B);
// Runs without spaces up to this many characters wrap as words do.
constexpr qsizetype LongRun = 30;
const char* const MessageProperty = "corvaneMessage";

void AppendRun(QString& Out, QStringView Run) {
  if (Run.size() <= LongRun) {
    Out += Run;
    return;
  }
  QTextBoundaryFinder Characters(QTextBoundaryFinder::Grapheme, Run);
  qsizetype From = 0;
  for (qsizetype To = Characters.toNextBoundary(); To > 0; To = Characters.toNextBoundary()) {
    if (From > 0) Out += ZeroWidthSpace;
    Out += Run.mid(From, To - From);
    From = To;
  }
}

// Lines break only between words, so a long run without spaces (a path)
// would run off the box's right edge. A zero-width space between the
// characters of such a run lets it wrap anywhere without changing what is
// shown. A text holding one of its own is left alone, so removing them all
// always gives the text back.
QString WithBreaksInLongRuns(const QString& Text) {
  if (Text.contains(ZeroWidthSpace)) return Text;
  QString Out;
  qsizetype RunStart = 0;
  for (qsizetype I = 0; I <= Text.size(); ++I) {
    if (I < Text.size() && !Text[I].isSpace()) continue;
    AppendRun(Out, QStringView(Text).mid(RunStart, I - RunStart));
    if (I < Text.size()) Out += Text[I];
    RunStart = I + 1;
  }
  return Out;
}

// Text copied from the box while it is open is the message as given,
// without the breaks added for display. A copy is known by being part of
// the box's text, breaks included.
void CopyWithoutAddedBreaks(QMessageBox& Box, const QString& Shown) {
  QClipboard* Clipboard = QGuiApplication::clipboard();
  QObject::connect(Clipboard, &QClipboard::changed, &Box, [Clipboard, Shown](QClipboard::Mode Mode) {
    const QString Copied = Clipboard->text(Mode);
    if (Copied.contains(ZeroWidthSpace) && Shown.contains(Copied))
      Clipboard->setText(QString(Copied).remove(ZeroWidthSpace), Mode);
  });
}

// A box without a parent: Qt centres such a dialog on the screen, not on a window.
void RunBox(QMessageBox::Icon Icon, const QString& Text) {
  const QString Shown = WithBreaksInLongRuns(Text);
  QMessageBox Box(Icon, QStringLiteral("Corvane"), Shown, QMessageBox::NoButton);
  Box.setProperty(MessageProperty, Text);
  if (Shown != Text) CopyWithoutAddedBreaks(Box, Shown);
  QPushButton* Ok = Box.addButton(QMessageBox::Ok);
  Ok->setObjectName(QStringLiteral("okButton"));
  Box.setDefaultButton(Ok);
  Box.setEscapeButton(Ok);
  Box.exec();
}

}  // namespace

QString MessageOf(const QMessageBox& Box) {
  const QVariant Message = Box.property(MessageProperty);
  return Message.isValid() ? Message.toString() : Box.text();
}

void ShowStandardError(const std::string& Message) {
  RunBox(QMessageBox::Critical, QString::fromStdString(StandardErrorText(Message)));
}

void ShowMessage(const QString& Text) {
  RunBox(QMessageBox::NoIcon, Text);
}
