#include "playlist/RunPresenter.h"

#include "playlist/CollectionRules.h"

#include <stdexcept>

namespace corvane {

TRunPresenter::TRunPresenter(TFindFile& Finder, const TTagReader& Tags, TRunWindow& Window)
    : TRunPresenter(Finder, Tags, Tags, Window) {}

TRunPresenter::TRunPresenter(TFindFile& Finder, const TTagReader& ClassicTags, const TTagReader& TodaysTags,
                             TRunWindow& Window)
    : FWindow(Window), FTags(ClassicTags, TodaysTags), FEngine(Finder, FTags) {}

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
    case TState::Ending:
      // A click the run did not get to belonged to it: the run is over.
      break;
  }
}

void TRunPresenter::Start() {
  const TRunOptions Options = FWindow.Options();
  if (const std::optional<std::string> Problem = CheckRunOptions(Options)) {
    FWindow.ShowMessage(*Problem);
    return;
  }
  // Today's rules check the roots as corvane-cli does; the classic rules
  // walk what is there, and a missing root just holds no music.
  if (Options.Rules == TCollectionRules::Today)
    if (const std::optional<std::string> Root = RootThatIsNotAFolder(Options))
      throw std::runtime_error("no such folder: " + *Root);
  FTags.Use(Options.Rules);
  if (const std::optional<std::string> Missing = FTags.CannotRead()) throw std::runtime_error(*Missing);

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
  if (Report.Exception) {
    // Input that came during the run and still waits (a close above all)
    // is handled before the error box opens and takes the keyboard: a
    // close then ends the program once the box is answered, as one the
    // walk saw does. The options are still locked, so a waiting click
    // reaches only the button, which ignores it now.
    FState = TState::Ending;
    FWindow.HandleWaitingInput();
  }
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
