#pragma once

#include "playlist/PlaylistLayout.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// A playlist file could not be created (or put in place).
class EFCreateError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Writing a created playlist failed part-way (for instance a full disk).
class EWriteError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace corvane {
// Writes Lines, each followed by LineEnd, as the file FileName. The text goes
// to a temporary file beside the target that is renamed over it only once
// complete, so a failure never leaves a partial playlist nor harms the file
// it would have replaced. Throws EFCreateError or EWriteError.
void WritePlaylist(const std::string& FileName, const std::vector<std::string>& Lines,
                   TLineEnd LineEnd = TLineEnd::CrLf);

// As WritePlaylist, but asks MayStay before the result is final: before a
// file that was there is replaced, or after a new file was put where
// nothing was. False leaves the target as it was before the call (a new
// file removed again, an old one untouched) and returns false.
bool WritePlaylistIf(const std::string& FileName, const std::vector<std::string>& Lines, TLineEnd LineEnd,
                     const std::function<bool()>& MayStay);

// The playlist's bytes: every line followed by LineEnd, no BOM.
std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd = TLineEnd::CrLf);
}  // namespace corvane
