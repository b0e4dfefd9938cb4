#pragma once

#include <utility>

namespace corvane {

// Runs an action when the scope ends, however it ends (a return, an
// error passing through), unless released first.
//
//   Searching = true;
//   const TScopeExit Done([&] { Searching = false; });
template <class TAction>
class [[nodiscard]] TScopeExit {
public:
  explicit TScopeExit(TAction Action) : FAction(std::move(Action)) {}
  ~TScopeExit() {
    if (FActive) FAction();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;

  void Release() { FActive = false; }

private:
  TAction FAction;
  bool FActive = true;
};

}  // namespace corvane
