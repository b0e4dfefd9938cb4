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

}  // namespace corvane
