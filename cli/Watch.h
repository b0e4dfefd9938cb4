#pragma once

#include "playlist/RunOptions.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace corvane {

struct TWatchSettings {
  // A changed folder is synced once it has been quiet this long, so a
  // copy of an album in progress gives one update, not one a file.
  std::chrono::milliseconds QuietFor{500};
  // Where folders could not all be watched (the system's limit of
  // watches), the trees are synced this often instead.
  std::chrono::milliseconds Periodic{60000};
  // A limit of watches below the system's, taken as the system's would be
  // (ENOSPC): how a test reaches the limit without changing the machine's.
  std::optional<std::size_t> MostWatches;
};

// Watches Options' roots (and the central folder) with inotify, calls
// Sync once the watches are in place (so no change after it goes unseen),
// and then after every change, once quiet, until Stop is requested or a
// stop signal comes. Busy names the folders (ending "/") still changing,
// which that sync must leave as they are. Blocks in poll(2) while nothing changes. Say
// tells a person what the watch could not do (the watch limit).
void WatchAndSync(const TRunOptions& Options, std::stop_source& Stop,
                  const std::function<void(const TRunOptions&, const std::set<std::string>& Busy)>& Sync,
                  const std::function<void(const std::string&)>& Say, TWatchSettings Settings = {});

}  // namespace corvane
