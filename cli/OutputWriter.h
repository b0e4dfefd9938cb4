#pragma once

#include <string>
#include <string_view>

namespace corvane {

// How writing to the output stands.
enum class TOutputState {
  Open,
  Stopped,     // a stop signal came while the output had no room; the rest is dropped
  BrokenPipe,  // the reader went away (EPIPE)
  Failed,      // a write failed for another reason (Errno says why)
};

// Whether output is handed on as it comes or gathered first.
enum class TOutputBuffering {
  Records, // each Write at once, for a person watching a terminal
  Blocks,  // up to one pipe buffer's worth at a time, for a file or a pipe
};

// Writes to one file descriptor (standard output) and checks every write.
// A blocked reader never holds the program: each write waits with poll()
// on the output and on StopFd, which a signal handler makes readable, and
// writes at most PIPE_BUF bytes once the output has room, so a pipe never
// blocks it. After a stop, output that has room still takes what is
// written (the reader learns of every playlist made), but nothing waits
// for room any more. Once the state is not Open, everything more is dropped.
class TOutputWriter {
public:
  TOutputWriter(int Fd, int StopFd, TOutputBuffering Buffering);
  TOutputWriter(const TOutputWriter&) = delete;
  TOutputWriter& operator=(const TOutputWriter&) = delete;

  // Bytes should be whole records (a line, a path with its NUL). False once
  // the output is no longer Open.
  bool Write(std::string_view Bytes);
  // Writes out what is gathered, then closes the descriptor, whose close
  // may be the first to report a lost write (NFS, a full disk).
  bool Finish();

  TOutputState State() const { return FState; }
  int Errno() const { return FErrno; }

private:
  bool Flush();
  bool WriteOut(std::string_view Bytes);

  int FFd;
  int FStopFd;
  TOutputBuffering FBuffering;
  std::string FPending;
  TOutputState FState = TOutputState::Open;
  int FErrno = 0;
};

}  // namespace corvane
