/*
 * Asks the kernel which pages of a file are resident, through a mapping that is never read, and
 * uses the answer to tell whether dropping the file's cached pages worked. DropFromMemory repeats
 * write-out, advice and check until no page is left or its tries run out.
 */
#include "PageCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

std::optional<std::vector<bool>> PagesInMemory(const std::string& File) {
  const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return std::nullopt;
  struct stat Status {};
  // An empty file ends as a failure, since mmap refuses a length of zero. A mapping outlives its
  // descriptor, so Fd can be closed right after.
  void* Mapped = ::fstat(Fd, &Status) == 0 && Status.st_size > 0
                     ? ::mmap(nullptr, static_cast<std::size_t>(Status.st_size), PROT_READ, MAP_SHARED, Fd, 0)
                     : MAP_FAILED;
  ::close(Fd);
  if (Mapped == MAP_FAILED) return std::nullopt;
  const std::size_t Page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t Length = static_cast<std::size_t>(Status.st_size);
  // Rounds up so that a partial last page counts: with 4096-byte pages, 4097 bytes give two
  // entries.
  std::vector<unsigned char> Resident((Length + Page - 1) / Page);
  const bool Known = ::mincore(Mapped, Length, Resident.data()) == 0;
  ::munmap(Mapped, Length);
  if (!Known) return std::nullopt;
  std::vector<bool> InMemory(Resident.size());
  for (std::size_t I = 0; I < Resident.size(); ++I) InMemory[I] = (Resident[I] & 1) != 0;
  return InMemory;
}

bool DropFromMemory(const std::string& File) {
  // A page the kernel is still handling (in a per-CPU batch, being moved)
  // is passed over by one drop, so a few are tried.
  for (int Try = 0; Try < 20; ++Try) {
    // fdatasync comes before the advice because dirty pages would stay in memory.
    const int Fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    ::fdatasync(Fd);
    ::posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(Fd);
    const auto Pages = PagesInMemory(File);
    if (!Pages) return false;
    if (std::none_of(Pages->begin(), Pages->end(), [](bool In) { return In; })) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
