#pragma once

#include "findfile/SsFindFile.h"
#include "playlist/CommitGate.h"
#include "playlist/FolderPlan.h"
#include "playlist/FolderHandle.h"
#include "playlist/Gathering.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/RunObserver.h"
#include "playlist/RunOptions.h"
#include "playlist/RunReport.h"
#include "readahead/ReadAhead.h"
#include "tags/TrackTag.h"

#include <atomic>
#include <chrono>
#include <stop_token>
#include <thread>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

struct TPlaylistsPrepared;
class TPreparedPlaylist;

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

  bool Running() const { return FObserver != nullptr; }
  bool Cancelled() const { return FCancelled; }
  int Files() const { return FReport.Files; }
  int Playlists() const { return FReport.Playlists; }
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
  const TReadAheadCounts& ReadAheadCounts() const { return FReadAheadCounts; }

  static constexpr int DefaultReadAheadWorkers = 2;
  static constexpr int DefaultSlowStorageWorkers = 16;
  static int DefaultColdDiskWorkers();
  // Folders in a row whose writes were slow before the workers write
  // ahead, if the folder is on a share.
  static constexpr int SlowWritesBeforeWritingAhead = 3;

private:
  // A central copy written beside the run: it asks MayStay before its
  // result is final, and says whether the playlist was made.
  // What became of it: how it went in place, or none when it did not (the
  // run then writes it the usual way).
  using TCopied = std::optional<TWriteOutcome>;
  using TCentralCopy = std::function<TCopied(const std::function<bool()>& MayStay)>;

  void StartReadAhead(const std::vector<std::string>& Roots);
  void EndReadAhead();
  TKeepWaiting KeepWaiting();
  bool FolderHoldsFile(const std::string& Folder, const char* Mask);
  void FlushFolder();
  void WriteFolderPlan(const TFolderPlan& Plan, const std::shared_ptr<TPlaylistsPrepared>& Prepared);
  void WriteGathered(std::vector<TGathering::TLeft> Left);
  void ReleaseHeldBelow(const std::string& Folder, bool Dropped);
  void WritePlan(const TFolderPlan& Plan, const std::shared_ptr<TPlaylistsPrepared>& Prepared);
  TFolderHandle OwnFolderHandle(const TFolderPlan& Plan) const;
  // Where the folder in progress may have its playlists put in place.
  TCommitGate Gate() const;
  std::string UniqueCentralName(const std::string& Name);
  std::string WithinPathLimits(const TPlannedPlaylist& Playlist, const std::string& Name) const;
  void WriteOne(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
                const TFolderHandle& Into, const std::string& Name);
  void Written(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
               const std::string& FileName, TWriteOutcome Outcome);
  bool FolderApartFromCentralFolder() const;
  std::optional<TCopied> WriteOwnWithCentral(const std::function<void()>& WriteOwn, TCentralCopy Central);
  void FolderUnreadable(const std::string& Dir, int Errno);
  void AwaitWritesLeftBehind(std::chrono::steady_clock::time_point Deadline);
  bool FolderHoldsPlaylist(const std::string& Folder);

  void CancelHere();

  // Pumps the application's input, if any, and turns a requested stop
  // into a Cancel on the run's thread.
  class TRunPump : public TMessagePump {
  public:
    explicit TRunPump(TPlaylistEngine& Engine) : FEngine(Engine) {}
    void ProcessMessages() override;
    bool Terminated() const override { return Outer && Outer->Terminated(); }
    TMessagePump* Outer = nullptr;
    std::stop_token Stop;

  private:
    TPlaylistEngine& FEngine;
  };

  // Set only for a run that builds its own finder and tag reader.
  std::unique_ptr<TFindFile> FOwnedFinder;
  // Shared with the read-ahead, whose workers may still be reading a tag
  // when the engine goes.
  std::shared_ptr<const TTagReader> FOwnedTags;
  TFindFile& FFinder;
  const TTagReader& FTags;
  TRunPump FRunPump{*this};
  std::stop_source FStopSource;
  std::atomic<std::thread::id> FRunThread;
  TRunOptions FOptions;
  TRunObserver* FObserver = nullptr;
  // The last folder the walk passed over as unreadable, reported once.
  std::string FUnreadableFolder;
  TRunReport FReport;
  bool FCancelled = false;
  std::optional<TFolderTracks> FFolder;
  // What playlists gathered over several folders wait for; none when the
  // options ask for none.
  std::optional<TGathering> FGathering;
  // Under --albums-only, the plans of folders that may be discs of a set,
  // with the identity each had as the walk entered it, until the walk has
  // left their parent.
  struct THeldPlan {
    TFolderPlan Plan;
    std::optional<TFolderId> Entered;
  };
  std::vector<THeldPlan> FHeld;
  // The central folder's text with "/" added, as the file names are built.
  std::string FCentralFolder;
  // Its identity, when it could be found, and the folder opened once.
  std::optional<TFolderId> FCentralFolderId;
  std::optional<TFolderHandle> FCentralHandle;
  // Identity of the folder in progress as the walk entered it.
  std::optional<TFolderId> FFolderId;
  // With gathering, those of the folders above it, the nearest first.
  std::vector<std::optional<TFolderId>> FFolderIdsAbove;
  // Folders in a row, up to the last one, whose playlists took SlowWrite
  // or longer to write: any writes the next folder's two at the same time.
  int FSlowWritesInARow = 0;
  // How long the last folder's playlists took to write.
  std::chrono::steady_clock::duration FLastWrite{};
  // Central playlist names this run has used, so a second folder with the
  // same name gets its own file.
  std::set<std::string> FCentralNames;
  // Those names are kept folded: the central folder compares names in any case.
  bool FFoldCentralNames = false;
  std::unique_ptr<TReadAhead> FReadAhead;
  // What today's rules leave out; none when nothing is.
  std::unique_ptr<TExclusions> FExclusions;
  // Central copies a Cancel or close stopped waiting for.
  std::vector<std::future<TCopied>> FLeftBehind;
  TReadAheadCounts FReadAheadCounts;
  // A Cancel handled while a flush waits for the read-ahead leaves the
  // folder to the flush, which then drops it.
  bool FFlushing = false;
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
