#pragma once

#include "playlist/PlaylistLayout.h"
#include "playlist/WriteErrors.h"
#include "playlist/WriteFileAtomically.h"

#include <string>
#include <vector>

namespace corvane {

// The playlist's bytes: every line followed by LineEnd, no BOM.
std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd = TLineEnd::CrLf);

}  // namespace corvane
