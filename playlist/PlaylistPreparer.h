#pragma once

#include "playlist/PlaylistWriter.h"
#include "playlist/RunOptions.h"
#include "readahead/ReadAhead.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A folder's playlists written ahead of the walk; the run compares their
// bytes with its own before it uses them.
struct TPlaylistsPrepared : TPreparedFolder {
  std::unique_ptr<corvane::TPreparedPlaylist> Own, Central;
};

// On slow storage every round trip the run waits for counts. This has the
// read-ahead's workers write each folder's playlists as temporary files
// before the walk comes to the folder, from what they read of it; the run
// then only renames them, after checking that its own bytes came out the
// same. Whatever it cannot predict for sure it leaves to the run.
class TPlaylistPreparer : public TFolderPreparer {
public:
  // CentralFolder with "/" added; its identity when it is known.
  TPlaylistPreparer(TRunOptions Options, std::string CentralFolder, std::optional<TFolderId> CentralFolderId);
  TPrepared Prepare(const TFolderReadAhead& Folder) override;

private:
  const TRunOptions FOptions;
  const std::string FCentralFolder;
  const std::optional<TFolderId> FCentralFolderId;
};
