#pragma once

#include "io/FolderHandle.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace corvane {

// What a commit did.
enum class TCommitOutcome {
  Done,          // the file is in place where nothing was
  TargetExists,  // something is there by that name; nothing was changed
  Replaced,      // the file took the place of what was there
  Failed,        // a system call failed; Errno says why, nothing was changed
};

// How a commit that must not replace anything put the file in place.
enum class TNoReplaceWay {
  None,            // the commit was not of that kind, or never got that far
  RenameFlag,      // one rename that refuses to replace (RENAME_NOREPLACE)
  Link,            // a hard link by the new name, then the temporary name removed
  LookThenRename,  // neither is supported: a look for the target, then a plain rename
};

struct TCommitResult {
  TCommitOutcome Outcome = TCommitOutcome::Failed;
  int Errno = 0;  // 0 unless Outcome is Failed
  // The file system refuses rename flags (found now or by an earlier commit
  // on it), so a slower way was taken.
  bool RenameFlagsRefused = false;
  TNoReplaceWay Way = TNoReplaceWay::None;
};

// Asks for a file that is to replace a regular file: its text is synced
// before it is closed, so a machine that stops never leaves an empty file
// where a playlist was, and it takes the old file's mode and, where the
// process may give it (as root may), its owner and group: a nightly job
// run as root leaves a person's playlist theirs.
struct TReplacing {
  mode_t Mode;  // the permission bits of the file it replaces
  uid_t Owner;
  gid_t Group;
  static TReplacing Of(const struct stat& Old) { return {Old.st_mode, Old.st_uid, Old.st_gid}; }
};

// A file written in full as a hidden temporary file in a folder, then put
// in place by one commit, so that no one ever sees it half written and a
// failure never harms the file it was to replace. Until a commit succeeds
// the temporary file is removed when the object goes; after a commit by a
// link its second name is.
//
//   TAtomicFile File = TAtomicFile::Create(Folder, Text);
//   if (File.CommitNew(Name).Outcome == TCommitOutcome::TargetExists) ...
class TAtomicFile {
public:
  // Writes Text to a new temporary file in Folder and closes it. Throws
  // TFileError (kind CreateFile or WriteFile, with the temporary file's path
  // and errno) when any step fails; nothing is left behind then. A close
  // that reports lost data is such a failure, and so is a write past the
  // process's file-size limit (EFBIG: the signal that would end the
  // program is ignored).
  static TAtomicFile Create(const TFolderHandle& Folder, std::string_view Text,
                            std::optional<TReplacing> Replacing = std::nullopt);

  TAtomicFile(TAtomicFile&& Other) noexcept;
  TAtomicFile& operator=(TAtomicFile&&) = delete;
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;
  ~TAtomicFile();

  const TFolderHandle& Folder() const { return FFolder; }
  const std::string& TemporaryName() const { return FTemporaryName; }

  // Puts the file in place as Name in Into (the same file system) only if
  // nothing is there by that name, atomically where the file system allows:
  // Done, TargetExists or Failed. Where rename flags are refused (a network
  // share) a hard link does the same; where links are refused too, a look
  // for the target comes first, which leaves a short window. After a link
  // the temporary name goes with the object, so whoever owns it decides
  // where that removal is waited for.
  TCommitResult CommitNew(const TFolderHandle& Into, const std::string& Name);
  TCommitResult CommitNew(const std::string& Name) { return CommitNew(FFolder, Name); }

  // Puts the file in place as Name, over whatever is there: Replaced, or
  // Done when nothing was. Over a regular file, the text is synced first
  // and takes the old file's mode (unless Create was told already).
  TCommitResult CommitReplacing(const TFolderHandle& Into, const std::string& Name);
  TCommitResult CommitReplacing(const std::string& Name) { return CommitReplacing(FFolder, Name); }

private:
  TAtomicFile(TFolderHandle Folder, std::string TemporaryName, bool ReadyToReplace);

  TFolderHandle FFolder;
  std::string FTemporaryName;
  bool FReadyToReplace;  // synced and given the replaced file's mode
  bool FCommitted = false;
  bool FLinked = false;  // committed by a link: the temporary name is still there
};

}  // namespace corvane
