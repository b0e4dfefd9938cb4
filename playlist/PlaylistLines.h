#pragma once

#include "playlist/FolderTracks.h"
#include "playlist/PlaylistLayout.h"
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The lines of Tracks' playlist saved into the folder SaveFolder (ending
// with "/"). InfoLines, the "#EXTINF:" line of each file, are used only by
// the extended layout; a file without one gets "#EXTINF:-1," and its name.
std::vector<std::string> PlaylistLines(const TFolderTracks& Tracks, const std::string& SaveFolder,
                                       const TPlaylistLayout& Layout, const std::vector<std::string>& InfoLines = {});

// What #EXTINF shows for a file: "Artist - Title" from its tag, either
// alone when the other is empty, or the file's name without its extension
// when the tag (if any) holds neither.
std::string TrackTitle(const std::string& FileName, std::string_view Artist, std::string_view Title);

}  // namespace corvane
