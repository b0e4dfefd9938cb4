#pragma once

#include "playlist/RunObserver.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A playlist the tree calls for now.
struct TWantedPlaylist {
  TDestination Destination = TDestination::OwnFolder;
  std::string Folder;    // the music folder, as walked
  std::string Path;      // where it belongs
  std::string BaseName;  // the planner's name, before a central " (N)"
  std::string Digest;    // of the bytes it must hold
  std::uint64_t Size = 0;
  // Its bytes, when the folder was planned; none when the folder is known
  // unchanged, so a playlist that already holds Digest needs no bytes.
  std::optional<std::string> Text;
  std::string FolderDigest;
  int Tracks = 0;
};

// A playlist file that is Corvane's: in the manifest and unchanged since.
struct TOwnedPlaylist {
  TDestination Destination = TDestination::OwnFolder;
  std::string Folder;  // the music folder it was made for
  std::string Path;
  std::string Digest;  // of the bytes it holds now
};

enum class TSyncAction {
  Write,    // nothing is there: a new playlist
  Rewrite,  // Corvane's playlist there would hold other bytes
  Rename,   // Corvane's playlist of the folder goes by another name: the new one first, then the old removed
  Remove,   // Corvane's playlist that the tree no longer calls for
};

struct TSyncStep {
  TSyncAction Action = TSyncAction::Write;
  TDestination Destination = TDestination::OwnFolder;
  std::string Folder;
  std::string Path;     // the file written, or removed
  std::string OldPath;  // a rename's old name
  // Index into the wanted playlists (not for Remove).
  std::size_t Wanted = 0;
};

// Which wanted playlists could not be had: a file that is not Corvane's
// holds the name.
struct TSyncPlan {
  std::vector<TSyncStep> Steps;  // writes first, in wanted order; removals last
  std::vector<std::size_t> Blocked;
};

// What a sync does, decided from what it found alone: a wanted playlist
// that Corvane's file already holds is left alone; one in another's file
// is rewritten; one of a folder whose playlist of the same destination
// went by another name is a rename; one where nothing is gets written; one
// whose name a file of a person's holds is blocked. Every owned playlist
// no wanted one took is removed, after every write, so nothing is removed
// before its successor is in place.
TSyncPlan PlanSync(const std::vector<TWantedPlaylist>& Wanted, const std::vector<TOwnedPlaylist>& Owned,
                   const std::set<std::string>& HeldByOthers);

}  // namespace corvane
