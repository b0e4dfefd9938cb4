#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How a run of the built corvane-cli ended.
struct TCliResult {
  int Status = -1; // exit status, or 128 + the signal that ended it
  std::string Out, Err;
};

// Where the program's standard output goes.
enum class TCliStdout {
  Captured,  // a pipe read into TCliResult::Out
  Full,      // /dev/full: every write fails with ENOSPC
  Closed,    // no descriptor 1 at all, as ">&-" leaves it
};

struct TCliRun {
  TCliStdout Stdout = TCliStdout::Captured;
  // The working folder of the program; the test's own when empty.
  std::string WorkingFolder = {};
  // Called with the child's id before its output is read.
  std::function<void(pid_t)> WhileRunning = {};
  // The child's address-space limit (RLIMIT_AS), as "ulimit -v" sets it.
  std::optional<std::size_t> AddressSpaceBytes = std::nullopt;
};

// Runs corvane-cli with Arguments and no display in its environment
// (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset).
TCliResult RunCli(const std::vector<std::string>& Arguments, const TCliRun& How = {});

inline TCliResult RunCli(const std::vector<std::string>& Arguments, const std::function<void(pid_t)>& WhileRunning) {
  return RunCli(Arguments, TCliRun{.WhileRunning = WhileRunning});
}

// Starts corvane-cli as RunCli does, with its standard output and error on
// the given descriptors (-1: closed), and returns at once.
pid_t StartCli(const std::vector<std::string>& Arguments, int OutFd, int ErrFd, const std::string& WorkingFolder = {});

// StartCli and RunCli for any program (found on PATH), with its arguments.
pid_t StartProgram(std::vector<std::string> Argv, int OutFd, int ErrFd, const std::string& WorkingFolder = {},
                   std::optional<std::size_t> AddressSpaceBytes = std::nullopt);
TCliResult RunProgram(const std::vector<std::string>& Argv, const TCliRun& How = {});

// A copy of corvane-cli in Tree's "install/bin", whose tag reader helper
// (which the program finds beside itself) is the shell script Script: a
// helper that fails or hangs as a real one might. Its path.
class TTempTree;
std::string CliWithTagReader(const TTempTree& Tree, const std::string& Script);

// How the child ended (as TCliResult::Status), or none when it was still
// running after Limit; it is then killed and reaped.
std::optional<int> AwaitCli(pid_t Child, std::chrono::milliseconds Limit);
