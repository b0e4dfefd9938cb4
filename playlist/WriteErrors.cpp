/*
 * Builds the write errors, of which only the failed creation spells out an absolute path in its
 * text, and turns off the file-size signal.
 */
#include "playlist/WriteErrors.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace corvane {

namespace {

std::string AbsolutePath(const std::string& FileName) {
  if (!FileName.empty() && FileName.front() == '/') return FileName;
  std::string Cwd(4096, '\0');
  // If the working directory is gone or too long for the buffer, the name is shown as given.
  if (::getcwd(Cwd.data(), Cwd.size()) == nullptr) return FileName;
  Cwd.resize(std::strlen(Cwd.c_str()));
  // In the root, "/" and "a.m3u" give "/a.m3u", without a doubled slash.
  return Cwd + (Cwd.back() == '/' ? "" : "/") + FileName;
}

}  // namespace

EFCreateError::EFCreateError(const std::string& FileName, int Errno)
    : TFileError("Cannot create file \"" + AbsolutePath(FileName) + "\". " + std::strerror(Errno), FileName,
                          Errno, TFileErrorKind::CreateFile) {}

EWriteError::EWriteError(const std::string& FileName, int Errno)
    : TFileError("Stream write error", FileName, Errno, TFileErrorKind::WriteFile) {}

void IgnoreFileSizeSignal() {
  // A local static is initialised once, even when several threads arrive together.
  static const bool Ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)Ignored;
}

}  // namespace corvane
