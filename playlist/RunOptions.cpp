/*
 * Checks a run's options in a fixed order and returns the first problem's message, the central
 * folder coming before the root.
 */
#include "playlist/RunOptions.h"

#include "findfile/DirListing.h"

namespace corvane {

std::optional<std::string> CheckRunOptions(const TRunOptions& Options) {
  if (Options.CentralFolder && !FolderExists(*Options.CentralFolder))
    return "Central playlist folder doesn't exists";
  if (!Options.SaveToEveryFolder && !Options.CentralFolder) return "Choose the place where to save playlists";
  // An empty RootFolders list is refused even when RootFolder holds text.
  if (Options.RootFolders ? Options.RootFolders->empty() : Options.RootFolder.empty())
    return "You must choose root folder";
  return std::nullopt;
}

}  // namespace corvane
