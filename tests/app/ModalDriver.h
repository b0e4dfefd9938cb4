#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QMessageBox;

// Answers modal windows for a test. Expect(Title, Action) runs Action on the
// next window with that title once it is shown and its event loop runs;
// Action is to close it. A window nobody expected, or one Action left open,
// is reported as a failure and closed, so a test never waits for a human.
class TModalDriver : public QObject {
  Q_OBJECT

public:
  using TAction = std::function<void(QWidget& Window)>;

  TModalDriver();
  ~TModalDriver() override;

  void Expect(const QString& Title, TAction Action);
  bool AllAnswered() const { return FExpected.empty(); }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  struct TExpectation {
    QString Title;
    TAction Action;
  };
  void Answer(QWidget* Window);

  std::vector<TExpectation> FExpected;
};

// Clicks the button named Name inside Window. A missing button fails the
// test and closes the window instead.
void ClickButton(QWidget& Window, const char* Name);

// Fails the test and closes Window if it is still open once its event loop
// runs again: for checks that a key or click should have closed it.
void ExpectClosed(QWidget& Window);

// Closes a window the way its Cancel or close box would.
void CloseWindow(QWidget& Window);

// Checks that a shown message box holds its whole text: the box lies on the
// screen, and no line of its text is wider than the text's room or cut at
// the bottom.
void ExpectWholeTextShown(QMessageBox& Box);
