#pragma once

#include "playlist/PlaylistLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A start of absolute paths rewritten for a reader that sees the library
// elsewhere (in a container, over a share). Both end with "/".
struct TPathMap {
  std::string From;
  std::string To;
};

// How each line names its file, beyond today's layout. The defaults write
// exactly what the layout alone writes.
enum class TPathForm {
  Path,     // a path, as a file system names it
  FileUri,  // a file:// URI (or a relative reference), percent-encoded
};

// How playlists are written for the program that reads them: where paths
// start, their form and the text's bytes.
struct TReaderForm {
  // Lines are relative to this folder (ending with "/") instead of the
  // playlist's own: a reader that resolves every playlist against its
  // music folder. A file outside it cannot be listed.
  std::optional<std::string> RelativeTo;
  // Longest From first; the first that starts a path rewrites it.
  std::vector<TPathMap> Maps;
  TPathForm Form = TPathForm::Path;
  // '/' or '\\' between a path's parts, for readers on Windows.
  char Separator = '/';
  // A UTF-8 byte order mark before the first line.
  bool Bom = false;
  // The text's encoding as iconv names it; none: the names' own bytes
  // (UTF-8 on today's systems). The central folder's own when set.
  std::optional<std::string> Encoding;
  std::optional<std::string> CentralEncoding;
  std::optional<TPlaylistExtension> CentralExtension;
  // Central names compared as FAT, exFAT, NTFS and SMB compare them (in any
  // case, however accents are encoded): none asks the central folder's
  // file system.
  std::optional<bool> FoldedCentralNames;
  // Whole playlist paths kept within what those file systems allow (255
  // bytes, 260 UTF-16 units); none asks each target's file system.
  std::optional<bool> WindowsPathLimits;
  // The most entries one playlist lists, for players that read no more
  // (car stereos); the files after them are left out and reported.
  std::optional<int> MaxEntries;
};

}  // namespace corvane
