#include "io/AtomicFile.h"

#include "base/FileError.h"
#include "base/UniqueFd.h"
#include "io/FileSystemCalls.h"
#include "io/TemporaryName.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

// Paths are byte strings that need not be valid UTF-8, so files are handled
// through POSIX calls rather than a QString-based file class.

namespace {

// What a file system was found to refuse. A network share refuses the same
// way every time, so after the first refusal every commit there goes
// straight to the way that works: one round trip, not two or three.
struct TRefusals {
  bool RenameFlags = false;
  bool Links = false;
};

struct TRefusingFileSystems {
  std::mutex Mutex;
  std::map<dev_t, TRefusals> ByDevice;
  // Spares every commit the look at its folder's device until some file
  // system has refused anything.
  std::atomic<bool> Any{false};
};

TRefusingFileSystems& Refusing() {
  static TRefusingFileSystems Instance;
  return Instance;
}

TRefusals KnownRefusals(const TFolderHandle& Folder) {
  TRefusingFileSystems& All = Refusing();
  if (!All.Any.load(std::memory_order_acquire)) return {};
  const std::optional<dev_t> Device = Folder.Device();
  if (!Device) return {};
  const std::lock_guard Lock(All.Mutex);
  const auto Found = All.ByDevice.find(*Device);
  return Found == All.ByDevice.end() ? TRefusals() : Found->second;
}

void Remember(const TFolderHandle& Folder, bool TheRenameFlags, bool TheLinks) {
  const std::optional<dev_t> Device = Folder.Device();
  if (!Device) return;
  TRefusingFileSystems& All = Refusing();
  const std::lock_guard Lock(All.Mutex);
  TRefusals& Known = All.ByDevice[*Device];
  Known.RenameFlags = Known.RenameFlags || TheRenameFlags;
  Known.Links = Known.Links || TheLinks;
  All.Any.store(true, std::memory_order_release);
}

// The answers of a file system that does not know the rename flag.
bool RefusesRenameFlags(int Error) { return Error == EINVAL || Error == ENOSYS || Error == EOPNOTSUPP; }
// The answers of one that has no hard links (ENOTSUP is EOPNOTSUPP on Linux).
bool RefusesLinks(int Error) { return Error == EPERM || Error == EOPNOTSUPP || Error == ENOSYS; }

TCommitResult Result(TCommitOutcome Outcome, TNoReplaceWay Way, bool Refused,
                              int Error = 0) {
  return {Outcome, Outcome == TCommitOutcome::Failed ? Error : 0, Refused, Way};
}

[[noreturn]] void Throw(const TFolderHandle& Folder, const std::string& Name, int Error,
                        TFileErrorKind Kind) {
  const std::string Path = Folder.FileText(Name);
  throw TFileError(Path + ": " + std::strerror(Error), Path, Error, Kind);
}

bool WriteAll(int Fd, std::string_view Text) {
  const TFileSystemCalls& Calls = CurrentFileSystemCalls();
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Written = Calls.Write(Fd, Text.data() + Done, Text.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written < 0) return false;
    if (Written == 0) {
      errno = ENOSPC;
      return false;
    }
    Done += static_cast<std::size_t>(Written);
  }
  return true;
}

// The sync comes before the mode: once the file is read-only nothing may
// need to write to it again. The owner comes before the mode too, as a
// change of owner drops set-id bits.
bool MakeReadyToReplace(int Fd, const TReplacing& Old) {
  if (::fdatasync(Fd) != 0) return false;
  if (Old.Owner != ::geteuid() || Old.Group != ::getegid()) {
    // Refused unless the process may give files away: then the file stays
    // the writer's, as any file it creates.
    [[maybe_unused]] const int Given = ::fchown(Fd, Old.Owner, Old.Group);
  }
  ::fchmod(Fd, Old.Mode & 07777);
  return true;
}

// A file-size limit would otherwise kill the program in the middle of a
// write and leave the temporary file behind; ignored, the write fails with
// EFBIG and takes the ordinary error path. Process-wide, done once.
void IgnoreFileSizeSignal() {
  static const bool Ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)Ignored;
}

}  // namespace

void ForgetRefusingFileSystems() {
  TRefusingFileSystems& All = Refusing();
  const std::lock_guard Lock(All.Mutex);
  All.ByDevice.clear();
  All.Any = false;
}

TAtomicFile TAtomicFile::Create(const TFolderHandle& Folder, std::string_view Text,
                                std::optional<TReplacing> Replacing) {
  IgnoreFileSizeSignal();
  if (!Folder.IsOpen()) Throw(Folder, "", Folder.OpenErrno(), TFileErrorKind::CreateFile);
  std::string Name;
  int Fd = -1;
  for (int Attempt = 0; Attempt < 100 && Fd < 0; ++Attempt) {
    Name = RandomTemporaryName();
    Fd = ::openat(Folder.Fd(), Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd < 0 && errno != EEXIST) Throw(Folder, Name, errno, TFileErrorKind::CreateFile);
  }
  if (Fd < 0) Throw(Folder, Name, EEXIST, TFileErrorKind::CreateFile);
  TUniqueFd File(Fd);
  // From here on the object owns the name, so every failure removes it.
  TAtomicFile Created(Folder, Name, Replacing.has_value());
  if (!WriteAll(File.Get(), Text) || (Replacing && !MakeReadyToReplace(File.Get(), *Replacing)))
    Throw(Folder, Name, errno, TFileErrorKind::WriteFile);
  if (!File.Close()) Throw(Folder, Name, errno, TFileErrorKind::WriteFile);
  return Created;
}

TAtomicFile::TAtomicFile(TFolderHandle Folder, std::string TemporaryName, bool ReadyToReplace)
    : FFolder(std::move(Folder)), FTemporaryName(std::move(TemporaryName)), FReadyToReplace(ReadyToReplace) {}

TAtomicFile::TAtomicFile(TAtomicFile&& Other) noexcept
    : FFolder(Other.FFolder), FTemporaryName(std::move(Other.FTemporaryName)),
      FReadyToReplace(Other.FReadyToReplace), FCommitted(Other.FCommitted), FLinked(Other.FLinked) {
  Other.FTemporaryName.clear();
}

TAtomicFile::~TAtomicFile() {
  if ((!FCommitted || FLinked) && !FTemporaryName.empty()) ::unlinkat(FFolder.Fd(), FTemporaryName.c_str(), 0);
}

TCommitResult TAtomicFile::CommitNew(const TFolderHandle& Into, const std::string& Name) {
  if (FCommitted || FTemporaryName.empty()) return Result(TCommitOutcome::Failed, TNoReplaceWay::None, false, EINVAL);
  const TFileSystemCalls& Calls = CurrentFileSystemCalls();
  const char* From = FTemporaryName.c_str();
  const char* To = Name.c_str();
  TRefusals Known = KnownRefusals(Into);
  bool Refused = Known.RenameFlags;

  // A link never replaces anything either, and network file systems have it.
  // Should removing the temporary name later fail, the file is in place all
  // the same; the second name is a stale temporary file a later sweep removes.
  const auto TryLink = [&]() -> std::optional<TCommitResult> {
    if (Calls.Link(FFolder.Fd(), From, Into.Fd(), To) == 0) {
      FCommitted = FLinked = true;
      return Result(TCommitOutcome::Done, TNoReplaceWay::Link, Refused);
    }
    const int Error = errno;
    if (Error == EEXIST) return Result(TCommitOutcome::TargetExists, TNoReplaceWay::Link, Refused);
    if (!RefusesLinks(Error)) return Result(TCommitOutcome::Failed, TNoReplaceWay::Link, Refused, Error);
    Remember(Into, false, true);
    Known.Links = true;
    return std::nullopt;
  };

  if (!Known.RenameFlags) {
    if (Calls.RenameNoReplace(FFolder.Fd(), From, Into.Fd(), To) == 0) {
      FCommitted = true;
      return Result(TCommitOutcome::Done, TNoReplaceWay::RenameFlag, false);
    }
    const int Error = errno;
    if (Error == EEXIST) return Result(TCommitOutcome::TargetExists, TNoReplaceWay::RenameFlag, false);
    if (!RefusesRenameFlags(Error)) return Result(TCommitOutcome::Failed, TNoReplaceWay::RenameFlag, false, Error);
    Remember(Into, true, false);
    Refused = true;
  }

  if (!Known.Links)
    if (std::optional<TCommitResult> Linked = TryLink()) return *Linked;

  // The last resort leaves a window between the look and the rename; it is
  // taken only where the file system offers nothing better.
  struct stat Target{};
  if (::fstatat(Into.Fd(), To, &Target, AT_SYMLINK_NOFOLLOW) == 0)
    return Result(TCommitOutcome::TargetExists, TNoReplaceWay::LookThenRename, Refused);
  if (errno != ENOENT) return Result(TCommitOutcome::Failed, TNoReplaceWay::LookThenRename, Refused, errno);
  if (::renameat(FFolder.Fd(), From, Into.Fd(), To) != 0)
    return Result(TCommitOutcome::Failed, TNoReplaceWay::LookThenRename, Refused, errno);
  FCommitted = true;
  return Result(TCommitOutcome::Done, TNoReplaceWay::LookThenRename, Refused);
}

TCommitResult TAtomicFile::CommitReplacing(const TFolderHandle& Into, const std::string& Name) {
  if (FCommitted || FTemporaryName.empty()) return Result(TCommitOutcome::Failed, TNoReplaceWay::None, false, EINVAL);
  const char* From = FTemporaryName.c_str();
  bool SomethingThere = FReadyToReplace;
  if (!FReadyToReplace) {
    struct stat There{};
    SomethingThere = ::fstatat(Into.Fd(), Name.c_str(), &There, AT_SYMLINK_NOFOLLOW) == 0;
    // Only a replaced file has something to lose if the machine stops before
    // the new text reaches the disk. A link is replaced itself, but the mode
    // and owner are those of the file it leads to, as a person saw it.
    if (SomethingThere && S_ISLNK(There.st_mode) && ::fstatat(Into.Fd(), Name.c_str(), &There, 0) != 0)
      There.st_mode = 0;
    if (SomethingThere && S_ISREG(There.st_mode)) {
      const TUniqueFd File(::openat(FFolder.Fd(), From, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      if (!File.IsOpen() || !MakeReadyToReplace(File.Get(), TReplacing::Of(There)))
        return Result(TCommitOutcome::Failed, TNoReplaceWay::None, false, errno);
      FReadyToReplace = true;
    }
  }
  if (::renameat(FFolder.Fd(), From, Into.Fd(), Name.c_str()) != 0)
    return Result(TCommitOutcome::Failed, TNoReplaceWay::None, false, errno);
  FCommitted = true;
  return Result(SomethingThere ? TCommitOutcome::Replaced : TCommitOutcome::Done, TNoReplaceWay::None, false);
}

}  // namespace corvane
