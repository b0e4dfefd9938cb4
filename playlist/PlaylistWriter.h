#pragma once

#include "playlist/AtomicFile.h"
#include "playlist/FolderHandle.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/WriteErrors.h"
#include "playlist/WriteFileAtomically.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The playlist's bytes: every line followed by LineEnd, no BOM.
std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd = TLineEnd::CrLf);

// A playlist written in full, and closed, as a temporary file in a folder
// on the file system it is meant for, to be put in place later by one
// commit. Dropped before that, the temporary file is removed.
class TPreparedPlaylist {
public:
  TPreparedPlaylist(TAtomicFile File, std::string Text) : FFile(std::move(File)), FText(std::move(Text)) {}

  const std::string& TemporaryName() const { return FFile.TemporaryName(); }
  // The folder the file was written in, as its writer opened it.
  const TFolderHandle& Folder() const { return FFile.Folder(); }
  const std::string& Text() const { return FText; }

  // Puts the file in place as Name in Into (on the same file system) only
  // if nothing is there by that name (see TAtomicFile::CommitNew); anything
  // but Done leaves everything as it was, the file still prepared.
  TCommitResult PutInPlace(const TFolderHandle& Into, const std::string& Name,
                           TNoReplaceFirst First = TNoReplaceFirst::RenameFlag) {
    return FFile.CommitNew(Into, Name, First);
  }

private:
  TAtomicFile FFile;
  std::string FText;
};

// Writes Text to a new temporary file in Folder and closes it; none when
// any step fails, and then nothing is left behind.
std::unique_ptr<TPreparedPlaylist> PreparePlaylist(const TFolderHandle& Folder, std::string Text);

}  // namespace corvane
