#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The UTF-16 code units Utf8 takes where Windows counts a path's length
// (two for a character beyond the basic plane); a byte that is not UTF-8
// counts as one, as those file systems store it as one character.
std::size_t Utf16Units(std::string_view Utf8);

// The most UTF-16 units a path may take below a drive ("E:\" and the
// closing NUL take 4 of the 260 Windows allows).
inline constexpr std::size_t MaxWindowsPathUnits = 256;

// Name, cut at a character's end where FolderFromRoot (the folder's path
// from the target's root, ending with "/"), Name and Extension together
// would take more than MaxWindowsPathUnits; none when even a name of
// MinNameUnits would not fit, as a name cut shorter says nothing.
inline constexpr std::size_t MinNameUnits = 8;
std::optional<std::string> NameWithinWindowsPath(std::string_view FolderFromRoot, const std::string& Name,
                                                 std::string_view Extension);

}  // namespace corvane
