#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A busy bar: a band wider than the strip, shaded from StartColor at its
// trailing edge to EndColor at its leading edge, sweeps back and forth
// across the strip. It steps only while enabled; the band keeps its place
// while the bar is disabled, and showing or hiding it only changes whether
// it is seen. Steps run from a timer on the GUI thread.
class TWaitingGradient : public QWidget {
  Q_OBJECT

public:
  enum TDirection { dirRight, dirLeft };

  static constexpr int DefaultInterval = 50;  // milliseconds between steps
  static constexpr int StepSize = 2;          // pixels per step

  explicit TWaitingGradient(QWidget* Parent = nullptr);

  int BandWidth() const { return FBandWidth; }
  void SetBandWidth(int Width);
  QColor StartColor() const { return FStartColor; }
  QColor EndColor() const { return FEndColor; }
  void SetColors(const QColor& Start, const QColor& End);
  int Interval() const { return FTimer.interval(); }

  // Left edge of the band within the strip (negative while it lies to the left).
  int Position() const { return FPosition; }
  TDirection Direction() const { return FDirection; }
  // Whether the timer is running, which is exactly while the bar is enabled.
  bool Animating() const { return FTimer.isActive(); }

  // One step of the sweep; the timer calls it, tests may call it directly.
  void Step();

protected:
  void changeEvent(QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  void FollowEnabledState();
  void EnterFromLeft();
  void EnterFromRight();

  int FBandWidth = 50;
  QColor FStartColor{Qt::red};
  QColor FEndColor{128, 0, 0};  // maroon
  int FPosition = -50;
  TDirection FDirection = dirRight;
  QTimer FTimer;
};
