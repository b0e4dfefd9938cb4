// The process's thread pool: jobs answer through futures, the pool never
// runs more threads than its bound, a stuck job holds up nobody, and when
// no thread can be started the caller is told so instead of the process
// ending.
#include "base/PumpedWait.h"
#include "base/ThreadPool.h"

#include "ReadAheadTestSupport.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

using namespace corvane;

namespace {

using namespace std::chrono_literals;
using corvane::TThreadPool;

// Bounded at 20 s so that a job that never ends fails the test instead of hanging it. The result
// stays in the future, so a job that threw counts as finished too.
bool Finished(const std::future<void>& Future) { return Future.wait_for(20s) == std::future_status::ready; }

TEST(ThreadPool, FuturesCarryTheJobsResultsAndExceptions) {
  TThreadPool Pool(2);
  auto Answer = Pool.TrySubmit([](std::stop_token) { return 42; });
  auto Failure = Pool.TrySubmit([](std::stop_token) -> int { throw std::runtime_error("no disk"); });
  ASSERT_TRUE(Answer && Failure);
  EXPECT_EQ(Answer->get(), 42);
  try {
    // Rethrows the job's exception on this thread; reaching the line below means get() returned
    // normally.
    Failure->get();
    ADD_FAILURE() << "the job's exception was lost";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "no disk");
  }
}

TEST(ThreadPool, NeverRunsMoreJobsAtOnceThanItsThreadBound) {
  TThreadPool Pool(2);
  TGate Release;
  std::mutex Mutex;
  std::condition_variable Started;
  int Running = 0, MostRunning = 0;
  std::vector<std::future<void>> Jobs;
  for (int I = 0; I < 6; ++I) {
    Jobs.push_back(*Pool.TrySubmit([&](std::stop_token) {
      {
        const std::lock_guard Lock(Mutex);
        // Counted under the lock at the moment a job enters, so a third job running even briefly
        // would leave 3 here.
        MostRunning = std::max(MostRunning, ++Running);
        Started.notify_all();
      }
      // Waited for outside the lock, or the second job could not get in to count itself.
      Release.Await();
      const std::lock_guard Lock(Mutex);
      --Running;
    }));
  }
  EXPECT_EQ(Pool.Threads(), 2u);
  // Running jobs count as pending too: none can end while the gate is shut, so however many have
  // started, the sum is six.
  EXPECT_EQ(Pool.JobsPending(), 6u);
  {
    // Both threads must be inside a job before the gate opens; otherwise the first could finish
    // before the second began and MostRunning might stay at 1.
    std::unique_lock Lock(Mutex);
    EXPECT_TRUE(Started.wait_for(Lock, 20s, [&] { return Running == 2; }));
  }
  Release.Open();
  for (const auto& Job : Jobs) EXPECT_TRUE(Finished(Job));
  // Read without the lock: all six futures are ready, so no job writes it any more.
  EXPECT_EQ(MostRunning, 2);
  EXPECT_EQ(Pool.Threads(), 2u) << "threads are kept for later jobs";
}

TEST(ThreadPool, AStuckJobHoldsUpNoOtherWhileThreadsRemain) {
  TThreadPool Pool(3);
  TGate Release;
  auto Stuck = *Pool.TrySubmit([&](std::stop_token) { Release.Await(); });
  std::vector<std::future<void>> Quick;
  for (int I = 0; I < 10; ++I) Quick.push_back(*Pool.TrySubmit([](std::stop_token) {}));
  for (const auto& Job : Quick) EXPECT_TRUE(Finished(Job));
  // A wait of zero only polls: the ten quick jobs got through on the other two threads while this
  // one still stood at the gate.
  EXPECT_NE(Stuck.wait_for(0s), std::future_status::ready);
  // The job refers to the local gate, so it has to be let go and seen to end before the test
  // returns.
  Release.Open();
  EXPECT_TRUE(Finished(Stuck));
}

TEST(ThreadPool, TheRunsStopReachesItsJobsAndNoOther) {
  TThreadPool Pool(2);
  std::stop_source Run;
  const auto AwaitStop = [](std::stop_token Token) {
    std::mutex Mutex;
    std::condition_variable_any Stopped;
    std::unique_lock Lock(Mutex);
    // The predicate never holds, so just a stop request or the 20 s end this wait, and the return
    // value tells which. A stop requested before the job starts is not lost, as the token
    // remembers it.
    Stopped.wait_for(Lock, Token, 20s, [] { return false; });
    return Token.stop_requested();
  };
  auto OfTheRun = *Pool.TrySubmit(AwaitStop, Run.get_token());
  // Submitted without a token of its own, so the one it receives can never be asked to stop.
  auto Unstoppable = *Pool.TrySubmit([](std::stop_token Token) { return Token.stop_possible(); });
  Run.request_stop();
  EXPECT_TRUE(OfTheRun.get());
  EXPECT_FALSE(Unstoppable.get());
}

enum class TStartFailure { SystemError, OutOfMemory };

struct TStartCase {
  std::string Says;
  // How many starts succeed; from then on each further one throws.
  int ThreadsThatStart;
  TStartFailure Failure;
};

void PrintTo(const TStartCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ThreadStart : public testing::TestWithParam<TStartCase> {};

// Without a thread at all the job is refused, so the caller does it; with
// at least one the jobs wait their turn and all run.
TEST_P(ThreadStart, FailureLeavesTheWorkToTheThreadsThereAreOrToTheCaller) {
  const TStartCase& Row = GetParam();
  int Started = 0;
  TThreadPool Pool(4, [&](std::function<void()> Body) {
    if (Started == Row.ThreadsThatStart) {
      if (Row.Failure == TStartFailure::OutOfMemory) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++Started;
    corvane::StartDetachedThread(std::move(Body));
  });
  TGate Release;
  std::vector<std::future<void>> Jobs;
  int Refused = 0;
  for (int I = 0; I < 5; ++I) {
    // Jobs held at the gate keep their threads busy, so the pool has reason to start more. With
    // two threads, two jobs can run and three queue.
    auto Job = Pool.TrySubmit([&](std::stop_token) { Release.Await(); });
    if (Job) Jobs.push_back(std::move(*Job));
    else ++Refused;
  }
  Release.Open();
  EXPECT_EQ(Pool.Threads(), static_cast<std::size_t>(Row.ThreadsThatStart));
  // A failed start refuses a job only when the pool has no thread at all; with one or two, the
  // later jobs are queued instead.
  EXPECT_EQ(Refused, Row.ThreadsThatStart == 0 ? 5 : 0);
  for (const auto& Job : Jobs) EXPECT_TRUE(Finished(Job));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ThreadStart,
    testing::Values(TStartCase{"no thread can be started for lack of resources", 0, TStartFailure::SystemError},
                    TStartCase{"no thread can be started for lack of memory", 0, TStartFailure::OutOfMemory},
                    TStartCase{"only the first thread starts", 1, TStartFailure::SystemError},
                    TStartCase{"two of four threads start", 2, TStartFailure::OutOfMemory}),
    [](const testing::TestParamInfo<TStartCase>& Info) { return TestName(Info.param.Says); });

// A descriptor handed to the pool is closed by a job, or before the call
// returns when no thread can be had: the pipe's read end sees its writer go.
TEST(CloseOnPool, ClosesTheDescriptorOnAJobOrAtOnce) {
  for (const int ThreadsThatStart : {1, 0}) {
    SCOPED_TRACE(ThreadsThatStart);
    TThreadPool Pool(2, [&](std::function<void()> Body) {
      if (ThreadsThatStart == 0) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      corvane::StartDetachedThread(std::move(Body));
    });
    int Ends[2];
    ASSERT_EQ(::pipe2(Ends, O_CLOEXEC), 0);
    const corvane::TUniqueFd ReadEnd(Ends[0]);
    corvane::CloseOnPool(corvane::TUniqueFd(Ends[1]), Pool);
    pollfd Watch{ReadEnd.Get(), POLLIN, 0};
    // With no thread the writer must already be closed when CloseOnPool returns, so poll gets no
    // time at all; with one, the job has up to 30 s.
    ASSERT_EQ(::poll(&Watch, 1, ThreadsThatStart == 0 ? 0 : 30000), 1);
    // Poll reports a hang-up although only POLLIN was asked for.
    EXPECT_TRUE(Watch.revents & POLLHUP);
  }
}

TEST(PumpedWait, EndsWhenTheFutureIsReadyOrTheCallerGivesUp) {
  TThreadPool Pool(1);
  TGate Release;
  auto Slow = *Pool.TrySubmit([&](std::stop_token) { Release.Await(); });
  int Asked = 0;
  // The callback answers true at 1 and 2 and false at 3, which ends the wait while the job is
  // still at its gate.
  EXPECT_EQ(corvane::PumpedWait(Slow, [&] { return ++Asked < 3; }), corvane::TWaitEnd::GivenUp);
  EXPECT_EQ(Asked, 3);
  Release.Open();
  // Giving up left the future usable, so the same one can be waited for again.
  EXPECT_EQ(corvane::PumpedWait(Slow, [] { return true; }), corvane::TWaitEnd::Ready);
}

TEST(PumpedWait, SeesAConditionThatBecameTrueWhileTheCallerWasAsked) {
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Done = false;
  std::unique_lock Lock(Mutex);
  // The answer arrives while the application handles input, and the caller
  // stops wanting it at the same moment: it is there, so it counts.
  const auto Keep = [&] {
    // Locks the mutex the test already holds through Lock, so PumpedWait has to release it around
    // this call. Nobody is notified either: the condition must be looked at again after the
    // callback.
    const std::lock_guard Inner(Mutex);
    Done = true;
    return false;
  };
  EXPECT_EQ(corvane::PumpedWait(Lock, Changed, [&] { return Done; }, Keep), corvane::TWaitEnd::Ready);
  EXPECT_TRUE(Lock.owns_lock());
}

}  // namespace
