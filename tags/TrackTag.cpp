/*
 * Closes files opened for tag reads and tells a failure of one file from a failure that must stop
 * the run. MissForErrno cuts the folder out of a path and lets StorageFailed judge the errno with
 * it. ThrowIfMissEndsRun turns the two run-ending kinds of miss into a TFileError and lets every
 * other outcome pass.
 */
#include "tags/TrackTag.h"

#include "base/FileError.h"
#include "base/FileSystemKind.h"
#include "base/ThreadPool.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <sys/stat.h>

namespace corvane {

void CloseOpenedFile(TOpenedFile& File) {
  // Holds the answer for the last device alone: closes on devices 1, 1, 2 ask twice. Being per
  // thread, it needs no lock.
  thread_local std::optional<std::pair<dev_t, bool>> Last;
  if (!File.Fd.IsOpen()) return;
  // The file system is asked through the descriptor, so this must come before the close.
  if (!Last || Last->first != File.Status.st_dev)
    Last.emplace(File.Status.st_dev, OnNetworkOrFuseFileSystem(File.Fd.Get()));
  if (Last->second) CloseOnPool(std::move(File.Fd));
  else File.Fd.Close();
}

bool StorageFailed(int Errno, const std::string& Folder) {
  switch (Errno) {
    case ENOTCONN:
    case ESTALE:
    case ENODEV:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return true;
    case EIO: {
      struct stat Ignored;
      // An empty Folder comes from a path without a slash, so the current directory is tried
      // instead.
      return ::stat(Folder.empty() ? "." : Folder.c_str(), &Ignored) != 0;
    }
    default:
      return false;
  }
}

TTagMiss MissForErrno(int Errno, const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  // The slash stays in Folder: "/a.mp3" gives "/", where an empty string would make StorageFailed
  // try the current directory.
  const std::string Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  return TTagMiss{StorageFailed(Errno, Folder) ? TTagMissKind::StorageFailed : TTagMissKind::Unreadable, Errno};
}

void ThrowIfMissEndsRun(const TTagOutcome& Outcome, const std::string& File, const TTagReader& Reader) {
  const TTagMiss* Miss = std::get_if<TTagMiss>(&Outcome);
  if (!Miss) return;
  if (Miss->Kind == TTagMissKind::StorageFailed)
    throw TFileError("Cannot read file \"" + File + "\". " + std::strerror(Miss->Errno), File, Miss->Errno,
                     TFileErrorKind::ReadTag);
  if (Miss->Kind == TTagMissKind::ReaderFailed)
    throw TFileError("Cannot read the tag of \"" + File + "\": " +
                         Reader.CannotRead().value_or("the tag reader cannot run"),
                     File, Miss->Errno, TFileErrorKind::ReadTag);
}

}  // namespace corvane
