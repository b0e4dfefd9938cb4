#include "findfile/EntryStatus.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvane {

TFolderId FolderIdOf(const struct statx& S) {
  return {static_cast<std::uint64_t>(makedev(S.stx_dev_major, S.stx_dev_minor)), S.stx_ino};
}

}  // namespace corvane
