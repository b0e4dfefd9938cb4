#include "bench/Tree.h"

#include "base/UniqueFd.h"
#include "id3/Id3v1Tag.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/Id3v1Block.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <tuple>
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

// ---- Today's collections ----

enum class TAudioFormat { Mp3, Flac, OggVorbis, Opus, M4a };

const char* Extension(TAudioFormat Format) {
  switch (Format) {
    case TAudioFormat::Mp3: return ".mp3";
    case TAudioFormat::Flac: return ".flac";
    case TAudioFormat::OggVorbis: return ".ogg";
    case TAudioFormat::Opus: return ".opus";
    case TAudioFormat::M4a: return ".m4a";
  }
  return "";
}

std::string UntaggedAudio(TAudioFormat Format) {
  switch (Format) {
    case TAudioFormat::Mp3: return fixture::MpegAudio(1);
    case TAudioFormat::Flac: return fixture::FlacAudio(1);
    case TAudioFormat::OggVorbis: return fixture::OggVorbisAudio(1);
    case TAudioFormat::Opus: return fixture::OpusAudio(1);
    case TAudioFormat::M4a: return fixture::M4aAudio(1);
  }
  return {};
}

// Real files run to megabytes, and a reader that looks at both ends of a
// file sends a read request for each on a share and waits for the disk
// for each when cold. The made-up files get that size with a hole in the
// middle, which costs no disk space, and real blocks at the end, where the
// ID3v1 block and APE footer would be.
std::size_t FileSize(TAudioFormat Format) {
  constexpr std::size_t MiB = 1 << 20;
  return Format == TAudioFormat::Flac ? 20 * MiB : 4 * MiB;
}

constexpr std::size_t TailBytes = 4096;

// The bytes at the end: more MPEG frames for MP3 (so no ID3v1 block is
// found there), silence in every other format.
std::string Tail(TAudioFormat Format) {
  if (Format != TAudioFormat::Mp3) return std::string(TailBytes, '\0');
  const std::string Frames = fixture::MpegAudio(1);
  return Frames.substr(Frames.size() - TailBytes);
}

void WriteSparse(const std::string& Path, const std::string& Head, const std::string& End, std::size_t Size) {
  TUniqueFd Fd(::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!Fd.IsOpen()) Fail("cannot create", Path);
  const bool Written = ::write(Fd.Get(), Head.data(), Head.size()) == static_cast<ssize_t>(Head.size()) &&
                       ::pwrite(Fd.Get(), End.data(), End.size(), static_cast<off_t>(Size - End.size())) ==
                           static_cast<ssize_t>(End.size());
  const bool Closed = Fd.Close();
  if (!Written || !Closed) Fail("cannot write", Path);
}

// Stand-ins for the album's number and the artist's number, as long as the
// real ones, so that one tagged file per track serves every album.
constexpr const char* AlbumMark = "QQQQQ";
constexpr const char* ArtistMark = "WWWW";

void ReplaceAll(std::string& Bytes, const std::string& Mark, const std::string& Text) {
  for (std::size_t At = Bytes.find(Mark); At != std::string::npos; At = Bytes.find(Mark, At + Text.size()))
    Bytes.replace(At, Mark.size(), Text);
}


// The texts changed inside Ogg pages: every page's checksum is made again,
// so the file stays one a careful reader takes.
void FixOggChecksums(std::string& Bytes) {
  for (std::size_t Page = 0; Page + 27 <= Bytes.size() && Bytes.compare(Page, 4, "OggS") == 0;) {
    const std::size_t Segments = static_cast<unsigned char>(Bytes[Page + 26]);
    std::size_t Body = 0;
    for (std::size_t I = 0; I < Segments; ++I) Body += static_cast<unsigned char>(Bytes[Page + 27 + I]);
    const std::size_t Size = 27 + Segments + Body;
    if (Page + Size > Bytes.size()) break;
    for (int I = 0; I < 4; ++I) Bytes[Page + 22 + static_cast<std::size_t>(I)] = '\0';
    const std::uint32_t Crc = fixture::OggPageCrc(std::string_view(Bytes).substr(Page, Size));
    for (int I = 0; I < 4; ++I) Bytes[Page + 22 + static_cast<std::size_t>(I)] = static_cast<char>((Crc >> (8 * I)) & 0xFF);
    Page += Size;
  }
}

// One tagged file per format, disc and track, made through TagLib once and
// then copied with the album's and artist's numbers put in: TagLib writing
// every one of 100,000 files would take longer than the phases.
class TMixedAlbums {
public:
  TMixedAlbums(std::string Scratch, int CoverKiB) : FScratch(std::move(Scratch)), FCoverKiB(CoverKiB) {}

  void Make(const std::string& Folder, int ArtistNumber, int AlbumNumber, int Files) {
    MakeFolder(Folder);
    const auto Format = static_cast<TAudioFormat>(AlbumNumber % 5);
    const int Discs = AlbumNumber % 3 == 0 && Files > 1 ? 2 : 1;
    const int PerDisc = (Files + Discs - 1) / Discs;
    for (int Index = 0; Index < Files; ++Index) {
      const int Disc = Index / PerDisc + 1;
      const int Track = Index % PerDisc + 1;
      const int OnDisc = Disc < Discs ? PerDisc : Files - PerDisc * (Discs - 1);
      std::string Bytes = Template(Format, Disc, Discs, Track, OnDisc);
      ReplaceAll(Bytes, AlbumMark, Numbered("%05d", AlbumNumber));
      ReplaceAll(Bytes, ArtistMark, Numbered("%04d", ArtistNumber));
      if (Format == TAudioFormat::OggVorbis || Format == TAudioFormat::Opus) FixOggChecksums(Bytes);
      if (Format == TAudioFormat::M4a) fixture::StretchMediaData(Bytes, FileSize(Format));
      // Listing order is not play order: the disc comes after the title.
      const std::string Name = Numbered("Track %02d", Track) + (Discs > 1 ? Numbered(" (disc %d)", Disc) : "");
      WriteSparse(Folder + "/" + Name + Extension(Format), Bytes, Tail(Format), FileSize(Format));
    }
    WriteBytes(Folder + "/cover.jpg", std::string(64, '\x7F'));
  }

private:
  const std::string& Template(TAudioFormat Format, int Disc, int Discs, int Track, int OnDisc) {
    const auto Key = std::make_tuple(Format, Disc, Discs, Track, OnDisc);
    auto Found = FTemplates.find(Key);
    if (Found != FTemplates.end()) return Found->second;
    const std::string Path = FScratch + "/template" + Extension(Format);
    WriteBytes(Path, UntaggedAudio(Format));
    const std::string Artist = std::string("Artist ") + ArtistMark;
    TFixtureTexts Texts{.Title = Numbered("Track %02d", Track),
                        .Artist = Track % 4 == 0 ? Artist + " feat. Guest" : Artist,
                        .Album = std::string("Album ") + AlbumMark,
                        .AlbumArtist = Artist,
                        .TrackNumber = std::to_string(Track) + "/" + std::to_string(OnDisc),
                        .DiscNumber = std::to_string(Disc) + "/" + std::to_string(Discs),
                        .DiscTotal = {}};
    const bool Mpeg = Format == TAudioFormat::Mp3;
    TagAudioFile(Path, Mpeg ? TFixtureTag::Id3v24 : TFixtureTag::Native, Texts);
    if (FCoverKiB > 0 && (Mpeg || Format == TAudioFormat::Flac || Format == TAudioFormat::M4a))
      AddCover(Path, static_cast<std::size_t>(FCoverKiB) * 1024);
    std::ifstream File(Path, std::ios::binary);
    std::string Bytes{std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>()};
    ::unlink(Path.c_str());
    return FTemplates.emplace(Key, std::move(Bytes)).first->second;
  }

  std::string FScratch;
  int FCoverKiB;
  std::map<std::tuple<TAudioFormat, int, int, int, int>, std::string> FTemplates;
};

} // namespace

void MakeTree(const std::string& Root, const TTreeShape& Shape) {
  const std::string Music = Root + "/music";
  MakeFolder(Music);
  TMixedAlbums Mixed(Root, Shape.CoverKiB);
  for (int Album = 0; Album < Shape.Albums; ++Album) {
    const int ArtistNumber = Album / Shape.AlbumsPerArtist + 1;
    const std::string Artist = Numbered("Artist %04d", ArtistNumber);
    const std::string ArtistFolder = Music + "/" + Artist;
    if (Album % Shape.AlbumsPerArtist == 0) MakeFolder(ArtistFolder);
    // Album titles are unique across the tree, so central playlists never collide.
    const std::string Title = Numbered("Album %05d", Album + 1);
    if (Shape.Kind == TTreeKind::Mixed)
      Mixed.Make(ArtistFolder + "/" + Title, ArtistNumber, Album + 1, Shape.FilesPerAlbum);
    else
      MakeAlbum(ArtistFolder + "/" + Title, Artist, Title, Shape.FilesPerAlbum);
  }
}
