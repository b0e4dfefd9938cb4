#pragma once

#include "io/FolderHandle.h"

#include <chrono>
#include <cstddef>

namespace corvane {

struct TListingSnapshot;

// A temporary file this old belongs to no write still going on: a write
// keeps its file for well under a second, even on a slow share.
inline constexpr std::chrono::seconds StaleTemporaryFileAge = std::chrono::hours(1);

// Removes the temporary files a killed or crashed run left in Folder: the
// entries of All (a full listing of Folder) whose name is exactly a
// temporary file's (IsTemporaryName), that are regular files (links not
// followed) and were last written more than MinimumAge before Now. Another
// run's file in use is younger and stays. Says how many it removed.
std::size_t SweepStaleTemporaryFiles(const TFolderHandle& Folder, const TListingSnapshot& All,
                                     std::chrono::system_clock::time_point Now,
                                     std::chrono::seconds MinimumAge = StaleTemporaryFileAge);

}  // namespace corvane
