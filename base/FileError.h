#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// What a failed file-system step was doing.
enum class TFileErrorKind {
  CreateFile,   // a playlist could not be created or put in place
  WriteFile,    // a created playlist could not be written in full
  ListFolder,   // a folder could not be listed
  ReadTag,      // a file's tag could not be read because the storage failed
  WriteOutput,  // the program's own output (stdout) could not be written
};

// An error of the run that names its file, the system's error number and
// what was being done; what() is the text a person sees.
class TFileError : public std::runtime_error {
public:
  TFileError(const std::string& Message, std::string Path, int Errno, TFileErrorKind Kind)
      : std::runtime_error(Message), FPath(std::move(Path)), FErrno(Errno), FKind(Kind) {}

  const std::string& Path() const { return FPath; }
  int Errno() const { return FErrno; }  // 0 when no system call failed
  TFileErrorKind Kind() const { return FKind; }

private:
  std::string FPath;
  int FErrno;
  TFileErrorKind FKind;
};

}  // namespace corvane
