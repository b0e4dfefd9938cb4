/*
 * Reads a folder into a snapshot, its names packed in one string with a small record for each, and
 * answers questions about the entries from it. ReadListing and ReadListingFrom fill and sort a
 * snapshot; FilterListing and ListingWithout derive narrower ones without going back to the disk.
 * TDirListing walks a shared, unchanging snapshot, and Next must have returned true before an
 * entry is asked about. The type readdir gave is used where it is enough; otherwise the entry is
 * looked up with statx, or fstatat where that is missing, and the answer is kept until the walk
 * moves on.
 */
#include "findfile/DirListing.h"

#include "base/Statx.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <dirent.h>

#include "findfile/Wildcard.h"

namespace corvane {

namespace {

TFileStamp StampOf(const statx_timestamp& T) { return {T.tv_sec, T.tv_nsec}; }
TFileStamp StampOf(const timespec& T) { return {T.tv_sec, T.tv_nsec}; }

// What an entry is and which: its type, mode bits and identity.
void FillIdentityFromStatx(const struct statx& S, TEntryStatus& Out) {
  Out.Valid = true;
  Out.Directory = S_ISDIR(S.stx_mode);
  Out.RegularFile = S_ISREG(S.stx_mode);
  Out.OwnerWritable = (S.stx_mode & S_IWUSR) != 0;
  Out.Id = FolderIdOf(S);
}

void FillFromStatx(const struct statx& S, TEntryStatus& Out) {
  FillIdentityFromStatx(S, Out);
  Out.Size = S.stx_size;
  // The birth time is used only when stx_mask says it was given. Otherwise the time of the last
  // status change stands in, as it does in FillFromStat.
  Out.Creation = (S.stx_mask & STATX_BTIME) ? StampOf(S.stx_btime) : StampOf(S.stx_ctime);
  Out.LastWrite = StampOf(S.stx_mtime);
  Out.LastAccess = StampOf(S.stx_atime);
}

void FillFromStat(const struct stat& S, TEntryStatus& Out) {
  Out.Valid = true;
  Out.Directory = S_ISDIR(S.st_mode);
  Out.RegularFile = S_ISREG(S.st_mode);
  Out.OwnerWritable = (S.st_mode & S_IWUSR) != 0;
  Out.Size = static_cast<std::uint64_t>(S.st_size);
  Out.Id = FolderIdOf(S);
  Out.Creation = StampOf(S.st_ctim);
  Out.LastWrite = StampOf(S.st_mtim);
  Out.LastAccess = StampOf(S.st_atim);
}

// How much of an entry's status is wanted.
enum class TStatDepth {
  Full,
  // Whether it is there, its type and identity, and no times: a listing
  // moves a folder's access time, and a network or FUSE file system's
  // client then drops the status it cached, so asking for the times after
  // a worker listed the folder waits for the server; this does not.
  Identity,
};

bool StatOnce(int DirFd, const char* Name, int Flags, TEntryStatus& Out, TStatDepth Depth = TStatDepth::Full) {
  // statx brings the birth time; kernels or sandboxes without it get fstatat.
  struct statx X;
  const unsigned Wanted =
      Depth == TStatDepth::Full ? STATX_BASIC_STATS | STATX_BTIME : STATX_TYPE | STATX_MODE | STATX_INO;
  switch (TryStatx(DirFd, Name, Flags | AT_STATX_SYNC_AS_STAT, Wanted, 0, X)) {
    case TStatxAnswer::Answered:
      if (Depth == TStatDepth::Full) FillFromStatx(X, Out);
      else FillIdentityFromStatx(X, Out);
      return true;
    case TStatxAnswer::Failed:
      return false;
    case TStatxAnswer::Missing:
      break;
  }
  struct stat S;
  // fstatat cannot be asked for less, so here Out gets size and times at either depth. Callers
  // that ask for Identity must not count on them.
  if (fstatat(DirFd, Name, &S, Flags) != 0) return false;
  FillFromStat(S, Out);
  return true;
}

// Links are followed; a link whose target is missing (or loops) describes itself.
TEntryStatus StatFollowingLinks(const char* Path, TStatDepth Depth) {
  TEntryStatus Out;
  // The second try describes the link itself, so a broken link comes back as neither a folder nor
  // a regular file. Errno is set only when both tries fail, and holds the second one's reason.
  if (!StatOnce(AT_FDCWD, Path, 0, Out, Depth) && !StatOnce(AT_FDCWD, Path, AT_SYMLINK_NOFOLLOW, Out, Depth))
    Out.Errno = errno;
  return Out;
}

// d_type values that settle the question without a stat.
bool TypeIsPlain(unsigned char Type) { return Type != DT_UNKNOWN && Type != DT_LNK; }

// Joins with a single slash: "Music" and "CD1" give "Music/CD1", "/" and "CD1" give "/CD1". The
// result is not empty even when both parts are, which EntryPath relies on when it looks at the
// last character.
std::string FolderToOpen(std::string_view Dir, std::string_view SubPath) {
  std::string Path(Dir);
  if (!SubPath.empty()) {
    if (!Path.empty() && Path.back() != '/') Path += '/';
    Path += SubPath;
  }
  return Path.empty() ? std::string(".") : Path;
}

struct TCloseDir {
  void operator()(DIR* Dir) const { closedir(Dir); }
};

// Records hold offsets and not pointers, because Names may move as it grows. After "a.mp3" the
// next name starts at 6: five characters and the NUL, which Length leaves out.
void Append(TListingSnapshot& Out, std::string_view Name, unsigned char Type) {
  Out.Entries.push_back({static_cast<std::uint32_t>(Out.Names.size()), static_cast<std::uint32_t>(Name.size()), Type});
  Out.Names.append(Name);
  Out.Names.push_back('\0');
}

// readdir tells an error from the end only through errno.
void ReadMatching(DIR* Dir, std::string_view Pattern, TListingSnapshot& Out) {
  for (;;) {
    // Cleared on every turn, since matching and appending may leave errno set and the end of the
    // folder would then look like an error.
    errno = 0;
    const dirent* Entry = readdir(Dir);
    if (Entry == nullptr) break;
    const std::string_view Name(Entry->d_name);
    // "." and ".." are treated like other names here: they are kept when Pattern matches them.
    if (WildcardMatch(Pattern, Name)) Append(Out, Name, Entry->d_type);
  }
  Out.Errno = errno;
}

void SortByName(TListingSnapshot& Listing) {
  // Sorting moves the records and leaves Names alone, so Base stays valid throughout.
  const char* Base = Listing.Names.data();
  std::sort(Listing.Entries.begin(), Listing.Entries.end(),
            [Base](const TListingSnapshot::TRecord& A, const TListingSnapshot::TRecord& B) {
              return NameSortsBefore({Base + A.Offset, A.Length}, {Base + B.Offset, B.Length});
            });
}

}  // namespace

TEntryStatus StatEntry(const char* Path) { return StatFollowingLinks(Path, TStatDepth::Full); }

TListingSnapshot ReadListing(std::string_view Dir, std::string_view Pattern) {
  TListingSnapshot Listing;
  // A pattern such as "sub/*.mp3" lists the subfolder, as a full search path would.
  std::string_view SubPath;
  const std::size_t Slash = Pattern.rfind('/');
  if (Slash != std::string_view::npos) {
    SubPath = Pattern.substr(0, Slash);
    Pattern.remove_prefix(Slash + 1);
  }
  Listing.Folder = FolderToOpen(Dir, SubPath);
  if (Pattern.empty()) return Listing;  // matches nothing; don't even open the folder
  const std::unique_ptr<DIR, TCloseDir> Folder(opendir(Listing.Folder.c_str()));
  if (!Folder) {
    Listing.Errno = errno;
    return Listing;
  }
  // Opened tells an empty folder from one that could not be opened. Errno may still be set beside
  // it when reading broke off, and the entries read by then are kept.
  Listing.Opened = true;
  ReadMatching(Folder.get(), Pattern, Listing);
  SortByName(Listing);
  return Listing;
}

// The descriptor decides what is read; Folder only names it, for the paths built later. FolderFd
// stays open and remains the caller's.
TListingSnapshot ReadListingFrom(int FolderFd, std::string_view Folder) {
  TListingSnapshot Listing;
  Listing.Folder = FolderToOpen(Folder, {});
  // A copy of the descriptor for the stream, which closes what it is given.
  const int Copy = ::fcntl(FolderFd, F_DUPFD_CLOEXEC, 0);
  std::unique_ptr<DIR, TCloseDir> Stream(Copy < 0 ? nullptr : ::fdopendir(Copy));
  if (!Stream) {
    // errno is saved before close can change it. The copy is closed here because fdopendir takes
    // it over only when it succeeds.
    Listing.Errno = errno;
    if (Copy >= 0) ::close(Copy);
    return Listing;
  }
  Listing.Opened = true;
  ::rewinddir(Stream.get());  // the copy shares the offset of an earlier read
  ReadMatching(Stream.get(), "*", Listing);
  SortByName(Listing);
  return Listing;
}

// Keeps the order of All, so no new sort is needed. Pattern is matched against bare names; a
// subfolder part is not split off as in ReadListing.
TListingSnapshot FilterListing(const TListingSnapshot& All, std::string_view Pattern) {
  TListingSnapshot Listing;
  Listing.Folder = All.Folder;
  Listing.Opened = All.Opened;
  Listing.Errno = All.Errno;
  for (std::size_t I = 0; I < All.Entries.size(); ++I) {
    const std::string_view Name = All.Name(I);
    if (WildcardMatch(Pattern, Name)) Append(Listing, Name, All.Entries[I].Type);
  }
  return Listing;
}

TListingSnapshot ListingWithout(const TListingSnapshot& All, const std::vector<std::string>& Names) {
  TListingSnapshot Listing;
  Listing.Folder = All.Folder;
  Listing.Opened = All.Opened;
  Listing.Errno = All.Errno;
  for (std::size_t I = 0; I < All.Entries.size(); ++I) {
    const std::string_view Name = All.Name(I);
    // Names are compared byte for byte, so a different case does not leave an entry out.
    if (std::find(Names.begin(), Names.end(), Name) == Names.end()) Append(Listing, Name, All.Entries[I].Type);
  }
  return Listing;
}

TDirListing::TDirListing(std::string_view Dir, std::string_view Pattern)
    : FSnapshot(std::make_shared<const TListingSnapshot>(ReadListing(Dir, Pattern))) {}

// The snapshot is shared and not copied; several walks can use one, each with its own position and
// status.
TDirListing::TDirListing(std::shared_ptr<const TListingSnapshot> Snapshot) : FSnapshot(std::move(Snapshot)) {}

TDirListing::~TDirListing() = default;

bool TDirListing::Next() {
  ++FIndex;
  // What was learned of the previous entry must not be taken for the new one's.
  FStatusKnown = TStatusKnown::Nothing;
  if (FIndex < FSnapshot->Entries.size()) return true;
  FIndex = FSnapshot->Entries.size();  // stay past the end on further calls
  return false;
}

std::string_view TDirListing::Name() const { return FSnapshot->Name(FIndex); }

// A link or an unknown type is looked up through its target, so a link to a folder counts as a
// folder.
bool TDirListing::IsDirectory() {
  const unsigned char Type = Current().Type;
  if (TypeIsPlain(Type)) return Type == DT_DIR;
  return Identity().Directory;
}

bool TDirListing::IsRegularFile() {
  const unsigned char Type = Current().Type;
  if (TypeIsPlain(Type)) return Type == DT_REG;
  return Identity().RegularFile;
}

bool TDirListing::IsLink() {
  const unsigned char Type = Current().Type;
  if (Type != DT_UNKNOWN) return Type == DT_LNK;
  struct stat Link;
  // Status follows links and could not answer this. An entry that lstat cannot read counts as no
  // link.
  return ::lstat(EntryPath(), &Link) == 0 && S_ISLNK(Link.st_mode);
}

const TEntryStatus& TDirListing::Status() {
  // An answer of Identity depth is not enough here and is replaced; a full one also serves later
  // calls of Identity.
  if (FStatusKnown != TStatusKnown::Full) {
    FStatus = StatFollowingLinks(EntryPath(), TStatDepth::Full);
    FStatusKnown = TStatusKnown::Full;
  }
  return FStatus;
}

const TEntryStatus& TDirListing::Identity() {
  if (FStatusKnown == TStatusKnown::Nothing) {
    FStatus = StatFollowingLinks(EntryPath(), TStatDepth::Identity);
    FStatusKnown = TStatusKnown::Identity;
  }
  return FStatus;
}

// The pointer is into FEntryPath, which the next call overwrites, so it must be used at once.
const char* TDirListing::EntryPath() {
  FEntryPath.assign(FSnapshot->Folder);
  if (FEntryPath.back() != '/') FEntryPath += '/';
  FEntryPath.append(Name());
  return FEntryPath.c_str();
}

std::optional<TFolderId> FolderIdentity(const std::string& Path) {
  if (Path.empty()) return std::nullopt;
  TEntryStatus Status;
  // There is no second try on the link itself, so a broken link is no folder.
  if (!StatOnce(AT_FDCWD, Path.c_str(), 0, Status, TStatDepth::Identity) || !Status.Directory) return std::nullopt;
  return Status.Id;
}

bool FolderExists(const std::string& Path) { return FolderIdentity(Path).has_value(); }

bool FolderHoldsFile(const std::string& Dir, std::string_view Mask) {
  return ListingHoldsFile(std::make_shared<const TListingSnapshot>(ReadListing(Dir, Mask)));
}

// Stops at the first regular file. A folder that could not be opened has no entries and gives
// false.
bool ListingHoldsFile(std::shared_ptr<const TListingSnapshot> Snapshot) {
  TDirListing Listing(std::move(Snapshot));
  while (Listing.Next())
    if (Listing.IsRegularFile()) return true;
  return false;
}

// Answers from the recorded types alone. One matching link or unknown type leaves the whole answer
// open (nullopt), and the caller has to look at the disk; no match at all is a plain false.
std::optional<bool> ListingSaysHoldsFile(const TListingSnapshot& All, std::string_view Mask) {
  bool Holds = false;
  for (std::size_t I = 0; I < All.Entries.size(); ++I) {
    if (!WildcardMatch(Mask, All.Name(I))) continue;
    const unsigned char Type = All.Entries[I].Type;
    if (!TypeIsPlain(Type)) return std::nullopt;
    Holds = Holds || Type == DT_REG;
  }
  return Holds;
}

// Letters are folded to upper case, which also places the signs between the cases: "ab" comes
// before "a_", as B is 66 and the underscore 95. Digits compare one by one, so "track10" comes
// before "track2".
bool NameSortsBefore(std::string_view A, std::string_view B) {
  const std::size_t Common = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < Common; ++I) {
    const unsigned char UA = AsciiUpper(static_cast<unsigned char>(A[I]));
    const unsigned char UB = AsciiUpper(static_cast<unsigned char>(B[I]));
    if (UA != UB) return UA < UB;
  }
  if (A.size() != B.size()) return A.size() < B.size();
  // Names that differ only in case fall back to their bytes, "Abc" before "abc", so distinct names
  // never tie and the order does not depend on how the folder was read.
  return A < B;
}

}  // namespace corvane
