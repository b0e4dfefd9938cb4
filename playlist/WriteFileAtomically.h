#pragma once

#include "io/AtomicFile.h"
#include "io/FolderHandle.h"
#include "playlist/RunObserver.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What a write may do to a file that is already there by its name.
enum class TExisting {
  Keep,     // never replace it, whenever it appeared
  Replace,  // replace it, unless it already holds exactly the new bytes
};

struct TWriteResult {
  // New, Replaced or Unchanged; none when TExisting::Keep found the target
  // there and left it as it was (no error: nothing was written).
  std::optional<TWriteOutcome> Outcome;

  bool KeptExisting() const { return !Outcome; }
};

// Writes Text as the file Name in Folder through a hidden temporary file
// there that takes the name only once complete, so a failure never leaves a
// partial file nor harms the one it would have replaced.
//
// Keep: the file goes in place only where nothing is, in one atomic step
// (on every file system that has rename flags or hard links). A folder
// there is an error (EISDIR), as creating the file would be.
// Replace: a regular file that already holds exactly Text is not touched at
// all (Unchanged: not written, synced, renamed, its time unmoved); anything
// else there is replaced (a link by the file, not its target), a regular
// file only after the new text is synced, and with its mode carried over.
//
// Throws EFCreateError (the folder could not be opened, the file not
// created or put in place) or EWriteError (writing or closing it failed),
// both naming Folder.FileText(Name); nothing is left behind then.
TWriteResult WriteFileAtomically(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                                 TExisting Existing);

// WriteFileAtomically in two steps, for a file made on another thread and
// put in place on the caller's: Ready looks at the target and writes the
// temporary file (or finds the target holding Text already), throwing as
// WriteFileAtomically does; CommitWrite puts it in place. Dropped before
// its commit, a ready write leaves the folder as it found it.
struct TReadyWrite {
  TFolderHandle Folder;
  std::string Name;
  TExisting Existing = TExisting::Replace;
  std::optional<TAtomicFile> File;  // none: the target already holds the bytes
  bool Replacing = false;           // the target is a regular file, to be replaced
};
TReadyWrite ReadyWrite(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                       TExisting Existing);
TWriteResult CommitWrite(TReadyWrite Write);

}  // namespace corvane
