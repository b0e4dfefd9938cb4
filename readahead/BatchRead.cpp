#include "readahead/BatchRead.h"

#include <liburing.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

namespace corvane {

namespace {

constexpr unsigned RingEntries = 64;
constexpr std::uint32_t LongestRead = 16 * 1024;

// One ring and one scratch buffer per thread, kept for the thread's life:
// the pool's threads are never joined. Nobody looks at the bytes read, so
// every read of a batch lands in the same buffer.
struct TThreadRing {
  io_uring Ring{};
  bool Ready = false;
  std::unique_ptr<char[]> Scratch{new char[LongestRead]};
  TThreadRing() { Ready = io_uring_queue_init(RingEntries, &Ring, 0) == 0; }
  ~TThreadRing() {
    if (Ready) io_uring_queue_exit(&Ring);
  }
};

std::atomic<bool> GUnavailable = false;

// This thread's ring, or none once the kernel refused one on any thread
// (or this one failed midway).
TThreadRing* ThreadRing() {
  if (GUnavailable) return nullptr;
  thread_local TThreadRing Thread;
  if (!Thread.Ready) {
    GUnavailable = true;
    return nullptr;
  }
  return &Thread;
}

}  // namespace

bool CanReadTogether() { return ThreadRing() != nullptr; }

bool ReadTogether(const std::vector<TRangeRead>& Reads) {
  TThreadRing* const Found = ThreadRing();
  if (Found == nullptr) return false;
  TThreadRing& Thread = *Found;
  for (std::size_t First = 0; First < Reads.size(); First += RingEntries) {
    const unsigned Count = static_cast<unsigned>(std::min<std::size_t>(RingEntries, Reads.size() - First));
    for (unsigned I = 0; I < Count; ++I) {
      const TRangeRead& Read = Reads[First + I];
      io_uring_sqe* Entry = io_uring_get_sqe(&Thread.Ring);
      io_uring_prep_read(Entry, Read.Fd, Thread.Scratch.get(), std::min(Read.Length, LongestRead), Read.Offset);
    }
    // Every entry is in flight once submitted, and each is reaped before the
    // next batch reuses the ring; a ring that fails midway is not used again.
    unsigned Submitted = 0, Reaped = 0;
    while (Submitted < Count) {
      const int Now = io_uring_submit(&Thread.Ring);
      if (Now == -EINTR) continue;
      if (Now <= 0) break;
      Submitted += static_cast<unsigned>(Now);
    }
    while (Reaped < Submitted) {
      io_uring_cqe* Completion = nullptr;
      const int Waited = io_uring_wait_cqe(&Thread.Ring, &Completion);
      if (Waited == -EINTR) continue;
      if (Waited != 0) break;
      io_uring_cqe_seen(&Thread.Ring, Completion);
      ++Reaped;
    }
    if (Submitted < Count || Reaped < Submitted) {
      Thread.Ready = false;
      return false;
    }
  }
  return true;
}

}  // namespace corvane
