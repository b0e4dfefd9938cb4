#include "base/FileSystemKind.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace corvane {

namespace {

bool IsNetworkOrFuse(const struct statfs& S) {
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

// Magic numbers <linux/magic.h> lacks.
constexpr unsigned long ExfatMagic = 0x2011BAB0;
constexpr unsigned long NtfsMagic = 0x5346544E;
constexpr unsigned long Ntfs3Magic = 0x7366746E;

bool IsCaseBlind(const struct statfs& S) {
  switch (static_cast<unsigned long>(S.f_type)) {
    case MSDOS_SUPER_MAGIC:
    case ExfatMagic:
    case NtfsMagic:
    case Ntfs3Magic:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool OnNetworkOrFuseFileSystem(const std::string& Path) {
  struct statfs S;
  return ::statfs(Path.c_str(), &S) == 0 && IsNetworkOrFuse(S);
}

bool OnNetworkOrFuseFileSystem(int Fd) {
  struct statfs S;
  return ::fstatfs(Fd, &S) == 0 && IsNetworkOrFuse(S);
}

bool OnCaseBlindFileSystem(const std::string& Path) {
  struct statfs S;
  return ::statfs(Path.c_str(), &S) == 0 && IsCaseBlind(S);
}

std::string PathBelowMountRoot(const std::string& Folder) {
  struct stat Here{};
  if (Folder.empty() || Folder.front() != '/' || ::stat(Folder.c_str(), &Here) != 0) return Folder;
  std::string Root = Folder;
  while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
  while (Root.size() > 1) {
    const std::size_t Slash = Root.rfind('/');
    const std::string Parent = Slash == 0 ? "/" : Root.substr(0, Slash);
    struct stat Above{};
    if (::stat(Parent.c_str(), &Above) != 0 || Above.st_dev != Here.st_dev) break;
    Root = Parent;
  }
  std::string Below = Folder.substr(Root == "/" ? 1 : Root.size());
  while (Below.starts_with('/')) Below.erase(0, 1);
  if (!Below.empty() && !Below.ends_with('/')) Below += '/';
  return Below;
}

bool OnCaseBlindFileSystem(int Fd) {
  struct statfs S;
  return ::fstatfs(Fd, &S) == 0 && IsCaseBlind(S);
}

}  // namespace corvane
