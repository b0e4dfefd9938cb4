#pragma once

#include "base/ThreadPool.h"
#include "findfile/SsFindFile.h"
#include "io/AtomicFile.h"
#include "readahead/ReadAheadCounts.h"
#include "readahead/ReadAheadIo.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A folder's entries cut per mask of the walk, in the walk's order of masks.
using TListingsByMask = std::vector<std::pair<std::string, std::shared_ptr<const TListingSnapshot>>>;

// The tags read ahead in one folder that can be trusted, by file name.
using TTagsRead = std::map<std::string, TTagRead>;

// Reads one file's tag of the folder at hand, by name; none when it cannot be read.
using TReadTagAhead = std::function<std::optional<TTrackTag>(const std::string& Name, TTagDetail Detail)>;

// One folder as the workers read it, shown to a preparer.
struct TFolderReadAhead {
  const std::string& Dir;
  const TChangeStamp& Stamp;
  const TListingSnapshot& All;
  // The entries the walk will be shown.
  const TListingsByMask& ByMask;
  // The tags read ahead.
  const TTagsRead& Tags;
};

// A folder's playlists written ahead of the walk as closed temporary files,
// with the bytes each holds: the run puts one in place only where its own
// bytes are the same. Dropped unused, each file is removed.
struct TWrittenAhead {
  std::optional<TAtomicFile> Own;  // in the folder
  std::string OwnText;
  std::optional<TAtomicFile> Central;  // in the central folder, or beside the own one
  std::string CentralText;
  bool CentralBesideOwn = false;

  // The entries made in the folder itself: it is read again after them,
  // and they are kept out of the listing the walk is given.
  std::vector<std::string> EntriesMade() const;
};

// Work a run has the workers do on a folder once it is read and before the
// walk takes its listing. Called on worker threads, several at once.
class TFolderPreparer {
public:
  virtual ~TFolderPreparer() = default;
  // None: nothing was made.
  virtual std::optional<TWrittenAhead> Prepare(const TFolderReadAhead& Folder) = 0;
};

struct TReadAheadOptions {
  // Jobs on the pool at most at a time, each reading one folder after another.
  int Workers = 2;
  // Folders held ahead of the walk at most, listed or being listed.
  std::size_t FoldersAhead = 64;
  // The finder's masks, in the order it scans them; listings for them are
  // cut ahead, and tags are read from the files they match.
  std::vector<std::string> Masks;
  // The run's tag reader, and which tags of a folder to read ahead: called
  // on a worker with the folder's listings, it reads through Read the tags
  // the run will ask for. Without both no tag is read ahead.
  std::shared_ptr<const TTagReader> Tags;
  std::function<void(const std::string& Dir, const TListingSnapshot& All, const TListingsByMask& ByMask,
                     const TReadTagAhead& Read)>
      AskTags;
  std::shared_ptr<TReadAheadIo> Io;  // the plain file system when empty
  // Asked for each folder read ahead once StartPreparing was called.
  std::shared_ptr<TFolderPreparer> Preparer;
  // Workers in all once the storage shows itself slow, where only many
  // reads in flight keep up with the walk: once preparing, or with Workers
  // at this from the start.
  int SlowStorageWorkers = 8;
  // Workers in all, unless preparing, once the first files of a few folders
  // in a row were not in memory (a cold disk); each asks for a folder's
  // first reads at once, so fewer are needed.
  int ColdDiskWorkers = 8;
  // Called on a worker once for each folder it could read in full, before
  // anything is prepared in it; several at once. What it throws is ignored.
  std::function<void(const std::string& Dir, const TListingSnapshot& All)> OnFolderListed;
  // Where the workers run; the process's shared pool when none.
  TThreadPool* Pool = nullptr;
};

// Lists folders and reads tags ahead of a walk, as a few jobs on a thread
// pool, nearest first in walk order. It learns the walk's order by listing the
// folders it is asked for and queueing their subfolders right behind them.
// Every answer is checked against the file system before it is given: a
// folder or file whose stamp moved since it was read is a miss, and the
// caller then does what it does without a read-ahead.
//
// Stop (also by destruction) returns at once: workers still inside a slow
// call are left to finish it on their own and never touch the caller again.
// Where the pool has no thread to give, nothing is read ahead and every
// question is a miss.
class TReadAhead : public TListingSource {
public:
  explicit TReadAhead(TReadAheadOptions Options);
  ~TReadAhead() override;
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The walk has reached Dir (ending with "/") and wants its entries for
  // Pattern. Folders the prediction passed over are dropped.
  TTakenListing Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) override;

  // Like Take for a folder the walk has reached or just left, without
  // moving the walk's place.
  TTakenListing Look(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting);

  // The tag of Name in the folder Dir when it was read ahead and neither has
  // changed since; nothing tells the caller to read it itself.
  std::optional<TTrackTag> Tag(const std::string& Dir, const std::string& Name, const TKeepWaiting& KeepWaiting);

  // From now on the preparer is asked for every folder read ahead that the
  // walk has not taken yet, by more workers (SlowStorageWorkers).
  void StartPreparing();

  // What was written ahead for Dir, handed over once; none when nothing was.
  std::shared_ptr<TWrittenAhead> TakePrepared(const std::string& Dir);

  // Drops Written on a worker, so that removing its files never waits on
  // the caller's thread.
  void Discard(std::shared_ptr<TWrittenAhead> Written);

  // Stops the workers' reading; what was prepared and not taken is dropped
  // on the workers.
  void Stop();

  // Waits for the workers to drop what was prepared and not taken and to
  // end, for as long as each next one is dropped or ends within Patience;
  // false if some is still there (as on a share that stopped answering).
  bool AwaitCleanUp(std::chrono::milliseconds Patience);

  TReadAheadCounts Counts() const;

  struct TShared;

private:
  std::shared_ptr<TShared> FShared;
};

}  // namespace corvane
