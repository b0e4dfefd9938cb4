#include "playlist/EngineImpl.h"

#include "findfile/DirListing.h"
#include "id3/Id3v1Tag.h"
#include "playlist/GatheredPlan.h"
#include "playlist/PlaylistNaming.h"
#include "tags/AlbumRules.h"
#include "base/ScopeExit.h"

#include <algorithm>

namespace corvane {

TPlaylistEngine::TPlaylistEngine(TMessagePump* Pump, std::unique_ptr<TTagReader> Tags)
    : FImpl(std::make_unique<TImpl>(
          *this, std::make_unique<TFindFile>(Pump),
          Tags ? std::shared_ptr<const TTagReader>(std::move(Tags)) : std::make_shared<TId3v1Tag>())) {}

TPlaylistEngine::TPlaylistEngine(TFindFile& Finder, const TTagReader& Tags)
    : FImpl(std::make_unique<TImpl>(*this, Finder, Tags)) {}

TPlaylistEngine::~TPlaylistEngine() = default;

TRunReport TPlaylistEngine::Run(const TRunOptions& Options, TRunObserver& Observer, std::stop_token Stop) {
  return FImpl->Run(Options, Observer, std::move(Stop));
}

void TPlaylistEngine::Cancel() { FImpl->Cancel(); }

void TPlaylistEngine::FileFound(const std::string& LongFileName, const std::string& Path) {
  FImpl->FileFound(LongFileName, Path);
}

bool TPlaylistEngine::Running() const { return FImpl->Running(); }
bool TPlaylistEngine::Cancelled() const { return FImpl->Cancelled(); }
int TPlaylistEngine::Files() const { return FImpl->Report().Files; }
int TPlaylistEngine::Playlists() const { return FImpl->Report().Playlists; }

const std::vector<std::string>& TPlaylistEngine::TracksInProgress() const { return FImpl->TracksInProgress(); }

TTagOutcome TPlaylistEngine::ReadTag(const std::string& FileName, TTagDetail Detail) {
  return FImpl->ReadTag(FileName, Detail);
}

const TReadAheadCounts& TPlaylistEngine::ReadAheadCounts() const { return FImpl->ReadAheadCounts(); }

TPlaylistEngine::TImpl::TImpl(TPlaylistEngine& Engine, std::unique_ptr<TFindFile> OwnedFinder,
                              std::shared_ptr<const TTagReader> OwnedTags)
    : FEngine(Engine), FOwnedFinder(std::move(OwnedFinder)), FOwnedTags(std::move(OwnedTags)),
      FFinder(*FOwnedFinder), FTags(*FOwnedTags) {
  FFinder.OnFileFound = CollectInto(FEngine);
}

TPlaylistEngine::TImpl::TImpl(TPlaylistEngine& Engine, TFindFile& Finder, const TTagReader& Tags)
    : FEngine(Engine), FFinder(Finder), FTags(Tags) {}

const std::vector<std::string>& TPlaylistEngine::TImpl::TracksInProgress() const {
  static const std::vector<std::string> None;
  return FFolder ? FFolder->Names : None;
}

void TPlaylistEngine::TImpl::FileFound(const std::string& LongFileName, const std::string& Path) {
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

TTagOutcome TPlaylistEngine::TImpl::ReadTag(const std::string& FileName, TTagDetail Detail) {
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

bool TPlaylistEngine::TImpl::FolderHoldsPlaylist(const std::string& Folder) {
  for (const std::string& Mask : PlaylistMasks(FOptions))
    if (FolderHoldsFile(Folder, Mask.c_str())) return true;
  return false;
}

// The read-ahead's listing may answer: it is checked against the folder's
// stamp, which the run's own writes into the folder move.
bool TPlaylistEngine::TImpl::FolderHoldsFile(const std::string& Folder, const char* Mask) {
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

void TPlaylistEngine::TImpl::FlushFolder() {
  FFlushing = true;
  const TScopeExit Flushed([this] { FFlushing = false; });
  const std::string Folder = FFolder->Folder;
  // What was written ahead and is not used, and the names its links left,
  // are removed on a worker, however the flush ends.
  std::shared_ptr<TWrittenAhead> Ahead = FReadAhead ? FReadAhead->TakePrepared(Folder) : nullptr;
  const TScopeExit Discarded([&] {
    if (FReadAhead) FReadAhead->Discard(std::move(Ahead));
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
      WriteFolderPlan(Plan, Ahead.get());
  } catch (...) {
    FailingIn(Folder);
    FFolder.reset();
    throw;
  }
  FFolder.reset();
}

// The plans held back below Folder: written, or dropped when their album
// got one playlist instead.
void TPlaylistEngine::TImpl::ReleaseHeldBelow(const std::string& Folder, bool Dropped) {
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
void TPlaylistEngine::TImpl::WriteGathered(std::vector<TGathering::TLeft> Left) {
  for (TGathering::TLeft& Each : Left) try {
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
  } catch (...) {
    FailingIn(Each.Folder);
    throw;
  }
}

// The first folder an error that ends the run is raised in, innermost
// first, is the one it belongs to.
void TPlaylistEngine::TImpl::FailingIn(const std::string& Folder) {
  if (!FFailingFolder) FFailingFolder = Folder;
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
