#include "playlist/EngineImpl.h"

#include "base/AbsolutePath.h"
#include "base/FileSystemKind.h"

#include <cerrno>
#include <new>
#include <thread>

namespace corvane {

namespace {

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

TFolderFailed TPlaylistEngine::TImpl::FailureOf(const std::string& Folder, const std::exception_ptr& Error) {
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
bool TPlaylistEngine::TImpl::FolderMayFail(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const TFileError& E) {
    return E.Kind() == TFileErrorKind::CreateFile || E.Kind() == TFileErrorKind::WriteFile;
  } catch (...) {
    return false;
  }
}

TRunReport TPlaylistEngine::TImpl::Run(const TRunOptions& Options, TRunObserver& Observer, std::stop_token Stop) {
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
  FFailingFolder.reset();
  const bool SlowFromTheStart =
      FEngine.SlowWrite <= std::chrono::nanoseconds::zero() && FEngine.ReadAheadWorkers > 0 && !Options.DryRun;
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
    // Not one a folder's flush raised: it belongs to the folder being collected.
    if (!FFailingFolder) FFailingFolder = FFolder ? FFolder->Folder : std::string();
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
  EndReadAhead();
  FReport.Cancelled = FCancelled;
  if (Error) {
    FReport.Exception = Error;
    FReport.Error = ErrorText(Error);
    FReport.Failure = FailureOf(FFailingFolder.value_or(std::string()), Error);
    FReport.ErrorFailedAFolder = FolderMayFail(Error);
  }
  FFinder.SetMessagePump(FRunPump.Outer);
  FRunThread = std::thread::id();
  FObserver = nullptr;
  return FReport;
}

void TPlaylistEngine::TImpl::TRunPump::ProcessMessages() {
  if (Outer) Outer->ProcessMessages();
  if ((Stop.stop_requested() || FEngine.FStopSource.stop_requested()) && !FEngine.FCancelled) FEngine.CancelHere();
}

void TPlaylistEngine::TImpl::Cancel() {
  if (FRunThread.load() == std::this_thread::get_id() || FRunThread.load() == std::thread::id()) {
    CancelHere();
    return;
  }
  FStopSource.request_stop();
}

void TPlaylistEngine::TImpl::CancelHere() {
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

void TPlaylistEngine::TImpl::FolderUnreadable(const std::string& Dir, int Errno) {
  // A folder's scans (one per mask, one for its subfolders) each fail alike.
  if (Dir == FUnreadableFolder) return;
  FUnreadableFolder = Dir;
  ++FReport.FoldersUnreadable;
  if (FObserver) FObserver->FolderSkipped({Dir, SkipReasonOf(Errno), Errno});
}

}  // namespace corvane
