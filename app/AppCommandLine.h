#pragma once

#include "playlist/RunOptions.h"

#include <string>
#include <variant>
#include <vector>

inline constexpr const char* AppUsageLine = "Usage: corvane [--rules classic|today] [Qt's options]\n";

// What corvane's own arguments ask for; everything else is Qt's (such as
// -platform or -style) and left to it.
struct TAppCommandLine {
  bool Help = false;
  // The rules the window starts with.
  corvane::TCollectionRules Rules = corvane::TCollectionRules::Classic;
};

struct TAppUsageError {
  std::string Text;
};

std::variant<TAppCommandLine, TAppUsageError> ParseAppCommandLine(const std::vector<std::string>& Arguments);

// What --help prints.
std::string AppHelpText();
