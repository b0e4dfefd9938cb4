#pragma once

#include "findfile/EntryStatus.h"
#include "io/FolderHandle.h"
#include "playlist/RunObserver.h"

#include <optional>
#include <string>

namespace corvane {

// Where a run's playlists may go in place: a folder's own into the folder
// the walk entered, a central copy into the central folder opened at the
// start. Every commit of a run passes here first, whether its file was
// written now or ahead by a worker: a folder renamed away and made again
// after its playlists were written ahead would otherwise get nothing, and
// the old one, through the worker's handle, what was meant for it.
struct TCommitGate {
  std::optional<TFolderId> WalkedFolder;   // none: not known, nothing to hold a folder to
  std::optional<TFolderId> CentralFolder;  // as opened at the start

  // Whether Into is the folder a playlist for Destination belongs in. A
  // handle that could not be opened passes: the write says why it failed.
  bool Admits(const TFolderHandle& Into, TDestination Destination) const;

  // As Admits, else throws EFCreateError with ESTALE for the playlist Name
  // (its file name) in Into.
  void Admit(const TFolderHandle& Into, TDestination Destination, const std::string& Name) const;
};

}  // namespace corvane
