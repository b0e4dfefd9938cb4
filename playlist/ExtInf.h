#pragma once

#include <optional>
#include <string>

#include "tags/TrackTag.h"

namespace corvane {

// The #EXTINF line before a file in an extended playlist:
// "#EXTINF:<seconds>,<title>", the seconds from the tag's duration (-1 when
// there is no tag or it holds no duration), the title as TrackTitle gives
// it ("Artist - Title", one of them, or the file's name without its
// extension). Line breaks and other control bytes in the tag's texts become
// spaces, so the entry stays on one line.
std::string ExtInfLine(const std::string& FileName, const std::optional<TTrackTag>& Tag);

}  // namespace corvane
