#pragma once

#include "base/FileError.h"
#include "playlist/PlaylistLayout.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A playlist file could not be created (or put in place).
class EFCreateError : public corvane::TFileError {
public:
  EFCreateError(const std::string& Message, std::string Path, int Errno)
      : TFileError(Message, std::move(Path), Errno, corvane::TFileErrorKind::CreateFile) {}
};

// Writing a created playlist failed part-way (for instance a full disk).
class EWriteError : public corvane::TFileError {
public:
  explicit EWriteError(std::string Path = {}, int Errno = 0)
      : TFileError("Stream write error", std::move(Path), Errno, corvane::TFileErrorKind::WriteFile) {}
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

// As WritePlaylistIf, for the playlist's bytes.
bool WritePlaylistTextIf(const std::string& FileName, std::string_view Text, const std::function<bool()>& MayStay);

// The playlist's bytes: every line followed by LineEnd, no BOM.
std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd = TLineEnd::CrLf);

// A playlist written in full, and closed, as a temporary file in a folder
// on the file system it is meant for, to be put in place later by one
// rename. Dropped before that, the temporary file is removed.
class TPreparedPlaylist {
public:
  TPreparedPlaylist(std::string Folder, std::string TemporaryName, std::string Text);
  ~TPreparedPlaylist();
  TPreparedPlaylist(const TPreparedPlaylist&) = delete;
  TPreparedPlaylist& operator=(const TPreparedPlaylist&) = delete;

  const std::string& TemporaryName() const { return FTemporaryName; }
  const std::string& Text() const { return FText; }

  // Renames the file to FileName (a path on the same file system) if
  // nothing is there by that name; false leaves everything as it was.
  bool PutInPlace(const std::string& FileName);

private:
  std::string FFolder;  // ending with "/"
  std::string FTemporaryName;
  std::string FText;
  bool FInPlace = false;
};

// Writes Text to a new temporary file in Folder (ending with "/") and
// closes it; none when any step fails, and then nothing is left behind.
std::unique_ptr<TPreparedPlaylist> PreparePlaylist(const std::string& Folder, std::string Text);
}  // namespace corvane
