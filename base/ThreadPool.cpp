#include "base/ThreadPool.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane {

struct TThreadPool::TState {
  std::size_t MostThreads;
  TThreadStarter Start;
  mutable std::mutex Mutex;
  std::condition_variable WorkReady;
  std::deque<std::packaged_task<void()>> Queue;
  std::size_t Threads = 0;
  std::size_t Idle = 0;
  std::size_t Running = 0;
  bool Closing = false;
};

namespace {

using TState = TThreadPool::TState;

void Serve(const std::shared_ptr<TState>& State) {
  std::unique_lock Lock(State->Mutex);
  for (;;) {
    ++State->Idle;
    State->WorkReady.wait(Lock, [&] { return !State->Queue.empty() || State->Closing; });
    --State->Idle;
    if (State->Queue.empty()) break;
    std::packaged_task<void()> Job = std::move(State->Queue.front());
    State->Queue.pop_front();
    ++State->Running;
    Lock.unlock();
    // A packaged task keeps what its job throws for the future; the catch
    // is for anything else, which must not end the process either.
    try {
      Job();
    } catch (...) {
    }
    Job = {};  // what the job holds goes before the next one starts
    Lock.lock();
    --State->Running;
  }
  --State->Threads;
}

}  // namespace

void StartDetachedThread(std::function<void()> Body) { std::thread(std::move(Body)).detach(); }

TThreadPool& TThreadPool::Shared() {
  static TThreadPool* const Pool = new TThreadPool();
  return *Pool;
}

TThreadPool::TThreadPool(std::size_t MostThreads, TThreadStarter Start)
    : FState(std::make_shared<TState>()) {
  FState->MostThreads = MostThreads;
  FState->Start = std::move(Start);
}

TThreadPool::~TThreadPool() {
  const std::lock_guard Lock(FState->Mutex);
  FState->Closing = true;
  FState->WorkReady.notify_all();
}

bool TThreadPool::Enqueue(std::packaged_task<void()> Job) {
  const std::lock_guard Lock(FState->Mutex);
  FState->Queue.push_back(std::move(Job));
  if (FState->Idle < FState->Queue.size() && FState->Threads < FState->MostThreads) {
    try {
      FState->Start([State = FState] { Serve(State); });
      ++FState->Threads;
    } catch (const std::system_error&) {
      // Fewer threads to be had: the ones there are take the job.
    } catch (const std::bad_alloc&) {
    }
  }
  if (FState->Threads == 0) {
    FState->Queue.pop_back();
    return false;
  }
  FState->WorkReady.notify_one();
  return true;
}

std::size_t TThreadPool::Threads() const {
  const std::lock_guard Lock(FState->Mutex);
  return FState->Threads;
}

std::size_t TThreadPool::JobsPending() const {
  const std::lock_guard Lock(FState->Mutex);
  return FState->Queue.size() + FState->Running;
}

void CloseOnPool(TUniqueFd Fd, TThreadPool& Pool) {
  // A job that is refused, or never runs, takes the descriptor with it and
  // closes it as it goes.
  Pool.TrySubmit([Fd = std::move(Fd)](std::stop_token) mutable { Fd.Close(); });
}

}  // namespace corvane
