#pragma once

#include "findfile/EntryStatus.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane {

// One folder, opened once (O_PATH) so that every later step names files
// relative to it: a folder swapped for a link after the open cannot
// redirect them. Copies share the one descriptor, which closes with the
// last of them.
//
// Opening never throws: a folder that could not be opened keeps the errno
// of the attempt, and the first write into it reports that as the file it
// could not create (the error a person sees names the file, not the folder).
class TFolderHandle {
public:
  // Opens Path (links followed; "" is the current folder; a trailing "/" is
  // allowed). Path is kept as given, for messages.
  static TFolderHandle Open(std::string Path);

  bool IsOpen() const;
  // Why the open failed; 0 when it did not.
  int OpenErrno() const;
  // The descriptor; -1 when not open.
  int Fd() const;
  const std::string& Path() const;
  // Path and Name joined as a person reads them (one "/" between).
  std::string FileText(const std::string& Name) const;
  // The file system the folder lives on, from its identity (Id); none when
  // not open or it cannot be told.
  std::optional<dev_t> Device() const;
  // The folder's identity (a descriptor's never changes: looked up once,
  // on first use); none when not open or it cannot be told.
  std::optional<TFolderId> Id() const;

private:
  struct TState;
  explicit TFolderHandle(std::shared_ptr<const TState> State) : FState(std::move(State)) {}
  std::shared_ptr<const TState> FState;
};

}  // namespace corvane
