#include "readahead/ReadAheadIo.h"

#include "base/FileSystemKind.h"
#include "base/Statx.h"
#include "base/UniqueFd.h"
#include "readahead/BatchRead.h"
#include "tags/OpenRegularFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace corvane {

namespace {

// Subfolders the walk will enter. A plain folder needs no stat; a link or
// an entry of unknown type is looked through, and its folder's identity kept
// so that a link back up the path is not predicted.
void FindSubfolders(TFolderRead& Read) {
  const TListingSnapshot& All = Read.All;
  std::string Path = All.Folder;
  if (Path.back() != '/') Path += '/';
  const std::size_t FolderLength = Path.size();
  for (std::size_t I = 0; I < All.Entries.size(); ++I) {
    const unsigned char Type = All.Entries[I].Type;
    if (IsDotEntry(All.Name(I))) continue;
    if (Type == DT_DIR) {
      Read.Subfolders.emplace_back(std::string(All.Name(I)), std::nullopt);
    } else if (Type == DT_LNK || Type == DT_UNKNOWN) {
      Path.resize(FolderLength);
      Path += All.Name(I);
      const TEntryStatus Status = StatEntry(Path.c_str());
      if (Status.Valid && Status.Directory) Read.Subfolders.emplace_back(std::string(All.Name(I)), Status.Id);
    }
  }
}

TChangeStamp StampOf(const struct stat& S) {
  return {FolderIdOf(S), S.st_ctim.tv_sec, S.st_ctim.tv_nsec, static_cast<std::uint64_t>(S.st_size)};
}

// The stamp of Path and its type. Only what the stamp holds is asked for,
// not the access time: a read moves that, and a network or FUSE file
// system's client then drops the status it had cached, so a full stat after
// a worker's read would wait for the server where this is answered from
// the cache.
std::optional<TChangeStamp> StampAndMode(const std::string& Path, mode_t& Mode) {
  constexpr unsigned Wanted = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_CTIME;
  struct statx S;
  switch (TryStatx(AT_FDCWD, Path.c_str(), 0, Wanted, Wanted, S)) {
    case TStatxAnswer::Answered:
      Mode = S.stx_mode;
      return TChangeStamp{FolderIdOf(S), S.stx_ctime.tv_sec, S.stx_ctime.tv_nsec, S.stx_size};
    case TStatxAnswer::Failed:
      return std::nullopt;
    case TStatxAnswer::Missing:
      break;
  }
  // Kernels without statx, or file systems that do not give every field.
  struct stat Full;
  if (::stat(Path.c_str(), &Full) != 0) return std::nullopt;
  Mode = Full.st_mode;
  return StampOf(Full);
}

// A regular file's stamp, and the file opened for reading after it was
// stamped: the stamp holds for reads of it only if it is of the file
// opened.
struct TStampedFile {
  TChangeStamp Stamp;
  TOpenedFile File;
};

std::optional<TStampedFile> OpenStamped(const std::string& Path) {
  mode_t Mode = 0;
  const std::optional<TChangeStamp> Stamp = StampAndMode(Path, Mode);
  if (!Stamp || !S_ISREG(Mode)) return std::nullopt;
  std::variant<TOpenedFile, TOpenFailure> Opened = OpenLookedAtFile(Path, Stamp->Id);
  if (!std::holds_alternative<TOpenedFile>(Opened)) return std::nullopt;
  return TStampedFile{*Stamp, std::move(std::get<TOpenedFile>(Opened))};
}

// OpenStamped for a tag read of Detail. A tag is a few small pieces of a
// file megabytes long: the kernel's read-ahead would read (or, cold,
// fetch) far more than that.
std::optional<TStampedFile> OpenForTag(const std::string& Path, TTagDetail Detail) {
  std::optional<TStampedFile> Opened = OpenStamped(Path);
  if (Opened && Detail == TTagDetail::Texts) ::posix_fadvise(Opened->File.Fd.Get(), 0, 0, POSIX_FADV_RANDOM);
  return Opened;
}

// A read's tag with the stamp it holds for; nothing for a miss.
std::optional<TTagRead> TagReadOf(TTagOutcome Read, const TChangeStamp& Stamp, std::optional<bool> InMemory) {
  TTrackTag* Tag = std::get_if<TTrackTag>(&Read);
  if (!Tag) return std::nullopt;
  return TTagRead{std::move(*Tag), Stamp, InMemory};
}

// Whether the first page of the opened file is in the page cache: a read
// that must not wait answers EAGAIN when it is not (and starts reading it
// in, which the tag read right after wants anyway). Nothing when the file
// system cannot tell, as network and FUSE ones cannot.
std::optional<bool> FirstPageInMemory(int Fd) {
  char Byte;
  iovec Into{&Byte, 1};
  if (::preadv2(Fd, &Into, 1, 0, RWF_NOWAIT) >= 0) return true;
  if (errno == EAGAIN) return false;
  return std::nullopt;
}

}  // namespace

std::optional<TChangeStamp> ChangeStampOf(const std::string& Path) {
  mode_t Ignored = 0;
  return StampAndMode(Path, Ignored);
}

timespec ChangeClockNow() {
  timespec Now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &Now);
  return Now;
}

bool SettledBefore(const TChangeStamp& Stamp, const timespec& ReadStart) {
  const std::int64_t Margin = Stamp.ChangeNanoseconds == 0 ? 2 : 0;
  if (Stamp.ChangeSeconds + Margin != ReadStart.tv_sec) return Stamp.ChangeSeconds + Margin < ReadStart.tv_sec;
  return Stamp.ChangeNanoseconds < ReadStart.tv_nsec;
}

std::size_t FilesFetchedAtOnce(std::uint64_t OpenFileLimit, int Workers) {
  constexpr std::uint64_t Most = 32;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(OpenFileLimit / 2 / std::max(Workers, 1), 1, Most));
}

std::size_t FoldersKeptOpenAtMost(std::uint64_t OpenFileLimit) {
  constexpr std::uint64_t Most = 160;  // the folders the read-ahead holds, ahead and passed, and some
  return static_cast<std::size_t>(std::min<std::uint64_t>(OpenFileLimit / 8, Most));
}

namespace {

// The process's open-file limit as it stands; the largest number when none.
std::uint64_t OpenFileLimitNow() {
  rlimit Limit{};
  const bool Known = ::getrlimit(RLIMIT_NOFILE, &Limit) == 0 && Limit.rlim_cur != RLIM_INFINITY;
  return Known ? Limit.rlim_cur : std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

std::size_t FilesFetchedAtOnce(int Workers) { return FilesFetchedAtOnce(OpenFileLimitNow(), Workers); }

TFolderRead TReadAheadIo::ReadFolder(const std::string& Dir) { return ReadFolderWith(Dir, std::nullopt); }

TFolderRead TReadAheadIo::ReadFolderWith(const std::string& Dir, std::optional<TFolderStamps> Stamps) {
  TFolderRead Read;
  // Stamp first: a change during the read then shows as a different stamp.
  Read.Stamp = StampOf(Dir);
  // A folder that cannot be stat'ed is read as usual and never trusted.
  if (!Stamps) Stamps = Read.Stamp ? StampsOn(Read.Stamp->Id.Device, Dir) : TFolderStamps::ProveListings;
  Read.Stamps = *Stamps;
  if (Read.Stamps == TFolderStamps::MayLag && TakeKeptPlace()) {
    // The place is given back when the last copy of the descriptor goes.
    const auto GiveBack = [Kept = FKeptOpen](const TUniqueFd* Fd) {
      delete Fd;
      Kept->fetch_sub(1);
    };
    auto Folder = std::make_unique<TUniqueFd>(::open(Dir.empty() ? "." : Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Folder->IsOpen()) {
      Read.All = ReadListingFrom(Folder->Get(), Dir);
      Read.KeptOpen = std::shared_ptr<const TUniqueFd>(Folder.release(), GiveBack);
    } else {
      Read.All.Folder = Dir.empty() ? "." : Dir;
      Read.All.Errno = errno;
      GiveBack(Folder.release());
    }
  } else {
    Read.All = ReadListing(Dir, "*");
  }
  if (Read.All.Opened) FindSubfolders(Read);
  return Read;
}

bool TReadAheadIo::TakeKeptPlace() {
  const std::size_t Most = FoldersKeptOpenAtMost(OpenFileLimitNow());
  if (FKeptOpen->fetch_add(1) < Most) return true;
  FKeptOpen->fetch_sub(1);
  return false;
}

// Asked of the file system once per device: a statfs is a request to the
// server on some.
TFolderStamps TReadAheadIo::StampsOn(std::uint64_t Device, const std::string& Dir) {
  {
    const std::lock_guard Lock(FStampsMutex);
    const auto Known = FStampsByDevice.find(Device);
    if (Known != FStampsByDevice.end()) return Known->second;
  }
  const TFolderStamps Stamps =
      OnNetworkOrFuseFileSystem(Dir) ? TFolderStamps::MayLag : TFolderStamps::ProveListings;
  const std::lock_guard Lock(FStampsMutex);
  FStampsByDevice.emplace(Device, Stamps);
  return Stamps;
}

std::optional<TChangeStamp> TReadAheadIo::StampOf(const std::string& Path) { return ChangeStampOf(Path); }

TListingSnapshot TReadAheadIo::ReadNamesAgain(const TUniqueFd& Folder, const std::string& Dir) {
  return ReadListingFrom(Folder.Get(), Dir);
}

std::optional<std::vector<TFetchedFile>> TReadAheadIo::FetchTogether(const std::string& Dir,
                                                                     const std::vector<std::string>& Names,
                                                                     const TTagReader& Reader, TTagDetail Detail) {
  if (!CanReadTogether()) return std::nullopt;
  std::vector<TFetchedFile> Files;
  std::vector<TRangeRead> Reads;
  Files.reserve(Names.size());
  for (const std::string& Name : Names) {
    std::optional<TStampedFile> Opened = OpenStamped(Dir + Name);
    if (!Opened) continue;
    const std::vector<TByteRange> Ranges = Reader.RangesReadFirst(Name, Opened->Stamp.Size, Detail);
    if (Ranges.empty()) continue;
    const int Fd = Opened->File.Fd.Get();
    // Only the ranges: the kernel's read-ahead would fetch (or, over a hole,
    // zero) far more around each.
    ::posix_fadvise(Fd, 0, 0, POSIX_FADV_RANDOM);
    for (const TByteRange& Range : Ranges) Reads.push_back({Fd, Range.Offset, Range.Length});
    Files.push_back({Name, Opened->Stamp, std::move(Opened->File)});
  }
  if (!ReadTogether(Reads)) return std::nullopt;
  return Files;
}

std::optional<TTagRead> TReadAheadIo::ReadFetchedTag(TFetchedFile Fetched, const std::string& Dir,
                                                     const TTagReader& Reader, TTagDetail Detail) {
  return TagReadOf(Reader.ReadOpened(std::move(Fetched.File), Dir + Fetched.Name, Detail), Fetched.Stamp,
                   std::nullopt);
}

std::vector<std::optional<TTagRead>> TReadAheadIo::ReadTagsTogether(const std::string& Dir,
                                                                    const std::vector<std::string>& Names,
                                                                    const TTagReader& Reader, TTagDetail Detail,
                                                                    TCacheProbe Probe) {
  std::vector<TFetchedFile> Opened;
  std::optional<bool> FirstInMemory;
  std::vector<std::optional<TTagRead>> Reads(Names.size());
  std::vector<std::size_t> At;
  for (std::size_t Each = 0; Each < Names.size(); ++Each) {
    std::optional<TStampedFile> File = OpenForTag(Dir + Names[Each], Detail);
    if (!File) continue;
    if (Each == 0 && Probe == TCacheProbe::Yes) FirstInMemory = FirstPageInMemory(File->File.Fd.Get());
    Opened.push_back({Names[Each], File->Stamp, std::move(File->File)});
    At.push_back(Each);
  }
  std::vector<std::optional<TTagRead>> Read = ReadFetchedTags(std::move(Opened), Dir, Reader, Detail);
  for (std::size_t Each = 0; Each < At.size(); ++Each) Reads[At[Each]] = std::move(Read[Each]);
  // Only the first file is probed, and only a file that was opened is read.
  if (!Reads.empty() && Reads[0]) Reads[0]->InMemory = FirstInMemory;
  return Reads;
}

std::vector<std::optional<TTagRead>> TReadAheadIo::ReadFetchedTags(std::vector<TFetchedFile> Fetched,
                                                                   const std::string& Dir, const TTagReader& Reader,
                                                                   TTagDetail Detail) {
  std::vector<TOpenedRead> Files;
  Files.reserve(Fetched.size());
  for (TFetchedFile& File : Fetched) Files.push_back({std::move(File.File), Dir + File.Name, Detail});
  std::vector<TTagOutcome> Outcomes = Reader.ReadOpenedTogether(std::move(Files));
  std::vector<std::optional<TTagRead>> Reads;
  Reads.reserve(Outcomes.size());
  for (std::size_t Each = 0; Each < Outcomes.size(); ++Each)
    Reads.push_back(TagReadOf(std::move(Outcomes[Each]), Fetched[Each].Stamp, std::nullopt));
  return Reads;
}

std::optional<TTagRead> TReadAheadIo::ReadTag(const std::string& File, const TTagReader& Reader,
                                               TTagDetail Detail, TCacheProbe Probe) {
  // Looked at and opened once, here, and the reader reads from what was opened.
  std::optional<TStampedFile> Opened = OpenForTag(File, Detail);
  if (!Opened) return std::nullopt;
  const std::optional<bool> InMemory =
      Probe == TCacheProbe::Yes ? FirstPageInMemory(Opened->File.Fd.Get()) : std::nullopt;
  return TagReadOf(Reader.ReadOpened(std::move(Opened->File), File, Detail), Opened->Stamp, InMemory);
}

}  // namespace corvane
