#include "playlist/PlaylistWriter.h"

#include "base/FileError.h"

#include <fcntl.h>
#include <unistd.h>

std::string corvane::PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd) {
  const std::string_view End = LineEnd == TLineEnd::Lf ? "\n" : "\r\n";
  std::size_t Size = 0;
  for (const auto& Line : Lines) Size += Line.size() + End.size();
  std::string Text;
  Text.reserve(Size);
  for (const auto& Line : Lines) {
    Text += Line;
    Text += End;
  }
  return Text;
}

bool corvane::WriteFileAtomicallyIf(const TFolderHandle& Folder, const std::string& Name, std::string_view Text,
                                    const std::function<bool()>& MayStay) {
  IgnoreFileSizeSignal();
  if (!Folder.IsOpen()) throw EFCreateError(Folder.FileText(Name), Folder.OpenErrno());
  std::optional<TAtomicFile> File;
  try {
    File.emplace(TAtomicFile::Create(Folder, Text));
  } catch (const TFileError& Error) {
    if (Error.Kind() == TFileErrorKind::WriteFile) throw EWriteError(Folder.FileText(Name), Error.Errno());
    throw EFCreateError(Folder.FileText(Name), Error.Errno());
  }
  const TCommitResult New = File->CommitNew(Name);
  if (New.Outcome == TCommitOutcome::Done) {
    if (MayStay()) return true;
    // Put where nothing was, so removing it harms nothing.
    ::unlinkat(Folder.Fd(), Name.c_str(), 0);
    return false;
  }
  if (New.Outcome != TCommitOutcome::TargetExists) throw EFCreateError(Folder.FileText(Name), New.Errno);
  if (!MayStay()) return false;
  const TCommitResult Replaced = File->CommitReplacing(Name);
  if (Replaced.Outcome == TCommitOutcome::Failed) throw EFCreateError(Folder.FileText(Name), Replaced.Errno);
  return true;
}

std::unique_ptr<corvane::TPreparedPlaylist> corvane::PreparePlaylist(const TFolderHandle& Folder, std::string Text) {
  IgnoreFileSizeSignal();
  try {
    TAtomicFile File = TAtomicFile::Create(Folder, Text);
    return std::make_unique<TPreparedPlaylist>(std::move(File), std::move(Text));
  } catch (const TFileError&) {
    return nullptr;
  }
}
