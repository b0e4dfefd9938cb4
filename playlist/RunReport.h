#pragma once

#include "playlist/RunObserver.h"

#include <exception>
#include <optional>
#include <string>

namespace corvane {

// How a run ended.
struct TRunReport {
  int Files = 0;
  // Folders that got a playlist, as the window counts them.
  int Playlists = 0;
  // Playlist files by what writing them did (a folder saved to both
  // places counts twice); in a dry run, all of them are New.
  int PlaylistsNew = 0;
  int PlaylistsReplaced = 0;
  int PlaylistsUnchanged = 0;
  // Folders whose own playlist was not written because they hold one already.
  int FoldersSkipped = 0;
  // Folders passed over because they could not be read (no permission) or vanished.
  int FoldersUnreadable = 0;
  // Folders whose playlist could not be written, when the run went on past them.
  int FoldersFailed = 0;
  // The error that ended the run, as text (all the window shows) and as it
  // was raised.
  std::optional<std::string> Error;
  std::exception_ptr Exception;
  // The same error told once, as a folder's failure is: the folder it
  // belongs to (whose playlists were being decided or written, else the
  // one the walk was collecting) and the failing call's path, errno and
  // kind. Set with Error.
  std::optional<TFolderFailed> Failure;
  // Whether that error failed its folder: a playlist could not be created
  // or written, which --keep-going goes on past. A storage error does not.
  bool ErrorFailedAFolder = false;
  bool Cancelled = false;
};

}  // namespace corvane
