#pragma once

#include "findfile/SsFindFile.h"
#include "id3/Id3v1Tag.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/RunOptions.h"
#include "playlist/RunReport.h"
#include "readahead/ReadAhead.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TPlaylistsPrepared;
namespace corvane {
class TPreparedPlaylist;
}

// What a run tells whoever shows its progress.
class TRunProgress {
public:
  virtual ~TRunProgress() = default;
  // After every file the walk reports, with the counts so far and its folder.
  virtual void FileCounted(int Files, int Playlists, const std::string& Folder) = 0;
  // A playlist was written, or in a dry run would have been.
  virtual void PlaylistMade(const std::string& /*FileName*/) {}
};

// The fields of one tag the run uses.
struct TTrackTag {
  std::string SongName, Artist, Album;
};

// One run over the root folders: walks them with the finder, holds each
// folder's files until the walk leaves the folder, then writes its playlist.
// The finder's OnFileFound must reach FileFound (see CollectInto).
class TPlaylistEngine {
public:
  TPlaylistEngine(TFindFile& Finder, TId3v1Tag& Tag);
  ~TPlaylistEngine();
  TPlaylistEngine(const TPlaylistEngine&) = delete;
  TPlaylistEngine& operator=(const TPlaylistEngine&) = delete;

  // The whole run. Errors end it and come back in the report; a Cancel
  // from a pumped handler or an abort through the finder ends it early.
  TRunReport Run(const TRunOptions& Options, TRunProgress& Progress);

  // Stops the walk; the folder in progress gets no playlist.
  void Cancel();

  void FileFound(const std::string& LongFileName, const std::string& Path);

  bool Running() const { return FProgress != nullptr; }
  bool Cancelled() const { return FCancelled; }
  int Files() const { return FReport.Files; }
  int Playlists() const { return FReport.Playlists; }
  // The files held for the folder the walk is in; empty between folders.
  const std::vector<std::string>& TracksInProgress() const;

  // Every tag the run reads goes through here: the file's tag, or none
  // when the file cannot be read. The read-ahead answers when it can.
  std::optional<TTrackTag> ReadTag(const std::string& FileName);

  // Threads that list folders and read naming tags ahead of the walk; 0
  // does everything on the caller's thread, one step at a time. With any,
  // when writes are slow, a folder's two playlists are also written at the
  // same time, and PreparingWorkers write them ahead of the walk.
  int ReadAheadWorkers = DefaultReadAheadWorkers;
  int PreparingWorkers = DefaultPreparingWorkers;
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
  static constexpr int DefaultPreparingWorkers = 8;
  // Folders in a row whose writes were slow before the workers write
  // ahead, if the folder is on a share.
  static constexpr int SlowWritesBeforeWritingAhead = 3;

  // Shared with the threads that write playlists beside the run.
  struct TBackgroundWrites;
  // One such write: it asks MayStay before its result is final, and says
  // whether the playlist was made.
  using TBackgroundWrite = std::function<bool(const std::function<bool()>& MayStay)>;

private:
  void StartReadAhead();
  void EndReadAhead();
  TKeepWaiting KeepWaiting();
  bool FolderHoldsFile(const std::string& Folder, const char* Mask);
  void FlushFolder();
  std::string UniqueCentralName(const std::string& Name);
  void WritePlaylistTo(const std::string& SaveFolder, const std::string& Name,
                       const std::vector<std::string>& Titles);
  bool ApartFromCentralFolder(const std::string& Folder) const;
  void WriteBothPlaylists(const std::string& Name, const std::vector<std::string>& Titles);
  bool StillRight(const std::unique_ptr<corvane::TPreparedPlaylist>& Playlist, const std::string& SaveFolder,
                  const std::vector<std::string>& Titles) const;
  void WritePreparedPlaylists(const std::shared_ptr<TPlaylistsPrepared>& Prepared, bool Own, bool Central,
                              const std::string& Name, const std::vector<std::string>& Titles);
  std::optional<bool> WriteOwnWithCentral(const std::function<void()>& WriteOwn, TBackgroundWrite Central);
  void FinishCentralCopy(const std::optional<bool>& Made, const std::string& CentralName,
                         const std::vector<std::string>& Titles);
  void AwaitWritesLeftBehind(std::chrono::steady_clock::time_point Deadline);
  bool FolderHoldsPlaylist(const std::string& Folder);

  TFindFile& FFinder;
  TId3v1Tag& FTag;
  TRunOptions FOptions;
  TRunProgress* FProgress = nullptr;
  TRunReport FReport;
  bool FCancelled = false;
  std::optional<TFolderTracks> FFolder;
  // The central folder's text with "/" added, as the file names are built.
  std::string FCentralFolder;
  // Its identity, when it could be found.
  std::optional<TFolderId> FCentralFolderId;
  // Folders in a row, up to the last one, whose playlists took SlowWrite
  // or longer to write: any writes the next folder's two at the same time.
  int FSlowWritesInARow = 0;
  // How long the last folder's playlists took to write.
  std::chrono::steady_clock::duration FLastWrite{};
  // Central playlist names this run has used, so a second folder with the
  // same name gets its own file.
  std::set<std::string> FCentralNames;
  std::unique_ptr<TReadAhead> FReadAhead;
  std::shared_ptr<TBackgroundWrites> FBackgroundWrites;
  TReadAheadCounts FReadAheadCounts;
  // A Cancel handled while a flush waits for the read-ahead leaves the
  // folder to the flush, which then drops it.
  bool FFlushing = false;
};

// What the collector takes from the finder's per-file event: the name and folder.
using TFileSink = std::function<void(const std::string& LongFileName, const std::string& Path)>;

namespace corvane {
// An OnFileFound handler that passes each file's name and folder to Sink.
TFileFoundEvent ForwardFileFound(TFileSink Sink);

// An OnFileFound handler that hands every file to Engine.
TFileFoundEvent CollectInto(TPlaylistEngine& Engine);
}  // namespace corvane
