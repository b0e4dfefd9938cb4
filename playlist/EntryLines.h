#pragma once

#include "playlist/FolderTracks.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/ReaderForm.h"
#include "playlist/RunObserver.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// Every line of one folder's playlist saved in one folder: the part of
// the path all its files share is worked out once, each file's line from
// it. The one place that decides how a line names its file.
class TEntryLines {
public:
  // Folder: the walked folder (ending with "/"); SaveFolder: where the
  // playlist goes; Encoding: the text's, none for the names' own bytes.
  TEntryLines(const std::string& Folder, const std::string& SaveFolder, TPathStyle Paths, const TReaderForm& Form,
              std::optional<std::string> Encoding);

  // The line naming Name (a file in Folder), in the playlist's bytes, or
  // why no line can.
  std::variant<std::string, TLeftOutReason> Line(const std::string& Name) const;

private:
  const TReaderForm& FForm;
  std::optional<std::string> FEncoding;
  // What every line starts with, or why none of the folder's files fits.
  // Whether the prefix is an absolute path a mapping put on a drive ("D:/").
  bool FOnDrive = false;
  std::variant<std::string, TLeftOutReason> FPrefix;
  bool FFolderHasBackslash = false;
};

// The walked path Path with the first of Maps whose From starts it
// rewritten; Path itself when none does.
std::string MappedPath(const std::string& Path, const std::vector<TPathMap>& Maps);

// Text with every byte outside A-Z, a-z, 0-9, "-._~" and "/" written as
// "%XX" (upper-case hex), as a URI's path must be.
std::string PercentEncoded(std::string_view Text);

// Whether Text holds no "." or ".." part and no doubled "/", so that it
// names one path read either by a file system or by a URI's rules.
bool PlainPath(std::string_view Text);

// A file no line can name, and why.
using TEntryLeftOut = std::pair<std::string, TLeftOutReason>;

// The lines of Tracks' playlist saved in SaveFolder; the files no line can
// name go to LeftOut instead. InfoLines, the "#EXTINF:" line of each file,
// are used only by the extended layout; a file without one gets
// "#EXTINF:-1," and its name.
std::vector<std::string> FormedLines(const TFolderTracks& Tracks, const std::string& SaveFolder,
                                     const TPlaylistLayout& Layout, const TReaderForm& Form,
                                     const std::optional<std::string>& Encoding,
                                     const std::vector<std::string>& InfoLines, std::vector<TEntryLeftOut>& LeftOut);

// What the planner needs of one playlist: its bytes and what it left out.
struct TPlaylistBody {
  std::string Text;
  int Listed = 0;
  std::vector<TEntryLeftOut> LeftOut;
};

// FormedLines as the playlist's bytes, with a byte order mark if the form asks.
TPlaylistBody PlaylistBody(const TFolderTracks& Tracks, const std::string& SaveFolder, const TPlaylistLayout& Layout,
                           const TReaderForm& Form, const std::optional<std::string>& Encoding,
                           const std::vector<std::string>& InfoLines);

}  // namespace corvane
