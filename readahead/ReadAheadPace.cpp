#include "readahead/ReadAheadPace.h"

#include <algorithm>

namespace corvane {

namespace {

// Folders in a row whose first file was not in memory before the storage
// is taken as slow: a cold disk, not a file or two that dropped out.
constexpr int SlowFoldersBeforeMoreWorkers = 3;

// Folders of room handed out at a time where the storage is fast.
constexpr std::size_t WarmRoomPerWakeup = 8;

// Already at the most workers from the start (a share): nothing to learn.
bool SlowFromTheStart(const TWorkerLimits& Limits) { return Limits.Workers >= Limits.SlowStorageWorkers; }

bool StorageSlow(const TWorkerLimits& Limits, const TStorageSeen& Seen) {
  return SlowFromTheStart(Limits) || Seen.DiskCold;
}

}  // namespace

TReadAheadPace PaceFor(const TWorkerLimits& Limits, const TStorageSeen& Seen, bool Preparing) {
  const bool Slow = StorageSlow(Limits, Seen);
  TReadAheadPace Pace;
  // Writing ahead, or reads seen to wait: every folder's work is long, and
  // only many reads in flight keep up with the walk. On a cold disk each
  // worker asks for a folder's first reads at once, so fewer are needed.
  Pace.MostWorkers = Seen.DiskCold && !Preparing ? std::max(Limits.ColdDiskWorkers, Limits.Workers)
                     : Preparing || Slow         ? std::max(Limits.SlowStorageWorkers, Limits.Workers)
                                                 : Limits.Workers;
  Pace.RoomPerWakeup = Preparing || Slow ? 1 : WarmRoomPerWakeup;
  Pace.FetchTogether = Seen.DiskCold;
  Pace.ProbeCache = !Slow && !Seen.CacheUnknowable;
  return Pace;
}

TStorageSeen AfterFolder(const TWorkerLimits& Limits, TStorageSeen Seen, const TFolderSeen& Folder) {
  if (Folder.Cold) Seen.ColdFoldersInARow = *Folder.Cold ? Seen.ColdFoldersInARow + 1 : 0;
  if (Folder.CacheUnknowable) Seen.CacheUnknowable = true;
  if (!StorageSlow(Limits, Seen) && Seen.ColdFoldersInARow >= SlowFoldersBeforeMoreWorkers) Seen.DiskCold = true;
  return Seen;
}

}  // namespace corvane
