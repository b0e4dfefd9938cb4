#pragma once

#include "playlist/RunWindow.h"

#include <QElapsedTimer>

class TForm1;

// The run's view of the main window: reads the options from the controls and
// shows the run's state on them. Counters that change with every file reach
// the screen at most every CounterInterval, which keeps a large walk from
// spending its time on repaints.
class TFormRunWindow : public corvane::TRunWindow {
public:
  static constexpr int CounterIntervalMs = 50;

  explicit TFormRunWindow(TForm1& Form);

  corvane::TRunOptions Options() const override;
  void ShowMessage(const std::string& Text) override;
  void ShowProgress(int Mp3Count, int PlaylistCount) override;
  void ShowPlaylistCount(int PlaylistCount) override;
  void ShowFinalCounts(int Mp3Count, int PlaylistCount) override;
  void ShowStatus(const std::string& Text) override;
  void ShowBusy(bool Busy) override;
  void LockOptions() override;
  void UnlockOptions() override;
  void SetButtonCaption(const std::string& Caption) override;
  void HandleWaitingInput() override;

private:
  void ShowCounters();

  TForm1& FForm;
  QElapsedTimer FSinceCounters;
  int FMp3Count = 0;
  int FPlaylistCount = 0;
  bool FCountersPending = false;
};
