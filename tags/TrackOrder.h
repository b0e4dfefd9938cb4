#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/TrackTag.h"

namespace corvane {

// One audio file of a folder, with its tag when it could be read.
struct TTrackEntry {
  std::string Name;               // the file's name in its folder
  std::optional<TTrackTag> Tag;   // none when the file gave no tag
};

// Play order of a folder's tracks:
// 1. by disc; a numbered track without a disc number belongs to disc 1;
// 2. within a disc, numbered tracks by number, then that disc's files with
//    a disc but no track number; files with neither come after all discs;
// 3. then by name with runs of digits compared as numbers ("2" before
//    "10", "01" equal to "1"), letters in any ASCII case alike;
// 4. then in listing order (NameSortsBefore), so the order is total.
bool TrackSortsBefore(const TTrackEntry& A, const TTrackEntry& B);

// Sorts Tracks into play order (TrackSortsBefore).
void SortTracks(std::vector<TTrackEntry>& Tracks);

// Names with runs of digits compared as numbers; negative, zero or
// positive as A sorts before, with or after B. Letters compare by their
// ASCII upper case, other bytes as they are; a run of digits sorts where
// '0' would.
int CompareNatural(std::string_view A, std::string_view B);

}  // namespace corvane
