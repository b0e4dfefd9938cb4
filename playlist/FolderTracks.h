#pragma once

#include <string>
#include <vector>

namespace corvane {

// The files of one folder, as the walk reported them.
struct TFolderTracks {
  std::string Folder;             // the walked folder, ending with "/"
  std::vector<std::string> Names; // its files, in walk order
  // Those of Names that are no regular file, nor a link to one (a named
  // pipe, a device, a socket, a link to nothing), as the walk saw them.
  std::vector<std::string> NotRegularFiles = {};
};

}  // namespace corvane
