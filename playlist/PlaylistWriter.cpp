#include "playlist/PlaylistWriter.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// Paths are byte strings that need not be valid UTF-8, so the file is handled
// through POSIX calls rather than a QString-based file class.

namespace {

// Removes the temporary file unless the rename has taken it over.
class TTemporaryFile {
public:
  TTemporaryFile(int FolderFd, std::string Name) : FFolderFd(FolderFd), FName(std::move(Name)) {}
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  ~TTemporaryFile() { if (!FName.empty()) ::unlinkat(FFolderFd, FName.c_str(), 0); }
  const char* Name() const { return FName.c_str(); }
  void Release() { FName.clear(); }

private:
  int FFolderFd;
  std::string FName;
};

std::string AbsolutePath(const std::string& FileName) {
  if (!FileName.empty() && FileName.front() == '/') return FileName;
  std::string Cwd(4096, '\0');
  if (::getcwd(Cwd.data(), Cwd.size()) == nullptr) return FileName;
  Cwd.resize(std::strlen(Cwd.c_str()));
  return Cwd + (Cwd.back() == '/' ? "" : "/") + FileName;
}

[[noreturn]] void ThrowCreateError(const std::string& FileName, int Error) {
  const std::string Path = AbsolutePath(FileName);
  throw EFCreateError("Cannot create file \"" + Path + "\". " + std::strerror(Error), Path, Error);
}

[[noreturn]] void ThrowWriteError() { throw EWriteError({}, errno); }

// A file-size limit would otherwise kill the program in the middle of a
// write and leave the temporary file behind; ignored, the write fails with
// EFBIG and takes the ordinary error path. Process-wide, so done once.
void IgnoreFileSizeSignal() {
  static const bool Ignored = [] {
    std::signal(SIGXFSZ, SIG_IGN);
    return true;
  }();
  (void)Ignored;
}

// A short hidden name, so the temporary file fits wherever the target does
// and never looks like a playlist to the existing-playlist test.
std::string RandomTemporaryName() {
  // One per thread: playlists may be written on several at once.
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  static constexpr char Digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string Name = ".corvane-";
  for (int I = 0; I < 10; ++I) Name += Digits[Generator() % (sizeof Digits - 1)];
  return Name;
}

int CreateExclusive(int FolderFd, std::string& TemporaryName) {
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TemporaryName = RandomTemporaryName();
    const int Fd = ::openat(FolderFd, TemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Fd >= 0 || errno != EEXIST) return Fd;
  }
  errno = EEXIST;
  return -1;
}

bool WriteAll(int Fd, std::string_view Text) {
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
// the old file's permissions carried over. The sync comes first: once the
// file has a read-only mode nothing may need to write to it again.
void PrepareToReplace(int FolderFd, const char* Name, TUniqueFd& Temporary) {
  struct stat Existing{};
  if (::fstatat(FolderFd, Name, &Existing, 0) != 0 || !S_ISREG(Existing.st_mode)) return;
  if (::fdatasync(Temporary.Get()) != 0) ThrowWriteError();
  ::fchmod(Temporary.Get(), Existing.st_mode & 07777);
}

} // namespace

std::string corvane::PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd) {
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

void corvane::WritePlaylist(const std::string& FileName, const std::vector<std::string>& Lines, TLineEnd LineEnd) {
  WritePlaylistIf(FileName, Lines, LineEnd, [] { return true; });
}

bool corvane::WritePlaylistIf(const std::string& FileName, const std::vector<std::string>& Lines, TLineEnd LineEnd,
                              const std::function<bool()>& MayStay) {
  return WritePlaylistTextIf(FileName, PlaylistText(Lines, LineEnd), MayStay);
}

bool corvane::WritePlaylistTextIf(const std::string& FileName, std::string_view Text,
                                  const std::function<bool()>& MayStay) {
  IgnoreFileSizeSignal();
  // Everything happens relative to the folder, so a target whose path fits
  // also has room for its temporary file, whatever the lengths of the names.
  const std::size_t Slash = FileName.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string(".") : FileName.substr(0, Slash + 1);
  const std::string Name = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
  const TUniqueFd FolderFd(::open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd.Get() < 0) ThrowCreateError(FileName, errno);

  std::string TemporaryName;
  TUniqueFd Fd(CreateExclusive(FolderFd.Get(), TemporaryName));
  if (Fd.Get() < 0) ThrowCreateError(FileName, errno);
  TTemporaryFile Temporary(FolderFd.Get(), TemporaryName);
  if (!WriteAll(Fd.Get(), Text)) ThrowWriteError();

  // Most playlists are new: they go in place at once, without a look at
  // what was there. File systems that cannot promise that take the long way.
  if (::renameat2(FolderFd.Get(), Temporary.Name(), FolderFd.Get(), Name.c_str(), RENAME_NOREPLACE) == 0) {
    Temporary.Release();
    // A close that reports lost data leaves no partial playlist behind; the
    // name held nothing before, so removing it harms nothing.
    if (!Fd.Close()) {
      ::unlinkat(FolderFd.Get(), Name.c_str(), 0);
      ThrowWriteError();
    }
    if (MayStay()) return true;
    ::unlinkat(FolderFd.Get(), Name.c_str(), 0);
    return false;
  }
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) ThrowCreateError(FileName, errno);
  if (!MayStay()) return false;
  PrepareToReplace(FolderFd.Get(), Name.c_str(), Fd);
  if (!Fd.Close()) ThrowWriteError();
  if (::renameat(FolderFd.Get(), Temporary.Name(), FolderFd.Get(), Name.c_str()) != 0)
    ThrowCreateError(FileName, errno);
  Temporary.Release();
  return true;
}

corvane::TPreparedPlaylist::TPreparedPlaylist(std::string Folder, std::string TemporaryName, std::string Text)
    : FFolder(std::move(Folder)), FTemporaryName(std::move(TemporaryName)), FText(std::move(Text)) {}

corvane::TPreparedPlaylist::~TPreparedPlaylist() {
  if (!FInPlace) ::unlink((FFolder + FTemporaryName).c_str());
}

bool corvane::TPreparedPlaylist::PutInPlace(const std::string& FileName) {
  if (FInPlace) return false;
  FInPlace = ::renameat2(AT_FDCWD, (FFolder + FTemporaryName).c_str(), AT_FDCWD, FileName.c_str(),
                         RENAME_NOREPLACE) == 0;
  return FInPlace;
}

std::unique_ptr<corvane::TPreparedPlaylist> corvane::PreparePlaylist(const std::string& Folder, std::string Text) {
  IgnoreFileSizeSignal();
  const TUniqueFd FolderFd(::open(Folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (FolderFd.Get() < 0) return nullptr;
  std::string TemporaryName;
  TUniqueFd Fd(CreateExclusive(FolderFd.Get(), TemporaryName));
  if (Fd.Get() < 0) return nullptr;
  TTemporaryFile Temporary(FolderFd.Get(), TemporaryName);
  // Closed before it is put in place: a close that reports lost data is
  // one more failure that leaves nothing prepared.
  if (!WriteAll(Fd.Get(), Text) || !Fd.Close()) return nullptr;
  auto Prepared = std::make_unique<TPreparedPlaylist>(Folder, TemporaryName, std::move(Text));
  Temporary.Release();  // the prepared playlist owns the file now
  return Prepared;
}
