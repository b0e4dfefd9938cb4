#pragma once

#include "findfile/SsFindFile.h"

#include <QMetaObject>

// The finder's view of the running application: pumping handles pending
// window events, and the application counts as terminating once the main
// window was closed or the application is quitting.
class TApplicationPump : public TMessagePump {
public:
  TApplicationPump();
  ~TApplicationPump() override;
  TApplicationPump(const TApplicationPump&) = delete;
  TApplicationPump& operator=(const TApplicationPump&) = delete;

  void ProcessMessages() override;
  bool Terminated() const override { return FTerminated; }

  // Called when the main window receives its close event.
  void Terminate() { FTerminated = true; }

private:
  bool FTerminated = false;
  QMetaObject::Connection FQuitConnection;
};
