#pragma once

#include "readahead/ReadAheadIo.h"

#include "TempTree.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// A one-way gate threads can wait at.
class TGate {
public:
  void Open() {
    const std::lock_guard Lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  bool IsOpen() const {
    const std::lock_guard Lock(FMutex);
    return FOpen;
  }
  // Bounded only so that a broken run fails the test instead of hanging it.
  bool Await() {
    std::unique_lock Lock(FMutex);
    return FChanged.wait_for(Lock, std::chrono::seconds(20), [this] { return FOpen; });
  }

private:
  mutable std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = false;
};

// Lets the clock that stamps changes move past every change made in the
// tree so far, so that the workers count what they read as settled; without
// it any answer may be a miss.
inline void LetTheChangeClockPass(const TTempTree& Tree) {
  timespec Newest{};
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Tree.Root())) {
    struct stat S;
    if (::lstat(Entry.path().c_str(), &S) != 0) continue;
    if (S.st_ctim.tv_sec > Newest.tv_sec || (S.st_ctim.tv_sec == Newest.tv_sec && S.st_ctim.tv_nsec > Newest.tv_nsec))
      Newest = S.st_ctim;
  }
  const corvane::TChangeStamp Stamp{{}, Newest.tv_sec, Newest.tv_nsec == 0 ? 1 : Newest.tv_nsec, 0};
  while (!corvane::SettledBefore(Stamp, corvane::ChangeClockNow())) std::this_thread::yield();
}
