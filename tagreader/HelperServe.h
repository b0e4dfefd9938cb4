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
  // The process starts helpers rather than reading (ServeStarts).
  bool StartsHelpers = false;
};

// The helper's side: limits itself, gives up every right a tag read does
// not need (no open, write, connect or exec: a seccomp filter; only the
// answers go out, on Socket), then reads the files of each request through
// Reader and answers each. Ends the process when the run closes its end,
// or after running out of memory on a file (the run starts another).
[[noreturn]] void ServeTagReads(int Socket, const TTagReader& Reader, const THelperLimits& Limits);

// The run's starter of helpers: a process with the helper's program and
// libraries loaded, which forks each helper the run asks for instead of the
// run starting the program again (an exec, the dynamic loader: most of what
// a helper that a crash ended costs). A request carries the new helper's
// socket and progress page; the helper is made the run's own child
// (CLONE_PARENT), which waits for it and kills it as one it started, and
// the answer is its process id. The helper then limits and filters itself
// as ServeTagReads does; the starter reads no file. Ends when the run
// closes its end.
[[noreturn]] void ServeStarts(int Socket, const TTagReader& Reader, const THelperLimits& Limits);

// The limits the run put on the helper's command line (the form
// HelperArguments gives); a program that serves reads starts with this.
THelperLimits LimitsFromArguments(int Count, char** Arguments);

}  // namespace corvane
