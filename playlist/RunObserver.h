#pragma once

#include "base/FileError.h"
#include "tags/TrackTag.h"

#include <optional>
#include <string>

namespace corvane {

// Where a playlist went.
enum class TDestination {
  OwnFolder,      // into the folder whose files it lists
  CentralFolder,  // into the one central folder
};

// What writing a playlist did to its target.
enum class TWriteOutcome {
  New,        // nothing was there; the playlist is new
  Replaced,   // a file with other bytes was replaced
  Unchanged,  // the target already held exactly these bytes; nothing was touched
  DryRun,     // nothing was written: a dry run only names it
};

// One playlist made (or, in a dry run, that would be).
struct TPlaylistWritten {
  std::string Path;      // as the run built it: the folder's text, then the name
  std::string Folder;    // the music folder it lists, as walked
  TDestination Destination = TDestination::OwnFolder;
  int Tracks = 0;
  TWriteOutcome Outcome = TWriteOutcome::New;
};

// Why a folder with music got no playlist of its own.
enum class TSkipReason {
  HoldsPlaylist,  // it holds one already and overwriting is off
  NoPermission,   // it cannot be read for want of permission
  Vanished,       // it was removed or replaced since the walk saw it
  Unreachable,    // its path is too long for the system, or its links loop
};

struct TFolderSkipped {
  std::string Folder;
  TSkipReason Reason = TSkipReason::HoldsPlaylist;
  int Errno = 0;
};

// Why a file that counts as a track is left out of a playlist.
enum class TLeftOutReason {
  LineBreak,       // an M3U line ends at a line break, and its path holds one
  OutsideBase,     // it lies outside the folder lines are relative to
  NotEncodable,    // its path holds a character the playlist's encoding cannot
  BackslashInName, // with "\\" between parts, a "\\" in a name would split it
  UnplainPath,     // its folder's path holds "." or ".." parts, which no mapping or base can be matched against
  OverEntryCap,    // the playlist already lists as many entries as its reader reads
};

// A file that counts as a track but that a playlist cannot list. Only:
// the one playlist of the folder it is left out of, or none for all.
struct TFileLeftOut {
  std::string Folder;
  std::string Name;
  TLeftOutReason Reason = TLeftOutReason::LineBreak;
  std::optional<TDestination> Only;
};

// A file whose tag the reader gave up on (it crashed on the file, ran past
// its time or out of memory); the file is listed as one whose tag cannot
// be read.
struct TTagNotRead {
  std::string Folder;
  std::string Name;
  TReaderFault Fault = TReaderFault::Crashed;
};

// A folder whose playlist could not be written, with the error that says why.
struct TFolderFailed {
  std::string Folder;
  std::string Path;  // the file or folder the failing call named
  int Errno = 0;
  TFileErrorKind Kind = TFileErrorKind::CreateFile;
  std::string Message;  // as a person reads it
};

// What a run tells whoever shows or records it. Called on the thread that
// runs it, in walk order.
class TRunObserver {
public:
  virtual ~TRunObserver() = default;
  // The walk came to a folder with music (before its first file is counted).
  virtual void FolderStarted(const std::string& /*Folder*/) {}
  // After every file the walk reports, with the counts so far and its folder.
  virtual void FileCounted(int /*Files*/, int /*Playlists*/, const std::string& /*Folder*/) {}
  virtual void PlaylistWritten(const TPlaylistWritten& /*Playlist*/) {}
  virtual void FolderSkipped(const TFolderSkipped& /*Skipped*/) {}
  // Before the folder's playlists are written.
  virtual void FileLeftOut(const TFileLeftOut& /*LeftOut*/) {}
  // When the planner asks for the tag, before the folder's playlists are written.
  virtual void TagNotRead(const TTagNotRead& /*NotRead*/) {}
  // Only when the run goes on past failing folders; otherwise the error
  // ends the run and comes back in its report.
  virtual void FolderFailed(const TFolderFailed& /*Failed*/) {}
};

}  // namespace corvane
