#pragma once

#include <string>
#include <vector>

namespace corvane {

// The files of one folder, as the walk reported them.
struct TFolderTracks {
  std::string Folder;             // the walked folder, ending with "/"
  std::vector<std::string> Names; // its files, in walk order
};

}  // namespace corvane
