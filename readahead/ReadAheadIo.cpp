#include "readahead/ReadAheadIo.h"


#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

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

// A read moves the access time, and a network file system's client then
// drops what it had cached of the file's or folder's status. Asked again
// here, on a worker, the status is cached anew, so the walk's check of the
// stamp costs it no round trip to the server.
void RefreshCachedStatus(const std::string& Path) {
  struct stat Ignored;
  ::stat(Path.c_str(), &Ignored);
}

TChangeStamp StampOf(const struct stat& S) {
  return {{static_cast<std::uint64_t>(S.st_dev), static_cast<std::uint64_t>(S.st_ino)},
          S.st_ctim.tv_sec, S.st_ctim.tv_nsec, static_cast<std::uint64_t>(S.st_size)};
}

}  // namespace

std::optional<TChangeStamp> ChangeStampOf(const std::string& Path) {
  struct stat S;
  if (::stat(Path.c_str(), &S) != 0) return std::nullopt;
  return StampOf(S);
}

bool OnNetworkOrFuseFileSystem(const std::string& Path) {
  struct statfs S;
  if (::statfs(Path.c_str(), &S) != 0) return false;
  switch (static_cast<unsigned long>(S.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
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

TFolderRead TReadAheadIo::ReadFolder(const std::string& Dir) {
  TFolderRead Read;
  // Stamp first: a change during the read then shows as a different stamp.
  Read.Stamp = ChangeStampOf(Dir);
  Read.All = ReadListing(Dir, "*");
  if (Read.All.Opened) FindSubfolders(Read);
  RefreshCachedStatus(Dir);
  return Read;
}

std::optional<TTagRead> TReadAheadIo::ReadTag(const std::string& File, const TTagReader& Reader,
                                               TTagDetail Detail) {
  struct stat S;
  if (::stat(File.c_str(), &S) != 0 || !S_ISREG(S.st_mode)) return std::nullopt;
  const TChangeStamp Stamp = StampOf(S);
  TTagOutcome Read = Reader.Read(File, Detail);
  RefreshCachedStatus(File);
  TTrackTag* Tag = std::get_if<TTrackTag>(&Read);
  if (!Tag) return std::nullopt;
  return TTagRead{std::move(*Tag), Stamp};
}

}  // namespace corvane
