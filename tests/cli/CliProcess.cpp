/*
 * Runs a program as a child process and collects its exit status and output for the command-line
 * tests. The corvane-cli entry points only put the binary's path before the arguments and hand
 * over to the general ones. A captured run goes through pipe, fork and exec, then reads both
 * streams to their end and reaps the child last. A caller that starts a child without capturing
 * owns the descriptors and must reap it, which the timed wait does.
 */
#include "CliProcess.h"

#include "TempTree.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class TPipe {
public:
  TPipe() {
    // Close-on-exec keeps these ends out of every program started; only the copies made by dup2
    // reach the child.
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
    // Marks the end as closed, so the destructor cannot close a number that has since been reused.
    Fd = -1;
  }
  std::array<int, 2> FEnds{-1, -1};
};

// Reads the pipes to their end, whichever has data first; -1 for none.
void Drain(int OutFd, int ErrFd, TCliResult& Result) {
  std::array<pollfd, 2> Fds{{{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}}};
  std::array<std::string*, 2> Into{&Result.Out, &Result.Err};
  int Open = (OutFd >= 0) + (ErrFd >= 0);
  char Buffer[4096];
  while (Open > 0) {
    if (::poll(Fds.data(), Fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t I = 0; I < Fds.size(); ++I) {
      // A hang-up with no data also sets revents; read then returns 0, which retires the stream
      // below.
      if (Fds[I].fd < 0 || Fds[I].revents == 0) continue;
      const ssize_t Got = ::read(Fds[I].fd, Buffer, sizeof Buffer);
      if (Got > 0) {
        Into[I]->append(Buffer, static_cast<std::size_t>(Got));
      } else if (Got == 0 || errno != EINTR) {
        // poll skips negative descriptors, so the other stream can go on alone.
        Fds[I].fd = -1;
        --Open;
      }
    }
  }
}

// Exit code 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int StatusOf(int WaitStatus) {
  return WIFEXITED(WaitStatus) ? WEXITSTATUS(WaitStatus) : 128 + WTERMSIG(WaitStatus);
}

} // namespace

pid_t StartCli(const std::vector<std::string>& Arguments, int OutFd, int ErrFd, const std::string& WorkingFolder) {
  std::vector<std::string> Argv{CORVANE_CLI};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  return StartProgram(Argv, OutFd, ErrFd, WorkingFolder);
}

pid_t StartProgram(std::vector<std::string> Argv, int OutFd, int ErrFd, const std::string& WorkingFolder,
                   std::optional<std::size_t> AddressSpaceBytes) {
  std::vector<char*> Pointers;
  // These point into Argv's own strings, so Argv must stay unchanged until exec.
  for (auto& Argument : Argv) Pointers.push_back(Argument.data());
  Pointers.push_back(nullptr);

  const pid_t Child = ::fork();
  if (Child < 0) throw std::runtime_error("fork failed");
  if (Child == 0) {
    // The test program may ignore SIGPIPE; the program must start as a shell starts it.
    std::signal(SIGPIPE, SIG_DFL);
    for (const auto& [From, To] : {std::pair{OutFd, STDOUT_FILENO}, std::pair{ErrFd, STDERR_FILENO}}) {
      // The copy from dup2 lacks the close-on-exec flag and so survives exec.
      if (From < 0) ::close(To);
      else if (From != To) ::dup2(From, To);
    }
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(Name);
    // Failed setup ends with 126 and a failed exec with 127, which the parent sees as ordinary
    // exit codes. _exit leaves the parent's copied stdio buffers unflushed.
    if (!WorkingFolder.empty() && ::chdir(WorkingFolder.c_str()) != 0) ::_exit(126);
    if (AddressSpaceBytes) {
      const rlimit Limit{*AddressSpaceBytes, *AddressSpaceBytes};
      if (::setrlimit(RLIMIT_AS, &Limit) != 0) ::_exit(126);
    }
    ::execvp(Pointers[0], Pointers.data());
    ::_exit(127);
  }
  return Child;
}

std::optional<int> AwaitCli(pid_t Child, std::chrono::milliseconds Limit) {
  const auto GiveUp = std::chrono::steady_clock::now() + Limit;
  int Status = 0;
  // Checks about every 5 ms; a Limit of zero skips the loop and kills the child at once.
  while (std::chrono::steady_clock::now() < GiveUp) {
    const pid_t Done = ::waitpid(Child, &Status, WNOHANG);
    if (Done == Child) return StatusOf(Status);
    if (Done < 0 && errno != EINTR) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(Child, SIGKILL);
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {}
  return std::nullopt;
}

TCliResult RunCli(const std::vector<std::string>& Arguments, const TCliRun& How) {
  std::vector<std::string> Argv{CORVANE_CLI};
  Argv.insert(Argv.end(), Arguments.begin(), Arguments.end());
  return RunProgram(Argv, How);
}

TCliResult RunProgram(const std::vector<std::string>& Argv, const TCliRun& How) {
  TPipe Out, Err;
  int OutFd = Out.Write();
  int Full = -1;
  if (How.Stdout == TCliStdout::Full) OutFd = Full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (How.Stdout == TCliStdout::Closed) OutFd = -1;
  const pid_t Child = StartProgram(Argv, OutFd, Err.Write(), How.WorkingFolder, How.AddressSpaceBytes);
  if (Full >= 0) ::close(Full);
  // While the parent holds a write end, the pipe never reports its end and Drain would wait
  // forever.
  Out.CloseWrite();
  Err.CloseWrite();
  if (How.WhileRunning) How.WhileRunning(Child);

  TCliResult Result;
  // Must come before waitpid: a child blocked on a full pipe would never exit.
  Drain(Out.Read(), Err.Read(), Result);
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {}
  Result.Status = StatusOf(Status);
  return Result;
}

std::string CliWithTagReader(const TTempTree& Tree, const std::string& Script) {
  Tree.MakeFolder("install/bin");
  Tree.MakeFolder("install/libexec/corvane");
  const std::string Cli = Tree.Path("install/bin/corvane-cli");
  // A hard link cannot cross file systems, hence the copy, which throws if it fails too.
  if (::link(CORVANE_CLI, Cli.c_str()) != 0) std::filesystem::copy_file(CORVANE_CLI, Cli);
  Tree.WriteFile("install/libexec/corvane/corvane-tag-reader", "#!/bin/sh\n" + Script + "\n");
  Tree.SetMode("install/libexec/corvane/corvane-tag-reader", 0755);
  return Cli;
}
