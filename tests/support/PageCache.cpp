#include "PageCache.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

bool DropFromMemory(const std::string& File) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  const bool Dropped = ::fdatasync(Fd) == 0 && ::posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
  ::close(Fd);
  return Dropped;
}

std::optional<bool> PageInMemory(const std::string& File, off_t Offset) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return std::nullopt;
  // A read that must not wait still starts fetching the page; only that one.
  ::posix_fadvise(Fd, 0, 0, POSIX_FADV_RANDOM);
  char Byte;
  iovec Into{&Byte, 1};
  std::optional<bool> InMemory;
  if (::preadv2(Fd, &Into, 1, Offset, RWF_NOWAIT) >= 0) InMemory = true;
  else if (errno == EAGAIN) InMemory = false;
  ::close(Fd);
  return InMemory;
}
