#pragma once

#include "base/UniqueFd.h"
#include "findfile/DirListing.h"
#include "tags/TrackTag.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// What a change to a file or folder leaves behind: its identity and its
// status-change time (which moves on every write, rename, create or remove
// inside a folder), and the size for files.
struct TChangeStamp {
  TFolderId Id;
  std::int64_t ChangeSeconds = 0;
  std::int64_t ChangeNanoseconds = 0;
  std::uint64_t Size = 0;
  bool operator==(const TChangeStamp&) const = default;
};

// The stamp of Path now (links followed); nothing when it cannot be stat'ed.
std::optional<TChangeStamp> ChangeStampOf(const std::string& Path);

// The coarse wall clock the kernel stamps changes with.
timespec ChangeClockNow();

// A result read at ReadStart from an object with stamp Stamp can be trusted
// later for as long as the stamp stays the same: the object's last change
// lies in a clock tick that was over before the read began, so any later
// change gets a later stamp. Whole-second stamps come from file systems that
// keep no finer times, where two seconds must have passed.
bool SettledBefore(const TChangeStamp& Stamp, const timespec& ReadStart);


// What a folder's stamp can prove of a listing taken with it.
enum class TFolderStamps {
  // Any change to the folder moves its stamp at once: a local file system.
  ProveListings,
  // The client may keep the folder's attributes a while after another
  // machine changed it (network and FUSE file systems): the names must be
  // read again when the walk arrives (see TReadAheadIo::ReadNamesAgain).
  MayLag,
};

// One folder as a worker reads it: every name, the folder's stamp before the
// read, and the subfolders found. No entry's status travels with the names:
// the walk stats an entry when it comes to it, as it does without workers.
struct TFolderRead {
  TListingSnapshot All;
  std::optional<TChangeStamp> Stamp;
  // In listing order; the identity where a link or unknown entry was stat'ed.
  std::vector<std::pair<std::string, std::optional<TFolderId>>> Subfolders;
  TFolderStamps Stamps = TFolderStamps::ProveListings;
  // Where stamps may lag, the folder as it was opened for the read, kept
  // so that reading its names again costs one request, not a lookup and
  // an open too; none when too many are kept already (the read is then
  // never trusted).
  std::shared_ptr<const TUniqueFd> KeptOpen;
};

// How many folders the workers may keep open at once for reading their
// names again: enough for every folder the read-ahead holds, but never
// more than an eighth of OpenFileLimit, so that the walk's own opens and
// writes always find a descriptor.
std::size_t FoldersKeptOpenAtMost(std::uint64_t OpenFileLimit);

// One tag as a worker reads it, with the file's stamp before the read.
struct TTagRead {
  TTrackTag Tag;
  TChangeStamp Stamp;
  // Whether the file's first page was in memory before the read, when
  // asked and the file system can tell: a read that was not went to the
  // disk and waited for it.
  std::optional<bool> InMemory;
};

// A file whose first reads were fetched ahead, still open for its tag read,
// and its stamp before the fetch.
struct TFetchedFile {
  std::string Name;
  TChangeStamp Stamp;
  TOpenedFile File;
};

// Whether a tag read first looks whether the file is in memory.
enum class TCacheProbe { No, Yes };

// How many files one worker's fetch may hold open at once (FetchTogether):
// thirty-two, or fewer where all Workers' fetches together would take more
// than half of OpenFileLimit, so that the walk's own opens and writes
// always find a descriptor. The second form asks the process's limit.
std::size_t FilesFetchedAtOnce(std::uint64_t OpenFileLimit, int Workers);
std::size_t FilesFetchedAtOnce(int Workers);

// What the read-ahead's workers do to the file system. The default reads
// folders and tags as the walk and the run do; tests put slow ones in place.
// Called from worker threads, several at once.
class TReadAheadIo {
public:
  virtual ~TReadAheadIo() = default;
  // What the stamp proves is found from the folder's file system, once per
  // file system.
  virtual TFolderRead ReadFolder(const std::string& Dir);
  // The stamp of a folder now, as its listing is checked with.
  virtual std::optional<TChangeStamp> StampOf(const std::string& Path);
  // Every name of Dir now, read through the descriptor its read kept open.
  virtual TListingSnapshot ReadNamesAgain(const TUniqueFd& Folder, const std::string& Dir);
  // Through Reader; nothing when the file is not a regular file or its tag
  // cannot be read.
  virtual std::optional<TTagRead> ReadTag(const std::string& File, const TTagReader& Reader, TTagDetail Detail,
                                          TCacheProbe Probe = TCacheProbe::No);
  // Brings into memory at once what reading the tags of the regular files
  // Names in Dir through Reader with Detail reads first (RangesReadFirst),
  // so that a cold disk is asked for a whole folder's at a time, and gives
  // the files asked for, open for ReadFetchedTag. Nothing is opened that is
  // not a regular file; a file that fails is left out, to be read by name.
  // Nothing when the kernel offers no io_uring (see ReadTogether).
  virtual std::optional<std::vector<TFetchedFile>> FetchTogether(const std::string& Dir,
                                                                 const std::vector<std::string>& Names,
                                                                 const TTagReader& Reader, TTagDetail Detail);
  // As ReadTag, from a file FetchTogether gave.
  virtual std::optional<TTagRead> ReadFetchedTag(TFetchedFile Fetched, const std::string& Dir,
                                                 const TTagReader& Reader, TTagDetail Detail);
  // As ReadTag and ReadFetchedTag for each file, in order, in one
  // ReadOpenedTogether: for readers that read best together. Probe is
  // asked of the first file alone.
  virtual std::vector<std::optional<TTagRead>> ReadTagsTogether(const std::string& Dir,
                                                                const std::vector<std::string>& Names,
                                                                const TTagReader& Reader, TTagDetail Detail,
                                                                TCacheProbe Probe = TCacheProbe::No);
  virtual std::vector<std::optional<TTagRead>> ReadFetchedTags(std::vector<TFetchedFile> Fetched,
                                                               const std::string& Dir, const TTagReader& Reader,
                                                               TTagDetail Detail);

protected:
  // As ReadFolder, with what the stamp proves given (none: found as there).
  TFolderRead ReadFolderWith(const std::string& Dir, std::optional<TFolderStamps> Stamps);

private:
  TFolderStamps StampsOn(std::uint64_t Device, const std::string& Dir);
  // One more folder may be kept open (FoldersKeptOpenAtMost); false when not.
  bool TakeKeptPlace();

  std::mutex FStampsMutex;
  std::map<std::uint64_t, TFolderStamps> FStampsByDevice;
  // Folders kept open now; shared with what keeps them, which may outlive this.
  std::shared_ptr<std::atomic<std::size_t>> FKeptOpen = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace corvane
