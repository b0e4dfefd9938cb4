#pragma once

#include <cstddef>
#include <optional>

namespace corvane {

// The most workers the read-ahead may run: at the start, once the storage
// shows itself slow (or the run writes ahead), and on a cold local disk.
struct TWorkerLimits {
  int Workers = 2;
  int SlowStorageWorkers = 8;
  int ColdDiskWorkers = 8;
};

// What the workers have seen of the storage so far.
struct TStorageSeen {
  // Folders in a row, up to the last one read, whose first tag read went
  // to the storage.
  int ColdFoldersInARow = 0;
  // A few in a row did, on storage not taken as slow from the start: a
  // cold disk, for the rest of the run.
  bool DiskCold = false;
  // The file system cannot say what is in memory.
  bool CacheUnknowable = false;
};

// What one folder's tag reads showed.
struct TFolderSeen {
  std::optional<bool> Cold;  // whether its first tag read went to the storage; none when no read said
  bool CacheUnknowable = false;
};

// How the workers go about the folders ahead.
struct TReadAheadPace {
  int MostWorkers = 0;
  // Folders of room the walk opens before a worker is woken for them: on a
  // warm disk a wakeup costs about what reading a folder does.
  std::size_t RoomPerWakeup = 1;
  // A folder's first reads are asked of the disk at once (a cold disk).
  bool FetchTogether = false;
  // Whether a folder's first file is asked to be in memory: while there is
  // something left to learn from it.
  bool ProbeCache = false;
};

// The read-ahead's policy, in one place: from its limits, what it has seen
// and whether the run writes ahead, how it paces its workers. Pure.
TReadAheadPace PaceFor(const TWorkerLimits& Limits, const TStorageSeen& Seen, bool Preparing);

// What the workers have seen once a folder's reads showed Folder: from a
// few cold folders in a row on, the disk is taken as cold. Pure.
TStorageSeen AfterFolder(const TWorkerLimits& Limits, TStorageSeen Seen, const TFolderSeen& Folder);

}  // namespace corvane
