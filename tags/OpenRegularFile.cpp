#include "tags/OpenRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

std::variant<TOpenedFile, TOpenFailure> OpenRegularFile(const std::string& Path) {
  struct stat Named {};
  if (::stat(Path.c_str(), &Named) != 0) return TOpenFailure{TOpenMiss::Failed, errno};
  if (!S_ISREG(Named.st_mode)) return TOpenFailure{TOpenMiss::NotAFile, 0};
  return OpenLookedAtFile(Path, FolderIdOf(Named));
}

std::variant<TOpenedFile, TOpenFailure> OpenLookedAtFile(const std::string& Path, const TFolderId& Looked) {
  // O_NONBLOCK keeps a pipe put there since the look from stalling the
  // open, O_NOCTTY a terminal put there from becoming ours; neither changes
  // anything for a regular file.
  TOpenedFile File{TUniqueFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), {}};
  if (!File.Fd.IsOpen() || ::fstat(File.Fd.Get(), &File.Status) != 0) return TOpenFailure{TOpenMiss::Failed, errno};
  if (!S_ISREG(File.Status.st_mode) || FolderIdOf(File.Status) != Looked) return TOpenFailure{TOpenMiss::Replaced, 0};
  return File;
}

}  // namespace corvane
