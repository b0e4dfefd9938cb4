#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistRun.h"

namespace {

// An M3U line ends at a line break, so such a name cannot be listed.
bool FitsOnOneLine(const std::string& Name) {
  return Name.find_first_of("\r\n") == std::string::npos;
}

} // namespace

void TPlaylistRun::FindFile1FileFound(const std::string& LongFileName, const std::string& Path) {
  ++Mp3Count;
  if (PlaylistLines.empty() || PlaylistLines.front() != Path) {
    if (PlaylistLines.size() > 1) FlushFolder();
    PlaylistLines.clear();
    PlaylistLines.push_back(Path);
    // A folder whose tags cannot be read is named after itself, never after
    // the previous folder's last tag.
    TagName = EmptyTagName;
  }
  FWindow.ShowProgress(Mp3Count, PlaylistCount);
  if (!FitsOnOneLine(LongFileName)) return;

  std::string FileName = Path + LongFileName;
  if (FId3v1Tag1.ReadTag(FileName)) TagName = MakeTagName(FId3v1Tag1.Artist(), FId3v1Tag1.Album());
  PlaylistLines.push_back(std::move(FileName));
}
