/*
 * Keeps a stack of the folders that may get a gathered playlist while the walk is still inside
 * them. Each flushed music folder first closes the open folders that do not contain it, then opens
 * those above it and is stored for their later plans. Finish closes whatever remains, so it
 * belongs after the last Planned call.
 */
#include "playlist/Gathering.h"

#include <algorithm>

namespace corvane {

namespace {

// The closing slash keeps "/m/ab/" out of "/m/a/", and the size test keeps a folder out of itself.
bool Inside(const std::string& Folder, const std::string& Above) {
  return Folder.size() > Above.size() && Folder.starts_with(Above);
}

}  // namespace

TGathering::TGathering(const TRunOptions& Options, std::vector<std::string> Roots)
    : FOptions(Options), FRoots(std::move(Roots)) {
  for (std::string& Root : FRoots)
    if (Root.empty() || Root.back() != '/') Root += '/';
}

template <typename TKeep>
std::vector<TGathering::TLeft> TGathering::CloseWhile(TKeep Keep) {
  std::vector<TLeft> Left;
  while (!FOpen.empty() && !Keep(FOpen.back())) {
    TOpen Closed = std::move(FOpen.back());
    FOpen.pop_back();
    TLeft Each{Closed.Folder, {}, Closed.LevelsAbove, Closed.HoldsTracks, Closed.Entered};
    // Parts are copied, not moved, since a folder further up that is still open may need the same
    // ones.
    if (!Closed.HoldsTracks)
      for (const TPlannedFolder& Part : FBelow)
        if (Inside(Part.Tracks.Folder, Closed.Folder)) Each.Below.push_back(Part);
    Left.push_back(std::move(Each));
  }
  // What no open folder holds is needed no more.
  if (FOpen.empty()) FBelow.clear();
  return Left;
}

std::vector<TGathering::TLeft> TGathering::Planned(TPlannedFolder Folder,
                                                   const std::vector<std::optional<TFolderId>>& EnteredAbove) {
  const std::string& Path = Folder.Tracks.Folder;
  // Closing comes before the new folder is stored, so the folders left see only what was flushed
  // while they were open.
  std::vector<TLeft> Left = CloseWhile([&](const TOpen& Open) { return Path.starts_with(Open.Folder); });
  for (TOpen& Open : FOpen)
    if (Open.Folder == Path) Open.HoldsTracks = true;
  while (!FFlushedAbove.empty() && !Path.starts_with(FFlushedAbove.back())) FFlushedAbove.pop_back();
  const auto Flushed = [&](const std::string& Folder) {
    return std::find(FFlushedAbove.begin(), FFlushedAbove.end(), Folder) != FFlushedAbove.end();
  };

  // With nested roots the longest match wins, so nothing above the inner root is opened.
  const std::string* Root = nullptr;
  for (const std::string& Each : FRoots)
    if (Path.starts_with(Each) && (!Root || Each.size() > Root->size())) Root = &Each;
  if (Root) {
    const std::vector<std::string> Above = FoldersGatheringFrom(Path, *Root, FOptions);
    // The nearest first; each already open is one of the chain's last.
    for (std::size_t Level = Above.size(); Level-- > 0;) {
      const auto Open = std::find_if(FOpen.begin(), FOpen.end(),
                                     [&](const TOpen& Each) { return Each.Folder == Above[Level]; });
      if (Open != FOpen.end()) {
        // The distance is to the nearest music folder: "/m/a/" is 2 above "/m/a/b/c/" and drops to
        // 1 once "/m/a/d/" comes.
        Open->LevelsAbove = std::min(Open->LevelsAbove, static_cast<int>(Level) + 1);
        continue;
      }
      FOpen.push_back({Above[Level], static_cast<int>(Level) + 1, Flushed(Above[Level]),
                       Level < EnteredAbove.size() ? EnteredAbove[Level] : std::nullopt});
    }
  }
  FFlushedAbove.push_back(Path);
  // Path refers into Folder, so the move has to stay the last use of both.
  if (!FOpen.empty()) FBelow.push_back(std::move(Folder));
  return Left;
}

std::vector<TGathering::TLeft> TGathering::Finish() {
  return CloseWhile([](const TOpen&) { return false; });
}

}  // namespace corvane
