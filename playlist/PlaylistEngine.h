#pragma once

#include "findfile/SsFindFile.h"
#include "playlist/RunObserver.h"
#include "playlist/RunOptions.h"
#include "playlist/RunReport.h"
#include "readahead/ReadAheadCounts.h"
#include "tags/TrackTag.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

class TReadAheadIo;

// One run over the root folders: walks them with the finder, holds each
// folder's files until the walk leaves the folder, then has the planner
// decide its playlists and writes them.
class TPlaylistEngine {
public:
  // A run with a finder of its own, wired from the options, and Tags (the
  // ID3v1 reader when none): the terminal program, the benchmark and tests.
  explicit TPlaylistEngine(TMessagePump* Pump = nullptr, std::unique_ptr<TTagReader> Tags = nullptr);
  // A run on a window's own finder and tag reader; the window hands every
  // file its finder reports to FileFound (see CollectInto).
  TPlaylistEngine(TFindFile& Finder, const TTagReader& Tags);
  ~TPlaylistEngine();
  TPlaylistEngine(const TPlaylistEngine&) = delete;
  TPlaylistEngine& operator=(const TPlaylistEngine&) = delete;

  // The whole run. Errors end it and come back in the report; a Cancel,
  // a stop requested through Stop, or an abort through the finder ends it
  // early.
  TRunReport Run(const TRunOptions& Options, TRunObserver& Observer, std::stop_token Stop = {});

  // Stops the walk; the folder in progress gets no playlist. On the run's
  // own thread (a handler its pumping runs) it acts at once; from any other
  // thread it is seen at the walk's next pause.
  void Cancel();

  void FileFound(const std::string& LongFileName, const std::string& Path);

  bool Running() const;
  bool Cancelled() const;
  int Files() const;
  int Playlists() const;
  // The files held for the folder the walk is in; empty between folders.
  const std::vector<std::string>& TracksInProgress() const;

  // Every tag the run reads goes through here: the file's tag, or why there
  // is none. The read-ahead answers when it can. A read that fails because
  // the storage failed is an error of the run.
  TTagOutcome ReadTag(const std::string& FileName, TTagDetail Detail = TTagDetail::Texts);

  // Pool jobs that list folders and read the tags the planner will ask for
  // ahead of the walk; 0 does everything on the caller's thread, one step
  // at a time. With any, slow storage gets more: a root on a network or
  // FUSE file system up to SlowStorageWorkers from the start, where every
  // request is a round trip, and any other up to ColdDiskWorkers once reads
  // are seen to wait for a cold disk; only many reads in flight keep up
  // with the walk there. When writes are slow, a folder's two playlists
  // are also written at the same time, and up to SlowStorageWorkers write
  // them ahead of the walk.
  int ReadAheadWorkers = DefaultReadAheadWorkers;
  int SlowStorageWorkers = DefaultSlowStorageWorkers;
  // On a cold disk, where each worker asks for a folder's reads at once,
  // fewer suffice: four per core, at most SlowStorageWorkers.
  int ColdDiskWorkers = DefaultColdDiskWorkers();
  // A folder's playlists that took this long to write wait on slow
  // storage: with workers on, the next folder's two go out at the same
  // time, and the workers start to write folders' playlists ahead. On a
  // local disk the extra threads would cost more than they save. Zero
  // counts every write as slow, from the first folder on and on any file
  // system.
  std::chrono::nanoseconds SlowWrite = std::chrono::milliseconds(1);
  // What those threads do to the file system; the plain one when empty.
  std::shared_ptr<TReadAheadIo> ReadAheadIo;
  // What the read-ahead of the last run could answer (zeros without one).
  const TReadAheadCounts& ReadAheadCounts() const;

  static constexpr int DefaultReadAheadWorkers = 2;
  static constexpr int DefaultSlowStorageWorkers = 16;
  static int DefaultColdDiskWorkers();
  // Folders in a row whose writes were slow before the workers write
  // ahead, if the folder is on a share.
  static constexpr int SlowWritesBeforeWritingAhead = 3;

private:
  // The run's state and the speed layer's (the read-ahead, the pool's
  // writes, the run's thread) stay out of this header.
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// The roots a run walks: Options' folders, each made absolute.
std::vector<std::string> RunRoots(const TRunOptions& Options);

// What today's rules leave out of Roots (absolute, as the walk gets them);
// none when nothing is.
std::unique_ptr<TExclusions> ExclusionsFor(const TRunOptions& Options, const std::vector<std::string>& Roots);

// What the collector takes from the finder's per-file event: the name and folder.
using TFileSink = std::function<void(const std::string& LongFileName, const std::string& Path)>;

// An OnFileFound handler that passes each file's name and folder to Sink.
TFileFoundEvent ForwardFileFound(TFileSink Sink);

// An OnFileFound handler that hands every file to Engine.
TFileFoundEvent CollectInto(TPlaylistEngine& Engine);

}  // namespace corvane
