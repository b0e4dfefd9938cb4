#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A fresh name for a hidden temporary file: ".corvane-" and ten characters
// of [a-z0-9]. Short, so it fits wherever the file it stands in for does,
// and hidden, so no existing-playlist test ever takes it for a playlist.
std::string RandomTemporaryName();

// Name is exactly such a name; nothing else is ever taken for one.
bool IsTemporaryName(std::string_view Name);

}  // namespace corvane
