#include "playlist/RunPresenter.h"

namespace corvane {

TRunPresenter::TRunPresenter(TFindFile& Finder, const TTagReader& Tags, TRunWindow& Window)
    : FWindow(Window), FEngine(Finder, Tags) {}

void TRunPresenter::StartOrCancel() {
  switch (FState) {
    case TState::Idle:
      Start();
      break;
    case TState::Running:
      Cancel();
      break;
    case TState::Cancelled:
      // A Start queued behind a Cancel waits until the cancelled run has unwound.
      break;
  }
}

void TRunPresenter::Start() {
  const TRunOptions Options = FWindow.Options();
  if (const std::optional<std::string> Problem = CheckRunOptions(Options)) {
    FWindow.ShowMessage(*Problem);
    return;
  }

  FWindow.ShowBusy(true);
  FWindow.ShowStatus("Working");
  FWindow.LockOptions();
  FWindow.SetButtonCaption("Cancel");
  FState = TState::Running;
  Finish(FEngine.Run(Options, *this));
}

// Runs however the walk ended. After a Cancel the window already shows the
// counts and state of the moment of the click, so those are left alone.
void TRunPresenter::Finish(const TRunReport& Report) {
  if (!Report.Cancelled) {
    FWindow.ShowFinalCounts(Report.Files, Report.Playlists);
    FWindow.ShowBusy(false);
    FWindow.ShowStatus("Finished");
  }
  ShowIdle();
  FState = TState::Idle;
  if (Report.Exception) std::rethrow_exception(Report.Exception);
}

void TRunPresenter::Cancel() {
  FEngine.Cancel();
  FWindow.ShowPlaylistCount(FEngine.Playlists());
  FWindow.ShowBusy(false);
  FWindow.ShowStatus("Cancelled...");
  ShowIdle();
  FState = TState::Cancelled;
}

void TRunPresenter::ShowIdle() {
  FWindow.UnlockOptions();
  FWindow.SetButtonCaption("Start");
}

void TRunPresenter::FileFound(const std::string& LongFileName, const std::string& Path) {
  FEngine.FileFound(LongFileName, Path);
}

void TRunPresenter::FileCounted(int Files, int Playlists, const std::string&) {
  FWindow.ShowProgress(Files, Playlists);
}

}  // namespace corvane
