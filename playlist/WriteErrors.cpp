/*
 * Builds the two playlist write errors, passing path, errno and kind to their shared base.
 */
#include "playlist/WriteErrors.h"

#include "base/AbsolutePath.h"

#include <cstring>
#include <unistd.h>

namespace corvane {

// Only the message gets the absolute path; the base receives FileName as given.
EFCreateError::EFCreateError(const std::string& FileName, int Errno)
    : TFileError("Cannot create file \"" + AbsolutePath(FileName) + "\". " + std::strerror(Errno), FileName,
                          Errno, TFileErrorKind::CreateFile) {}

EWriteError::EWriteError(const std::string& FileName, int Errno)
    : TFileError("Stream write error", FileName, Errno, TFileErrorKind::WriteFile) {}

}  // namespace corvane
