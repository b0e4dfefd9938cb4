#include "playlist/PlaylistRun.h"

TPlaylistRun::TPlaylistRun(TFindFile& FindFile1, TId3v1Tag& Id3v1Tag1, TRunWindow& Window)
    : FFindFile1(FindFile1), FWindow(Window), FEngine(FindFile1, Id3v1Tag1) {}

void TPlaylistRun::Button3Click() {
  if (FRunning) {
    Cancel();
  } else if (!FFindFile1.Searching()) {
    // A Start that was queued behind a Cancel waits until the cancelled walk
    // has unwound: a run begun inside it would revive the cancelled walk.
    Start();
  }
}

void TPlaylistRun::Start() {
  const TRunOptions Options = FWindow.Options();
  if (const std::optional<std::string> Problem = CheckRunOptions(Options)) {
    FWindow.ShowMessage(*Problem);
    return;
  }

  FWindow.ShowBusy(true);
  FWindow.ShowStatus("Working");
  FWindow.LockOptions();
  FWindow.SetButtonCaption("Cancel");
  FRunning = true;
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
  ReturnToIdle();
  if (Report.Exception) std::rethrow_exception(Report.Exception);
}

void TPlaylistRun::Cancel() {
  FEngine.Cancel();
  FWindow.ShowPlaylistCount(FEngine.Playlists());
  FWindow.ShowBusy(false);
  FWindow.ShowStatus("Cancelled...");
  ReturnToIdle();
}

void TPlaylistRun::ReturnToIdle() {
  FWindow.UnlockOptions();
  FWindow.SetButtonCaption("Start");
  FRunning = false;
}

void TPlaylistRun::FindFile1FileFound(const std::string& LongFileName, const std::string& Path) {
  FEngine.FileFound(LongFileName, Path);
}

void TPlaylistRun::FileCounted(int Files, int Playlists, const std::string&) {
  FWindow.ShowProgress(Files, Playlists);
}
