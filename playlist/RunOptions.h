#pragma once

#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistNaming.h"

#include <optional>
#include <string>
#include <vector>

// Everything a run needs to know before it starts.
struct TRunOptions {
  // The window's root text: one or more folders separated by ";", split
  // as the finder splits it.
  std::string RootFolder;
  // Folders each taken whole, so a name may hold ";" (the terminal
  // program's arguments); when set, RootFolder is not read.
  std::optional<std::vector<std::string>> RootFolders;
  bool SaveToEveryFolder = false;
  // Where every playlist is also saved; none when not saving centrally.
  std::optional<std::string> CentralFolder;
  TNaming Naming = TNaming::ByTags;
  bool WriteEvenIfExists = false;
  TPlaylistLayout Layout;
  // Decide every playlist and its name, but write nothing.
  bool DryRun = false;
  // A folder whose playlist cannot be written is reported and the run goes
  // on; otherwise the first such error ends the run.
  bool KeepGoing = false;
};

namespace corvane {
// The first problem with the options of a Start, or none when they are fine.
std::optional<std::string> CheckRunOptions(const TRunOptions& Options);
}  // namespace corvane
