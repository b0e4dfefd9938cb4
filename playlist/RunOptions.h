#pragma once

#include "findfile/Exclusions.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/ReaderForm.h"
#include "tags/AudioTypes.h"
#include "tags/NameFormat.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Which rules decide a folder's files, their order and the playlist's name.
enum class TCollectionRules {
  // The window's: .mp3 files in listing order, named after the last
  // readable ID3v1 tag, the name kept as the tag spells it.
  Classic,
  // Today's collections: every audio type in one listing, every tag
  // format, ordered by disc and track, named after the album most files
  // name, the name safe on every file system.
  Today,
};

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
  TCollectionRules Rules = TCollectionRules::Classic;
  // With today's rules, the audio types to list; every type when none.
  std::optional<TAudioTypeFilter> Types;
  // With today's rules naming by tags, the user's own name for each
  // playlist; today's name when none.
  std::optional<TNameFormat> NameFormat;
  // With today's rules, playlists gathered over several music folders
  // (see GatheredPlan.h): one for each album kept as disc folders, and
  // one for each folder up to GatherParents levels above music folders.
  bool GatherAlbums = false;
  int GatherParents = 0;
  // With GatherAlbums, the discs of an album that gets one playlist get
  // none of their own.
  bool AlbumsOnly = false;
  // A folder whose playlist cannot be written is reported and the run goes
  // on; otherwise the first such error ends the run.
  bool KeepGoing = false;
  // How lines name their files for the program that reads the playlists.
  TReaderForm Reader;
  // With today's rules, what is left out of the trees.
  TExclusionRules Exclusions;
};

// What keeps the options of a Start from a run, in the order they are checked.
enum class TOptionsProblem { CentralFolderMissing, NoPlaceToSave, NoRootFolder };

// The first problem with the options of a Start, or none when they are fine.
std::optional<TOptionsProblem> FirstOptionsProblem(const TRunOptions& Options);

// The window's message for Problem.
std::string_view WindowText(TOptionsProblem Problem);

// The window's message for the first problem, or none when they are fine.
std::optional<std::string> CheckRunOptions(const TRunOptions& Options);

}  // namespace corvane
