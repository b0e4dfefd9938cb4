#include "playlist/PlaylistEngine.h"

#include "base/AbsolutePath.h"
#include "findfile/DirListing.h"
#include "id3/Id3v1Tag.h"
#include "playlist/FolderPlan.h"
#include "playlist/GatheredPlan.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistPreparer.h"
#include "playlist/PlaylistWriter.h"
#include "playlist/TemporaryName.h"
#include "playlist/TemporarySweep.h"
#include "playlist/WindowsPaths.h"
#include "tags/AlbumRules.h"
#include "base/FileSystemKind.h"
#include "base/PumpedWait.h"
#include "base/ScopeExit.h"
#include "base/ThreadPool.h"

#include <future>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace {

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
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "Unexpected error";
  }
}

} // namespace

TPlaylistEngine::TPlaylistEngine(TMessagePump* Pump, std::unique_ptr<TTagReader> Tags)
    : FOwnedFinder(std::make_unique<TFindFile>(Pump)),
      FOwnedTags(Tags ? std::shared_ptr<const TTagReader>(std::move(Tags)) : std::make_shared<TId3v1Tag>()),
      FFinder(*FOwnedFinder), FTags(*FOwnedTags) {
  FFinder.OnFileFound = CollectInto(*this);
}

TPlaylistEngine::TPlaylistEngine(TFindFile& Finder, const TTagReader& Tags)
    : FFinder(Finder), FTags(Tags) {}

TPlaylistEngine::~TPlaylistEngine() = default;

namespace {

std::vector<std::string> RootsOf(const TRunOptions& Options) {
  std::vector<std::string> Roots =
      Options.RootFolders ? *Options.RootFolders : SplitRootText(Options.RootFolder);
  // A relative root would give relative lines, which players resolve
  // against the playlist's own folder, not the one the run started in.
  for (std::string& Root : Roots) Root = AbsolutePath(Root);
  return Roots;
}

}  // namespace

std::vector<std::string> RunRoots(const TRunOptions& Options) { return RootsOf(Options); }

std::unique_ptr<TExclusions> ExclusionsFor(const TRunOptions& Options, const std::vector<std::string>& Roots) {
  if (Options.Rules != TCollectionRules::Today || Options.Exclusions.LeavesOutNothing()) return nullptr;
  std::vector<std::string> Folders;
  for (std::string Root : Roots) {
    while (Root.size() > 1 && Root.back() == '/') Root.pop_back();
    Folders.push_back(Root == "/" ? Root : Root + "/");
  }
  return std::make_unique<TExclusions>(Options.Exclusions, std::move(Folders));
}

namespace {

TFolderFailed FailureOf(const std::string& Folder, const std::exception_ptr& Error) {
  TFolderFailed Failed;
  Failed.Folder = Folder;
  Failed.Message = ErrorText(Error);
  try {
    std::rethrow_exception(Error);
  } catch (const TFileError& E) {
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
  } catch (const TFileError& E) {
    return E.Kind() == TFileErrorKind::CreateFile || E.Kind() == TFileErrorKind::WriteFile;
  } catch (...) {
    return false;
  }
}

}  // namespace

TRunReport TPlaylistEngine::Run(const TRunOptions& Options, TRunObserver& Observer, std::stop_token Stop) {
  FOptions = Options;
  FStopSource = std::stop_source();
  FRunThread = std::this_thread::get_id();
  // The run's own pump stands between the finder and the application's.
  FRunPump.Outer = FFinder.MessagePump();
  FRunPump.Stop = std::move(Stop);
  FFinder.SetMessagePump(&FRunPump);
  // The run lists only names and folders.
  std::string Masks;
  for (const std::string& Mask : WalkMasks(Options)) Masks += (Masks.empty() ? "" : ";") + Mask;
  FFinder.SetFileMask(Masks);
  FFinder.ReportFileDetails = false;
  FFinder.EnterHiddenFolders = WalksHiddenFolders(Options);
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
  // Opened once: a central folder swapped for a link mid-run cannot
  // redirect the playlists.
  FCentralHandle = Options.CentralFolder ? std::optional(TFolderHandle::Open(FCentralFolder)) : std::nullopt;
  FCentralFolderId = FCentralHandle ? FCentralHandle->Id() : std::nullopt;
  FFoldCentralNames = Options.Reader.FoldedCentralNames.value_or(FCentralHandle &&
                                                                 OnCaseBlindFileSystem(FCentralHandle->Fd()));

  FFinder.RootDirectory = Options.RootFolder;
  FFinder.OnFolderUnreadable = [this](TFindFile&, const std::string& Dir, int Errno) { FolderUnreadable(Dir, Errno); };
  const std::vector<std::string> Roots = RootsOf(Options);
  FExclusions = ExclusionsFor(Options, Roots);
  // The ignore files a folder holds come with its listing.
  if (FExclusions)
    FFinder.OnFolderListed = [this](TFindFile&, const std::string& Dir, const TListingSnapshot& Listing) {
      FExclusions->FolderListed(Dir, Listing);
    };
  FGathering = GathersAbove(Options) ? std::optional<TGathering>(std::in_place, Options, Roots) : std::nullopt;
  StartReadAhead(Roots);
  std::exception_ptr Error;
  try {
    FFinder.SearchRoots(Roots);
  } catch (...) {
    Error = std::current_exception();
  }
  FFinder.OnFolderUnreadable = nullptr;
  FFinder.OnFolderListed = nullptr;
  // The folder the walk ended in; after an error the first one is reported.
  if (FFolder && !FFolder->Names.empty()) {
    try {
      FlushFolder();
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
  }
  FFolder.reset();
  if (FGathering && !Error && !FCancelled) {
    try {
      WriteGathered(FGathering->Finish());
      // Held with no folder above them the walk could gather into.
      ReleaseHeldBelow("", false);
    } catch (...) {
      Error = std::current_exception();
    }
  }
  FGathering.reset();
  FHeld.clear();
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

namespace {

// Why a folder whose listing failed with Errno is passed over.
TSkipReason SkipReasonOf(int Errno) {
  if (Errno == EACCES || Errno == EPERM) return TSkipReason::NoPermission;
  if (Errno == ENAMETOOLONG || Errno == ELOOP) return TSkipReason::Unreachable;
  return TSkipReason::Vanished;
}

}  // namespace

void TPlaylistEngine::FolderUnreadable(const std::string& Dir, int Errno) {
  // A folder's scans (one per mask, one for its subfolders) each fail alike.
  if (Dir == FUnreadableFolder) return;
  FUnreadableFolder = Dir;
  ++FReport.FoldersUnreadable;
  if (FObserver) FObserver->FolderSkipped({Dir, SkipReasonOf(Errno), Errno});
}

// Measured on two cores, where six to eight workers read a cold disk
// fastest and sixteen slowest: each keeps dozens of reads in flight, and
// more only add switching between them.
int TPlaylistEngine::DefaultColdDiskWorkers() {
  const int Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(4 * Cores, DefaultSlowStorageWorkers);
}

void TPlaylistEngine::StartReadAhead(const std::vector<std::string>& Roots) {
  if (ReadAheadWorkers <= 0) return;
  TReadAheadOptions Options;
  const bool OnShare =
      std::any_of(Roots.begin(), Roots.end(), [](const std::string& Root) { return OnNetworkOrFuseFileSystem(Root); });
  Options.SlowStorageWorkers = std::max(SlowStorageWorkers, ReadAheadWorkers);
  Options.ColdDiskWorkers = std::clamp(ColdDiskWorkers, ReadAheadWorkers, Options.SlowStorageWorkers);
  Options.Workers = OnShare ? Options.SlowStorageWorkers : ReadAheadWorkers;
  // Hidden temporary files a killed run left behind go as the workers list
  // their folders; a folder without any costs nothing more.
  Options.OnFolderListed = [](const std::string& Dir, const TListingSnapshot& All) {
    for (std::size_t I = 0; I < All.Entries.size(); ++I) {
      if (!IsTemporaryName(All.Name(I))) continue;
      SweepStaleTemporaryFiles(TFolderHandle::Open(Dir), All, std::chrono::system_clock::now());
      return;
    }
  };
  // The workers hold the reader they read through; a window's own reader
  // lives as long as the window, and no tag is read after Stop.
  Options.Tags = FOwnedTags ? FOwnedTags : std::shared_ptr<const TTagReader>(&FTags, [](const TTagReader*) {});
  Options.AskTags = [Run = FOptions](const std::string& Dir, const TListingSnapshot& All,
                                     const TListingsByMask& ByMask, const TReadTagAhead& Read) {
    ReadTagsAhead(Run, Dir, All, ByMask, Read);
  };
  Options.Io = ReadAheadIo;
  if (!FOptions.DryRun)
    Options.Preparer = std::make_shared<TPlaylistPreparer>(FOptions, FCentralFolder, FCentralHandle, FCentralFolderId);
  Options.Masks = WalkMasks(FOptions);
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
  if (FCancelled || !CountsAsTrack(LongFileName, FOptions)) return;
  if (FExclusions && FExclusions->FileLeftOut(Path, LongFileName)) return;
  ++FReport.Files;
  if (!FFolder || FFolder->Folder != Path) {
    if (FFolder && !FFolder->Names.empty()) FlushFolder();
    // A Cancel handled while the flush waited for the read-ahead ends the collecting.
    if (FCancelled) return;
    FFolder = TFolderTracks{Path, {}};
    FFolderId = FFinder.CurrentFolderId();
    // The folders above it that may get a gathered playlist, as the walk
    // entered them: by the time it is written the walk has long left them.
    FFolderIdsAbove.clear();
    if (FGathering)
      for (int Level = 1; Level <= LevelsGathered(FOptions); ++Level)
        FFolderIdsAbove.push_back(FFinder.FolderIdAbove(static_cast<std::size_t>(Level)));
    if (FObserver) FObserver->FolderStarted(Path);
  }
  if (FObserver) FObserver->FileCounted(FReport.Files, FReport.Playlists, Path);
  FFolder->Names.push_back(LongFileName);
  // What the file is, as the walk saw it; a file handed over from
  // elsewhere is looked at here.
  const std::optional<bool> Regular = FFinder.ReportedFileIsRegular();
  if (!(Regular ? *Regular : StatEntry((Path + LongFileName).c_str()).RegularFile))
    FFolder->NotRegularFiles.push_back(LongFileName);
}

TTagOutcome TPlaylistEngine::ReadTag(const std::string& FileName, TTagDetail Detail) {
  if (FCancelled) return TTagMiss{};
  if (FReadAhead && FFolder && FileName.size() > FFolder->Folder.size() &&
      FileName.compare(0, FFolder->Folder.size(), FFolder->Folder) == 0) {
    if (std::optional<TTrackTag> Tag =
            FReadAhead->Tag(FFolder->Folder, FileName.substr(FFolder->Folder.size()), KeepWaiting()))
      return std::move(*Tag);
    if (FCancelled) return TTagMiss{};
  }
  TTagOutcome Outcome = FTags.Read(FileName, Detail);
  const TTagMiss* Miss = std::get_if<TTagMiss>(&Outcome);
  if (Miss && Miss->Fault && FObserver && FFolder && FileName.compare(0, FFolder->Folder.size(), FFolder->Folder) == 0)
    FObserver->TagNotRead({FFolder->Folder, FileName.substr(FFolder->Folder.size()), *Miss->Fault});
  // A tag the storage or the reader could not give must not quietly
  // become a folder name.
  ThrowIfMissEndsRun(Outcome, FileName, FTags);
  return Outcome;
}

bool TPlaylistEngine::FolderHoldsPlaylist(const std::string& Folder) {
  for (const std::string& Mask : PlaylistMasks(FOptions))
    if (FolderHoldsFile(Folder, Mask.c_str())) return true;
  return false;
}

// The read-ahead's listing may answer: it is checked against the folder's
// stamp, which the run's own writes into the folder move.
bool TPlaylistEngine::FolderHoldsFile(const std::string& Folder, const char* Mask) {
  if (FReadAhead) {
    TTakenListing Taken = FReadAhead->Look(Folder, Mask, KeepWaiting());
    if (Taken.Kind == TTakenListing::TKind::Ready) return ListingHoldsFile(std::move(Taken.Listing));
    if (FCancelled) return false;
  }
  auto Listing = std::make_shared<const TListingSnapshot>(ReadListing(Folder, Mask));
  if (Listing->Errno != 0 && !ListingFailureIsLocal(Listing->Errno))
    throw ListingFailure(Folder, Listing->Errno);
  return ListingHoldsFile(std::move(Listing));
}

void TPlaylistEngine::FlushFolder() {
  FFlushing = true;
  const TScopeExit Flushed([this] { FFlushing = false; });
  const std::string Folder = FFolder->Folder;
  // What was prepared and is not used is removed on a worker, however the flush ends.
  std::shared_ptr<TPlaylistsPrepared> Prepared =
      FReadAhead ? std::dynamic_pointer_cast<TPlaylistsPrepared>(FReadAhead->TakePrepared(Folder)) : nullptr;
  const TScopeExit Discarded([&] {
    if (FReadAhead) FReadAhead->Discard(std::move(Prepared));
  });
  try {
    const TFolderPlan Plan = PlanFolder(
        *FFolder, FOptions, FCentralFolder,
        {[&] { return FolderHoldsPlaylist(Folder); },
         [&](const std::string& Name, TTagDetail Detail) { return ReadTag(Folder + Name, Detail); }});
    // Cancelled while waiting for the read-ahead: the folder is dropped.
    if (FCancelled) {
      FFolder.reset();
      return;
    }
    if (FObserver) {
      for (const std::string& Name : Plan.Unlistable)
        FObserver->FileLeftOut({Folder, Name, TLeftOutReason::LineBreak, std::nullopt});
      for (const TFileLeftOut& LeftOut : Plan.LeftOut) FObserver->FileLeftOut(LeftOut);
    }
    // The folders above the one before it that the walk has now left.
    std::vector<TGathering::TLeft> Left;
    bool Held = false;
    if (FGathering && !Plan.Tracks.Names.empty()) {
      TPlannedFolder Planned{Plan.Tracks, Plan.InfoLines, Plan.Album};
      Held = MayBeADiscOfASet(Planned, FOptions);
      Left = FGathering->Planned(std::move(Planned), FFolderIdsAbove);
    }
    // Those the walk left before this folder go first, in walk order.
    WriteGathered(std::move(Left));
    if (FCancelled) {
      FFolder.reset();
      return;
    }
    if (Held)
      FHeld.push_back({Plan, FFolderId});
    else
      WriteFolderPlan(Plan, Prepared);
  } catch (...) {
    FFolder.reset();
    throw;
  }
  FFolder.reset();
}

// A plan's playlists written, skipped or failed, as the options say.
void TPlaylistEngine::WriteFolderPlan(const TFolderPlan& Plan, const std::shared_ptr<TPlaylistsPrepared>& Prepared) {
  const std::string& Folder = Plan.Tracks.Folder;
  if (Plan.KeepsOwnPlaylist && FOptions.SaveToEveryFolder) {
    ++FReport.FoldersSkipped;
    if (FObserver) FObserver->FolderSkipped({Folder, TSkipReason::HoldsPlaylist, 0});
  }
  if (Plan.Playlists.empty()) return;
  ++FReport.Playlists;
  try {
    WritePlan(Plan, Prepared);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    if (!FOptions.KeepGoing || !FolderMayFail(Error)) throw;
    --FReport.Playlists;
    ++FReport.FoldersFailed;
    if (FObserver) FObserver->FolderFailed(FailureOf(Folder, Error));
  }
}

// The plans held back below Folder: written, or dropped when their album
// got one playlist instead.
void TPlaylistEngine::ReleaseHeldBelow(const std::string& Folder, bool Dropped) {
  const auto Under = std::stable_partition(FHeld.begin(), FHeld.end(), [&](const THeldPlan& Held) {
    return !Held.Plan.Tracks.Folder.starts_with(Folder);
  });
  std::vector<THeldPlan> Released(std::make_move_iterator(Under), std::make_move_iterator(FHeld.end()));
  FHeld.erase(Under, FHeld.end());
  if (Dropped) return;
  for (const THeldPlan& Held : Released) {
    const std::optional<TFolderId> Current = std::exchange(FFolderId, Held.Entered);
    const TScopeExit Back([&] { FFolderId = Current; });
    WriteFolderPlan(Held.Plan, nullptr);
  }
}

// Folders above music folders get their playlists once the walk has left
// them. The folder is opened by its path, and passes the same gate as a
// music folder: one renamed away and made again since the walk entered it
// gets nothing, the old one nothing meant for the new.
void TPlaylistEngine::WriteGathered(std::vector<TGathering::TLeft> Left) {
  for (TGathering::TLeft& Each : Left) {
    // Discs held back get their own playlists unless their album gets one.
    ReleaseHeldBelow(Each.Folder, !Each.HoldsTracks && AlbumOfDiscs(Each.Folder, Each.Below, FOptions));
    if (Each.HoldsTracks) continue;
    const std::optional<TFolderPlan> Plan =
        PlanGathered(Each.Folder, Each.Below, Each.LevelsAbove, FOptions, FCentralFolder,
                     [&] { return FolderHoldsPlaylist(Each.Folder); });
    if (FCancelled) return;
    if (!Plan) continue;
    const std::optional<TFolderId> Current = std::exchange(FFolderId, Each.Entered);
    const TScopeExit Back([&] { FFolderId = Current; });
    WriteFolderPlan(*Plan, nullptr);
  }
}

namespace {

const TPlannedPlaylist* Destined(const TFolderPlan& Plan, TDestination Destination) {
  for (const TPlannedPlaylist& Playlist : Plan.Playlists)
    if (Playlist.Destination == Destination) return &Playlist;
  return nullptr;
}

// A playlist the workers wrote ahead is used only when its bytes are
// exactly those the run would write now.
bool StillRight(const std::unique_ptr<TPreparedPlaylist>& Prepared, const TPlannedPlaylist* Planned) {
  return Prepared && Planned && Prepared->Text() == Planned->Text;
}

}  // namespace

// Writes a folder's planned playlists in plan order, with the errors of
// writing them one after the other. What the workers wrote ahead is put in
// place where its bytes are exactly right; on slow storage the central
// copy goes out on the pool beside the folder's own playlist.
void TPlaylistEngine::WritePlan(const TFolderPlan& Plan,
                                const std::shared_ptr<TPlaylistsPrepared>& Prepared) {
  const TPlannedPlaylist* Own = Destined(Plan, TDestination::OwnFolder);
  const TPlannedPlaylist* Central = Destined(Plan, TDestination::CentralFolder);
  const std::string CentralName = Central ? UniqueCentralName(WithinPathLimits(*Central, Plan.Name)) : std::string();
  const std::string OwnName = Own ? WithinPathLimits(*Own, Plan.Name) : Plan.Name;
  if (FOptions.DryRun) {
    if (Own) Written(Plan, *Own, PlaylistPath(Own->SaveFolder, OwnName, FOptions), TWriteOutcome::DryRun);
    if (Central)
      Written(Plan, *Central, PlaylistPath(Central->SaveFolder, CentralName, FOptions, TDestination::CentralFolder),
              TWriteOutcome::DryRun);
    return;
  }
  const auto WriteStart = std::chrono::steady_clock::now();
  const auto WriteOwn = [&] {
    const std::string Name = OwnName + ExtensionText(FOptions.Layout.Extension);
    // A playlist written ahead goes in place through the handle its worker
    // opened on the folder it listed, which is the folder the walk was
    // given: on a share that spares the walk a lookup and a look.
    if (Prepared && StillRight(Prepared->Own, Own) && Gate().Admits(Prepared->Own->Folder(), TDestination::OwnFolder) &&
        Prepared->Own->PutInPlace(Prepared->Own->Folder(), Name).Outcome == TCommitOutcome::Done)
      Written(Plan, *Own, PlaylistPath(Own->SaveFolder, OwnName, FOptions), TWriteOutcome::New);
    else
      WriteOne(Plan, *Own, OwnFolderHandle(Plan), OwnName);
  };
  if (!Central) {
    WriteOwn();
  } else {
    const TFolderHandle& CentralFolder = *FCentralHandle;
    const std::string CentralFile = CentralName + ExtensionText(ExtensionFor(TDestination::CentralFolder, FOptions));
    // Every way below commits into this handle, some on the pool: the gate is passed here.
    Gate().Admit(CentralFolder, TDestination::CentralFolder, CentralFile);
    TCentralCopy Copy;
    if (Prepared && StillRight(Prepared->Central, Central)) {
      // Written beside the own one, it goes by a link: a rename out of the
      // music folder would wait for the own one's commit there. Its
      // temporary name then goes with what was prepared, on a worker.
      const TNoReplaceFirst First = Prepared->CentralBesideOwn ? TNoReplaceFirst::Link : TNoReplaceFirst::RenameFlag;
      Copy = [Prepared, CentralFolder, CentralFile, First](const std::function<bool()>& MayStay) -> TCopied {
        if (Prepared->Central->PutInPlace(CentralFolder, CentralFile, First).Outcome != TCommitOutcome::Done)
          return std::nullopt;
        if (MayStay()) return TWriteOutcome::New;
        // Put where nothing was, so removing it harms nothing.
        ::unlinkat(CentralFolder.Fd(), CentralFile.c_str(), 0);
        return std::nullopt;
      };
    } else if (Own && FSlowWritesInARow > 0 && FolderApartFromCentralFolder()) {
      Copy = [CentralFolder, CentralFile, Text = Central->Text](const std::function<bool()>& MayStay) {
        return WriteFileAtomicallyIf(CentralFolder, CentralFile, Text, MayStay);
      };
    }
    std::optional<TCopied> Copied = TCopied();
    if (!Own && Copy)
      Copied = Copy([] { return true; });
    else if (Copy)
      Copied = WriteOwnWithCentral(WriteOwn, std::move(Copy));
    else if (Own)
      WriteOwn();
    // None: a Cancel or close ended the wait for it, and it finishes alone.
    if (Copied && *Copied)
      Written(Plan, *Central, PlaylistPath(Central->SaveFolder, CentralName, FOptions, TDestination::CentralFolder),
              **Copied);
    else if (Copied)
      WriteOne(Plan, *Central, CentralFolder, CentralName);
  }
  FLastWrite = std::chrono::steady_clock::now() - WriteStart;
  const bool WriteWasSlow = ReadAheadWorkers > 0 && FLastWrite >= SlowWrite;
  // Slow writes folder after folder on a share mean every request is a
  // round trip: from then on the workers write each folder's playlists
  // ahead, and the run only puts them in place. A local disk that
  // stalls gains nothing from it and would pay for the extra work.
  FSlowWritesInARow = WriteWasSlow ? FSlowWritesInARow + 1 : 0;
  if (FSlowWritesInARow == SlowWritesBeforeWritingAhead && FReadAhead &&
      OnNetworkOrFuseFileSystem(Plan.Tracks.Folder))
    FReadAhead->StartPreparing();
}

// The folder as the walk saw it: one replaced since (a share unmounted
// under the walk, a link swapped) is not written into.
TFolderHandle TPlaylistEngine::OwnFolderHandle(const TFolderPlan& Plan) const {
  TFolderHandle Folder = TFolderHandle::Open(Plan.Tracks.Folder);
  // The folder gone or another one now: so may be the whole root.
  if (!Folder.IsOpen() || !Gate().Admits(Folder, TDestination::OwnFolder)) FFinder.CheckRootStillThere();
  return Folder;
}

// On a target that counts paths as Windows does, a name whose whole path
// would pass the limit is cut to fit; a folder too deep for any name fails
// as the file system would fail a name too long.
std::string TPlaylistEngine::WithinPathLimits(const TPlannedPlaylist& Playlist, const std::string& Name) const {
  const std::string_view Extension = ExtensionText(ExtensionFor(Playlist.Destination, FOptions));
  // Only a path this long can pass: a UTF-16 unit takes a byte at least.
  if (Playlist.SaveFolder.size() + Name.size() + Extension.size() <= MaxWindowsPathUnits) return Name;
  if (!FOptions.Reader.WindowsPathLimits.value_or(OnCaseBlindFileSystem(Playlist.SaveFolder))) return Name;
  const std::optional<std::string> Fitted =
      NameWithinWindowsPath(PathBelowMountRoot(Playlist.SaveFolder), Name, Extension);
  if (!Fitted) throw EFCreateError(PlaylistPath(Playlist.SaveFolder, Name, FOptions, Playlist.Destination), ENAMETOOLONG);
  return *Fitted;
}

TCommitGate TPlaylistEngine::Gate() const { return {FFolderId, FCentralFolderId}; }

// The first folder keeps the name; later ones with the same name get
// " (2)", " (3)"... Walks go in a fixed order, so a later run makes the
// same names again and replaces rather than multiplies them. The planner
// says what each number's name is, so that it still fits.
std::string TPlaylistEngine::UniqueCentralName(const std::string& Name) {
  // On a file system blind to case two names alike but for it are one file.
  const auto Key = [this](const std::string& Text) { return FFoldCentralNames ? FoldedText(Text) : Text; };
  std::string Unique = Name;
  for (int Number = 2; FCentralNames.contains(Key(Unique)); ++Number)
    Unique = NumberedPlaylistName(Name, Number, FOptions);
  FCentralNames.insert(Key(Unique));
  return Unique;
}

// Without overwriting, a folder's own playlist never replaces a file, not
// even one that appeared after the folder was checked: the folder then
// holds a playlist and keeps it. A central copy of the same name is
// replaced, as the check looks only in the music folder.
void TPlaylistEngine::WriteOne(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
                               const TFolderHandle& Into, const std::string& Name) {
  const bool Own = Playlist.Destination == TDestination::OwnFolder;
  const std::string FileName = Name + ExtensionText(ExtensionFor(Playlist.Destination, FOptions));
  Gate().Admit(Into, Playlist.Destination, FileName);
  const TWriteResult Result = WriteFileAtomically(
      Into, FileName, Playlist.Text,
      Own && !FOptions.WriteEvenIfExists ? TExisting::Keep : TExisting::Replace);
  if (!Result.KeptExisting()) {
    Written(Plan, Playlist, PlaylistPath(Playlist.SaveFolder, Name, FOptions, Playlist.Destination), *Result.Outcome);
    return;
  }
  ++FReport.FoldersSkipped;
  if (FObserver) FObserver->FolderSkipped({Plan.Tracks.Folder, TSkipReason::HoldsPlaylist, EEXIST});
  // Without a central copy the folder gets nothing, as the check would have said.
  if (!Destined(Plan, TDestination::CentralFolder)) --FReport.Playlists;
}

void TPlaylistEngine::Written(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
                              const std::string& FileName, TWriteOutcome Outcome) {
  switch (Outcome) {
    case TWriteOutcome::New:
    case TWriteOutcome::DryRun:
      ++FReport.PlaylistsNew;
      break;
    case TWriteOutcome::Replaced:
      ++FReport.PlaylistsReplaced;
      break;
    case TWriteOutcome::Unchanged:
      ++FReport.PlaylistsUnchanged;
      break;
  }
  if (FObserver)
    FObserver->PlaylistWritten({FileName, Plan.Tracks.Folder, Playlist.Destination,
                                Playlist.Listed, Outcome});
}

// Two writes into one folder could race for the same name; they go one
// after the other. The folder's identity is the one the walk entered.
bool TPlaylistEngine::FolderApartFromCentralFolder() const {
  return FFolderId && FCentralFolderId && *FFolderId != *FCentralFolderId;
}

// The folder's own playlist is written here by WriteOwn while Central
// writes the central one on the pool, but the central one becomes final
// only once the own one is in place: an error surfaces exactly as when
// they are written one after the other, and after the own one failed the
// central one is as it was before. Says whether the central one was made
// (false: the caller writes it as usual); none when a Cancel or close
// ended the wait, as a slow share is not waited for: the central write
// then goes on alone and ends in place or removed.
std::optional<TPlaylistEngine::TCopied> TPlaylistEngine::WriteOwnWithCentral(const std::function<void()>& WriteOwn,
                                                                              TCentralCopy Central) {
  auto Decision = std::make_shared<std::promise<bool>>();
  std::optional<std::future<TCopied>> Copy = TThreadPool::Shared().TrySubmit(
      [Central = std::move(Central), MayStay = Decision->get_future().share()](std::stop_token) mutable {
        TCopied Copied = Central([&] { return MayStay.get(); });
        // What it holds goes before the result is seen, so that the walk's
        // discard, which the end of the run waits for, is the last owner.
        Central = nullptr;
        return Copied;
      });
  if (!Copy) {
    // No thread to be had: one after the other.
    WriteOwn();
    return TCopied();
  }
  const auto Awaited = [&] {
    if (PumpedWait(*Copy, KeepWaiting()) == TWaitEnd::Ready) return true;
    FLeftBehind.push_back(std::move(*Copy));
    return false;
  };
  try {
    WriteOwn();
  } catch (...) {
    Decision->set_value(false);
    Awaited();
    throw;
  }
  Decision->set_value(true);
  if (!Awaited()) return std::nullopt;
  return Copy->get();
}

void TPlaylistEngine::AwaitWritesLeftBehind(std::chrono::steady_clock::time_point Deadline) {
  for (std::future<TCopied>& Copy : FLeftBehind) Copy.wait_until(Deadline);
  FLeftBehind.clear();
}

TFileFoundEvent ForwardFileFound(TFileSink Sink) {
  return [Sink = std::move(Sink)](TFindFile&, const std::string& LongFileName, const std::string&,
                                  const std::string& Path, TFileType, TDateTime, TDateTime, TDateTime,
                                  std::uint32_t) { Sink(LongFileName, Path); };
}

TFileFoundEvent CollectInto(TPlaylistEngine& Engine) {
  return ForwardFileFound([&Engine](const std::string& LongFileName, const std::string& Path) {
    Engine.FileFound(LongFileName, Path);
  });
}

}  // namespace corvane
