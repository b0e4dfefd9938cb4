/*
 * Asks the kernel for the file system's type number and matches it against a fixed list, for a
 * path or an open descriptor alike.
 */
#include "base/FileSystemKind.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace corvane {

namespace {

bool IsNetworkOrFuse(const struct statfs& S) {
  // Where f_type is a signed 32-bit field, magics with the top bit set, such as CIFS's, need this
  // cast to match.
  switch (static_cast<unsigned long>(S.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OnNetworkOrFuseFileSystem(const std::string& Path) {
  struct statfs S;
  // S is uninitialised until statfs succeeds, so the order of this test matters.
  return ::statfs(Path.c_str(), &S) == 0 && IsNetworkOrFuse(S);
}

bool OnNetworkOrFuseFileSystem(int Fd) {
  struct statfs S;
  return ::fstatfs(Fd, &S) == 0 && IsNetworkOrFuse(S);
}

}  // namespace corvane
