#include "cli/StopSignals.h"

#include <array>
#include <csignal>
#include <cstdlib>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

using namespace corvane;

namespace {

volatile std::sig_atomic_t GStopSignal = 0;
volatile std::sig_atomic_t GResized = 0;
std::array<int, 2> GStopPipe{-1, -1};
bool GPipeSignalWasIgnored = false;

extern "C" void OnStopSignal(int Signal) {
  // A second stop ends the program at once: the run may be stuck in a
  // call to a share that stopped answering, which only a fatal signal
  // ends. Every playlist is written under a temporary name first, so none
  // is left half written; the next run removes the temporary file.
  if (GStopSignal != 0) {
    if (Signal == SIGQUIT) ::_exit(128 + Signal);
    std::signal(Signal, SIG_DFL);
    ::raise(Signal);
    return;
  }
  const int SavedErrno = errno;
  GStopSignal = Signal;
  // Non-blocking: once the pipe holds a byte, more change nothing.
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = ::write(GStopPipe[1], &Byte, 1);
  errno = SavedErrno;
}

extern "C" void OnResize(int) {
  GResized = 1;
}

void Catch(int Signal, void (*Handler)(int)) {
  struct sigaction Action{};
  Action.sa_handler = Handler;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(Signal, &Action, nullptr);
}

}  // namespace

void corvane::CatchSignals() {
  // The pipe is made before the handlers that write to it, and a second call keeps it. If it
  // cannot be made, StopFd stays -1 and only the flag tells of a stop.
  if (GStopPipe[0] < 0 && ::pipe2(GStopPipe.data(), O_CLOEXEC | O_NONBLOCK) != 0) GStopPipe = {-1, -1};
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) Catch(Signal, OnStopSignal);
  Catch(SIGWINCH, OnResize);
  struct sigaction Previous{};
  sigaction(SIGPIPE, nullptr, &Previous);
  GPipeSignalWasIgnored = Previous.sa_handler == SIG_IGN;
  std::signal(SIGPIPE, SIG_IGN);
}

int corvane::StopFd() {
  return GStopPipe[0];
}

std::optional<int> corvane::StopSignal() {
  const int Signal = GStopSignal;
  return Signal == 0 ? std::nullopt : std::optional(Signal);
}

bool corvane::TakeResize() {
  if (GResized == 0) return false;
  // Cleared before the caller measures the terminal, so a resize during that marks it again.
  GResized = 0;
  return true;
}

bool corvane::PipeSignalWasIgnored() {
  return GPipeSignalWasIgnored;
}

void corvane::EndBySignal(int Signal) {
  if (Signal != SIGQUIT) {
    std::signal(Signal, SIG_DFL);
    sigset_t Only;
    sigemptyset(&Only);
    sigaddset(&Only, Signal);
    // A blocked signal would only stay pending, and raise would return without ending the program.
    sigprocmask(SIG_UNBLOCK, &Only, nullptr);
    std::raise(Signal);
  }
  std::_Exit(128 + Signal);
}
