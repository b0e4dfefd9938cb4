#pragma once

#include <string>

// Shape of a made-up collection: albums grouped under artist folders, each
// album a folder of tagged ".mp3" files plus one file that does not match.
struct TTreeShape {
  int Albums = 5000;
  int FilesPerAlbum = 20;
  int AlbumsPerArtist = 20;
};

// Writes the collection under Root (which must exist) as Root/music/...;
// the same shape always gives the same bytes. Throws on failure.
void MakeTree(const std::string& Root, const TTreeShape& Shape);
