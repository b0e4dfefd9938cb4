#pragma once

#include "io/FolderHandle.h"
#include "playlist/RunOptions.h"
#include "readahead/ReadAhead.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// On slow storage every round trip the run waits for counts. This has the
// read-ahead's workers write each folder's playlists as temporary files
// before the walk comes to the folder, from what they read of it; the run
// then only renames them, after checking that its own bytes came out the
// same. Whatever it cannot predict for sure it leaves to the run.
class TPlaylistPreparer : public TFolderPreparer {
public:
  // CentralFolder with "/" added, the run's handle on it and its identity,
  // when there is one.
  TPlaylistPreparer(TRunOptions Options, std::string CentralFolder,
                    std::optional<TFolderHandle> CentralFolderHandle, std::optional<TFolderId> CentralFolderId);
  std::optional<TWrittenAhead> Prepare(const TFolderReadAhead& Folder) override;

private:
  const TRunOptions FOptions;
  const std::string FCentralFolder;
  // Opened once: the workers' files go into the folder the run started with.
  const std::optional<TFolderHandle> FCentralFolderHandle;
  const std::optional<TFolderId> FCentralFolderId;
};

// Reads through Read, on a read-ahead worker, the tags of a folder that
// the planner will ask for when the walk comes to it: the planner decides,
// so the read-ahead never guesses which tags matter.
void ReadTagsAhead(const TRunOptions& Options, const std::string& Dir, const TListingSnapshot& All,
                   const TListingsByMask& ByMask, const TReadTagAhead& Read);

}  // namespace corvane
