#pragma once

#include <memory>

#include "tags/TrackTag.h"

namespace corvane {

// The reader of today's rules, the same for every program that runs them
// (corvane-cli, the window under today's rules, the benchmark), so that
// they read every file alike.
std::unique_ptr<TTagReader> MakeTodaysTagReader();

}  // namespace corvane
