/*
 * Turns either kind of stat answer into one identity, joining statx's split device numbers to
 * match st_dev's form.
 */
#include "findfile/EntryStatus.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvane {

TFolderId FolderIdOf(const struct statx& S) {
  return {static_cast<std::uint64_t>(makedev(S.stx_dev_major, S.stx_dev_minor)), S.stx_ino};
}

TFolderId FolderIdOf(const struct stat& S) {
  return {static_cast<std::uint64_t>(S.st_dev), static_cast<std::uint64_t>(S.st_ino)};
}

}  // namespace corvane
