#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct stat;
struct statx;

namespace corvane {

// A moment as the file system stores it: seconds and nanoseconds since the
// Unix epoch, UTC.
struct TFileStamp {
  std::int64_t Seconds = 0;
  std::int64_t Nanoseconds = 0;
};

// Identity of a folder on this machine (device and inode), used to notice a
// link that leads back into a folder already being walked.
struct TFolderId {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  bool operator==(const TFolderId&) const = default;
};

// The identity a statx or stat answer gives (its device and inode).
TFolderId FolderIdOf(const struct statx& S);
TFolderId FolderIdOf(const struct stat& S);

// What one stat of an entry tells, links followed. A dangling link describes
// the link itself; an entry that vanished since the listing was read has
// Valid false and everything else zero.
struct TEntryStatus {
  bool Valid = false;
  int Errno = 0;  // why it is not valid
  bool Directory = false;
  bool RegularFile = false;
  bool OwnerWritable = true;
  std::uint64_t Size = 0;
  TFolderId Id;
  TFileStamp Creation;  // birth time where the file system keeps one, else status change
  TFileStamp LastWrite;
  TFileStamp LastAccess;
};

// Status of the entry at Path, links followed; a link whose target is
// missing describes itself.
TEntryStatus StatEntry(const char* Path);

// Identity of the folder Path names, links followed; nothing when Path is
// empty, missing or not a folder.
std::optional<TFolderId> FolderIdentity(const std::string& Path);

// Path names an existing folder (links followed); an empty text never does.
bool FolderExists(const std::string& Path);

}  // namespace corvane
