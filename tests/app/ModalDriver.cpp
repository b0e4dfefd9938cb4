/*
 * Installs an application-wide event filter that notices a modal window being shown and hands it
 * to the matching expectation. The filter only schedules the answer; a zero timer runs it later,
 * inside the window's own loop. Expectations are matched by title, and the earliest one added wins
 * when titles repeat. An action may open further modal windows, which pass through the same filter
 * while the outer action is still running.
 */
#include "ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>


// Needs an existing QApplication, since the filter hangs on it.
TModalDriver::TModalDriver() {
  qApp->installEventFilter(this);
}

TModalDriver::~TModalDriver() {
  qApp->removeEventFilter(this);
  for (const TExpectation& Missed : FExpected) ADD_FAILURE() << "no window titled " << Missed.Title.toStdString();
}

void TModalDriver::Expect(const QString& Title, TAction Action) {
  FExpected.push_back({Title, std::move(Action)});
}

bool TModalDriver::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::Show && Watched->isWidgetType()) {
    auto* Window = static_cast<QWidget*>(Watched);
    if (Window->isWindow() && Window->isModal()) {
      // Act once the window's own event loop runs, as a user would.
      QTimer::singleShot(0, this, [this, Shown = QPointer<QWidget>(Window)] {
        // The QPointer turns null if the window was destroyed before the timer fired.
        if (Shown) Answer(Shown);
      });
    }
  }
  return QObject::eventFilter(Watched, Event);
}

void TModalDriver::Answer(QWidget* Window) {
  for (auto It = FExpected.begin(); It != FExpected.end(); ++It) {
    if (It->Title == Window->windowTitle()) {
      // Taken out of the list before it runs: the action may call Expect, whose push_back can
      // invalidate It.
      TAction Action = std::move(It->Action);
      FExpected.erase(It);
      Action(*Window);
      // A failed check inside Action must not leave the test waiting.
      ExpectClosed(*Window);
      return;
    }
  }
  ADD_FAILURE() << "unexpected window titled " << Window->windowTitle().toStdString();
  CloseWindow(*Window);
}

void ClickButton(QWidget& Window, const char* Name) {
  if (auto* Button = Window.findChild<QAbstractButton*>(QString::fromLatin1(Name))) {
    Button->click();
  } else {
    ADD_FAILURE() << "no button " << Name << " in " << Window.windowTitle().toStdString();
    CloseWindow(Window);
  }
}

void CloseWindow(QWidget& Window) {
  // A dialog ends with its rejected result, so code waiting in exec sees a cancel.
  if (auto* Dialog = qobject_cast<QDialog*>(&Window))
    Dialog->reject();
  else
    Window.close();
}

void ExpectClosed(QWidget& Window) {
  // With the window as timer context, the check is dropped if the window is destroyed first.
  QTimer::singleShot(0, &Window, [&Window] {
    if (!Window.isVisible()) return;
    ADD_FAILURE() << Window.windowTitle().toStdString() << " stayed open";
    CloseWindow(Window);
  });
}

void ExpectWholeTextShown(QMessageBox& Box) {
  const auto* Text = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(Text, nullptr);
  EXPECT_TRUE(Box.screen()->availableGeometry().contains(Box.frameGeometry())) << "the box leaves the screen";
  EXPECT_TRUE(Box.rect().contains(QRect(Text->mapTo(&Box, QPoint(0, 0)), Text->size())));
  EXPECT_LE(Text->minimumSizeHint().width(), Text->width()) << "a line runs off the right edge";
  EXPECT_LE(Text->heightForWidth(Text->width()), Text->height()) << "lines are cut off at the bottom";
}
