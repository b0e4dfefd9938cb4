#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>

namespace corvane {

// The two calls whose refusal decides how a file is put in place without
// replacing anything, and the one that fills it. Tests swap them to act as
// a file system that refuses rename flags (a network share) or hard links,
// or a disk that fills, without needing one. They answer as the system
// calls do: 0 (or the bytes written), or -1 with errno set.
struct TFileSystemCalls {
  // renameat2(..., RENAME_NOREPLACE)
  int (*RenameNoReplace)(int FromFolder, const char* From, int ToFolder, const char* To);
  // linkat(..., 0)
  int (*Link)(int FromFolder, const char* From, int ToFolder, const char* To);
  // write(2), for every byte of a temporary file
  ssize_t (*Write)(int Fd, const void* Data, std::size_t Size) = ::write;
};

// The system's own calls.
const TFileSystemCalls& RealFileSystemCalls();

// The calls every atomic file uses from now on, process-wide; nullptr
// restores the real ones. For tests only: not to be changed while files
// are being committed on other threads.
void UseFileSystemCalls(const TFileSystemCalls* Calls);
const TFileSystemCalls& CurrentFileSystemCalls();

// Forgets which file systems were found to refuse rename flags or links,
// so a test starts from a clean slate.
void ForgetRefusingFileSystems();

}  // namespace corvane
