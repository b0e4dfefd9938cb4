#pragma once

namespace corvane {

// How often the read-ahead could answer, for tests and the benchmark.
struct TReadAheadCounts {
  long ListingsTaken = 0;
  long TagsTaken = 0;
  long Misses = 0;  // asked, but nothing usable: the caller did the work itself
  long FoldersPrepared = 0;
};

}  // namespace corvane
