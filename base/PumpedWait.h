#pragma once

#include "base/KeepWaiting.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace corvane {

enum class TWaitEnd {
  Ready,   // what was awaited is there
  GivenUp  // KeepWaiting said the answer is no longer wanted
};

// How long a wait goes without giving the application a chance to handle
// input: short enough that a Cancel or close is seen at once, even while
// the awaited work hangs on storage that stopped answering.
inline constexpr std::chrono::milliseconds PumpSlice{10};

// Waits until Ready() holds, checked under Lock as any condition wait does
// (Changed is notified where it may have become true). KeepWaiting is
// called between slices without the lock, since the input it handles may
// need it; an empty KeepWaiting waits for as long as it takes.
template <class TReady>
TWaitEnd PumpedWait(std::unique_lock<std::mutex>& Lock, std::condition_variable& Changed, TReady Ready,
                    const TKeepWaiting& KeepWaiting) {
  while (!Changed.wait_for(Lock, PumpSlice, Ready)) {
    Lock.unlock();
    const bool Keep = !KeepWaiting || KeepWaiting();
    Lock.lock();
    if (!Keep && !Ready()) return TWaitEnd::GivenUp;
  }
  return TWaitEnd::Ready;
}

// Waits for Future (a std::future or std::shared_future) the same way.
template <class TFuture, class = decltype(std::declval<const TFuture&>().wait_for(PumpSlice))>
TWaitEnd PumpedWait(const TFuture& Future, const TKeepWaiting& KeepWaiting) {
  while (Future.wait_for(PumpSlice) != std::future_status::ready) {
    const bool Keep = !KeepWaiting || KeepWaiting();
    if (!Keep && Future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return TWaitEnd::GivenUp;
  }
  return TWaitEnd::Ready;
}

}  // namespace corvane
