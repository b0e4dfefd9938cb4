#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What one stat of an entry tells, links followed. A dangling link describes
// the link itself; an entry that vanished since the listing was read has
// Valid false and everything else zero.
struct TEntryStatus {
  bool Valid = false;
  bool Directory = false;
  bool RegularFile = false;
  bool OwnerWritable = true;
  std::uint64_t Size = 0;
  TFolderId Id;
  TFileStamp Creation;  // birth time where the file system keeps one, else status change
  TFileStamp LastWrite;
  TFileStamp LastAccess;
};

// One folder listed for a wildcard pattern (see WildcardMatch). The names
// that match are read at construction and handed out one at a time, sorted
// by their ASCII upper-cased bytes, raw bytes breaking ties, so a listing's
// order does not depend on the file system's hash order. The folder is
// closed as soon as its names are read, so a walk that keeps one listing
// per level holds no descriptor for it and depth is not bounded by the
// descriptor limit. An entry is stat'ed (by its path: the folder's, then its
// name) only when something beyond its name and file-system type is asked
// for, and at most once. A folder that cannot be opened lists nothing.
//
//   TDirListing Listing(Dir, "*.mp3");
//   while (Listing.Next()) use(Listing.Name(), Listing.IsRegularFile());
class TDirListing {
public:
  // Dir may be empty (the current folder) and may end with "/". A "/" inside
  // Pattern lists the folder named before it, relative to Dir, for the rest.
  TDirListing(std::string_view Dir, std::string_view Pattern);
  ~TDirListing();
  TDirListing(const TDirListing&) = delete;
  TDirListing& operator=(const TDirListing&) = delete;

  // The folder could be opened and its names were read.
  bool IsOpen() const { return FOpened; }
  std::size_t Count() const { return FEntries.size(); }

  // Moves to the next entry (the first on the first call); false past the end.
  bool Next();

  // The entry under the cursor; valid only between a true Next() and the next call.
  std::string_view Name() const;
  // A folder, or a link to one. Needs no stat when the file-system type says
  // plainly that the entry is something else.
  bool IsDirectory();
  // A regular file, or a link to one. Needs no stat for plain entries.
  bool IsRegularFile();
  // Full status of the entry, computed on first request.
  const TEntryStatus& Status();

private:
  struct TRecord {
    std::uint32_t Offset;  // into FNames; each name there ends with a NUL
    std::uint32_t Length;
    unsigned char Type;    // d_type as read
  };
  bool ReadMatching(const std::string& Folder, std::string_view Pattern);
  void SortByName();
  const TRecord& Current() const { return FEntries[FIndex]; }
  const char* CurrentCName() const { return FNames.data() + Current().Offset; }

  bool FOpened = false;
  std::string FFolder;     // the folder's path ending with "/", the stem of every entry's path
  std::string FEntryPath;  // FFolder + the current name, reused for each stat
  std::string FNames;
  std::vector<TRecord> FEntries;
  std::size_t FIndex = static_cast<std::size_t>(-1);
  bool FStatusKnown = false;
  TEntryStatus FStatus;
};

// Identity of the folder Path names, links followed; nothing when Path is
// empty, missing or not a folder.
std::optional<TFolderId> FolderIdentity(const std::string& Path);

// Path names an existing folder (links followed); an empty text never does.
bool FolderExists(const std::string& Path);

// Dir directly holds at least one regular file (or link to one) whose name
// matches Mask, e.g. FolderHoldsFile(Folder, "*.m3u"). Folders never count.
bool FolderHoldsFile(const std::string& Dir, std::string_view Mask);

// Listing order: ASCII upper-cased bytes first, raw bytes to break ties.
bool NameSortsBefore(std::string_view A, std::string_view B);
