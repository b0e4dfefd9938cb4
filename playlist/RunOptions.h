#pragma once

#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistNaming.h"

#include <optional>
#include <string>

// Everything a run needs to know before it starts.
struct TRunOptions {
  // One or more root folders separated by ";".
  std::string RootFolder;
  bool SaveToEveryFolder = false;
  // Where every playlist is also saved; none when not saving centrally.
  std::optional<std::string> CentralFolder;
  TNaming Naming = TNaming::ByTags;
  bool WriteEvenIfExists = false;
  TPlaylistLayout Layout;
  // Decide every playlist and its name, but write nothing.
  bool DryRun = false;
};

namespace corvane {
// The first problem with the options of a Start, or none when they are fine.
std::optional<std::string> CheckRunOptions(const TRunOptions& Options);
}  // namespace corvane
