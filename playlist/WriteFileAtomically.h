#pragma once

#include "playlist/FolderHandle.h"
#include "playlist/RunObserver.h"

#include <functional>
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

// WriteFileAtomically with TExisting::Replace for a write on a thread of
// its own, whose result becomes final only once MayStay says so: it is
// asked before a file that was there is replaced, or after a new file was
// put where nothing was. False leaves the target as it was before the call
// (a new file removed again, an old one untouched) and returns none;
// otherwise the file is in place, and the outcome says how (Unchanged when
// it already held Text).
std::optional<TWriteOutcome> WriteFileAtomicallyIf(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                           const std::function<bool()>& MayStay);

}  // namespace corvane
