#include "bench/Tree.h"

#include "base/UniqueFd.h"
#include "id3/Id3v1Tag.h"
#include "tests/support/Id3v1Block.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr std::size_t FillerBytes = 300;

[[noreturn]] void Fail(const std::string& What, const std::string& Path) {
  throw std::runtime_error(What + " " + Path + ": " + std::strerror(errno));
}

void MakeFolder(const std::string& Path) {
  if (::mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make folder", Path);
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  TUniqueFd Fd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!Fd.IsOpen()) Fail("cannot create", Path);
  const ssize_t Written = ::write(Fd.Get(), Bytes.data(), Bytes.size());
  const bool Closed = Fd.Close();
  if (Written != static_cast<ssize_t>(Bytes.size()) || !Closed) Fail("cannot write", Path);
}

std::string Numbered(const char* Format, int Number) {
  char Text[64];
  std::snprintf(Text, sizeof Text, Format, Number);
  return Text;
}

// Stand-in audio bytes followed by an ID3v1 block.
std::string Mp3Bytes(const std::string& Title, const std::string& Artist, const std::string& Album, int Seed) {
  std::string Bytes(FillerBytes, '\0');
  for (std::size_t I = 0; I < Bytes.size(); ++I) Bytes[I] = static_cast<char>((I * 31 + static_cast<std::size_t>(Seed)) & 0xFF);
  return Bytes + Id3v1Block({.SongName = Title, .Artist = Artist, .Album = Album, .Year = "2001", .Genre = grRock});
}

void MakeAlbum(const std::string& Folder, const std::string& Artist, const std::string& Album, int Files) {
  MakeFolder(Folder);
  for (int Track = 1; Track <= Files; ++Track) {
    const std::string Title = Numbered("Track %02d", Track);
    WriteBytes(Folder + "/" + Title + ".mp3", Mp3Bytes(Title, Artist, Album, Track));
  }
  WriteBytes(Folder + "/cover.jpg", std::string(64, '\x7F'));
}

} // namespace

void MakeTree(const std::string& Root, const TTreeShape& Shape) {
  const std::string Music = Root + "/music";
  MakeFolder(Music);
  for (int Album = 0; Album < Shape.Albums; ++Album) {
    const int ArtistNumber = Album / Shape.AlbumsPerArtist + 1;
    const std::string Artist = Numbered("Artist %04d", ArtistNumber);
    const std::string ArtistFolder = Music + "/" + Artist;
    if (Album % Shape.AlbumsPerArtist == 0) MakeFolder(ArtistFolder);
    // Album titles are unique across the tree, so central playlists never collide.
    const std::string Title = Numbered("Album %05d", Album + 1);
    MakeAlbum(ArtistFolder + "/" + Title, Artist, Title, Shape.FilesPerAlbum);
  }
}
