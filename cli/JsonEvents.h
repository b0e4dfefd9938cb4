#pragma once

#include "playlist/RunObserver.h"
#include "playlist/SyncRun.h"

#include <string>

namespace corvane {

// What the closing "summary" event counts.
struct TRunSummary {
  int Files = 0;
  int New = 0, Replaced = 0, Unchanged = 0, DryRun = 0;
  int Skipped = 0, Unreadable = 0, Failed = 0;
  bool Cancelled = false;
  double Seconds = 0;
};

// One line of the JSON Lines output (ended by "\n") for each event. Names
// and paths are byte strings as JsonString writes them.
std::string JsonLine(const corvane::TPlaylistWritten& Playlist);
std::string JsonLine(const corvane::TFolderSkipped& Skipped);
std::string JsonLine(const corvane::TFileLeftOut& LeftOut);
std::string JsonLine(const corvane::TTagNotRead& NotRead);
std::string JsonLine(const corvane::TFolderFailed& Failed);
std::string JsonLine(const TRunSummary& Summary);
// A sync's change, and the summary that closes a sync.
std::string JsonLine(const corvane::TSyncEvent& Event);
std::string JsonLine(const corvane::TSyncReport& Report, double Seconds);
// A sync's change as one line for a person: "write PATH", "rename OLD -> NEW".
std::string SyncLine(const corvane::TSyncEvent& Event);

}  // namespace corvane
