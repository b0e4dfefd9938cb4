#include "playlist/PlaylistEngine.h"

#include "findfile/DirListing.h"
#include "id3/Id3v1Tag.h"
#include "playlist/FolderPlan.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistPreparer.h"
#include "playlist/PlaylistWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A wait for a playlist written on another thread gives the application a
// chance to handle input this often.
constexpr auto WriteWaitSlice = std::chrono::milliseconds(10);
// How long the end of a run waits for writes a Cancel or close stopped
// waiting for: enough for any disk that answers, little on a dead share.
constexpr auto LeftBehindWait = std::chrono::milliseconds(40);
// Playlists written ahead and never used are removed by the workers; the
// end of a run waits for that as long as each next one goes within a few
// times the last folder's write (a few round trips), but at least 20 ms
// and at most a second.
constexpr auto CleanUpPatienceLeast = std::chrono::milliseconds(20);
constexpr auto CleanUpPatienceMost = std::chrono::milliseconds(1000);
constexpr int CleanUpPatienceInWrites = 8;

std::string ErrorText(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "Unexpected error";
  }
}

} // namespace

using TBackgroundWrites = TPlaylistEngine::TBackgroundWrites;
using TBackgroundWrite = TPlaylistEngine::TBackgroundWrite;

// Playlists written on threads of their own, so that a folder's two
// playlists travel to slow storage at the same time. One mutex guards the
// count and every write's state.
struct TPlaylistEngine::TBackgroundWrites {
  enum class TDecision { Pending, PutInPlace, Drop };
  struct TWrite {
    TDecision Decision = TDecision::Pending;
    bool Done = false;
    bool Made = false;  // the playlist is in place
    std::exception_ptr Error;
  };

  std::mutex Mutex;
  std::condition_variable Changed;
  int Running = 0;

  void Decide(TWrite& Write, TDecision Decision) {
    const std::lock_guard Lock(Mutex);
    Write.Decision = Decision;
    Changed.notify_all();
  }
};

namespace {

// Runs Body, whose MayStay waits for the run's decision before the result
// is final; whatever happens, no temporary file stays behind.
void RunInBackground(const std::shared_ptr<TBackgroundWrites>& Writes,
                     const std::shared_ptr<TBackgroundWrites::TWrite>& Write, const TBackgroundWrite& Body) {
  bool Made = false;
  std::exception_ptr Error;
  try {
    Made = Body([&] {
      std::unique_lock Lock(Writes->Mutex);
      Writes->Changed.wait(Lock, [&] { return Write->Decision != TBackgroundWrites::TDecision::Pending; });
      return Write->Decision == TBackgroundWrites::TDecision::PutInPlace;
    });
  } catch (...) {
    Error = std::current_exception();
  }
  const std::lock_guard Lock(Writes->Mutex);
  Write->Made = Made;
  Write->Error = Error;
  Write->Done = true;
  --Writes->Running;
  Writes->Changed.notify_all();
}

// Starts Body on a thread of its own; none when no thread is to be had.
std::shared_ptr<TBackgroundWrites::TWrite> StartInBackground(const std::shared_ptr<TBackgroundWrites>& Writes,
                                                             TBackgroundWrite Body) {
  auto Write = std::make_shared<TBackgroundWrites::TWrite>();
  {
    const std::lock_guard Lock(Writes->Mutex);
    ++Writes->Running;
  }
  try {
    std::thread(RunInBackground, Writes, Write, std::move(Body)).detach();
  } catch (const std::system_error&) {
    const std::lock_guard Lock(Writes->Mutex);
    --Writes->Running;
    return nullptr;
  }
  return Write;
}

// Waits in slices that let the application handle input; false when a
// Cancel or close ended the wait first.
bool AwaitBackgroundWrite(TBackgroundWrites& Writes, const TBackgroundWrites::TWrite& Write, const TKeepWaiting& Keep) {
  std::unique_lock Lock(Writes.Mutex);
  while (!Write.Done) {
    if (Writes.Changed.wait_for(Lock, WriteWaitSlice, [&] { return Write.Done; })) break;
    Lock.unlock();
    const bool KeepOn = Keep();
    Lock.lock();
    if (!KeepOn && !Write.Done) return false;
  }
  return true;
}

}  // namespace

TPlaylistEngine::TPlaylistEngine(TMessagePump* Pump, std::unique_ptr<corvane::TTagReader> Tags)
    : FOwnedFinder(std::make_unique<TFindFile>(Pump)),
      FOwnedTags(Tags ? std::move(Tags) : std::make_unique<TId3v1Tag>()),
      FFinder(*FOwnedFinder), FTags(*FOwnedTags), FBackgroundWrites(std::make_shared<TBackgroundWrites>()) {
  FFinder.OnFileFound = corvane::CollectInto(*this);
}

TPlaylistEngine::TPlaylistEngine(TFindFile& Finder, const corvane::TTagReader& Tags)
    : FFinder(Finder), FTags(Tags), FBackgroundWrites(std::make_shared<TBackgroundWrites>()) {}

TPlaylistEngine::~TPlaylistEngine() = default;

namespace {

// A relative root would give relative lines, which players resolve against
// the playlist's own folder, not the one the run started in: it is made
// absolute against the working folder. "." parts and doubled separators go;
// ".." stays, as the file system resolves it through links.
std::string AbsoluteRoot(const std::string& Root) {
  if (Root.empty() || Root.front() == '/') return Root;
  std::string Absolute(4096, '\0');
  if (::getcwd(Absolute.data(), Absolute.size()) == nullptr) return Root;
  Absolute.resize(std::char_traits<char>::length(Absolute.c_str()));
  std::size_t From = 0;
  while (From <= Root.size()) {
    const std::size_t To = std::min(Root.find('/', From), Root.size());
    const std::string_view Part = std::string_view(Root).substr(From, To - From);
    if (!Part.empty() && Part != ".") {
      if (Absolute.back() != '/') Absolute += '/';
      Absolute += Part;
    }
    From = To + 1;
  }
  return Absolute;
}

std::vector<std::string> RootsOf(const TRunOptions& Options) {
  std::vector<std::string> Roots =
      Options.RootFolders ? *Options.RootFolders : corvane::SplitRootText(Options.RootFolder);
  for (std::string& Root : Roots) Root = AbsoluteRoot(Root);
  return Roots;
}

corvane::TFolderFailed FailureOf(const std::string& Folder, const std::exception_ptr& Error) {
  corvane::TFolderFailed Failed;
  Failed.Folder = Folder;
  Failed.Message = ErrorText(Error);
  try {
    std::rethrow_exception(Error);
  } catch (const corvane::TFileError& E) {
    Failed.Path = E.Path();
    Failed.Errno = E.Errno();
    Failed.Kind = E.Kind();
  } catch (...) {
  }
  return Failed;
}

// A folder's failure the run may go on past: its playlist could not be
// created or written. The storage failing is never one of them.
bool FolderMayFail(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const corvane::TFileError& E) {
    return E.Kind() == corvane::TFileErrorKind::CreateFile || E.Kind() == corvane::TFileErrorKind::WriteFile;
  } catch (...) {
    return false;
  }
}

}  // namespace

TRunReport TPlaylistEngine::Run(const TRunOptions& Options, corvane::TRunObserver& Observer, std::stop_token Stop) {
  FOptions = Options;
  FStopSource = std::stop_source();
  FRunThread = std::this_thread::get_id();
  // The run's own pump stands between the finder and the application's.
  FRunPump.Outer = FFinder.MessagePump();
  FRunPump.Stop = std::move(Stop);
  FFinder.SetMessagePump(&FRunPump);
  // The run lists only names and folders.
  std::string Masks;
  for (const std::string& Mask : corvane::WalkMasks(Options)) Masks += (Masks.empty() ? "" : ";") + Mask;
  FFinder.SetFileMask(Masks);
  FFinder.ReportFileDetails = false;
  FFinder.EnterHiddenFolders = corvane::WalksHiddenFolders(Options);
  FObserver = &Observer;
  FReport = {};
  FCancelled = false;
  FFolder.reset();
  FCentralNames.clear();
  FUnreadableFolder.clear();
  const bool SlowFromTheStart =
      SlowWrite <= std::chrono::nanoseconds::zero() && ReadAheadWorkers > 0 && !Options.DryRun;
  FSlowWritesInARow = SlowFromTheStart ? SlowWritesBeforeWritingAhead : 0;
  FLastWrite = {};
  FCentralFolder = Options.CentralFolder ? *Options.CentralFolder + "/" : std::string();
  const std::optional<TChangeStamp> Central = Options.CentralFolder ? corvane::ChangeStampOf(FCentralFolder) : std::nullopt;
  FCentralFolderId = Central ? std::optional(Central->Id) : std::nullopt;

  FFinder.RootDirectory = Options.RootFolder;
  FFinder.OnFolderUnreadable = [this](TFindFile&, const std::string& Dir, int Errno) { FolderUnreadable(Dir, Errno); };
  StartReadAhead();
  std::exception_ptr Error;
  try {
    FFinder.SearchRoots(RootsOf(Options));
  } catch (...) {
    Error = std::current_exception();
  }
  FFinder.OnFolderUnreadable = nullptr;
  // The folder the walk ended in; after an error the first one is reported.
  if (FFolder && !FFolder->Names.empty()) {
    try {
      FlushFolder();
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
  }
  FFolder.reset();
  const auto LeftBehindDeadline = std::chrono::steady_clock::now() + LeftBehindWait;
  EndReadAhead();
  AwaitWritesLeftBehind(LeftBehindDeadline);
  FReport.Cancelled = FCancelled;
  if (Error) {
    FReport.Exception = Error;
    FReport.Error = ErrorText(Error);
  }
  FFinder.SetMessagePump(FRunPump.Outer);
  FRunThread = std::thread::id();
  FObserver = nullptr;
  return FReport;
}

void TPlaylistEngine::TRunPump::ProcessMessages() {
  if (Outer) Outer->ProcessMessages();
  if ((Stop.stop_requested() || FEngine.FStopSource.stop_requested()) && !FEngine.FCancelled) FEngine.CancelHere();
}

void TPlaylistEngine::Cancel() {
  if (FRunThread.load() == std::this_thread::get_id() || FRunThread.load() == std::thread::id()) {
    CancelHere();
    return;
  }
  FStopSource.request_stop();
}

void TPlaylistEngine::CancelHere() {
  FFinder.Abort();
  // Workers stuck on a slow share are left behind, not waited for.
  if (FReadAhead) FReadAhead->Stop();
  if (!FFlushing) FFolder.reset();
  FCancelled = true;
}

void TPlaylistEngine::FolderUnreadable(const std::string& Dir, int Errno) {
  // A folder's scans (one per mask, one for its subfolders) each fail alike.
  if (Dir == FUnreadableFolder) return;
  FUnreadableFolder = Dir;
  ++FReport.FoldersUnreadable;
  if (FObserver)
    FObserver->FolderSkipped({Dir,
                              Errno == EACCES || Errno == EPERM ? corvane::TSkipReason::NoPermission
                                                                : corvane::TSkipReason::Vanished,
                              Errno});
}

void TPlaylistEngine::StartReadAhead() {
  if (ReadAheadWorkers <= 0) return;
  TReadAheadOptions Options;
  Options.Workers = ReadAheadWorkers;
  Options.PreparingWorkers = std::max(PreparingWorkers, ReadAheadWorkers);
  // Today's rules read every file's tag, on the walk's thread for now.
  Options.ReadTags = FOptions.Naming == TNaming::ByTags && FOptions.Rules == TCollectionRules::Classic;
  Options.Io = ReadAheadIo;
  if (!FOptions.DryRun)
    Options.Preparer = std::make_shared<TPlaylistPreparer>(FOptions, FCentralFolder, FCentralFolderId);
  std::string Masks = FFinder.FileMask();
  for (std::size_t At = Masks.find(';'); At != std::string::npos; At = Masks.find(';')) {
    Options.Masks.push_back(Masks.substr(0, At));
    Masks.erase(0, At + 1);
  }
  Options.Masks.push_back(Masks);
  FReadAhead = std::make_unique<TReadAhead>(std::move(Options));
  FFinder.ListingSource = FReadAhead.get();
  if (FSlowWritesInARow >= SlowWritesBeforeWritingAhead) FReadAhead->StartPreparing();
}

void TPlaylistEngine::EndReadAhead() {
  FFinder.ListingSource = nullptr;
  if (!FReadAhead) {
    FReadAheadCounts = {};
    return;
  }
  FReadAhead->Stop();
  FReadAhead->AwaitCleanUp(
      std::clamp(std::chrono::ceil<std::chrono::milliseconds>(FLastWrite * CleanUpPatienceInWrites),
                 CleanUpPatienceLeast, CleanUpPatienceMost));
  FReadAheadCounts = FReadAhead->Counts();
  FReadAhead.reset();
}

// A wait for the read-ahead lets the application handle input, and ends
// with a Cancel or close.
TKeepWaiting TPlaylistEngine::KeepWaiting() {
  return [this] {
    FRunPump.ProcessMessages();
    return !FCancelled && !FRunPump.Terminated();
  };
}

const std::vector<std::string>& TPlaylistEngine::TracksInProgress() const {
  static const std::vector<std::string> None;
  return FFolder ? FFolder->Names : None;
}

void TPlaylistEngine::FileFound(const std::string& LongFileName, const std::string& Path) {
  // Whatever an aborting walk still hands over belongs to the cancelled run.
  if (FCancelled || !corvane::CountsAsTrack(LongFileName, FOptions)) return;
  ++FReport.Files;
  if (!FFolder || FFolder->Folder != Path) {
    if (FFolder && !FFolder->Names.empty()) FlushFolder();
    // A Cancel handled while the flush waited for the read-ahead ends the collecting.
    if (FCancelled) return;
    FFolder = TFolderTracks{Path, {}};
    if (FObserver) FObserver->FolderStarted(Path);
  }
  if (FObserver) FObserver->FileCounted(FReport.Files, FReport.Playlists, Path);
  FFolder->Names.push_back(LongFileName);
}

std::optional<corvane::TTrackTag> TPlaylistEngine::ReadTag(const std::string& FileName) {
  if (FCancelled) return std::nullopt;
  if (FReadAhead && FFolder && FileName.size() > FFolder->Folder.size() &&
      FileName.compare(0, FFolder->Folder.size(), FFolder->Folder) == 0) {
    if (const std::optional<TTagText> Tag =
            FReadAhead->Tag(FFolder->Folder, FileName.substr(FFolder->Folder.size()), KeepWaiting())) {
      corvane::TTrackTag Read;
      Read.Title = Tag->SongName;
      Read.Artist = Tag->Artist;
      Read.Album = Tag->Album;
      return Read;
    }
    if (FCancelled) return std::nullopt;
  }
  corvane::TTagOutcome Outcome = FTags.Read(FileName, corvane::TTagDetail::Texts);
  if (auto* Tag = std::get_if<corvane::TTrackTag>(&Outcome)) return std::move(*Tag);
  const corvane::TTagMiss& Miss = std::get<corvane::TTagMiss>(Outcome);
  // A tag the storage could not give must not quietly become a folder name.
  if (Miss.Kind == corvane::TTagMissKind::StorageFailed)
    throw corvane::TFileError("Cannot read file \"" + FileName + "\". " + std::strerror(Miss.Errno), FileName,
                              Miss.Errno, corvane::TFileErrorKind::ReadTag);
  return std::nullopt;
}

bool TPlaylistEngine::FolderHoldsPlaylist(const std::string& Folder) {
  for (const std::string& Mask : corvane::PlaylistMasks(FOptions))
    if (FolderHoldsFile(Folder, Mask.c_str())) return true;
  return false;
}

// The read-ahead's listing may answer: it is checked against the folder's
// stamp, which the run's own writes into the folder move.
bool TPlaylistEngine::FolderHoldsFile(const std::string& Folder, const char* Mask) {
  if (FReadAhead) {
    TTakenListing Taken = FReadAhead->Look(Folder, Mask, KeepWaiting());
    if (Taken.Kind == TTakenListing::TKind::Ready) return corvane::ListingHoldsFile(std::move(Taken.Listing));
    if (FCancelled) return false;
  }
  auto Listing = std::make_shared<const TListingSnapshot>(corvane::ReadListing(Folder, Mask));
  if (Listing->Errno != 0 && !corvane::ListingFailureIsLocal(Listing->Errno))
    throw corvane::TFileError("Cannot read folder \"" + Folder + "\". " + std::strerror(Listing->Errno), Folder,
                              Listing->Errno, corvane::TFileErrorKind::ListFolder);
  return corvane::ListingHoldsFile(std::move(Listing));
}

void TPlaylistEngine::FlushFolder() {
  struct TFlushingFlag {
    bool& Flushing;
    ~TFlushingFlag() { Flushing = false; }
  };
  // What was prepared and is not used is removed on a worker, however the flush ends.
  struct TPreparedHere {
    TReadAhead* ReadAhead;
    std::shared_ptr<TPlaylistsPrepared> Playlists;
    ~TPreparedHere() {
      if (ReadAhead) ReadAhead->Discard(std::move(Playlists));
    }
  };
  FFlushing = true;
  const TFlushingFlag Flag{FFlushing};
  const std::string Folder = FFolder->Folder;
  try {
    const TPreparedHere Prepared{
        FReadAhead.get(),
        FReadAhead ? std::dynamic_pointer_cast<TPlaylistsPrepared>(FReadAhead->TakePrepared(Folder)) : nullptr};
    const corvane::TFolderPlan Plan = corvane::PlanFolder(
        *FFolder, FOptions, FCentralFolder,
        {[&] { return FolderHoldsPlaylist(Folder); },
         [&](const std::string& Name, corvane::TTagDetail) { return ReadTag(Folder + Name); }});
    // Cancelled while waiting for the read-ahead: the folder is dropped.
    if (FCancelled) {
      FFolder.reset();
      return;
    }
    if (Plan.KeepsOwnPlaylist && FOptions.SaveToEveryFolder) {
      ++FReport.FoldersSkipped;
      if (FObserver) FObserver->FolderSkipped({Folder, corvane::TSkipReason::HoldsPlaylist, 0});
    }
    if (!Plan.Playlists.empty()) {
      ++FReport.Playlists;
      try {
        WritePlan(Plan, Prepared.Playlists);
      } catch (...) {
        const std::exception_ptr Error = std::current_exception();
        if (!FOptions.KeepGoing || !FolderMayFail(Error)) throw;
        --FReport.Playlists;
        ++FReport.FoldersFailed;
        if (FObserver) FObserver->FolderFailed(FailureOf(Folder, Error));
      }
    }
  } catch (...) {
    FFolder.reset();
    throw;
  }
  FFolder.reset();
}

// Writes a folder's planned playlists, putting in place what the workers
// wrote ahead where its bytes are exactly right.
void TPlaylistEngine::WritePlan(const corvane::TFolderPlan& Plan,
                                const std::shared_ptr<TPlaylistsPrepared>& Prepared) {
  const bool Own = Plan.Playlists.front().Destination == corvane::TDestination::OwnFolder;
  const bool Central = Plan.Playlists.back().Destination == corvane::TDestination::CentralFolder;
  const auto WriteStart = std::chrono::steady_clock::now();
  if (Prepared) {
    WritePreparedPlaylists(Plan, Prepared, Central ? UniqueCentralName(Plan.Name) : std::string());
  } else if (Own && Central && FSlowWritesInARow > 0 && ApartFromCentralFolder(Plan.Tracks.Folder)) {
    WriteBothPlaylists(Plan, UniqueCentralName(Plan.Name));
  } else {
    for (const corvane::TPlannedPlaylist& Playlist : Plan.Playlists)
      WritePlaylist(Plan, Playlist,
                    corvane::PlaylistPath(Playlist.SaveFolder,
                                          Playlist.Destination == corvane::TDestination::CentralFolder
                                              ? UniqueCentralName(Plan.Name)
                                              : Plan.Name,
                                          FOptions));
  }
  FLastWrite = std::chrono::steady_clock::now() - WriteStart;
  const bool WriteWasSlow = !FOptions.DryRun && ReadAheadWorkers > 0 && FLastWrite >= SlowWrite;
  // Slow writes folder after folder on a share mean every request is a
  // round trip: from then on the workers write each folder's playlists
  // ahead, and the run only puts them in place. A local disk that
  // stalls gains nothing from it and would pay for the extra work.
  FSlowWritesInARow = WriteWasSlow ? FSlowWritesInARow + 1 : 0;
  if (FSlowWritesInARow == SlowWritesBeforeWritingAhead && FReadAhead &&
      corvane::OnNetworkOrFuseFileSystem(Plan.Tracks.Folder))
    FReadAhead->StartPreparing();
}

// The first folder keeps the name; later ones with the same name get
// " (2)", " (3)"... Walks go in a fixed order, so a later run makes the
// same names again and replaces rather than multiplies them.
std::string TPlaylistEngine::UniqueCentralName(const std::string& Name) {
  std::string Unique = Name;
  for (int Number = 2; FCentralNames.contains(Unique); ++Number) Unique = Name + " (" + std::to_string(Number) + ")";
  FCentralNames.insert(Unique);
  return Unique;
}

void TPlaylistEngine::WritePlaylist(const corvane::TFolderPlan& Plan, const corvane::TPlannedPlaylist& Playlist,
                                    const std::string& FileName) {
  if (FOptions.DryRun) {
    Written(Plan, Playlist, FileName, corvane::TWriteOutcome::DryRun);
    return;
  }
  corvane::WritePlaylistTextIf(FileName, Playlist.Text, [] { return true; });
  Written(Plan, Playlist, FileName, corvane::TWriteOutcome::New);
}

void TPlaylistEngine::Written(const corvane::TFolderPlan& Plan, const corvane::TPlannedPlaylist& Playlist,
                              const std::string& FileName, corvane::TWriteOutcome Outcome) {
  switch (Outcome) {
    case corvane::TWriteOutcome::New:
    case corvane::TWriteOutcome::DryRun:
      ++FReport.PlaylistsNew;
      break;
    case corvane::TWriteOutcome::Replaced:
      ++FReport.PlaylistsReplaced;
      break;
    case corvane::TWriteOutcome::Unchanged:
      ++FReport.PlaylistsUnchanged;
      break;
  }
  if (FObserver)
    FObserver->PlaylistWritten({FileName, Plan.Tracks.Folder, Playlist.Destination,
                                static_cast<int>(Plan.Tracks.Names.size()), Outcome});
}

namespace {

const corvane::TPlannedPlaylist* Destined(const corvane::TFolderPlan& Plan, corvane::TDestination Destination) {
  for (const corvane::TPlannedPlaylist& Playlist : Plan.Playlists)
    if (Playlist.Destination == Destination) return &Playlist;
  return nullptr;
}

// A playlist the workers wrote ahead is used only when its bytes are
// exactly those the run would write now.
bool StillRight(const std::unique_ptr<corvane::TPreparedPlaylist>& Prepared, const corvane::TPlannedPlaylist* Planned) {
  return Prepared && Planned && Prepared->Text() == Planned->Text;
}

}  // namespace

// Puts the playlists the workers wrote ahead in place, in the order and
// with the errors of writing them here: whichever is not right, or cannot
// go where nothing is, is written as usual. The central one is put in
// place beside the own one, as in WriteBothPlaylists.
void TPlaylistEngine::WritePreparedPlaylists(const corvane::TFolderPlan& Plan,
                                             const std::shared_ptr<TPlaylistsPrepared>& Prepared,
                                             const std::string& CentralName) {
  const corvane::TPlannedPlaylist* Own = Destined(Plan, corvane::TDestination::OwnFolder);
  const corvane::TPlannedPlaylist* Central = Destined(Plan, corvane::TDestination::CentralFolder);
  const auto WriteOwn = [&] {
    const std::string FileName = corvane::PlaylistPath(Own->SaveFolder, Plan.Name, FOptions);
    if (StillRight(Prepared->Own, Own) && Prepared->Own->PutInPlace(FileName))
      Written(Plan, *Own, FileName, corvane::TWriteOutcome::New);
    else
      WritePlaylist(Plan, *Own, FileName);
  };
  if (!Central) {
    if (Own) WriteOwn();
    return;
  }
  const std::string CentralFile = corvane::PlaylistPath(Central->SaveFolder, CentralName, FOptions);
  std::optional<bool> CentralMade = false;
  if (!StillRight(Prepared->Central, Central)) {
    if (Own) WriteOwn();
  } else if (!Own) {
    CentralMade = Prepared->Central->PutInPlace(CentralFile);
  } else {
    CentralMade = WriteOwnWithCentral(WriteOwn, [Prepared, CentralFile](const std::function<bool()>& MayStay) {
      if (!Prepared->Central->PutInPlace(CentralFile)) return false;
      if (MayStay()) return true;
      // Put where nothing was, so removing it harms nothing.
      ::unlink(CentralFile.c_str());
      return false;
    });
  }
  FinishCentralCopy(CentralMade, Plan, CentralName);
}

// Two writes into one folder could race for the same name; they go one
// after the other.
bool TPlaylistEngine::ApartFromCentralFolder(const std::string& Folder) const {
  const std::optional<TChangeStamp> Stamp = corvane::ChangeStampOf(Folder);
  return Stamp && FCentralFolderId && Stamp->Id != *FCentralFolderId;
}

// The folder's own playlist is written here by WriteOwn while Central
// writes the central one on a thread of its own, but the central one
// becomes final only once the own one is in place: an error surfaces
// exactly as when they are written one after the other, and after the own
// one failed the central one is as it was before. Says whether the central
// one was made (false: the caller writes it as usual); none when a Cancel
// or close ended the wait, as a slow share is not waited for: the central
// write then goes on alone and ends in place or removed.
std::optional<bool> TPlaylistEngine::WriteOwnWithCentral(const std::function<void()>& WriteOwn,
                                                          TBackgroundWrite Central) {
  const std::shared_ptr<TBackgroundWrites::TWrite> Write = StartInBackground(FBackgroundWrites, std::move(Central));
  if (!Write) {
    // No thread to be had: one after the other.
    WriteOwn();
    return false;
  }
  try {
    WriteOwn();
  } catch (...) {
    FBackgroundWrites->Decide(*Write, TBackgroundWrites::TDecision::Drop);
    AwaitBackgroundWrite(*FBackgroundWrites, *Write, KeepWaiting());
    throw;
  }
  FBackgroundWrites->Decide(*Write, TBackgroundWrites::TDecision::PutInPlace);
  if (!AwaitBackgroundWrite(*FBackgroundWrites, *Write, KeepWaiting())) return std::nullopt;
  if (Write->Error) std::rethrow_exception(Write->Error);
  return Write->Made;
}

void TPlaylistEngine::WriteBothPlaylists(const corvane::TFolderPlan& Plan, const std::string& CentralName) {
  const corvane::TPlannedPlaylist& Own = *Destined(Plan, corvane::TDestination::OwnFolder);
  const corvane::TPlannedPlaylist& Central = *Destined(Plan, corvane::TDestination::CentralFolder);
  const std::string CentralFile = corvane::PlaylistPath(Central.SaveFolder, CentralName, FOptions);
  const std::optional<bool> CentralMade = WriteOwnWithCentral(
      [&] { WritePlaylist(Plan, Own, corvane::PlaylistPath(Own.SaveFolder, Plan.Name, FOptions)); },
      [CentralFile, Text = Central.Text](const std::function<bool()>& MayStay) {
        return corvane::WritePlaylistTextIf(CentralFile, Text, MayStay);
      });
  FinishCentralCopy(CentralMade, Plan, CentralName);
}

// A central copy that went its own way is reported once made and written
// as usual when it was not; none means a Cancel or close ended the wait
// for it, and it is left to finish alone.
void TPlaylistEngine::FinishCentralCopy(const std::optional<bool>& Made, const corvane::TFolderPlan& Plan,
                                        const std::string& CentralName) {
  if (!Made) return;
  const corvane::TPlannedPlaylist& Central = *Destined(Plan, corvane::TDestination::CentralFolder);
  const std::string FileName = corvane::PlaylistPath(Central.SaveFolder, CentralName, FOptions);
  if (!*Made)
    WritePlaylist(Plan, Central, FileName);
  else
    Written(Plan, Central, FileName, corvane::TWriteOutcome::New);
}

void TPlaylistEngine::AwaitWritesLeftBehind(std::chrono::steady_clock::time_point Deadline) {
  std::unique_lock Lock(FBackgroundWrites->Mutex);
  FBackgroundWrites->Changed.wait_until(Lock, Deadline, [this] { return FBackgroundWrites->Running == 0; });
}

TFileFoundEvent corvane::ForwardFileFound(TFileSink Sink) {
  return [Sink = std::move(Sink)](TFindFile&, const std::string& LongFileName, const std::string&,
                                  const std::string& Path, TFileType, TDateTime, TDateTime, TDateTime,
                                  std::uint32_t) { Sink(LongFileName, Path); };
}

TFileFoundEvent corvane::CollectInto(TPlaylistEngine& Engine) {
  return ForwardFileFound([&Engine](const std::string& LongFileName, const std::string& Path) {
    Engine.FileFound(LongFileName, Path);
  });
}
