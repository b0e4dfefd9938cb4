#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistLines.h"

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// How SaveFolder reaches Folder: "" for the same folder, else a relative
// path ending with "/". Links are resolved on both sides, so the path is
// the one the file system takes; when no such path exists the walked
// folder is used as it is.
std::string FolderFrom(const std::string& SaveFolder, const std::string& Folder) {
  if (SaveFolder == Folder) return {};
  std::error_code Error;
  const std::filesystem::path Path = std::filesystem::relative(Folder, SaveFolder, Error);
  if (Error || Path.empty()) return Folder;
  const std::string Text = Path.generic_string();
  return Text == "." ? std::string() : Text + "/";
}

} // namespace

const char* ExtensionText(TPlaylistExtension Extension) {
  return Extension == TPlaylistExtension::M3u8 ? ".m3u8" : ".m3u";
}

std::vector<std::string> PlaylistLines(const TFolderTracks& Tracks, const std::string& SaveFolder,
                                       const TPlaylistLayout& Layout, const std::vector<std::string>& InfoLines) {
  const bool Extended = Layout.Entries == TEntryStyle::Extended;
  const std::string Prefix = Layout.Paths == TPathStyle::Relative ? FolderFrom(SaveFolder, Tracks.Folder) : Tracks.Folder;
  std::vector<std::string> Lines;
  Lines.reserve(Tracks.Names.size() * (Extended ? 2 : 1) + 1);
  if (Extended) Lines.emplace_back("#EXTM3U");
  for (std::size_t I = 0; I < Tracks.Names.size(); ++I) {
    if (Extended) Lines.push_back(I < InfoLines.size() ? InfoLines[I] : "#EXTINF:-1," + Tracks.Names[I]);
    // A bare name starting with "#" would read as a comment line.
    const bool LooksLikeComment = Prefix.empty() && Tracks.Names[I].starts_with('#');
    Lines.push_back((LooksLikeComment ? "./" : Prefix) + Tracks.Names[I]);
  }
  return Lines;
}

std::string TrackTitle(const std::string& FileName, std::string_view Artist, std::string_view Title) {
  if (!Artist.empty() && !Title.empty()) return std::string(Artist) + " - " + std::string(Title);
  if (!Artist.empty() || !Title.empty()) return std::string(Artist.empty() ? Title : Artist);
  const auto Dot = FileName.rfind('.');
  return Dot == std::string::npos || Dot == 0 ? FileName : FileName.substr(0, Dot);
}

}  // namespace corvane
