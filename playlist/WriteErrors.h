#pragma once

#include "base/FileError.h"

#include <string>

namespace corvane {

// A playlist file could not be created (or put in place). The text is the
// one a person sees: "Cannot create file "<absolute path>". <reason>".
class EFCreateError : public TFileError {
public:
  EFCreateError(const std::string& FileName, int Errno);
};

// Writing a created playlist failed part-way (for instance a full disk).
// The text is always "Stream write error"; Path and Errno say more.
class EWriteError : public TFileError {
public:
  EWriteError(const std::string& FileName, int Errno);
};

}  // namespace corvane
