/*
 * Finds the first reason a run cannot start and words it for the window; CheckRunOptions chains
 * the two steps and passes "no problem" on as no message.
 */
#include "playlist/RunOptions.h"

#include "findfile/DirListing.h"

namespace corvane {

std::optional<TOptionsProblem> FirstOptionsProblem(const TRunOptions& Options) {
  // A central folder that is set must exist even when SaveToEveryFolder already gives a place to
  // save.
  if (Options.CentralFolder && !FolderExists(*Options.CentralFolder)) return TOptionsProblem::CentralFolderMissing;
  if (!Options.SaveToEveryFolder && !Options.CentralFolder) return TOptionsProblem::NoPlaceToSave;
  // A set but empty RootFolders is a problem even when RootFolder holds text.
  if (Options.RootFolders ? Options.RootFolders->empty() : Options.RootFolder.empty())
    return TOptionsProblem::NoRootFolder;
  return std::nullopt;
}

std::string_view WindowText(TOptionsProblem Problem) {
  switch (Problem) {
    case TOptionsProblem::CentralFolderMissing: return "Central playlist folder doesn't exists";
    case TOptionsProblem::NoPlaceToSave: return "Choose the place where to save playlists";
    case TOptionsProblem::NoRootFolder: break;
  }
  return "You must choose root folder";
}

std::optional<std::string> CheckRunOptions(const TRunOptions& Options) {
  const std::optional<TOptionsProblem> Problem = FirstOptionsProblem(Options);
  if (!Problem) return std::nullopt;
  return std::string(WindowText(*Problem));
}

}  // namespace corvane
