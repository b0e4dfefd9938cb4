#include "playlist/WriteFileAtomically.h"

#include "base/UniqueFd.h"
#include "playlist/WriteErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// What a write that may replace finds by its name.
struct TTarget {
  bool HoldsText = false;              // a regular file with exactly the new bytes
  std::optional<TReplacing> Regular;  // a regular file's mode and owner (links not followed)
};

bool FileHolds(int Folder, const std::string& Name, std::string_view Text) {
  const TUniqueFd File(::openat(Folder, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!File.IsOpen()) return false;
  // One byte more than expected tells a file that grew since its stat.
  std::string Bytes(Text.size() + 1, '\0');
  std::size_t Have = 0;
  while (Have < Bytes.size()) {
    const ssize_t Read = ::read(File.Get(), Bytes.data() + Have, Bytes.size() - Have);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return false;
    if (Read == 0) break;
    Have += static_cast<std::size_t>(Read);
  }
  return Have == Text.size() && std::string_view(Bytes.data(), Have) == Text;
}

// Only a regular file of the same size is opened and read: most replaced
// playlists differ in size, and anything else (a folder, a device, a
// link) is never opened at all.
TTarget LookAt(const TFolderHandle& Folder, const std::string& Name, std::string_view Text) {
  struct stat Info{};
  if (::fstatat(Folder.Fd(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Info.st_mode)) return {};
  TTarget Target;
  Target.Regular = TReplacing::Of(Info);
  Target.HoldsText = static_cast<std::size_t>(Info.st_size) == Text.size() && FileHolds(Folder.Fd(), Name, Text);
  return Target;
}

bool IsFolder(const TFolderHandle& Folder, const std::string& Name) {
  struct stat Info{};
  return ::fstatat(Folder.Fd(), Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode);
}

TAtomicFile CreateTemporary(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                            std::optional<TReplacing> Replacing) {
  try {
    return TAtomicFile::Create(Folder, Text, Replacing);
  } catch (const TFileError& Error) {
    if (Error.Kind() == TFileErrorKind::WriteFile) throw EWriteError(Folder.FileText(Name), Error.Errno());
    throw EFCreateError(Folder.FileText(Name), Error.Errno());
  }
}

TWriteOutcome Replace(TAtomicFile& File, const TFolderHandle& Folder, const std::string& Name) {
  const TCommitResult Commit = File.CommitReplacing(Name);
  if (Commit.Outcome == TCommitOutcome::Failed) throw EFCreateError(Folder.FileText(Name), Commit.Errno);
  return Commit.Outcome == TCommitOutcome::Replaced ? TWriteOutcome::Replaced : TWriteOutcome::New;
}

}  // namespace

TReadyWrite ReadyWrite(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                       TExisting Existing) {
  if (!Folder.IsOpen()) throw EFCreateError(Folder.FileText(Name), Folder.OpenErrno());
  TReadyWrite Write{Folder, Name, Existing, std::nullopt, false};
  std::optional<TReplacing> Replacing;
  if (Existing == TExisting::Replace) {
    const TTarget Target = LookAt(Folder, Name, Text);
    // Re-runs mostly find their own playlists again: leaving them alone
    // spares the sync and rename that made re-runs far slower than first runs.
    if (Target.HoldsText) return Write;
    Replacing = Target.Regular;
  }
  Write.Replacing = Replacing.has_value();
  Write.File.emplace(CreateTemporary(Folder, Name, Text, Replacing));
  return Write;
}

TWriteResult CommitWrite(TReadyWrite Write) {
  const TFolderHandle& Folder = Write.Folder;
  const std::string& Name = Write.Name;
  if (!Write.File) return {TWriteOutcome::Unchanged};
  TAtomicFile& File = *Write.File;
  if (Write.Replacing) return {Replace(File, Folder, Name)};

  // Most playlists are new: they go in place at once, by a step that
  // never replaces what may have appeared since anyone looked.
  const TCommitResult Commit = File.CommitNew(Name);
  switch (Commit.Outcome) {
    case TCommitOutcome::Done:
    case TCommitOutcome::Replaced:
      return {TWriteOutcome::New};
    case TCommitOutcome::TargetExists:
      if (Write.Existing == TExisting::Keep) {
        // A folder by that name is no playlist to keep: creating the file
        // fails there, as it always did.
        if (IsFolder(Folder, Name)) throw EFCreateError(Folder.FileText(Name), EISDIR);
        return {std::nullopt};
      }
      return {Replace(File, Folder, Name)};
    case TCommitOutcome::Failed:
      break;
  }
  throw EFCreateError(Folder.FileText(Name), Commit.Errno);
}

TWriteResult WriteFileAtomically(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                                 TExisting Existing) {
  return CommitWrite(ReadyWrite(Folder, Name, Text, Existing));
}

}  // namespace corvane
