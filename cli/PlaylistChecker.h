#pragma once

#include "cli/CommandLine.h"
#include "cli/OutputWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// What a --check found, over every playlist it read.
struct TCheckSummary {
  int Playlists = 0, Entries = 0, Dropped = 0, Unreadable = 0;
};

// Reads each of Playlists back as the reader --check (or --for) names
// would, and tells of every entry it would drop: a JSON event each on Out
// with --json, a line each through Say unless quiet.
TCheckSummary CheckPlaylists(const std::vector<std::string>& Playlists, const TCommandLine& Line,
                             TOutputWriter& Out, const std::function<void(const std::string&)>& Say);

// The reader a check reads as, as a person reads it.
std::string CheckedReaderName(const TCommandLine& Line);

// The closing line and event of a check.
std::string CheckSummaryLine(const TCheckSummary& Summary, const TCommandLine& Line);
std::string CheckSummaryJson(const TCheckSummary& Summary, const TCommandLine& Line);

}  // namespace corvane
