/*
 * Turns a folder's tracks into playlist lines through FormedLines, with a reader form left at its
 * defaults, and builds track titles from tag texts or the file name.
 */
#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistLines.h"

#include "playlist/EntryLines.h"

namespace corvane {

const char* ExtensionText(TPlaylistExtension Extension) {
  return Extension == TPlaylistExtension::M3u8 ? ".m3u8" : ".m3u";
}

std::vector<std::string> PlaylistLines(const TFolderTracks& Tracks, const std::string& SaveFolder,
                                       const TPlaylistLayout& Layout, const std::vector<std::string>& InfoLines) {
  // The layout alone leaves nothing out: only a base, a separator or an
  // encoding can.
  static const TReaderForm AsLaidOut;
  // Never read after the call, so an entry put here would go unreported to the caller.
  std::vector<TEntryLeftOut> None;
  return FormedLines(Tracks, SaveFolder, Layout, AsLaidOut, std::nullopt, InfoLines, None);
}

std::string TrackTitle(const std::string& FileName, std::string_view Artist, std::string_view Title) {
  if (!Artist.empty() && !Title.empty()) return std::string(Artist) + " - " + std::string(Title);
  if (!Artist.empty() || !Title.empty()) return std::string(Artist.empty() ? Title : Artist);
  // Cuts at the last dot: "a.b.mp3" gives "a.b", while ".mp3" stays whole rather than leaving an
  // empty title.
  const auto Dot = FileName.rfind('.');
  return Dot == std::string::npos || Dot == 0 ? FileName : FileName.substr(0, Dot);
}

}  // namespace corvane
