#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One folder's names that match a wildcard pattern, as read at one moment:
// sorted by their ASCII upper-cased bytes, raw bytes breaking ties, so the
// order does not depend on the file system's hash order. The folder is
// closed as soon as its names are read, so a walk that keeps one listing per
// level holds no descriptor for it and depth is not bounded by the
// descriptor limit. A listing may be read ahead on another thread and handed
// to the walk (see TListingSource), so it is immutable once made.
struct TListingSnapshot {
  struct TRecord {
    std::uint32_t Offset;  // into Names; each name there ends with a NUL
    std::uint32_t Length;
    unsigned char Type;    // d_type as read
  };
  std::string Folder;      // as opened, "." for the current folder
  bool Opened = false;     // false: the folder could not be opened and lists nothing
  // Why the folder could not be read in full: not opened, or an error part-way
  // through (0 when it was read, or not tried).
  int Errno = 0;
  std::string Names;
  std::vector<TRecord> Entries;

  std::string_view Name(std::size_t I) const { return {Names.data() + Entries[I].Offset, Entries[I].Length}; }
};

// Reads the names in Dir that match Pattern (see WildcardMatch). Dir may be
// empty (the current folder) and may end with "/". A "/" inside Pattern
// lists the folder named before it, relative to Dir, for the rest.
TListingSnapshot ReadListing(std::string_view Dir, std::string_view Pattern);

// The entries of All whose names match Pattern, in the same order.
TListingSnapshot FilterListing(const TListingSnapshot& All, std::string_view Pattern);

// All without the entries named in Names, in the same order.
TListingSnapshot ListingWithout(const TListingSnapshot& All, const std::vector<std::string>& Names);

// "." and "..", which every listing holds and no walk enters or reports.
inline bool IsDotEntry(std::string_view Name) { return Name == "." || Name == ".."; }

// Walks a listing's entries one at a time. An entry is stat'ed (by its path)
// only when something beyond its name and file-system type is asked for, and
// at most once.
//
//   TDirListing Listing(Dir, "*.mp3");
//   while (Listing.Next()) use(Listing.Name(), Listing.IsRegularFile());
class TDirListing {
public:
  TDirListing(std::string_view Dir, std::string_view Pattern);
  explicit TDirListing(std::shared_ptr<const TListingSnapshot> Snapshot);
  ~TDirListing();
  TDirListing(const TDirListing&) = delete;
  TDirListing& operator=(const TDirListing&) = delete;

  bool IsOpen() const { return FSnapshot->Opened; }
  int Errno() const { return FSnapshot->Errno; }
  std::size_t Count() const { return FSnapshot->Entries.size(); }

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
  const TListingSnapshot::TRecord& Current() const { return FSnapshot->Entries[FIndex]; }

  std::shared_ptr<const TListingSnapshot> FSnapshot;
  std::size_t FIndex = static_cast<std::size_t>(-1);
  std::string FEntryPath;  // the current entry's path, reused for each stat
  bool FStatusKnown = false;
  TEntryStatus FStatus;
};

// Status of the entry at Path, links followed; a link whose target is
// missing describes itself.
TEntryStatus StatEntry(const char* Path);

// Identity of the folder Path names, links followed; nothing when Path is
// empty, missing or not a folder.
std::optional<TFolderId> FolderIdentity(const std::string& Path);

// Path names an existing folder (links followed); an empty text never does.
bool FolderExists(const std::string& Path);

// Dir directly holds at least one regular file (or link to one) whose name
// matches Mask, e.g. FolderHoldsFile(Folder, "*.m3u"). Folders never count.
// A folder that cannot be read holds nothing; see ListingHoldsFile.
bool FolderHoldsFile(const std::string& Dir, std::string_view Mask);

// The listing holds at least one regular file (or link to one).
bool ListingHoldsFile(std::shared_ptr<const TListingSnapshot> Listing);

// As ListingHoldsFile for the entries of All that match Mask, without a look
// at any entry: none when a type cannot be told from the listing alone.
std::optional<bool> ListingSaysHoldsFile(const TListingSnapshot& All, std::string_view Mask);

// Listing order: ASCII upper-cased bytes first, raw bytes to break ties.
bool NameSortsBefore(std::string_view A, std::string_view B);

}  // namespace corvane
