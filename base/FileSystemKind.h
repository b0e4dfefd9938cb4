#pragma once

#include <string>

namespace corvane {

// Whether Path, or the open descriptor Fd, lies on a network file system or
// a FUSE one, where every request travels to another machine or process and
// waits for the answer. False when the file system cannot be asked.
bool OnNetworkOrFuseFileSystem(const std::string& Path);
bool OnNetworkOrFuseFileSystem(int Fd);

}  // namespace corvane
