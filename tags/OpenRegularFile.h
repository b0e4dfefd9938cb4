#pragma once

#include "findfile/EntryStatus.h"
#include "tags/TrackTag.h"

#include <string>
#include <variant>

namespace corvane {

// Why OpenRegularFile opened nothing.
enum class TOpenMiss {
  NotAFile,  // the name is there but is no regular file, so it was not opened
  Failed,    // the look, the open or the descriptor's status failed (Errno)
  Replaced,  // the name was replaced between the look and the open
};

struct TOpenFailure {
  TOpenMiss Kind = TOpenMiss::Failed;
  int Errno = 0;  // why, for Failed
};

// Opens Path for reading if it is a regular file. Opening anything else can
// block (a named pipe) or have effects of its own (a tape rewinds when
// closed), so the name is looked at first, and the descriptor's status must
// show the same regular file the look found.
std::variant<TOpenedFile, TOpenFailure> OpenRegularFile(const std::string& Path);

// The open alone, after the caller's own look found a regular file with
// the identity Looked.
std::variant<TOpenedFile, TOpenFailure> OpenLookedAtFile(const std::string& Path, const TFolderId& Looked);

}  // namespace corvane
