#pragma once

#include "tags/Id3v2Pictures.h"

#include <taglib/tiostream.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// TagLib reads a file in many small pieces (a tag's header, then the tag, a
// footer at the end); a few cached windows turn those into a handful of
// reads: one over the front, where most tags are, one over the last
// kilobyte (ID3v1, APE and ID3v2 footers, which take the last 170 bytes;
// Ogg's last page header, which TagLib looks for a kilobyte at a time),
// windows from a page boundary elsewhere. Reads larger than a window go
// straight to the file, and covers larger than one are not read at all.
// No read gives more than what naming a track can need, whatever sizes a
// file declares, and TagLib's searches a kilobyte at a time end early.
//
// The front window is one page: the tags of MP3, Ogg, Opus and M4A files
// without pictures fit in it, and each page more cost a warm read about as
// much as TagLib's parse of a small tag. FLAC files get four pages, since
// TagLib reads their padding block, which encoders make 8 KiB by default.
// The tail window is smaller than a page, as every byte of a window is
// copied out of the page cache whether the parse looks at it or not.
inline constexpr std::size_t StreamWindows = 4;

// Files whose blocks the stream knows from their headers.
enum class TContainer { Other, Flac, Mp4 };

TContainer ContainerOf(const std::string& Extension);

// How much the first read of a file with Extension takes in.
long FrontWindowFor(const std::string& Extension);

// Where the window over At of a file Size bytes long starts and ends: never
// past the end of the file, where a read costs a call and gives nothing.
std::pair<long, long> WindowAround(long At, long Size, long FrontSize);

// The opened file as TagLib sees it: read-only, positioned reads on our
// descriptor, the length from the fstat already made. The first failed read
// is kept, so a failing disk is not taken for a damaged tag.
class TReadOnlyStream : public TagLib::IOStream {
public:
  TReadOnlyStream(int Fd, long Size, long FrontSize, TContainer Container, const std::string& Path);

  TagLib::FileName name() const override { return FPath.c_str(); }
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  long tell() const override { return FPosition; }
  long length() override { return FSize; }

  void seek(long Offset, Position From) override;

  TagLib::ByteVector readBlock(unsigned long Wanted) override;

  // The pictures left unread: the payload sizes of ID3v2 ones, in the order
  // of their tags and frames, and how many FLAC picture blocks or MP4
  // cover atoms.
  const std::vector<long>& Id3v2PicturesLeft() const { return FId3v2PicturesLeft; }
  int BlockPicturesLeft() const { return FBlockPicturesLeft; }
  // The ID3v2 frames of the run's texts the stream walked past, when it
  // walked every frame of every tag (see TId3v2Body::NamingFrames).
  std::optional<int> Id3v2NamingFrames() const { return FId3v2NamingFrames; }
  // Whether anything was left unread: pictures, or ID3v2 padding.
  bool LeftUnread() const { return !FId3v2PicturesLeft.empty() || FBlockPicturesLeft > 0 || FLeftPadding; }

  // For another reader's try from the front.
  void StartOver();

  // The file system gave the file as many blocks as its length takes: it
  // has no holes, and nothing asks where they are (on a share, a request).
  void HasNoHoles() { FMayHaveHoles = false; }

  // From now on every byte asked for is read.
  void ReadPictures();

  // Nothing is ever written through the reader.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  void truncate(long) override {}

  int Errno() const { return FErrno; }

  // Bytes at Offset, through the cache; fewer when the file ends or a read fails.
  std::string ReadAt(long Offset, long Length);

private:
  struct TWindow {
    long Start = -1;
    long Length = 0;
    char* Bytes = nullptr;
    bool Holds(long At) const { return Start >= 0 && At >= Start && At < Start + Length; }
  };

  long ReadDirect(char* To, long Offset, long Length);
  // Whether the file's data from At ends within a window's length, and a
  // hole at least as long follows (a sparse file).
  bool DataEndsNear(long At) const;
  // Through a window, or straight to the file when longer than one.
  long ReadBytes(char* To, long Offset, long Length);

  // TagLib reads an ID3v2 tag's header, then its body in one piece; a
  // FLAC metadata block's four-byte header, then the block; an MP4 atom's
  // eight-byte header, and later its body. A FLAC picture or padding
  // block or an MP4 cover atom longer than a window is left unread, as
  // zeros: TagLib makes an empty picture of it, skips it, or finds no
  // cover in it.
  void NoteWhatComesNext(const char* Bytes, long Got);

  // Bounded of the Length bytes asked for.
  long ReadLeavingPictures(char* To, long Length, long Bounded);

  // The ID3v2 body just announced, as far as it is needed; none after a
  // short read, which the plain read then meets and keeps the error of.
  std::optional<TagLib::ByteVector> ReadTagBodyLeavingPictures();

  const TWindow& WindowAt(long At);

  long ReadCached(char* To, long Offset, long Length);

  int FFd;
  long FSize;
  long FFrontSize;
  const TContainer FContainer;
  const std::string& FPath;
  long FPosition = 0;
  int FErrno = 0;
  std::array<TWindow, StreamWindows> FWindows;
  std::size_t FNextWindow = 0;
  bool FLeavePictures = true;
  bool FMayHaveHoles = true;
  // What the headers read announced, and where it starts: the body of the
  // ID3v2 header just read, a block or atom to leave unread.
  struct TBlock {
    long At, Length;
    bool Picture;
  };
  std::optional<std::pair<long, TId3v2Header>> FTagBody;
  std::optional<TBlock> FBlockLeft;
  std::vector<long> FId3v2PicturesLeft;
  std::optional<int> FId3v2NamingFrames = 0;
  bool FLeftPadding = false;
  int FBlockPicturesLeft = 0;
  // Bytes TagLib's kilobyte searches were given.
  long FSearched = 0;
};

}  // namespace corvane
