#include "cli/OutputWriter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

using namespace corvane;

corvane::TOutputWriter::TOutputWriter(int Fd, int StopFd, TOutputBuffering Buffering)
    : FFd(Fd), FStopFd(StopFd), FBuffering(Buffering) {}

bool corvane::TOutputWriter::Write(std::string_view Bytes) {
  if (FState != TOutputState::Open) return false;
  FPending.append(Bytes);
  if (FBuffering == TOutputBuffering::Records || FPending.size() >= PIPE_BUF)
    return Flush();
  return true;
}

bool corvane::TOutputWriter::Finish() {
  const bool Flushed = Flush();
  if (FFd < 0) return Flushed;
  const int Result = ::close(FFd);
  FFd = -1;
  // A close interrupted by a signal has still released the descriptor (Linux).
  if (Result != 0 && errno != EINTR && FState == TOutputState::Open) {
    FState = TOutputState::Failed;
    FErrno = errno;
  }
  return FState == TOutputState::Open;
}

bool corvane::TOutputWriter::Flush() {
  if (FState != TOutputState::Open) return false;
  const bool Written = WriteOut(FPending);
  FPending.clear();
  return Written;
}

bool corvane::TOutputWriter::WriteOut(std::string_view Bytes) {
  while (!Bytes.empty()) {
    std::array<pollfd, 2> Waits{{{FFd, POLLOUT, 0}, {FStopFd, POLLIN, 0}}};
    const int Ready = ::poll(Waits.data(), FStopFd >= 0 ? 2 : 1, -1);
    if (Ready < 0) {
      // The handler's byte in the stop pipe ends the wait on the next round.
      if (errno == EINTR) continue;
      FState = TOutputState::Failed;
      FErrno = errno;
      return false;
    }
    // A stop only ends a wait: output that has room still takes what was
    // printed, so the reader learns of every playlist written before it.
    // POLLERR, POLLHUP and POLLNVAL are left to the write, which says why.
    if (Waits[0].revents == 0) {
      FState = TOutputState::Stopped;
      return false;
    }
    const ssize_t Written = ::write(FFd, Bytes.data(), std::min<std::size_t>(Bytes.size(), PIPE_BUF));
    if (Written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      FState = errno == EPIPE ? TOutputState::BrokenPipe : TOutputState::Failed;
      FErrno = errno;
      return false;
    }
    Bytes.remove_prefix(static_cast<std::size_t>(Written));
  }
  return true;
}
