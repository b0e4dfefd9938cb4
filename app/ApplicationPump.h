#pragma once

#include "findfile/SsFindFile.h"

#include <QElapsedTimer>
#include <QMetaObject>

#include <chrono>

// The finder's view of the running application: pumping handles pending
// window events, and the application counts as terminating once the main
// window was closed or the application is quitting.
//
// The finder offers a pump after every directory entry, thousands of times a
// second; handling events that often would cost more than the walk itself.
// So a pump does real work only when MinimumInterval has passed since the
// last one: input still waits no longer than that, and the busy bar's 50 ms
// steps keep their pace.
class TApplicationPump : public corvane::TMessagePump {
public:
  static constexpr std::chrono::milliseconds DefaultInterval{10};

  TApplicationPump();
  ~TApplicationPump() override;
  TApplicationPump(const TApplicationPump&) = delete;
  TApplicationPump& operator=(const TApplicationPump&) = delete;

  void ProcessMessages() override;
  bool Terminated() const override { return FTerminated; }

  // Called when the main window receives its close event.
  void Terminate() { FTerminated = true; }

  // Zero makes every offered pump a real one.
  void SetMinimumInterval(std::chrono::milliseconds Interval) { FInterval = Interval; }

private:
  bool FTerminated = false;
  std::chrono::milliseconds FInterval = DefaultInterval;
  QElapsedTimer FSinceLastPump;
  QMetaObject::Connection FQuitConnection;
};
