#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What goes on a playlist line for each file.
enum class TPathStyle {
  Walked,   // the path as the walk found it
  Relative, // relative to the folder the playlist is saved in
};

enum class TEntryStyle {
  Plain,    // one line per file and nothing else
  Extended, // an #EXTM3U header and an #EXTINF line before each file
};

enum class TLineEnd { CrLf, Lf };

enum class TPlaylistExtension { M3u, M3u8 };

// The byte layout of a playlist. The defaults are the window's layout.
struct TPlaylistLayout {
  TPathStyle Paths = TPathStyle::Walked;
  TEntryStyle Entries = TEntryStyle::Plain;
  TLineEnd LineEnd = TLineEnd::CrLf;
  TPlaylistExtension Extension = TPlaylistExtension::M3u;
};

// ".m3u" or ".m3u8".
const char* ExtensionText(TPlaylistExtension Extension);

// An M3U line ends at a line break, so a file whose line would hold one,
// in its name or its folder's, cannot be listed.
inline bool FitsOnOneLine(std::string_view Text) { return Text.find_first_of("\r\n") == std::string_view::npos; }

// The files of one folder, as the walk reported them.
struct TFolderTracks {
  std::string Folder;             // the walked folder, ending with "/"
  std::vector<std::string> Names; // its files, in walk order
};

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
