#include "playlist/PlaylistRun.h"

#include "findfile/DirListing.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"

std::string CheckRunOptions(const TRunOptions& Options) {
  if (Options.SaveToCentralFolder && !FolderExists(Options.CentralFolder))
    return "Central playlist folder doesn't exists";
  if (!Options.SaveToEveryFolder && !Options.SaveToCentralFolder)
    return "Choose the place where to save playlists";
  if (Options.RootFolder.empty()) return "You must choose root folder";
  return {};
}

TPlaylistRun::TPlaylistRun(TFindFile& FindFile1, TId3v1Tag& Id3v1Tag1, TRunWindow& Window)
    : FFindFile1(FindFile1), FId3v1Tag1(Id3v1Tag1), FWindow(Window) {}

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
  FOptions = FWindow.Options();
  if (const std::string Problem = CheckRunOptions(FOptions); !Problem.empty()) {
    FWindow.ShowMessage(Problem);
    return;
  }

  PlaylistExists = false;
  CentralFolder = FOptions.CentralFolder + "/";
  FWindow.ShowBusy(true);
  FWindow.ShowStatus("Working");
  FWindow.LockOptions();
  FWindow.SetButtonCaption("Cancel");
  FRunning = true;
  FCancelled = false;
  Mp3Count = 0;
  PlaylistCount = 0;

  FFindFile1.RootDirectory = FOptions.RootFolder;
  std::exception_ptr Error;
  try {
    FFindFile1.Execute();
  } catch (...) {
    Error = std::current_exception();
  }
  Finish(Error);
}

// Runs however the walk ended. After a Cancel the window already shows the
// counts and state of the moment of the click, so those are left alone.
void TPlaylistRun::Finish(std::exception_ptr Error) {
  FlushLastFolder(Error);
  PlaylistLines.clear();
  if (!FCancelled) FWindow.ShowFinalCounts(Mp3Count, PlaylistCount);
  Mp3Count = 0;
  PlaylistCount = 0;
  if (!FCancelled) {
    FWindow.ShowBusy(false);
    FWindow.ShowStatus("Finished");
  }
  ReturnToIdle();
  if (Error) std::rethrow_exception(Error);
}

// The first error is the one the user sees; the window returns to idle
// whatever this flush does.
void TPlaylistRun::FlushLastFolder(std::exception_ptr& Error) {
  if (PlaylistLines.size() <= 1) return;
  try {
    FlushFolder();
  } catch (...) {
    if (!Error) Error = std::current_exception();
  }
}

void TPlaylistRun::Cancel() {
  FFindFile1.Abort();
  PlaylistLines.clear();
  FWindow.ShowPlaylistCount(PlaylistCount);
  Mp3Count = 0;
  PlaylistCount = 0;
  FWindow.ShowBusy(false);
  FWindow.ShowStatus("Cancelled...");
  FCancelled = true;
  ReturnToIdle();
}

void TPlaylistRun::ReturnToIdle() {
  FWindow.UnlockOptions();
  FWindow.SetButtonCaption("Start");
  FRunning = false;
}

void TPlaylistRun::FlushFolder() {
  CurrentFolder = PlaylistLines.front();
  PlaylistLines.erase(PlaylistLines.begin());
  try {
    if (!FOptions.WriteEvenIfExists) PlaylistExists = FolderHoldsFile(CurrentFolder, "*.m3u");

    if (PlaylistExists && !FOptions.WriteEvenIfExists) {
      // The folder keeps its own playlist; the central copy is still made.
      if (FOptions.SaveToCentralFolder) {
        ++PlaylistCount;
        WritePlaylistTo(CentralFolder);
      }
      return;
    }
    ++PlaylistCount;
    if (FOptions.SaveToEveryFolder) WritePlaylistTo(CurrentFolder);
    if (FOptions.SaveToCentralFolder) WritePlaylistTo(CentralFolder);
  } catch (...) {
    // Without its folder entry the list can no longer be told apart from a
    // folder's, so it must never be written under another name later.
    PlaylistLines.clear();
    throw;
  }
}

void TPlaylistRun::WritePlaylistTo(const std::string& Folder) {
  WritePlaylist(Folder + PlaylistName(CurrentFolder) + ".m3u", PlaylistLines);
}

std::string TPlaylistRun::PlaylistName(const std::string& Folder) const {
  return ::PlaylistName(FOptions.NamingIndex == 0, TagName, Folder);
}
