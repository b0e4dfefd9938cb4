/*
 * Sorts the errno of a failed read into storage faults and faults of one file, probing the folder
 * only for EIO.
 */
#include "tags/TrackTag.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvane {

bool StorageFailed(int Errno, const std::string& Folder) {
  switch (Errno) {
    case ENOTCONN:
    case ESTALE:
    case ENODEV:
    case EHOSTDOWN:
    case EHOSTUNREACH:
      return true;
    case EIO: {
      struct stat Ignored;
      return ::stat(Folder.empty() ? "." : Folder.c_str(), &Ignored) != 0;
    }
    default:
      return false;
  }
}

}  // namespace corvane
