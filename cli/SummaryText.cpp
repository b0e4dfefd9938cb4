/*
 * Puts the counts and the option problems of a run into words for a person. Both functions only
 * build and return text; printing is left to the caller.
 */
#include "cli/SummaryText.h"

#include <cstdio>

namespace corvane {

namespace {

std::string Count(int Number, const char* One, const char* Many) {
  return std::to_string(Number) + " " + (Number == 1 ? One : Many);
}

}  // namespace

std::string SummaryText(const TRunSummary& Summary, bool DryRun) {
  std::string Line = Summary.Cancelled ? "interrupted: " : "";
  Line += Count(Summary.Files, "file", "files") + ", ";
  if (DryRun) {
    Line += Count(Summary.DryRun, "playlist", "playlists") + " to write";
  } else {
    // Unchanged playlists count as written too: 2 new, 1 replaced and 4 unchanged give "7
    // playlists written (2 new, 1 replaced, 4 unchanged)".
    Line += Count(Summary.New + Summary.Replaced + Summary.Unchanged, "playlist", "playlists") + " written (" +
            std::to_string(Summary.New) + " new, " + std::to_string(Summary.Replaced) + " replaced, " +
            std::to_string(Summary.Unchanged) + " unchanged)";
  }
  Line += ", " + Count(Summary.Skipped, "folder skipped (already holds a playlist)",
                       "folders skipped (already hold a playlist)");
  // The skipped count shows even at 0, the unreadable one only when there is something to tell.
  if (Summary.Unreadable > 0) Line += ", " + Count(Summary.Unreadable, "folder unreadable", "folders unreadable");
  char Seconds[32];
  std::snprintf(Seconds, sizeof Seconds, ", %.2f s", Summary.Seconds);
  return Line + Seconds;
}

std::string OptionsProblemText(TOptionsProblem Problem, const TRunOptions& Options) {
  const std::string Window(WindowText(Problem));
  switch (Problem) {
    case TOptionsProblem::CentralFolderMissing:
      return Window + ": " + Options.CentralFolder.value_or(std::string());
    case TOptionsProblem::NoPlaceToSave:
      return Window + ": --every (into each folder), --central DIR (into DIR), or both";
    case TOptionsProblem::NoRootFolder:
      // The window's text is enough here and is returned alone below.
      break;
  }
  return Window;
}

}  // namespace corvane
