#pragma once

#include "playlist/RunOptions.h"

#include <string>

namespace corvane {

// What the run needs of the window: its options, and the places where it
// shows progress and state. The window implements it; tests fake it.
class TRunWindow {
public:
  virtual ~TRunWindow() = default;

  // The options its controls hold.
  virtual TRunOptions Options() const = 0;
  virtual void ShowMessage(const std::string& Text) = 0;

  // Counters as the collector updates them during a walk; the window may
  // show them a moment later, but ShowFinalCounts and ShowPlaylistCount
  // bring both up to date at once.
  virtual void ShowProgress(int Mp3Count, int PlaylistCount) = 0;
  virtual void ShowPlaylistCount(int PlaylistCount) = 0;
  virtual void ShowFinalCounts(int Mp3Count, int PlaylistCount) = 0;

  virtual void ShowStatus(const std::string& Text) = 0; // Label2
  virtual void ShowBusy(bool Busy) = 0;                 // busy bar shown and running, or hidden and stopped
  virtual void LockOptions() = 0;
  virtual void UnlockOptions() = 0;
  virtual void SetButtonCaption(const std::string& Caption) = 0; // Button3

  // Handles the input that came during the run and is still waiting, above
  // all a close: a box about to open would take the keyboard, and input
  // that reaches a window a modal box blocks is dropped. Without input,
  // nothing waits.
  virtual void HandleWaitingInput() {}
};

}  // namespace corvane
