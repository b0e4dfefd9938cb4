#include "playlist/PlaylistRun.h"

TPlaylistRun::TPlaylistRun(TFindFile& FindFile1, const corvane::TTagReader& Id3v1Tag1, TRunWindow& Window)
    : FWindow(Window), FEngine(FindFile1, Id3v1Tag1) {}

void TPlaylistRun::Button3Click() {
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

void TPlaylistRun::Start() {
  const TRunOptions Options = FWindow.Options();
  if (const std::optional<std::string> Problem = corvane::CheckRunOptions(Options)) {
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
void TPlaylistRun::Finish(const TRunReport& Report) {
  if (!Report.Cancelled) {
    FWindow.ShowFinalCounts(Report.Files, Report.Playlists);
    FWindow.ShowBusy(false);
    FWindow.ShowStatus("Finished");
  }
  ShowIdle();
  FState = TState::Idle;
  if (Report.Exception) std::rethrow_exception(Report.Exception);
}

void TPlaylistRun::Cancel() {
  FEngine.Cancel();
  FWindow.ShowPlaylistCount(FEngine.Playlists());
  FWindow.ShowBusy(false);
  FWindow.ShowStatus("Cancelled...");
  ShowIdle();
  FState = TState::Cancelled;
}

void TPlaylistRun::ShowIdle() {
  FWindow.UnlockOptions();
  FWindow.SetButtonCaption("Start");
}

void TPlaylistRun::FindFile1FileFound(const std::string& LongFileName, const std::string& Path) {
  FEngine.FileFound(LongFileName, Path);
}

void TPlaylistRun::FileCounted(int Files, int Playlists, const std::string&) {
  FWindow.ShowProgress(Files, Playlists);
}
