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

// Sorts a folder's Tracks into play order:
// 1. by disc; a numbered track without a disc number belongs to the one
//    disc the folder's other files name, else to disc 1;
// 2. within a disc, by vinyl side (A before B; a number without a side
//    before any side), then by track number, then the hidden track
//    numbered 0, then that disc's files with a disc but no track number;
//    files with neither come after all discs. A file whose tag gives no
//    track number (or that has no readable tag at all, a cut copy) takes
//    the number its name starts with ("03 - Song", "B2 Song"; up to three
//    digits, then a space, '.', '-', '_' or ')'). When two files of one
//    disc have the same side and number (numbering that restarts on each
//    side of a record), that disc's numbers say nothing and it goes by
//    name;
// 3. then by name with runs of digits compared as numbers ("2" before
//    "10", "01" equal to "1"), letters in any ASCII case alike;
// 4. then in listing order (NameSortsBefore), so the order is total.
void SortTracks(std::vector<TTrackEntry>& Tracks);

// Names with runs of digits compared as numbers; negative, zero or
// positive as A sorts before, with or after B. Letters compare by their
// ASCII upper case, other bytes as they are; a run of digits sorts where
// '0' would.
int CompareNatural(std::string_view A, std::string_view B);

}  // namespace corvane
