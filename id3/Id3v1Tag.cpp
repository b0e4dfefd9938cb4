#include "id3/Id3v1Tag.h"

#include "base/UniqueFd.h"
#include "tags/OpenRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

namespace {

constexpr off_t BlockSize = static_cast<off_t>(std::tuple_size_v<TId3v1Block>);

// Field layout of the block: offset and length of each part.
constexpr std::size_t MarkerAt = 0, MarkerLen = 3;
constexpr std::size_t SongAt = 3, ArtistAt = 33, AlbumAt = 63, CommentAt = 97;
constexpr std::size_t TextLen = 30;
constexpr std::size_t YearAt = 93, YearLen = 4;
constexpr std::size_t GenreAt = 127;

std::string WholeField(const TId3v1Block& Block, std::size_t At, std::size_t Len) {
  const auto* First = reinterpret_cast<const char*>(Block.data() + At);
  return std::string(First, Len);
}

std::string FieldUpToNul(const TId3v1Block& Block, std::size_t At, std::size_t Len) {
  const auto* First = reinterpret_cast<const char*>(Block.data() + At);
  return std::string(First, ::strnlen(First, Len));
}

bool HasMarker(const TId3v1Block& Block) {
  return FieldUpToNul(Block, MarkerAt, MarkerLen) == "TAG";
}

TId3v1Fields NoTag() { return TId3v1Fields{}; }

// Reads the last block of an open regular file. A file too short to hold a
// block, or a read that comes back short, has no tag; a read that fails is
// no read at all (the storage may be gone).
std::optional<TId3v1Fields> ReadLastBlock(int Fd, off_t Size) {
  if (Size < BlockSize) return NoTag();
  TId3v1Block Block{};
  const ssize_t Got = ::pread(Fd, Block.data(), Block.size(), Size - BlockSize);
  if (Got < 0) return std::nullopt;
  if (Got != BlockSize) return NoTag();
  return ParseId3v1Block(Block);
}

int Failed(int* Errno, int Value) {
  if (Errno) *Errno = Value;
  return Value;
}

}  // namespace

std::optional<TId3v1Fields> ReadId3v1File(const std::string& FileName, int* Errno) {
  Failed(Errno, 0);
  try {
    // Only a regular file can carry a tag we may read; one replaced since
    // the look is as busy (EAGAIN), no regular file gives no errno.
    const std::variant<TOpenedFile, TOpenFailure> Opened = OpenRegularFile(FileName);
    if (const TOpenFailure* Failure = std::get_if<TOpenFailure>(&Opened)) {
      if (Failure->Kind != TOpenMiss::NotAFile) Failed(Errno, Failure->Kind == TOpenMiss::Failed ? Failure->Errno : EAGAIN);
      return std::nullopt;
    }
    const TOpenedFile& File = std::get<TOpenedFile>(Opened);
    std::optional<TId3v1Fields> Fields = ReadLastBlock(File.Fd.Get(), File.Status.st_size);
    if (!Fields) Failed(Errno, errno);
    return Fields;
  } catch (...) {
    // Out of memory while building the texts: as for a file that cannot be opened.
    Failed(Errno, ENOMEM);
    return std::nullopt;
  }
}

TId3v1Fields ParseId3v1Block(const TId3v1Block& Block) {
  if (!HasMarker(Block)) return NoTag();
  TId3v1Fields Fields;
  Fields.SongName = WholeField(Block, SongAt, TextLen);
  Fields.Artist = WholeField(Block, ArtistAt, TextLen);
  Fields.Album = WholeField(Block, AlbumAt, TextLen);
  Fields.Year = FieldUpToNul(Block, YearAt, YearLen);
  Fields.Comment = WholeField(Block, CommentAt, TextLen);
  Fields.Genre = Block[GenreAt];
  return Fields;
}

bool TId3v1Tag::ReadTag(const std::string& FileName) {
  std::optional<TId3v1Fields> Fields = ReadId3v1File(FileName);
  if (!Fields) return false;
  FFields = std::move(*Fields);
  return true;
}

namespace {

// Errno 0: the entry is no regular file, which is never opened.
TTagMiss MissFor(int Errno, const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : Path.substr(0, Slash + 1);
  return TTagMiss{Errno == 0                      ? TTagMissKind::NotAFile
                  : StorageFailed(Errno, Folder) ? TTagMissKind::StorageFailed
                                                 : TTagMissKind::Unreadable,
                  Errno};
}

TTrackTag TagOf(TId3v1Fields Fields) {
  TTrackTag Tag;
  Tag.Title = std::move(Fields.SongName);
  Tag.Artist = std::move(Fields.Artist);
  Tag.Album = std::move(Fields.Album);
  return Tag;
}

}  // namespace

TTagOutcome TId3v1Tag::Read(const std::string& Path, TTagDetail) const {
  int Errno = 0;
  std::optional<TId3v1Fields> Fields = ReadId3v1File(Path, &Errno);
  if (!Fields) return MissFor(Errno, Path);
  return TagOf(std::move(*Fields));
}

// The caller looked at the file and opened it: only the block is read.
TTagOutcome TId3v1Tag::ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail) const {
  try {
    std::optional<TId3v1Fields> Fields = ReadLastBlock(File.Fd.Get(), File.Status.st_size);
    if (!Fields) return MissFor(errno, Path);
    return TagOf(std::move(*Fields));
  } catch (...) {
    return TTagMiss{TTagMissKind::Unreadable, ENOMEM};
  }
}

void TId3v1Tag::SetFileName(const std::string& Name) {
  FFileName = Name;
  ReadTag(FFileName);
}

}  // namespace corvane
