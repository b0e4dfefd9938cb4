#pragma once

#include <string>

// What the made-up collection holds.
enum class TTreeKind {
  // Tagged ".mp3" files, each ending in an ID3v1 block: the window's kind.
  Mp3,
  // Today's collections: every album one of FLAC, Ogg Vorbis, Opus, M4A or
  // MP3 (ID3v2, no ID3v1), tagged with album artist, track and disc
  // numbers; every third album spread over two discs.
  Mixed,
};

// Shape of a made-up collection: albums grouped under artist folders, each
// album a folder of tagged audio files plus one file that does not match.
struct TTreeShape {
  int Albums = 5000;
  int FilesPerAlbum = 20;
  int AlbumsPerArtist = 20;
  TTreeKind Kind = TTreeKind::Mp3;
  // Mixed tree: a cover of this many KiB in the tags of every MP3, FLAC
  // and M4A file, as bought files carry (Ogg files none).
  int CoverKiB = 0;
};

// Writes the collection under Root (which must exist) as Root/music/...;
// the same shape always gives the same bytes. Throws on failure.
void MakeTree(const std::string& Root, const TTreeShape& Shape);
