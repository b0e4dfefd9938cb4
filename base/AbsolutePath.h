#pragma once

#include <string>

namespace corvane {

// Path made absolute against the working folder, with "." parts and doubled
// separators dropped; ".." stays, as the file system resolves it through
// links. An absolute or empty Path, or one when the working folder cannot
// be read, comes back unchanged.
std::string AbsolutePath(const std::string& Path);

}  // namespace corvane
