#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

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

// Every name in the folder open as FolderFd, read from its start, in the
// same order; Folder names it in the listing. The descriptor stays open
// (its offset moves), so that the folder can be read again through it.
TListingSnapshot ReadListingFrom(int FolderFd, std::string_view Folder);

// The entries of All whose names match Pattern, in the same order.
TListingSnapshot FilterListing(const TListingSnapshot& All, std::string_view Pattern);

// All without the entries named in Names, in the same order.
TListingSnapshot ListingWithout(const TListingSnapshot& All, const std::vector<std::string>& Names);

// "." and "..", which every listing holds and no walk enters or reports.
inline bool IsDotEntry(std::string_view Name) { return Name == "." || Name == ".."; }

// Listing order: ASCII upper-cased bytes first, raw bytes to break ties.
bool NameSortsBefore(std::string_view A, std::string_view B);

}  // namespace corvane
