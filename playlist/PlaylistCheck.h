#pragma once

#include "playlist/ReaderForm.h"
#include "playlist/ReaderProfiles.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Why a reader would not play an entry of a playlist.
enum class TDropReason {
  NotListed,        // it lists no playlist with this extension
  NotDecodable,     // the line is not text in the encoding it assumes
  UriNotTaken,      // it takes no file:// URI
  RelativeLine,     // it resolves relative lines against no folder the playlist knows
  ParentPart,       // it refuses ".." in a path
  OutsideBase,      // it refuses a path outside its music folder
  Unmapped,         // it sees the library only where a mapping puts it, not where the line names it
  OverEntryCap,     // it reads no more entries of a playlist
  CarriageReturn,   // it keeps the CR of a CR LF line end as part of the name
  ByteOrderMark,    // it keeps a byte order mark as part of the first line
  TrimmedSpace,     // it drops the spaces or tabs a line starts with
  SpacedPart,       // it finds no file whose name parts start or end with a space
  UrlFragment,      // it takes "#" as the start of a URL's fragment
  PercentDecoded,   // it decodes "%XX" in a name that holds a literal "%"
  Misdecoded,       // its encoding reads the name's bytes as other characters
  NotFound,         // the path names no file
};

// One entry a reader would drop.
struct TDroppedEntry {
  int Line = 0;           // 1 for the first line; 0 for the whole playlist
  std::string Entry;      // the line's bytes, or the playlist's path
  std::string Resolved;   // the path the reader would open, when it gets that far
  TDropReason Reason = TDropReason::NotFound;
};

struct TPlaylistCheck {
  int Entries = 0;  // lines that name a file or URI, not comments or blanks
  std::vector<TDroppedEntry> Dropped;
};

// Where a check resolves and what it undoes.
struct TCheckContext {
  // The reader's music folder (ending with "/"), for readers that resolve
  // every playlist against one; none when not known.
  std::optional<std::string> MusicFolder;
  // The mappings the playlists were written with: a path starting with a
  // To is looked for at its From.
  std::vector<TPathMap> Maps;
  // Whether a path names a file; the file system's answer in a real check.
  std::function<bool(const std::string& Path)> Exists;
};

// Reads Bytes, the playlist at Path, as a reader with Rules reads it, and
// says which of its entries that reader would drop and why.
TPlaylistCheck CheckPlaylist(const std::string& Path, std::string_view Bytes, const TReadRules& Rules,
                             const TCheckContext& Context);

// The rules of a reader that takes M3U as most players do: both
// extensions, UTF-8, lines trimmed, relative lines against the playlist's
// folder.
const TReadRules& PlainM3uRules();

// Whether a regular file is at Path (links followed).
bool RegularFileExists(const std::string& Path);

}  // namespace corvane
