#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "base/UniqueFd.h"

namespace corvane {

// Starts Body on a thread of its own that nobody joins; throws
// std::system_error or std::bad_alloc when no thread is to be had.
using TThreadStarter = std::function<void(std::function<void()> Body)>;

// The starter every pool uses unless told otherwise: a detached std::thread.
void StartDetachedThread(std::function<void()> Body);

// Runs jobs on a bounded set of threads that are started only when a job
// finds none idle, and are never joined: a job stuck in a call on storage
// that stopped answering holds its own thread and nobody else.
//
// A job gets the stop token it was submitted with and answers through a
// future, which carries its result or its exception; nothing escapes a
// pool thread. When not even one thread could be started the job is
// refused, so the caller does the work itself: a resource limit costs
// speed, never the run.
class TThreadPool {
public:
  static constexpr std::size_t DefaultMostThreads = 32;

  // The process's pool. It is never destroyed, so threads still inside a
  // job at exit never see it go.
  static TThreadPool& Shared();

  explicit TThreadPool(std::size_t MostThreads = DefaultMostThreads, TThreadStarter Start = StartDetachedThread);
  // Idle threads end; busy ones end after their job (and the jobs still queued).
  ~TThreadPool();
  TThreadPool(const TThreadPool&) = delete;
  TThreadPool& operator=(const TThreadPool&) = delete;

  // Queues Job(Stop); none when no thread can run it (nor memory hold it).
  template <class TJob>
  auto TrySubmit(TJob Job, std::stop_token Stop = {})
      -> std::optional<std::future<std::invoke_result_t<TJob&, std::stop_token>>> {
    using TResult = std::invoke_result_t<TJob&, std::stop_token>;
    try {
      std::packaged_task<TResult()> Task(
          [Job = std::move(Job), Stop = std::move(Stop)]() mutable -> TResult { return Job(Stop); });
      std::future<TResult> Result = Task.get_future();
      if (!Enqueue(std::packaged_task<void()>([Task = std::move(Task)]() mutable { Task(); }))) return std::nullopt;
      return Result;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }

  // Threads started and not ended.
  std::size_t Threads() const;
  // Jobs queued or running.
  std::size_t JobsPending() const;

  struct TState;

private:
  bool Enqueue(std::packaged_task<void()> Job);

  std::shared_ptr<TState> FState;
};

// Closes Fd on a job of Pool, so that the caller need not wait for it: on
// a network or FUSE file system a close waits for the server even after a
// read (FUSE's flush, NFSv4's CLOSE). Closed here when no job can be queued.
void CloseOnPool(TUniqueFd Fd, TThreadPool& Pool = TThreadPool::Shared());

}  // namespace corvane
