#include "tags/TagLibStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace corvane {

namespace {

// The windows' sizes, as the header explains them.
constexpr long PageSize = 4 * 1024;
constexpr long WindowSize = 16 * 1024;
constexpr long TailSize = 1024;
// The most one read gives, whatever size a file declares: a tag's texts
// take kilobytes, and the pictures a tag may hold before them are left as
// zeros that take memory all the same. A damaged or hostile file declaring
// gigabytes costs no more than this.
constexpr long MostRead = 16 * 1024 * 1024;
// TagLib searches for a tag or frame header a kilobyte at a time (an MPEG
// file's first frame or ID3v2 tag, an Ogg file's last page); what it looks
// for lies within a few kilobytes of where a file's tags and audio start or
// end. A file of zeros gigabytes long would be read in full, in minutes:
// after this much the search finds the end of the file. TagLib's search
// makes an object for every byte it looks at, some 50 ns each: a file of
// zeros costs a millisecond for every 16 KiB searched.
constexpr long MostSearched = 64 * 1024;
// The piece TagLib searches in (TagLib::File::bufferSize(), which it keeps
// to its own classes).
constexpr unsigned long SearchPiece = 1024;
constexpr int FlacPadding = 1;
constexpr int FlacPicture = 6;

// The windows' memory, kept by each thread from one file to the next: a
// stream lives within one read on one thread, and a fresh 16 KiB buffer
// per window would cost more than TagLib's own parse.
struct TWindowBuffers {
  std::array<std::unique_ptr<char[]>, StreamWindows> Bytes;
  TWindowBuffers() {
    for (auto& Buffer : Bytes) Buffer.reset(new char[WindowSize]);
  }
};

}  // namespace

TContainer ContainerOf(const std::string& Extension) {
  if (Extension == "flac") return TContainer::Flac;
  if (Extension == "m4a" || Extension == "m4b" || Extension == "m4p" || Extension == "mp4") return TContainer::Mp4;
  return TContainer::Other;
}

long FrontWindowFor(const std::string& Extension) { return Extension == "flac" ? WindowSize : PageSize; }

std::pair<long, long> WindowAround(long At, long Size, long FrontSize) {
  if (At < FrontSize) return {0, std::min(FrontSize, Size)};
  if (At >= Size - TailSize) return {Size - TailSize, Size};
  const long Start = At - At % PageSize;
  return {Start, std::min(Start + WindowSize, Size)};
}

TReadOnlyStream::TReadOnlyStream(int Fd, long Size, long FrontSize, TContainer Container, const std::string& Path)
    : FFd(Fd), FSize(Size), FFrontSize(FrontSize), FContainer(Container), FPath(Path) {
  static thread_local TWindowBuffers Buffers;
  for (std::size_t I = 0; I < StreamWindows; ++I) FWindows[I].Bytes = Buffers.Bytes[I].get();
}

// A position before the start is refused and the position stays, as a
// file's own seek does. TagLib's sums of an offset and a size a file
// declares can overflow to one: taken as the start, they made TagLib read
// an M4A file's atoms from the front again and again, for ever.
void TReadOnlyStream::seek(long Offset, Position From) {
  const long Base = From == Beginning ? 0 : From == Current ? FPosition : FSize;
  long To = 0;
  if (__builtin_add_overflow(Base, Offset, &To) || To < 0) return;
  FPosition = To;
}

TagLib::ByteVector TReadOnlyStream::readBlock(unsigned long Wanted) {
  if (FPosition >= FSize) return {};
  if (Wanted == SearchPiece) {
    if (FSearched >= MostSearched) return {};
    // A search past its first window that reaches a hole of a sparse file
    // (a file declaring gigabytes it does not hold) would find only zeros
    // there. Asking costs more than a search that ends soon, as real
    // ones do.
    if (FSearched > 0 && FSearched % WindowSize == 0 && DataEndsNear(FPosition)) FSearched = MostSearched;
    if (FSearched >= MostSearched) return {};
    FSearched += static_cast<long>(Wanted);
  }
  const long Length = static_cast<long>(std::min<unsigned long>(Wanted, static_cast<unsigned long>(FSize - FPosition)));
  if (FTagBody && FTagBody->first == FPosition && FTagBody->second.BodySize == Length && Length > WindowSize) {
    if (std::optional<TagLib::ByteVector> Body = ReadTagBodyLeavingPictures()) {
      FTagBody = std::nullopt;
      FPosition += Body->size();
      return std::move(*Body);
    }
  }
  // Past a tag's body, more than any naming needs where the file holds
  // nothing: a size a sparse file declares, whose zeros would be read and
  // kept for nothing.
  if (Length > MostRead && DataEndsNear(FPosition)) return {};
  const long Bounded = std::min(Length, MostRead);
  TagLib::ByteVector Out(static_cast<unsigned int>(Bounded), '\0');
  const long Got = ReadLeavingPictures(Out.data(), Length, Bounded);
  Out.resize(static_cast<unsigned int>(Got));
  NoteWhatComesNext(Out.data(), Got);
  FPosition += Got;
  return Out;
}

void TReadOnlyStream::StartOver() {
  FPosition = 0;
  FSearched = 0;
  FId3v2PicturesLeft.clear();
  FId3v2NamingFrames = 0;
  FLeftPadding = false;
  FBlockPicturesLeft = 0;
}

void TReadOnlyStream::ReadPictures() {
  StartOver();
  FLeavePictures = false;
}

std::string TReadOnlyStream::ReadAt(long Offset, long Length) {
  if (Offset < 0 || Length <= 0) return {};
  std::string Out(static_cast<std::size_t>(std::min(Length, MostRead)), '\0');
  Out.resize(static_cast<std::size_t>(ReadCached(Out.data(), Offset, static_cast<long>(Out.size()))));
  return Out;
}

bool TReadOnlyStream::DataEndsNear(long At) const {
  if (!FMayHaveHoles) return false;
  // A file system that cannot tell holes has one only at the end.
  const off_t Hole = ::lseek(FFd, At, SEEK_HOLE);
  if (Hole < 0 || Hole - At >= WindowSize || Hole >= FSize) return false;
  const off_t Data = ::lseek(FFd, Hole, SEEK_DATA);
  if (Data < 0) return errno == ENXIO;  // no data to the end
  return Data - Hole >= WindowSize;
}

long TReadOnlyStream::ReadDirect(char* To, long Offset, long Length) {
  long Done = 0;
  while (Done < Length) {
    const ssize_t Got = ::pread(FFd, To + Done, static_cast<std::size_t>(Length - Done), Offset + Done);
    if (Got < 0 && errno == EINTR) continue;
    if (Got < 0) {
      if (FErrno == 0) FErrno = errno;
      break;
    }
    // The file ended earlier than its stated size: a short result, not an error.
    if (Got == 0) break;
    Done += Got;
  }
  return Done;
}

void TReadOnlyStream::NoteWhatComesNext(const char* Bytes, long Got) {
  FTagBody = std::nullopt;
  if (!FLeavePictures) return;
  const auto* Header = reinterpret_cast<const unsigned char*>(Bytes);
  if (const auto Id3v2 = ParseId3v2Header(Bytes, Got)) {
    FTagBody = std::pair(FPosition + Got, *Id3v2);
  } else if (FContainer == TContainer::Flac && Got == 4) {
    const int Type = Header[0] & 0x7F;
    const long Length = (static_cast<long>(Header[1]) << 16) | (Header[2] << 8) | Header[3];
    if ((Type == FlacPadding || Type == FlacPicture) && Length > WindowSize)
      FBlockLeft = TBlock{FPosition + Got, Length, Type == FlacPicture};
  } else if (FContainer == TContainer::Mp4 && Got == 8 && std::memcmp(Bytes + 4, "covr", 4) == 0) {
    const long Length = ((static_cast<long>(Header[0]) << 24) | (Header[1] << 16) | (Header[2] << 8) | Header[3]) - 8;
    if (Length > WindowSize) FBlockLeft = TBlock{FPosition + Got, Length, true};
  }
}

long TReadOnlyStream::ReadLeavingPictures(char* To, long Length, long Bounded) {
  if (FBlockLeft && FBlockLeft->At == FPosition && FBlockLeft->Length == Length) {
    if (FBlockLeft->Picture) ++FBlockPicturesLeft;
    FBlockLeft = std::nullopt;
    return Bounded;
  }
  return ReadBytes(To, FPosition, Bounded);
}

long TReadOnlyStream::ReadBytes(char* To, long Offset, long Length) {
  return Length > WindowSize ? ReadDirect(To, Offset, Length) : ReadCached(To, Offset, Length);
}

std::optional<TagLib::ByteVector> TReadOnlyStream::ReadTagBodyLeavingPictures() {
  const long Start = FPosition;
  const auto Read = [&](char* Into, long Offset, long Length) { return ReadBytes(Into, Start + Offset, Length); };
  TId3v2Body Body = ReadId3v2BodyLeavingPictures(FTagBody->second, Read, WindowSize, MostRead);
  if (!Body.Complete) return std::nullopt;
  FId3v2PicturesLeft.insert(FId3v2PicturesLeft.end(), Body.PicturesLeft.begin(), Body.PicturesLeft.end());
  FLeftPadding = FLeftPadding || Body.LeftPadding;
  if (FId3v2NamingFrames && Body.NamingFrames) *FId3v2NamingFrames += *Body.NamingFrames;
  else FId3v2NamingFrames = std::nullopt;
  return TagLib::ByteVector(Body.Bytes.data(), static_cast<unsigned int>(Body.Bytes.size()));
}

const TReadOnlyStream::TWindow& TReadOnlyStream::WindowAt(long At) {
  for (const auto& Window : FWindows)
    if (Window.Holds(At)) return Window;
  TWindow& Window = FWindows[FNextWindow];
  FNextWindow = (FNextWindow + 1) % StreamWindows;
  const auto [Start, End] = WindowAround(At, FSize, FFrontSize);
  Window.Start = Start;
  Window.Length = ReadDirect(Window.Bytes, Start, End - Start);
  return Window;
}

// A range may span windows: 200 bytes from 4000, with a 4096-byte front in a long file, take 96
// from the first and 104 from the next.
long TReadOnlyStream::ReadCached(char* To, long Offset, long Length) {
  long Done = 0;
  while (Done < Length) {
    const long At = Offset + Done;
    const TWindow& Window = WindowAt(At);
    if (!Window.Holds(At)) break;  // the file ended, or the read failed
    const long Inside = At - Window.Start;
    const long Take = std::min(Window.Length - Inside, Length - Done);
    std::memcpy(To + Done, Window.Bytes + Inside, static_cast<std::size_t>(Take));
    Done += Take;
  }
  return Done;
}

}  // namespace corvane
