#include "app/WaitingGradient.h"

#include <QAccessible>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

TWaitingGradient::TWaitingGradient(QWidget* Parent) : QWidget(Parent) {
  FTimer.setInterval(DefaultInterval);
  connect(&FTimer, &QTimer::timeout, this, &TWaitingGradient::Step);
  EnterFromLeft();
  FollowEnabledState();
}

void TWaitingGradient::SetBandWidth(int Width) {
  FBandWidth = Width;
  EnterFromLeft();
  update();
}

void TWaitingGradient::SetColors(const QColor& Start, const QColor& End) {
  FStartColor = Start;
  FEndColor = End;
  update();
}

void TWaitingGradient::EnterFromLeft() {
  FPosition = -FBandWidth;
  FDirection = dirRight;
}

void TWaitingGradient::EnterFromRight() {
  FPosition = width();
  FDirection = dirLeft;
}

// Once the band has reached the far end it reappears, reversed, just outside
// that end on the next step.
void TWaitingGradient::Step() {
  if (FDirection == dirRight) {
    if (FPosition + FBandWidth >= width())
      EnterFromRight();
    else
      FPosition += StepSize;
  } else {
    if (FPosition <= 0)
      EnterFromLeft();
    else
      FPosition -= StepSize;
  }
  update();
}

// QTimer::start on a running timer restarts it and stop on a stopped one does
// nothing, so repeated enables or disables count as one.
void TWaitingGradient::FollowEnabledState() {
  if (isEnabled())
    FTimer.start();
  else
    FTimer.stop();
  // Screen readers see the bar as busy exactly while it sweeps.
  QAccessible::State Changed;
  Changed.busy = true;
  QAccessibleStateChangeEvent Event(this, Changed);
  QAccessible::updateAccessibility(&Event);
}

void TWaitingGradient::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::EnabledChange) FollowEnabledState();
  QWidget::changeEvent(Event);
}

void TWaitingGradient::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  Painter.fillRect(rect(), palette().color(QPalette::Active, QPalette::Button));
  const QRectF Band(FPosition, 0, FBandWidth, height());
  // Trailing edge red, leading edge maroon: the leading edge flips with the direction.
  QLinearGradient Shade(FDirection == dirRight ? Band.topLeft() : Band.topRight(),
                        FDirection == dirRight ? Band.topRight() : Band.topLeft());
  Shade.setColorAt(0, FStartColor);
  Shade.setColorAt(1, FEndColor);
  Painter.fillRect(Band, Shade);
}
