#pragma once

#include "io/FolderHandle.h"
#include "playlist/RunObserver.h"
#include "readahead/ReadAheadIo.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The file, in the central folder or at a root, that records the playlists
// Corvane wrote there. Hidden, and not a temporary name, so neither a
// playlist test nor the sweep of stale temporary files ever takes it.
inline constexpr const char* ManifestFileName = ".corvane-manifest";

// One playlist Corvane wrote, with what proves a file still is it.
struct TManifestEntry {
  std::string Path;    // the playlist's path as the run built it
  std::string Folder;  // the music folder it lists, as walked (ending "/")
  TDestination Destination = TDestination::OwnFolder;
  // The planner's name for it, before a central copy's " (N)".
  std::string BaseName;
  std::uint64_t Size = 0;
  std::string Digest;  // SHA-256 of its bytes, in hex
  // A write that was under way when this record was saved: a file holding
  // these bytes is Corvane's as well (the run may have been killed after
  // committing it). An empty Digest with a pending one: nothing was there.
  std::optional<std::string> PendingDigest;
  // The file's stamp as last seen, settled: while it holds, the bytes are
  // Digest's without being read again.
  std::optional<TChangeStamp> Stamp;
  // What the folder's playlist was made from (the options, the tracks'
  // names and stamps; see FolderDigest); empty when that could not be
  // trusted, so the next sync reads the folder again.
  std::string FolderDigest;
};

struct TManifest {
  std::vector<TManifestEntry> Entries;
};

// How reading a manifest went. Damaged and Absent both give no entries:
// what cannot be proved is nobody's, so it is left alone.
enum class TManifestState { Absent, Read, Damaged, Unreadable };

struct TLoadedManifest {
  TManifest Manifest;
  TManifestState State = TManifestState::Absent;
};

// The manifest's bytes: a header line, one line an entry with every field
// escaped, and a closing line holding the digest of all that precedes it,
// so a cut or edited file is told from a whole one.
std::string FormatManifest(const TManifest& Manifest);

// The manifest Bytes hold, or none when they are not exactly such a file.
std::optional<TManifest> ParseManifest(std::string_view Bytes);

// Reads Folder's manifest. Never throws.
TLoadedManifest LoadManifest(const TFolderHandle& Folder);

// Saves Manifest in Folder through the atomic file: a reader, or a run
// after a kill, sees the old manifest or the new, never a mix. Throws as
// WriteFileAtomically does.
void SaveManifest(const TFolderHandle& Folder, const TManifest& Manifest);

// SHA-256 of Bytes, in lower-case hex.
std::string DigestOf(std::string_view Bytes);

}  // namespace corvane
