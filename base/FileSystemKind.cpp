/*
 * Tells what kind of file system a path or open descriptor lies on, and where a folder sits below
 * its mount. The path and descriptor forms ask statfs or fstatfs and compare the magic number with
 * fixed lists. The FUSE magic says nothing about letter case, so it alone goes on to the device
 * number from stat and that device's line in /proc/self/mountinfo. When a query fails, the answer
 * is false.
 */
#include "base/FileSystemKind.h"

#include <fstream>
#include <iterator>
#include <linux/magic.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// An unreadable table leaves Text empty, which matches no device and so counts as not case-blind.
bool FuseIsCaseBlind(const struct stat& Device) {
  std::ifstream Table("/proc/self/mountinfo");
  const std::string Text((std::istreambuf_iterator<char>(Table)), std::istreambuf_iterator<char>());
  return FuseMountIsCaseBlind(Text, major(Device.st_dev), minor(Device.st_dev));
}

bool IsCaseBlind(const struct statfs& S, const struct stat& Device) {
  if (IsCaseBlind(S)) return true;
  return static_cast<unsigned long>(S.f_type) == FUSE_SUPER_MAGIC && FuseIsCaseBlind(Device);
}

}  // namespace

bool FuseMountIsCaseBlind(std::string_view MountInfo, unsigned Major, unsigned Minor) {
  const std::string Device = std::to_string(Major) + ":" + std::to_string(Minor);
  std::istringstream Lines{std::string(MountInfo)};
  for (std::string Line; std::getline(Lines, Line);) {
    // ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [OPTIONAL...] - TYPE SOURCE ...
    std::istringstream Fields(Line);
    std::string Id, Parent, Numbers;
    if (!(Fields >> Id >> Parent >> Numbers) || Numbers != Device) continue;
    // The number of optional fields varies, so the type is found by the lone dash that ends them;
    // spaces inside paths are escaped in this table and cannot imitate it.
    const std::size_t Dash = Line.find(" - ");
    if (Dash == std::string::npos) return false;
    std::istringstream After(Line.substr(Dash + 3));
    std::string Type;
    After >> Type;
    if (Type == "fuseblk") return true;
    // The type fuse.exfat gives the subtype exfat and true, fuse.sshfs gives false, and plain
    // fuse, having no dot, is false too.
    const std::size_t Dot = Type.find('.');
    if (Dot == std::string::npos) return false;
    const std::string Subtype = Type.substr(Dot + 1);
    for (const char* Windows : {"fusefat", "exfat", "exfat-fuse", "ntfs", "ntfs-3g", "vfat", "msdos"})
      if (Subtype == Windows) return true;
    return false;
  }
  return false;
}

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
  struct stat Device{};
  return ::statfs(Path.c_str(), &S) == 0 && ::stat(Path.c_str(), &Device) == 0 && IsCaseBlind(S, Device);
}

std::string PathBelowMountRoot(const std::string& Folder) {
  struct stat Here{};
  // A relative path comes back as it is, since the climb cuts at slashes and needs an absolute
  // start.
  if (Folder.empty() || Folder.front() != '/' || ::stat(Folder.c_str(), &Here) != 0) return Folder;
  std::string Root = Folder;
  while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
  // With a mount at /mnt/usb, /mnt/usb/Music climbs to /mnt/usb, stops because /mnt has another
  // device, and gives Music/ in the end.
  while (Root.size() > 1) {
    const std::size_t Slash = Root.rfind('/');
    const std::string Parent = Slash == 0 ? "/" : Root.substr(0, Slash);
    struct stat Above{};
    // A parent that cannot be looked at also ends the climb, and the last folder reached then
    // counts as the root.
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
  struct stat Device{};
  return ::fstatfs(Fd, &S) == 0 && ::fstat(Fd, &Device) == 0 && IsCaseBlind(S, Device);
}

}  // namespace corvane
