#pragma once

#include "tags/TrackTag.h"

#include <chrono>
#include <cstdint>

namespace corvane {

// What a tag reader helper may use.
struct THelperLimits {
  // The whole process's address space; none under a sanitizer, whose
  // shadow memory alone takes terabytes of it.
  std::uint64_t AddressSpaceBytes = 0;
  // CPU time for each file; past it the kernel ends the helper (SIGXCPU).
  std::chrono::milliseconds CpuPerFile{0};
};

// The helper's side: limits itself, gives up every right a tag read does
// not need (no open, write, connect or exec: a seccomp filter; only the
// answers go out, on Socket), then reads the files of each request through
// Reader and answers each. Ends the process when the run closes its end,
// or after running out of memory on a file (the run starts another).
[[noreturn]] void ServeTagReads(int Socket, const TTagReader& Reader, const THelperLimits& Limits);

// The limits the run put on the helper's command line (the form
// HelperArguments gives); a program that serves reads starts with this.
THelperLimits LimitsFromArguments(int Count, char** Arguments);

}  // namespace corvane
