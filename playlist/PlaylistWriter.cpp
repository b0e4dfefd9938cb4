#include "playlist/PlaylistWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// Paths are byte strings that need not be valid UTF-8, so the file is handled
// through POSIX calls rather than a QString-based file class.

namespace {

class TUniqueFd {
public:
  explicit TUniqueFd(int Fd) : FFd(Fd) {}
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  ~TUniqueFd() { Close(); }
  int Get() const { return FFd; }
  bool Close() {
    if (FFd < 0) return true;
    const int Result = ::close(FFd);
    FFd = -1;
    return Result == 0;
  }

private:
  int FFd;
};

// Removes the temporary file unless the rename has taken it over.
class TTemporaryFile {
public:
  explicit TTemporaryFile(std::string Path) : FPath(std::move(Path)) {}
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  ~TTemporaryFile() { if (!FPath.empty()) ::unlink(FPath.c_str()); }
  const std::string& Path() const { return FPath; }
  void Release() { FPath.clear(); }

private:
  std::string FPath;
};

std::string FolderOf(const std::string& FileName) {
  const auto Slash = FileName.rfind('/');
  return Slash == std::string::npos ? std::string() : FileName.substr(0, Slash + 1);
}

std::string AbsolutePath(const std::string& FileName) {
  if (!FileName.empty() && FileName.front() == '/') return FileName;
  std::string Cwd(4096, '\0');
  if (::getcwd(Cwd.data(), Cwd.size()) == nullptr) return FileName;
  Cwd.resize(std::strlen(Cwd.c_str()));
  return Cwd + (Cwd.back() == '/' ? "" : "/") + FileName;
}

[[noreturn]] void ThrowCreateError(const std::string& FileName, int Error) {
  throw EFCreateError("Cannot create file \"" + AbsolutePath(FileName) + "\". " + std::strerror(Error));
}

// A short hidden name, so the temporary file fits wherever the target does
// and never looks like a playlist to the existing-playlist test.
std::string RandomTemporaryName() {
  static std::mt19937_64 Generator{std::random_device{}()};
  static constexpr char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string Name = ".corvane-";
  for (int I = 0; I < 10; ++I) Name += Digits[Generator() % (sizeof Digits - 1)];
  return Name;
}

int CreateExclusive(const std::string& Folder, std::string& TemporaryPath) {
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TemporaryPath = Folder + RandomTemporaryName();
    const int Fd = ::open(TemporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0 || errno != EEXIST) return Fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int Fd, const std::string& Text) {
  std::size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Written = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Done += static_cast<std::size_t>(Written);
  }
  return true;
}

// Only a replaced playlist has something to lose if the machine stops
// before the new text reaches the disk, so only then is the text synced and
// the old file's permissions carried over.
void PrepareToReplace(const std::string& TemporaryPath, const std::string& FileName) {
  struct stat Existing{};
  if (::stat(FileName.c_str(), &Existing) != 0 || !S_ISREG(Existing.st_mode)) return;
  ::chmod(TemporaryPath.c_str(), Existing.st_mode & 07777);
  const TUniqueFd Fd(::open(TemporaryPath.c_str(), O_WRONLY | O_CLOEXEC));
  if (Fd.Get() < 0 || ::fdatasync(Fd.Get()) != 0) throw EWriteError("Stream write error");
}

} // namespace

std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd) {
  const std::string_view End = LineEnd == TLineEnd::Lf ? "\n" : "\r\n";
  std::size_t Size = 0;
  for (const auto& Line : Lines) Size += Line.size() + End.size();
  std::string Text;
  Text.reserve(Size);
  for (const auto& Line : Lines) {
    Text += Line;
    Text += End;
  }
  return Text;
}

void WritePlaylist(const std::string& FileName, const std::vector<std::string>& Lines, TLineEnd LineEnd) {
  std::string TemporaryPath;
  TUniqueFd Fd(CreateExclusive(FolderOf(FileName), TemporaryPath));
  if (Fd.Get() < 0) ThrowCreateError(FileName, errno);
  TTemporaryFile Temporary(TemporaryPath);
  if (!WriteAll(Fd.Get(), PlaylistText(Lines, LineEnd)) || !Fd.Close()) throw EWriteError("Stream write error");

  // Most playlists are new: they go in place at once, without a look at
  // what was there. File systems that cannot promise that take the long way.
  if (::renameat2(AT_FDCWD, TemporaryPath.c_str(), AT_FDCWD, FileName.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) ThrowCreateError(FileName, errno);
    PrepareToReplace(TemporaryPath, FileName);
    if (::rename(TemporaryPath.c_str(), FileName.c_str()) != 0) ThrowCreateError(FileName, errno);
  }
  Temporary.Release();
}
