#pragma once

#include "findfile/EntryStatus.h"
#include "playlist/GatheredPlan.h"
#include "playlist/RunOptions.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The walk flushes one music folder at a time; a playlist gathered over
// several (GatheredPlan.h) can be planned only once the walk has left the
// folder it is for. The walk is depth first, so the folders that may get
// one and are still open always form one chain from a root down, and the
// music folders below them come in a row: this holds what their plans
// leave, in walk order, and hands a folder back as soon as a music folder
// outside it is flushed, or the run ends. It decides nothing else.
class TGathering {
public:
  TGathering(const TRunOptions& Options, std::vector<std::string> Roots);

  // A folder the walk has left, with the music folders below it in walk
  // order and how many levels above the nearest of them it is.
  struct TLeft {
    std::string Folder;
    std::vector<TPlannedFolder> Below;
    int LevelsAbove = 0;
    bool HoldsTracks = false;  // a music folder itself, which gets no gathered playlist
    // Its identity as the walk entered it, for the run's commit gate; none
    // when not known.
    std::optional<TFolderId> Entered;
  };

  // A music folder's plan as the walk flushes it, with the identities of
  // the folders above it as the walk entered them (the nearest first, as
  // many as known); the folders it shows the walk has left, the deepest
  // first.
  std::vector<TLeft> Planned(TPlannedFolder Folder, const std::vector<std::optional<TFolderId>>& EnteredAbove = {});
  // The folders still open when the walk ends, the deepest first.
  std::vector<TLeft> Finish();

private:
  struct TOpen {
    std::string Folder;
    int LevelsAbove = 0;
    bool HoldsTracks = false;  // a music folder itself: it has a playlist of its own
    std::optional<TFolderId> Entered;
  };
  // Closes the open folders, from the deepest, while Keep says no.
  template <typename TKeep>
  std::vector<TLeft> CloseWhile(TKeep Keep);

  TRunOptions FOptions;
  std::vector<std::string> FRoots;  // each ending with "/"
  std::vector<TOpen> FOpen;         // each inside the one before
  // The music folders flushed so far that hold the one flushed last (the
  // walk may flush a folder's own files before its subfolders').
  std::vector<std::string> FFlushedAbove;
  std::vector<TPlannedFolder> FBelow;
};

}  // namespace corvane
