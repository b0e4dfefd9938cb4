#pragma once

#include "findfile/SsFindFile.h"

#include <functional>
#include <utility>

// A message pump for tests: OnPump runs at every pump with the pump's number
// (1 for the first), as queued input would; Terminated says Ending.
class TFakePump : public corvane::TMessagePump {
public:
  std::function<void(int Count)> OnPump;
  int Count = 0;
  bool Ending = false;

  void ProcessMessages() override {
    ++Count;
    if (OnPump) OnPump(Count);
  }
  bool Terminated() const override { return Ending; }

  // Runs Action at the pump numbered At and at no other.
  void RunAt(int At, std::function<void()> Action) {
    OnPump = [At, Action = std::move(Action)](int Number) {
      if (Number == At) Action();
    };
  }
};
