#pragma once

#include "tags/TrackTag.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace corvane {

// How the helper processes that parse tags are run.
struct THelperOptions {
  // The helper program (TagReaderProgram() for the real one).
  std::string Program;
  std::uint64_t AddressSpaceBytes = 512ull << 20;
  // CPU time a helper may spend on one file, and wall time the run waits
  // for one file's answer (a helper asleep uses no CPU).
  std::chrono::milliseconds CpuPerFile{3000};
  std::chrono::milliseconds WallPerFile{15000};
  // Helpers start when reads need them, and stay for the next request.
  int MostHelpers = 16;
};

// The full path of corvane-tag-reader for the running program: beside it
// in libexec/corvane, as installed (/usr/bin and /usr/libexec) and as built
// (each program one folder below the build's libexec/, tests two); empty
// when there is none.
std::string TagReaderProgram();

// A TTagReader that parses no file itself: each read goes to one of a pool
// of helper processes, which reads it through TTagLibReader under the
// limits and filter of ServeTagReads. The run opens every file (a look
// first, only regular files) and hands the helper its descriptor, so a
// file's bytes reach the parser only in a process that can neither open
// nor write anything, nor connect anywhere.
//
// A helper that crashes, runs past its time (CPU or wall clock) or out of
// memory is ended and replaced; the file it was on becomes a miss naming
// the fault (TTagMiss::Fault), the other files of its request go to the
// next helper, and a later read of the same unchanged file gives the same
// miss without trying again. Safe to use from any number of threads; each
// request is one thread's, sent and waited for on that thread.
class THelperTagReader : public TTagReader {
public:
  explicit THelperTagReader(THelperOptions Options);
  ~THelperTagReader() override;
  // A reader on the process's one pool, made with Options at the first
  // call and kept to the end: its helpers stay started from one run to
  // the next (the window's, the benchmark's rounds), and a helper's pages
  // stay in memory while it lives, where a new one after a cold start
  // reads its program and libraries from the disk.
  static std::unique_ptr<THelperTagReader> OnProcessPool(const THelperOptions& Options);

  TTagOutcome Read(const std::string& Path, TTagDetail Detail) const override;
  TTagOutcome ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const override;
  std::vector<TTagOutcome> ReadOpenedTogether(std::vector<TOpenedRead> Files) const override;
  bool ReadsBestTogether() const override { return true; }
  // The helper program missing or failing to start; otherwise the helper
  // started for the check waits for the run's first read.
  std::optional<std::string> CannotRead() const override;
  std::vector<TByteRange> RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                          TTagDetail Detail) const override;

  class TPool;

private:
  explicit THelperTagReader(std::shared_ptr<TPool> Pool) : FPool(std::move(Pool)) {}
  std::shared_ptr<TPool> FPool;
};

}  // namespace corvane
