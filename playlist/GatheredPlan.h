#pragma once

#include "playlist/FolderPlan.h"
#include "playlist/RunOptions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What a music folder's plan leaves for the playlists gathered above it.
struct TPlannedFolder {
  TFolderTracks Tracks;                // in play order
  std::vector<std::string> InfoLines;  // one per file, extended entries only
  std::optional<TAlbum> Album;         // the album its tags name, disc included
};

// Playlists over several music folders, decided as PlanFolder decides one
// folder's, for a folder holding no tracks of its own:
//
// - An album kept as disc folders (GatherAlbums): the folder's music
//   folders are all its own subfolders, at least two, each naming one
//   album (in any case) and a disc of its own, by tags or by its name
//   ("CD1", "Disc 2"). Their files go in disc then track order, and the
//   playlist is named "Artist - Album" (the artist the discs share, else
//   "Various Artists"), or by the user's name format (no disc), or after
//   the folder when naming by folders.
// - A parent (GatherParents N): a folder up to N levels above a music
//   folder, the root at most, lists every music folder below it in walk
//   order, and is named after itself. A folder that gets an album's
//   playlist gets no parent's playlist: they would hold the same files.
//
// Lines are as a folder's own (relative to the folder saved into with
// relative paths, extended entries with their #EXTINF lines), and the
// playlist goes into the folder itself and the central folder as the
// options say. Without overwriting, a folder holding a playlist already
// (HoldsPlaylist, asked only then) keeps it, and gets its central copy.
// None when the folder gets no gathered playlist.
std::optional<TFolderPlan> PlanGathered(const std::string& Folder, const std::vector<TPlannedFolder>& Below,
                                        int LevelsAbove, const TRunOptions& Options,
                                        const std::string& CentralFolder, const std::function<bool()>& HoldsPlaylist);

// Whether Below, the music folders below Folder, are the discs of one
// album that PlanGathered gives one playlist.
bool AlbumOfDiscs(const std::string& Folder, const std::vector<TPlannedFolder>& Below, const TRunOptions& Options);

// Whether a music folder's own playlist waits, under --albums-only, for
// the walk to leave its parent: it names an album and a disc, so it may
// be one disc of a set that gets one playlist instead.
bool MayBeADiscOfASet(const TPlannedFolder& Folder, const TRunOptions& Options);

// How many levels above a music folder may get a gathered playlist.
int LevelsGathered(const TRunOptions& Options);

// Which folders above a music folder at Folder (below Root, both ending
// with "/") may get a gathered playlist: its parent for an album, and up
// to GatherParents levels of parents, the nearest first, none above Root.
std::vector<std::string> FoldersGatheringFrom(const std::string& Folder, const std::string& Root,
                                              const TRunOptions& Options);

}  // namespace corvane
