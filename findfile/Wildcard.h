#pragma once

#include "base/AsciiCase.h"

#include <string_view>

namespace corvane {

// Matches a file name against a pattern of literal bytes, "*" (any run of
// bytes, also none) and "?" (exactly one byte). Letters compare ASCII
// case-insensitively, so "*.mp3" matches "SONG.MP3"; other bytes compare
// exactly. A pattern ending in ".*" also matches names without that dot, so
// "*.*" matches every name and "track.*" matches "track". An empty pattern
// matches nothing.
bool WildcardMatch(std::string_view Pattern, std::string_view Name);

// True when both texts are equal after ASCII upper-casing.
bool SameTextAscii(std::string_view A, std::string_view B);

}  // namespace corvane
