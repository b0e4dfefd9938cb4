/*
 * Opens a folder as a descriptor and answers from one state block that all copies of the handle
 * share. A failed open is kept as an errno rather than thrown. The device comes from the folder's
 * identity, which is looked up on first use and cached under a mutex.
 */
#include "io/FolderHandle.h"

#include "base/Statx.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>

namespace corvane {

struct TFolderHandle::TState {
  TState(std::string GivenPath, int OpenedFd, int Error) : Path(std::move(GivenPath)), Fd(OpenedFd), OpenErrno(Error) {}
  std::string Path;
  TUniqueFd Fd;
  int OpenErrno;
  // Kept once found; a look that failed is tried again.
  mutable std::mutex IdMutex;
  mutable std::optional<TFolderId> Id;
};

namespace {

std::optional<TFolderId> IdNow(int Fd) {
  // No times asked for: a network client answers from its cache even after
  // a listing moved the folder's access time and dropped its times.
  struct statx Info{};
  if (TryStatx(Fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, STATX_INO, Info) == TStatxAnswer::Answered)
    return FolderIdOf(Info);
  // Reached when statx gave no answer; fstat also works on an O_PATH descriptor.
  struct stat Full{};
  if (::fstat(Fd, &Full) != 0) return std::nullopt;
  return FolderIdOf(Full);
}

}  // namespace

TFolderHandle TFolderHandle::Open(std::string Path) {
  // open would fail with ENOENT on an empty path, hence ".".
  const int Fd = ::open(Path.empty() ? "." : Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // Saved at once, as the allocation below may change errno.
  const int Error = Fd < 0 ? errno : 0;
  return TFolderHandle(std::make_shared<const TState>(std::move(Path), Fd, Error));
}

bool TFolderHandle::IsOpen() const { return FState->Fd.IsOpen(); }
int TFolderHandle::OpenErrno() const { return FState->OpenErrno; }
int TFolderHandle::Fd() const { return FState->Fd.Get(); }
const std::string& TFolderHandle::Path() const { return FState->Path; }

std::string TFolderHandle::FileText(const std::string& Name) const {
  const std::string& Folder = FState->Path;
  // "/m" and "a" give "/m/a", as does "/m/"; an empty path gives just "a", still relative to the
  // current folder.
  if (Folder.empty() || Folder.back() == '/') return Folder + Name;
  return Folder + "/" + Name;
}

std::optional<dev_t> TFolderHandle::Device() const {
  const std::optional<TFolderId> Folder = Id();
  if (!Folder) return std::nullopt;
  return static_cast<dev_t>(Folder->Device);
}

std::optional<TFolderId> TFolderHandle::Id() const {
  if (!FState->Fd.IsOpen()) return std::nullopt;
  const std::lock_guard Lock(FState->IdMutex);
  if (!FState->Id) FState->Id = IdNow(FState->Fd.Get());
  return FState->Id;
}

}  // namespace corvane
