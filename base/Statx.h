#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

enum class TStatxAnswer {
  Answered,  // Out holds at least the fields asked for as Required
  Failed,    // the entry could not be looked at (errno says why)
  Missing,   // no statx here, or fewer fields than Required: ask stat instead
};

// statx(DirFd, Name, Flags, Wanted, Out) where the kernel has it. Where it
// has not (ENOSYS), or a sandbox refuses it (EPERM), that is remembered for
// the process, so later calls go to the caller's stat at once.
TStatxAnswer TryStatx(int DirFd, const char* Name, int Flags, unsigned Wanted, unsigned Required, struct statx& Out);

}  // namespace corvane
