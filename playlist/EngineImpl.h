#pragma once

// The engine's own state and the parts of a run behind TPlaylistEngine;
// included only by the engine's .cpp files (PlaylistEngine.cpp, the walk
// and its folders; EngineRun.cpp, a run's start and end; EngineWrite.cpp,
// a plan's playlists written; EngineSlowStorage.cpp, the read-ahead and
// what slow storage adds), so that no user of the engine sees the
// read-ahead or the threads.

#include "playlist/PlaylistEngine.h"

#include "io/FolderHandle.h"
#include "playlist/CommitGate.h"
#include "playlist/FolderPlan.h"
#include "playlist/Gathering.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/WriteFileAtomically.h"
#include "readahead/ReadAhead.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

class TPlaylistEngine::TImpl {
public:
  TImpl(TPlaylistEngine& Engine, std::unique_ptr<TFindFile> OwnedFinder, std::shared_ptr<const TTagReader> OwnedTags);
  TImpl(TPlaylistEngine& Engine, TFindFile& Finder, const TTagReader& Tags);
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  TRunReport Run(const TRunOptions& Options, TRunObserver& Observer, std::stop_token Stop);
  void Cancel();
  void FileFound(const std::string& LongFileName, const std::string& Path);
  TTagOutcome ReadTag(const std::string& FileName, TTagDetail Detail);
  bool Running() const { return FObserver != nullptr; }
  bool Cancelled() const { return FCancelled; }
  const TRunReport& Report() const { return FReport; }
  const std::vector<std::string>& TracksInProgress() const;
  const TReadAheadCounts& ReadAheadCounts() const { return FReadAheadCounts; }

  // What a folder's error reports, and whether the run may go on past it
  // (EngineRun.cpp).
  static TFolderFailed FailureOf(const std::string& Folder, const std::exception_ptr& Error);
  static bool FolderMayFail(const std::exception_ptr& Error);

private:
  bool FolderHoldsFile(const std::string& Folder, const char* Mask);
  void FlushFolder();
  void WriteFolderPlan(const TFolderPlan& Plan, TWrittenAhead* Ahead);
  void WriteGathered(std::vector<TGathering::TLeft> Left);
  void ReleaseHeldBelow(const std::string& Folder, bool Dropped);
  void WritePlan(const TFolderPlan& Plan, TWrittenAhead* Ahead);
  TFolderHandle OwnFolderHandle(const TFolderPlan& Plan) const;
  // Where the folder in progress may have its playlists put in place.
  TCommitGate Gate() const;
  std::string UniqueCentralName(const std::string& Name);
  std::string WithinPathLimits(const TPlannedPlaylist& Playlist, const std::string& Name) const;
  void WriteOne(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist, const TFolderHandle& Into,
                const std::string& Name, std::optional<TReadyWrite> Ready = std::nullopt);
  void Written(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
               const std::string& FileName, TWriteOutcome Outcome);
  void FolderUnreadable(const std::string& Dir, int Errno);
  void FailingIn(const std::string& Folder);
  bool FolderHoldsPlaylist(const std::string& Folder);

  void CancelHere();

  // Pumps the application's input, if any, and turns a requested stop
  // into a Cancel on the run's thread.
  class TRunPump : public TMessagePump {
  public:
    explicit TRunPump(TImpl& Engine) : FEngine(Engine) {}
    void ProcessMessages() override;
    bool Terminated() const override { return Outer && Outer->Terminated(); }
    TMessagePump* Outer = nullptr;
    std::stop_token Stop;

  private:
    TImpl& FEngine;
  };

  // The slow-storage and written-ahead paths (EngineSlowStorage.cpp).
  void StartReadAhead(const std::vector<std::string>& Roots);
  void EndReadAhead();
  TKeepWaiting KeepWaiting();
  // A playlist the workers wrote ahead, put in place; none when the run
  // writes it itself.
  std::optional<TWriteOutcome> PutOwnWrittenAhead(TWrittenAhead& Ahead, const std::string& FileName);
  std::optional<TWriteOutcome> PutCentralWrittenAhead(TWrittenAhead& Ahead, const std::string& FileName);
  // The central copy's file made on the pool while the own playlist is
  // written here, when writes are slow; none otherwise.
  std::optional<std::future<TReadyWrite>> CentralWriteOnPool(const TPlannedPlaylist& Central,
                                                             const std::string& FileName) const;
  // Ready is what the pool made; false when a Cancel or close ended the wait.
  bool TakeCentralWrite(std::optional<std::future<TReadyWrite>>& OnPool, std::optional<TReadyWrite>& Ready);
  void DropCentralWrite(std::optional<std::future<TReadyWrite>>& OnPool);
  // Counts a folder's writes that took Took as slow or not.
  void WriteTook(const TFolderPlan& Plan, std::chrono::steady_clock::duration Took);
  bool FolderApartFromCentralFolder() const;

  // The engine whose settings (its workers, SlowWrite, ReadAheadIo) a run reads.
  TPlaylistEngine& FEngine;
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
  // The folder the error that ends the run belongs to, once known.
  std::optional<std::string> FFailingFolder;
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
  TReadAheadCounts FReadAheadCounts;
  // A Cancel handled while a flush waits for the read-ahead leaves the
  // folder to the flush, which then drops it.
  bool FFlushing = false;
};

}  // namespace corvane
