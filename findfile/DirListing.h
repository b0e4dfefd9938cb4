#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "findfile/EntryStatus.h"
#include "findfile/ListingSnapshot.h"

namespace corvane {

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
  // A symbolic link itself. Needs a look only where the file system does
  // not give the type.
  bool IsLink();
  // Full status of the entry, computed on first request.
  const TEntryStatus& Status();
  // Whether the entry is there, its type, mode bits and identity; no sizes or
  // times (zero unless the full status was asked for already).
  const TEntryStatus& Identity();

private:
  const TListingSnapshot::TRecord& Current() const { return FSnapshot->Entries[FIndex]; }
  const char* EntryPath();  // the current entry's, in FEntryPath

  std::shared_ptr<const TListingSnapshot> FSnapshot;
  std::size_t FIndex = static_cast<std::size_t>(-1);
  std::string FEntryPath;  // the current entry's path, reused for each stat
  enum class TStatusKnown { Nothing, Identity, Full };
  TStatusKnown FStatusKnown = TStatusKnown::Nothing;
  TEntryStatus FStatus;
};

// Dir directly holds at least one regular file (or link to one) whose name
// matches Mask, e.g. FolderHoldsFile(Folder, "*.m3u"). Folders never count.
// A folder that cannot be read holds nothing; see ListingHoldsFile.
bool FolderHoldsFile(const std::string& Dir, std::string_view Mask);

// The listing holds at least one regular file (or link to one).
bool ListingHoldsFile(std::shared_ptr<const TListingSnapshot> Listing);

// As ListingHoldsFile for the entries of All that match Mask, without a look
// at any entry: none when a type cannot be told from the listing alone.
std::optional<bool> ListingSaysHoldsFile(const TListingSnapshot& All, std::string_view Mask);

}  // namespace corvane
