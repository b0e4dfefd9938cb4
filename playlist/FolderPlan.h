#pragma once

#include "playlist/EntryLines.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistLines.h"
#include "playlist/RunObserver.h"
#include "playlist/RunOptions.h"
#include "tags/AlbumRules.h"
#include "tags/TrackTag.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What the planner may ask about a folder while it decides. Each question
// is asked only when the options make its answer matter, so a caller that
// answers from the file system pays only for what is needed.
struct TFolderQuestions {
  // Whether the folder holds a playlist already (see PlaylistMasks).
  std::function<bool()> HoldsPlaylist;
  // The tag of one of the folder's files, by name, or why there is none. A
  // storage that failed is the caller's to report; the planner takes any
  // miss as a file without a readable tag, and under today's rules a path
  // that is no regular file (any more) as no track. Whether the walk saw a
  // regular file is told by TFolderTracks, not asked here.
  std::function<TTagOutcome(const std::string& Name, TTagDetail Detail)> Tag;
};

// One playlist file a folder gets.
struct TPlannedPlaylist {
  TDestination Destination = TDestination::OwnFolder;
  std::string SaveFolder;  // ending with "/": the folder itself, or the central folder
  std::string Text;        // the file's bytes, exactly
  int Listed = 0;          // the files it lists
};

// Everything one folder's playlists are: the only place that decides which
// files count, their order, the name, the lines and what is skipped.
struct TFolderPlan {
  TFolderTracks Tracks;  // the files listed, in playlist order
  // The folder keeps the playlist it holds: no own playlist is written.
  bool KeepsOwnPlaylist = false;
  std::string Name;  // the playlist's base name, without extension
  // Files that count but that no playlist can list: an M3U line ends at a
  // line break, and their line (their name or their folder's) would hold one.
  std::vector<std::string> Unlistable;
  // Files a playlist leaves out as no line in its form can name them (see
  // TEntryLines), once per file and reason.
  std::vector<TFileLeftOut> LeftOut;
  // Own first, then central. Empty: the folder gets nothing and is not
  // counted as a playlist made.
  std::vector<TPlannedPlaylist> Playlists;
  // What playlists gathered above the folder take from it (today's rules):
  // the album its tags name, and each file's "#EXTINF:" line when extended.
  std::optional<TAlbum> Album;
  std::vector<std::string> InfoLines;
};

// Decides Files' playlists. CentralFolder is the central folder's text with
// "/" added (unused without one).
TFolderPlan PlanFolder(const TFolderTracks& Files, const TRunOptions& Options, const std::string& CentralFolder,
                       const TFolderQuestions& Ask);

// Asks Ask what PlanFolder would ask of Files, in the same order, and
// decides nothing: how the read-ahead learns which tags a plan will need
// without building it.
void AskWhatPlanFolderWould(const TFolderTracks& Files, const TRunOptions& Options, const TFolderQuestions& Ask);

// Whether the run gathers playlists over several folders (GatheredPlan.h).
bool GathersAbove(const TRunOptions& Options);

// The masks the walk lists a folder's files with.
std::vector<std::string> WalkMasks(const TRunOptions& Options);

// Whether a file the walk reports is one of the folder's tracks.
bool CountsAsTrack(std::string_view Name, const TRunOptions& Options);

// Whether the walk enters folders whose names start with "." (a trash
// folder, a version-control store).
bool WalksHiddenFolders(const TRunOptions& Options);

// The masks of files that count as a playlist a folder holds already.
std::vector<std::string> PlaylistMasks(const TRunOptions& Options);

// The base name of the Number-th playlist named Name in the central folder:
// Name for the first, with " (N)" added for the N-th. Under today's rules
// Name is first made safe and cut where the whole file name, suffix and
// extension included, would pass the limit file systems set (see
// SafeFileNameWithin), for the first too: the planner names every playlist
// so. The window's rules take Name as it is, and a name too long is an
// error there.
std::string NumberedPlaylistName(const std::string& Name, int Number, const TRunOptions& Options);

// A playlist's path: the folder it is saved in (ending with "/"), its name
// and the extension the options give its destination.
std::string PlaylistPath(const std::string& SaveFolder, const std::string& Name, const TRunOptions& Options,
                         TDestination Destination = TDestination::OwnFolder);

// The extension and the text encoding (none: the names' own bytes) of the
// playlists a destination gets.
TPlaylistExtension ExtensionFor(TDestination Destination, const TRunOptions& Options);
const std::optional<std::string>& EncodingFor(TDestination Destination, const TRunOptions& Options);

// Adds to Plan its tracks' playlist for Destination, saved in SaveFolder
// (InfoLines for extended entries), unless no line of it could be
// written; gives the files it leaves out.
std::vector<TEntryLeftOut> AddPlaylist(TFolderPlan& Plan, TDestination Destination, const std::string& SaveFolder,
                                       const TRunOptions& Options, const std::vector<std::string>& InfoLines);

}  // namespace corvane
