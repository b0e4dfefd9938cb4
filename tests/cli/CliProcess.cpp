#include "CliProcess.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class TPipe {
public:
  TPipe() {
    if (::pipe2(FEnds.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~TPipe() {
    CloseRead();
    CloseWrite();
  }
  TPipe(const TPipe&) = delete;
  TPipe& operator=(const TPipe&) = delete;
  int Read() const { return FEnds[0]; }
  int Write() const { return FEnds[1]; }
  void CloseRead() { Close(FEnds[0]); }
  void CloseWrite() { Close(FEnds[1]); }

private:
  static void Close(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
  std::array<int, 2> FEnds{-1, -1};
};

// Reads both pipes to their end, whichever has data first.
void Drain(TPipe& Out, TPipe& Err, TCliResult& Result) {
  std::array<pollfd, 2> Fds{{{Out.Read(), POLLIN, 0}, {Err.Read(), POLLIN, 0}}};
  std::array<std::string*, 2> Into{&Result.Out, &Result.Err};
  int Open = 2;
  char Buffer[4096];
  while (Open > 0) {
    if (::poll(Fds.data(), Fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t I = 0; I < Fds.size(); ++I) {
      if (Fds[I].fd < 0 || Fds[I].revents == 0) continue;
      const ssize_t Got = ::read(Fds[I].fd, Buffer, sizeof Buffer);
      if (Got > 0) {
        Into[I]->append(Buffer, static_cast<std::size_t>(Got));
      } else if (Got == 0 || errno != EINTR) {
        Fds[I].fd = -1;
        --Open;
      }
    }
  }
}

} // namespace

TCliResult RunCli(const std::vector<std::string>& Arguments, const std::function<void(pid_t)>& WhileRunning) {
  std::vector<std::string> Argv{CORVANE_CLI};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Pointers;
  for (auto& Argument : Argv) Pointers.push_back(Argument.data());
  Pointers.push_back(nullptr);

  TPipe Out, Err;
  const pid_t Child = ::fork();
  if (Child < 0) throw std::runtime_error("fork failed");
  if (Child == 0) {
    ::dup2(Out.Write(), STDOUT_FILENO);
    ::dup2(Err.Write(), STDERR_FILENO);
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(Name);
    ::execv(Pointers[0], Pointers.data());
    ::_exit(127);
  }
  Out.CloseWrite();
  Err.CloseWrite();
  if (WhileRunning) WhileRunning(Child);

  TCliResult Result;
  Drain(Out, Err, Result);
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {}
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return Result;
}
