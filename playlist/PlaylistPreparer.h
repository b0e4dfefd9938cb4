#pragma once

#include "playlist/PlaylistWriter.h"
#include "playlist/RunOptions.h"
#include "readahead/ReadAhead.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A folder's playlists written ahead of the walk, with what they were
// written from, so that the run can tell whether they are still right.
struct TPlaylistsPrepared : TPreparedFolder {
  std::vector<std::string> Names;  // the files, as the walk is expected to report them
  std::string Name;                // the playlists' base name
  std::unique_ptr<corvane::TPreparedPlaylist> Own, Central;
};

// On slow storage every round trip the run waits for counts. This has the
// read-ahead's workers write each folder's playlists as temporary files
// before the walk comes to the folder, from what they read of it; the run
// then only renames them, after checking that its own names, lines and
// bytes came out the same. Whatever it cannot predict for sure it leaves to
// the run.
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
