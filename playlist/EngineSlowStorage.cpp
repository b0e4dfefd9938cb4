#include "playlist/EngineImpl.h"

#include "base/FileSystemKind.h"
#include "base/PumpedWait.h"
#include "base/ThreadPool.h"
#include "io/TemporaryName.h"
#include "io/TemporarySweep.h"
#include "playlist/PlaylistPreparer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace corvane {

namespace {

// Playlists written ahead and never used are removed by the workers; the
// end of a run waits for that as long as each next one goes within a few
// times the last folder's write (a few round trips), but at least 20 ms
// and at most a second.
constexpr auto CleanUpPatienceLeast = std::chrono::milliseconds(20);
constexpr auto CleanUpPatienceMost = std::chrono::milliseconds(1000);
constexpr int CleanUpPatienceInWrites = 8;

}  // namespace

// Measured on two cores, where six to eight workers read a cold disk
// fastest and sixteen slowest: each keeps dozens of reads in flight, and
// more only add switching between them.
int TPlaylistEngine::DefaultColdDiskWorkers() {
  const int Cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return std::min(4 * Cores, DefaultSlowStorageWorkers);
}

void TPlaylistEngine::TImpl::StartReadAhead(const std::vector<std::string>& Roots) {
  if (FEngine.ReadAheadWorkers <= 0) return;
  TReadAheadOptions Options;
  const bool OnShare =
      std::any_of(Roots.begin(), Roots.end(), [](const std::string& Root) { return OnNetworkOrFuseFileSystem(Root); });
  Options.SlowStorageWorkers = std::max(FEngine.SlowStorageWorkers, FEngine.ReadAheadWorkers);
  Options.ColdDiskWorkers = std::clamp(FEngine.ColdDiskWorkers, FEngine.ReadAheadWorkers, Options.SlowStorageWorkers);
  Options.Workers = OnShare ? Options.SlowStorageWorkers : FEngine.ReadAheadWorkers;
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
  Options.Io = FEngine.ReadAheadIo;
  if (!FOptions.DryRun)
    Options.Preparer = std::make_shared<TPlaylistPreparer>(FOptions, FCentralFolder, FCentralHandle, FCentralFolderId);
  Options.Masks = WalkMasks(FOptions);
  FReadAhead = std::make_unique<TReadAhead>(std::move(Options));
  FFinder.ListingSource = FReadAhead.get();
  if (FSlowWritesInARow >= SlowWritesBeforeWritingAhead) FReadAhead->StartPreparing();
}

void TPlaylistEngine::TImpl::EndReadAhead() {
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
TKeepWaiting TPlaylistEngine::TImpl::KeepWaiting() {
  return [this] {
    FRunPump.ProcessMessages();
    return !FCancelled && !FRunPump.Terminated();
  };
}

namespace {

// Puts a playlist written ahead in place as Name in Into only where nothing
// is there; anything else (Failed, TargetExists) leaves it to the run's own
// write, which compares the bytes, keeps a replaced file's mode or keeps
// the file. Where the run may replace what is there anyway, a look (answered
// from the cache the worker's look left) and a plain rename do it: two round
// trips on a share, where the link a share that refuses rename flags leaves
// takes three or four.
TCommitResult PutInPlace(TAtomicFile& File, const TFolderHandle& Into, const std::string& Name, bool MayReplace) {
  if (!MayReplace) return File.CommitNew(Into, Name);
  struct stat There{};
  if (::fstatat(Into.Fd(), Name.c_str(), &There, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return {};
  return File.CommitReplacing(Into, Name);
}

// What a commit did to report, as a write; none when it did not put the file in place.
std::optional<TWriteOutcome> OutcomeOf(const TCommitResult& Commit) {
  if (Commit.Outcome == TCommitOutcome::Done) return TWriteOutcome::New;
  // Something appeared between the look and the rename, and was replaced.
  if (Commit.Outcome == TCommitOutcome::Replaced) return TWriteOutcome::Replaced;
  return std::nullopt;
}

}  // namespace

// A playlist written ahead goes in place through the handle its worker
// opened on the folder it listed, which is the folder the walk was given:
// on a share that spares the walk a lookup and a look.
std::optional<TWriteOutcome> TPlaylistEngine::TImpl::PutOwnWrittenAhead(TWrittenAhead& Ahead,
                                                                        const std::string& Name) {
  const TCommitResult Commit =
      Gate().Admits(Ahead.Own->Folder(), TDestination::OwnFolder)
          ? PutInPlace(*Ahead.Own, Ahead.Own->Folder(), Name + ExtensionText(FOptions.Layout.Extension),
                       FOptions.WriteEvenIfExists)
          : TCommitResult();
  return OutcomeOf(Commit);
}

// The central folder has passed the gate; a central copy replaces what is there.
std::optional<TWriteOutcome> TPlaylistEngine::TImpl::PutCentralWrittenAhead(TWrittenAhead& Ahead,
                                                                            const std::string& FileName) {
  return OutcomeOf(PutInPlace(*Ahead.Central, *FCentralHandle, FileName, true));
}

// On slow storage a pool job makes the central copy's file while the own
// playlist is written on the walk's thread; it is put in place there too,
// after the own one, so that after an error in the own one the central
// folder is as it was.
std::optional<std::future<TReadyWrite>> TPlaylistEngine::TImpl::CentralWriteOnPool(const TPlannedPlaylist& Central,
                                                                                   const std::string& FileName) const {
  if (FSlowWritesInARow <= 0 || !FolderApartFromCentralFolder()) return std::nullopt;
  return TThreadPool::Shared().TrySubmit(
      [Folder = *FCentralHandle, FileName, Text = Central.Text](std::stop_token) {
        return ReadyWrite(Folder, FileName, Text, TExisting::Replace);
      });
}

bool TPlaylistEngine::TImpl::TakeCentralWrite(std::optional<std::future<TReadyWrite>>& OnPool,
                                              std::optional<TReadyWrite>& Ready) {
  if (!OnPool) return true;
  if (PumpedWait(*OnPool, KeepWaiting()) == TWaitEnd::GivenUp) return false;
  Ready.emplace(OnPool->get());
  return true;
}

// As without workers, nothing of the central copy is left when the own
// playlist's error shows: its file is taken and dropped here. After a
// Cancel or close the job drops it when it ends.
void TPlaylistEngine::TImpl::DropCentralWrite(std::optional<std::future<TReadyWrite>>& OnPool) {
  if (OnPool && PumpedWait(*OnPool, KeepWaiting()) == TWaitEnd::Ready) {
    try {
      OnPool->get();
    } catch (...) {
    }
  }
}

void TPlaylistEngine::TImpl::WriteTook(const TFolderPlan& Plan, std::chrono::steady_clock::duration Took) {
  FLastWrite = Took;
  const bool WriteWasSlow = FEngine.ReadAheadWorkers > 0 && FLastWrite >= FEngine.SlowWrite;
  // Slow writes folder after folder on a share mean every request is a
  // round trip: from then on the workers write each folder's playlists
  // ahead, and the run only puts them in place. A local disk that
  // stalls gains nothing from it and would pay for the extra work.
  FSlowWritesInARow = WriteWasSlow ? FSlowWritesInARow + 1 : 0;
  if (FSlowWritesInARow == SlowWritesBeforeWritingAhead && FReadAhead &&
      OnNetworkOrFuseFileSystem(Plan.Tracks.Folder))
    FReadAhead->StartPreparing();
}
// Two writes into one folder could race for the same name; they go one
// after the other. The folder's identity is the one the walk entered.
bool TPlaylistEngine::TImpl::FolderApartFromCentralFolder() const {
  return FFolderId && FCentralFolderId && *FFolderId != *FCentralFolderId;
}

}  // namespace corvane
