#include "playlist/WriteErrors.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

std::string AbsolutePath(const std::string& FileName) {
  if (!FileName.empty() && FileName.front() == '/') return FileName;
  std::string Cwd(4096, '\0');
  if (::getcwd(Cwd.data(), Cwd.size()) == nullptr) return FileName;
  Cwd.resize(std::strlen(Cwd.c_str()));
  return Cwd + (Cwd.back() == '/' ? "" : "/") + FileName;
}

}  // namespace

EFCreateError::EFCreateError(const std::string& FileName, int Errno)
    : corvane::TFileError("Cannot create file \"" + AbsolutePath(FileName) + "\". " + std::strerror(Errno), FileName,
                          Errno, corvane::TFileErrorKind::CreateFile) {}

EWriteError::EWriteError(const std::string& FileName, int Errno)
    : corvane::TFileError("Stream write error", FileName, Errno, corvane::TFileErrorKind::WriteFile) {}

void corvane::IgnoreFileSizeSignal() {
  static const bool Ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)Ignored;
}
