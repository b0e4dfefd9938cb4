#pragma once

#include "playlist/RunOptions.h"

#include <string>
#include <variant>
#include <vector>

inline constexpr const char* UsageLine =
    "Usage: corvane-cli [--every] [--central DIR] [--folder-names] [--overwrite] [--dry-run] [--quiet]\n"
    "                   [--relative] [--extended] [--eol crlf|lf] [--m3u8] ROOT...\n";

// What the command line asks for.
struct TCommandLine {
  enum class TAction { Run, Help, Version };
  TAction Action = TAction::Run;
  TRunOptions Options;
  bool Quiet = false;
};

// Why a command line cannot be used.
struct TUsageError {
  std::string Text;
};

std::variant<TCommandLine, TUsageError> ParseCommandLine(const std::vector<std::string>& Arguments);
