#pragma once

#include "base/UniqueFd.h"

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// What a tag says of one track, whatever format it came from. Texts are as
// the format holds them: ID3v1 fields keep their 30 raw bytes with their
// filling (naming trims and converts them), every other format gives UTF-8.
struct TTrackTag {
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string AlbumArtist;             // empty when the file names none
  // 0 is a hidden track; a vinyl side's number ("B2") keeps its side apart.
  std::optional<int> Track;
  std::optional<int> Disc;
  std::optional<int> DiscTotal;
  std::optional<int> DurationSeconds;  // only when asked for and known
  // The first of several artists the tag names as values of their own
  // (Artist joins them all); none when it names one. A track of "A" and
  // "B" is A's as "A feat. B" is.
  std::optional<std::string> FirstOfArtists = std::nullopt;
  // The vinyl side Track is numbered on: 1 for side A, 2 for B...; none
  // when the number names no side.
  std::optional<int> Side = std::nullopt;
  std::optional<int> Year = std::nullopt;  // the year the tag's date starts with
  bool operator==(const TTrackTag&) const = default;
};

// Why a file gave no tag.
enum class TTagMissKind {
  // Not a regular file, cannot be opened, or damaged: the file alone is at
  // fault, and the run treats it as a file without a readable tag.
  Unreadable,
  // Not a regular file at all (a folder, a named pipe, a device): nothing
  // was opened, and it is no track whatever its name says.
  NotAFile,
  // The storage under it failed (ENOTCONN, ESTALE, ENODEV, or EIO where the
  // folder cannot be reached either): the run must not go on as if the file
  // merely had no tag.
  StorageFailed,
  // The reader itself cannot run (its helper processes cannot be started,
  // or end as they start, as under too low a memory limit): no file's tag
  // can be read, and the run must not go on as if files had none.
  // CannotRead() says why.
  ReaderFailed,
};

// Why the tag reader gave up on a file it was reading: the process that
// parsed it crashed, ran past its time, or out of memory. The file alone
// is at fault (Unreadable); the run goes on and says which file it was.
enum class TReaderFault { Crashed, TimedOut, OutOfMemory };

struct TTagMiss {
  TTagMissKind Kind = TTagMissKind::Unreadable;
  int Errno = 0;  // 0 when no system call failed (a damaged tag)
  std::optional<TReaderFault> Fault = std::nullopt;
  bool operator==(const TTagMiss&) const = default;
};

// One read: the tag (a file read without any tag gives empty texts), or why
// there is none.
using TTagOutcome = std::variant<TTrackTag, TTagMiss>;

// How much of a file a read looks at.
enum class TTagDetail {
  Texts,         // the tag alone; the audio is never decoded
  WithDuration,  // also the track's length, which may need the audio's header
};

// Bytes of a file, from Offset on.
struct TByteRange {
  std::uint64_t Offset = 0;
  std::uint32_t Length = 0;
  bool operator==(const TByteRange&) const = default;
};

// A file its caller opened for a tag read: the name was looked at and found
// to be a regular file, and Status (from the descriptor) shows the same one.
struct TOpenedFile {
  TUniqueFd Fd;
  struct stat Status {};
};

// Closes File, when open. On a network or FUSE file system, where a close
// waits for the server (FUSE asks its daemon to flush, NFSv4 and SMB send
// a close of their own), a pool job closes it and the caller goes on. The
// file system is asked once for each device a thread closes files of.
void CloseOpenedFile(TOpenedFile& File);

// One file of a ReadOpenedTogether.
struct TOpenedRead {
  TOpenedFile File;
  std::string Path;
  TTagDetail Detail = TTagDetail::Texts;
};

// Reads one file's tag. Implementations are safe to call from several
// threads at once (the read-ahead's workers use the run's reader) and open
// nothing that is not a regular file.
class TTagReader {
public:
  virtual ~TTagReader() = default;
  virtual TTagOutcome Read(const std::string& Path, TTagDetail Detail) const = 0;
  // As Read, from File, which the caller opened from Path and marked for
  // the reads it expects (posix_fadvise); the reader closes it. One who
  // fetched a file's first reads ahead keeps it open for this, so that it
  // is looked at and opened once.
  virtual TTagOutcome ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const {
    File.Fd.Close();
    return Read(Path, Detail);
  }
  // As ReadOpened for each of Files, in order: a reader that hands files
  // to another process sends them in one request.
  virtual std::vector<TTagOutcome> ReadOpenedTogether(std::vector<TOpenedRead> Files) const {
    std::vector<TTagOutcome> Outcomes;
    Outcomes.reserve(Files.size());
    for (TOpenedRead& File : Files) Outcomes.push_back(ReadOpened(std::move(File.File), File.Path, File.Detail));
    return Outcomes;
  }
  // Whether a call costs far more than a file (a round trip to another
  // process): then callers that know which files come next hand them to
  // ReadOpenedTogether.
  virtual bool ReadsBestTogether() const { return false; }
  // Why this reader can read no file at all (a program it needs is missing
  // or does not start); nothing when it can. Asked before a run, which
  // then ends once with it rather than miss every file, and after a read
  // gave a ReaderFailed miss, for why.
  virtual std::optional<std::string> CannotRead() const { return std::nullopt; }
  // What a read of the file Name, Size bytes long, with Detail reads first,
  // so that a cold disk can be asked for many files' at once; none when
  // unknown.
  virtual std::vector<TByteRange> RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                                  TTagDetail Detail) const {
    (void)Name;
    (void)Size;
    (void)Detail;
    return {};
  }
};

// Whether a read that failed with Errno shows the storage itself failing
// rather than the one file. EIO counts only when Folder (the file's folder)
// cannot be reached either: one damaged file alone is a miss.
bool StorageFailed(int Errno, const std::string& Folder);

// The miss of a read of Path that failed with Errno: StorageFailed when
// StorageFailed says so of Path's folder, Unreadable otherwise.
TTagMiss MissForErrno(int Errno, const std::string& Path);

// Throws, as the run's error about File, a miss the run must not take for
// a file without a tag: the storage under it failed, or the reader cannot
// run at all. Any other outcome passes.
void ThrowIfMissEndsRun(const TTagOutcome& Outcome, const std::string& File, const TTagReader& Reader);

}  // namespace corvane
