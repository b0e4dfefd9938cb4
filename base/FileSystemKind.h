#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Whether Path, or the open descriptor Fd, lies on a network file system or
// a FUSE one, where every request travels to another machine or process and
// waits for the answer. False when the file system cannot be asked.
bool OnNetworkOrFuseFileSystem(const std::string& Path);
bool OnNetworkOrFuseFileSystem(int Fd);

// Whether the open descriptor Fd lies on a file system that compares names
// as Windows does, in any letter case (FAT, exFAT, NTFS, SMB). Through FUSE
// the kernel says only "fuse"; the mount table's type then tells.
bool OnCaseBlindFileSystem(int Fd);
bool OnCaseBlindFileSystem(const std::string& Path);

// Whether, by the mount table MountInfo (as /proc/self/mountinfo reads),
// the FUSE mount of device Major:Minor holds a Windows file system: a
// driver of one (fusefat, exfat, ntfs-3g) or any FUSE on a block device.
bool FuseMountIsCaseBlind(std::string_view MountInfo, unsigned Major, unsigned Minor);

// Folder's path below the root of the file system it lies on (ending with
// "/", "" for the root itself), found by climbing while the device stays
// the same; Folder itself when it cannot be looked at.
std::string PathBelowMountRoot(const std::string& Folder);

}  // namespace corvane
