#pragma once

#include "playlist/RunOptions.h"

#include <optional>
#include <string>

namespace corvane {

// Puts Options under Rules with the defaults that go with them, for every
// program that offers both (the window, corvane-cli): lines end in CR LF
// under the classic rules, as the window's always did, and in LF under
// today's, as today's players and tools expect. The options a person
// chooses (where playlists go, how they are named, overwriting) mean the
// same under both and are left as they are.
void UseCollectionRules(TRunOptions& Options, TCollectionRules Rules);

// The first root of Options that is not a folder, as it was given, if any:
// under today's rules a share that is not mounted must fail the run before
// anything is written.
std::optional<std::string> RootThatIsNotAFolder(const TRunOptions& Options);

}  // namespace corvane
