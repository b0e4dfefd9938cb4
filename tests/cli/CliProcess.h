#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// How a run of the built corvane-cli ended.
struct TCliResult {
  int Status = -1; // exit status, or 128 + the signal that ended it
  std::string Out, Err;
};

// Runs corvane-cli with Arguments and no display in its environment
// (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset). WhileRunning, when
// given, is called with the child's id before its output is read.
TCliResult RunCli(const std::vector<std::string>& Arguments,
                  const std::function<void(pid_t)>& WhileRunning = {});
