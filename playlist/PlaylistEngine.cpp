#include "playlist/PlaylistEngine.h"

#include "findfile/DirListing.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistPreparer.h"
#include "playlist/PlaylistWriter.h"

#include <algorithm>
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

std::optional<std::string> corvane::CheckRunOptions(const TRunOptions& Options) {
  if (Options.CentralFolder && !FolderExists(*Options.CentralFolder))
    return "Central playlist folder doesn't exists";
  if (!Options.SaveToEveryFolder && !Options.CentralFolder) return "Choose the place where to save playlists";
  if (Options.RootFolder.empty()) return "You must choose root folder";
  return std::nullopt;
}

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

TPlaylistEngine::TPlaylistEngine(TFindFile& Finder, TId3v1Tag& Tag)
    : FFinder(Finder), FTag(Tag), FBackgroundWrites(std::make_shared<TBackgroundWrites>()) {}

TPlaylistEngine::~TPlaylistEngine() = default;

TRunReport TPlaylistEngine::Run(const TRunOptions& Options, TRunProgress& Progress) {
  FOptions = Options;
  FProgress = &Progress;
  FReport = {};
  FCancelled = false;
  FFolder.reset();
  FCentralNames.clear();
  const bool SlowFromTheStart =
      SlowWrite <= std::chrono::nanoseconds::zero() && ReadAheadWorkers > 0 && !Options.DryRun;
  FSlowWritesInARow = SlowFromTheStart ? SlowWritesBeforeWritingAhead : 0;
  FLastWrite = {};
  FCentralFolder = Options.CentralFolder ? *Options.CentralFolder + "/" : std::string();
  const std::optional<TChangeStamp> Central = Options.CentralFolder ? corvane::ChangeStampOf(FCentralFolder) : std::nullopt;
  FCentralFolderId = Central ? std::optional(Central->Id) : std::nullopt;

  FFinder.RootDirectory = Options.RootFolder;
  StartReadAhead();
  std::exception_ptr Error;
  try {
    FFinder.Execute();
  } catch (...) {
    Error = std::current_exception();
  }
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
  FProgress = nullptr;
  return FReport;
}

void TPlaylistEngine::Cancel() {
  FFinder.Abort();
  // Workers stuck on a slow share are left behind, not waited for.
  if (FReadAhead) FReadAhead->Stop();
  if (!FFlushing) FFolder.reset();
  FCancelled = true;
}

void TPlaylistEngine::StartReadAhead() {
  if (ReadAheadWorkers <= 0) return;
  TReadAheadOptions Options;
  Options.Workers = ReadAheadWorkers;
  Options.PreparingWorkers = std::max(PreparingWorkers, ReadAheadWorkers);
  Options.ReadTags = FOptions.Naming == TNaming::ByTags;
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
    TMessagePump* Pump = FFinder.MessagePump();
    if (Pump) Pump->ProcessMessages();
    return !FCancelled && !(Pump && Pump->Terminated());
  };
}

const std::vector<std::string>& TPlaylistEngine::TracksInProgress() const {
  static const std::vector<std::string> None;
  return FFolder ? FFolder->Names : None;
}

void TPlaylistEngine::FileFound(const std::string& LongFileName, const std::string& Path) {
  // Whatever an aborting walk still hands over belongs to the cancelled run.
  if (FCancelled) return;
  ++FReport.Files;
  if (!FFolder || FFolder->Folder != Path) {
    if (FFolder && !FFolder->Names.empty()) FlushFolder();
    // A Cancel handled while the flush waited for the read-ahead ends the collecting.
    if (FCancelled) return;
    FFolder = TFolderTracks{Path, {}};
  }
  if (FProgress) FProgress->FileCounted(FReport.Files, FReport.Playlists, Path);
  if (corvane::FitsOnOneLine(Path) && corvane::FitsOnOneLine(LongFileName)) FFolder->Names.push_back(LongFileName);
}

std::optional<TTrackTag> TPlaylistEngine::ReadTag(const std::string& FileName) {
  if (FReadAhead && FFolder && FileName.size() > FFolder->Folder.size() &&
      FileName.compare(0, FFolder->Folder.size(), FFolder->Folder) == 0) {
    if (const std::optional<TTagText> Tag =
            FReadAhead->Tag(FFolder->Folder, FileName.substr(FFolder->Folder.size()), KeepWaiting()))
      return TTrackTag{Tag->SongName, Tag->Artist, Tag->Album};
    if (FCancelled) return std::nullopt;
  }
  if (!FTag.ReadTag(FileName)) return std::nullopt;
  return TTrackTag{FTag.SongName(), FTag.Artist(), FTag.Album()};
}

bool TPlaylistEngine::FolderHoldsPlaylist(const std::string& Folder) {
  return FolderHoldsFile(Folder, "*.m3u") ||
         (FOptions.Layout.Extension == TPlaylistExtension::M3u8 && FolderHoldsFile(Folder, "*.m3u8"));
}

// The read-ahead's listing may answer: it is checked against the folder's
// stamp, which the run's own writes into the folder move.
bool TPlaylistEngine::FolderHoldsFile(const std::string& Folder, const char* Mask) {
  if (FReadAhead) {
    const TTakenListing Taken = FReadAhead->Look(Folder, Mask, KeepWaiting());
    if (Taken.Kind == TTakenListing::TKind::Ready) {
      TDirListing Listing(Taken.Listing);
      while (Listing.Next())
        if (Listing.IsRegularFile()) return true;
      return false;
    }
    if (FCancelled) return false;
  }
  return corvane::FolderHoldsFile(Folder, Mask);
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
  try {
    const TFolderTracks& Tracks = *FFolder;
    const TPreparedHere Prepared{
        FReadAhead.get(),
        FReadAhead ? std::dynamic_pointer_cast<TPlaylistsPrepared>(FReadAhead->TakePrepared(Tracks.Folder)) : nullptr};
    const bool HoldsPlaylist = !FOptions.WriteEvenIfExists && FolderHoldsPlaylist(Tracks.Folder);
    // Cancelled while waiting for the read-ahead: the folder is dropped.
    if (FCancelled) {
      FFolder.reset();
      return;
    }
    const bool Central = FOptions.CentralFolder.has_value();
    // A folder that keeps its own playlist still gets its central copy.
    if (HoldsPlaylist && FOptions.SaveToEveryFolder) ++FReport.FoldersSkipped;
    if (!HoldsPlaylist || Central) {
      const bool Extended = FOptions.Layout.Entries == TEntryStyle::Extended;
      // Only the tags that can matter are read: every file's for the
      // extended layout, else from the last file back to the first that
      // can be read, and none when naming by folder.
      std::vector<std::string> Titles;
      std::optional<TTrackTag> NameTag;
      if (Extended) {
        for (const std::string& Name : Tracks.Names) {
          if (FCancelled) break;
          const std::optional<TTrackTag> Tag = ReadTag(Tracks.Folder + Name);
          if (Tag) NameTag = Tag;
          Titles.push_back(Tag ? corvane::TrackTitle(Name, corvane::TagFieldText(Tag->Artist),
                                                     corvane::TagFieldText(Tag->SongName))
                               : corvane::TrackTitle(Name, {}, {}));
        }
      } else if (FOptions.Naming == TNaming::ByTags) {
        for (auto Name = Tracks.Names.rbegin(); Name != Tracks.Names.rend() && !NameTag && !FCancelled; ++Name)
          NameTag = ReadTag(Tracks.Folder + *Name);
      }
      if (FCancelled) {
        FFolder.reset();
        return;
      }
      ++FReport.Playlists;
      const std::string TagName =
          NameTag ? corvane::MakeTagName(NameTag->Artist, NameTag->Album) : std::string(EmptyTagName);
      const std::string Name = corvane::PlaylistName(FOptions.Naming, TagName, Tracks.Folder);
      const bool Own = !HoldsPlaylist && FOptions.SaveToEveryFolder;
      const auto WriteStart = std::chrono::steady_clock::now();
      if (Prepared.Playlists) {
        WritePreparedPlaylists(Prepared.Playlists, Own, Central, Name, Titles);
      } else if (Own && Central && FSlowWritesInARow > 0 && ApartFromCentralFolder(Tracks.Folder)) {
        WriteBothPlaylists(Name, Titles);
      } else {
        if (Own) WritePlaylistTo(Tracks.Folder, Name, Titles);
        if (Central) WritePlaylistTo(FCentralFolder, UniqueCentralName(Name), Titles);
      }
      FLastWrite = std::chrono::steady_clock::now() - WriteStart;
      const bool WriteWasSlow = !FOptions.DryRun && ReadAheadWorkers > 0 && FLastWrite >= SlowWrite;
      // Slow writes folder after folder on a share mean every request is a
      // round trip: from then on the workers write each folder's playlists
      // ahead, and the run only puts them in place. A local disk that
      // stalls gains nothing from it and would pay for the extra work.
      FSlowWritesInARow = WriteWasSlow ? FSlowWritesInARow + 1 : 0;
      if (FSlowWritesInARow == SlowWritesBeforeWritingAhead && FReadAhead &&
          corvane::OnNetworkOrFuseFileSystem(Tracks.Folder))
        FReadAhead->StartPreparing();
    }
  } catch (...) {
    FFolder.reset();
    throw;
  }
  FFolder.reset();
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

void TPlaylistEngine::WritePlaylistTo(const std::string& SaveFolder, const std::string& Name,
                                      const std::vector<std::string>& Titles) {
  const std::string FileName = SaveFolder + Name + corvane::ExtensionText(FOptions.Layout.Extension);
  if (!FOptions.DryRun) {
    // A central playlist of the same name is always replaced; a folder's
    // own one only when overwriting is on, and never one that appeared
    // after the folder was found to hold none.
    const corvane::TExisting Existing = FOptions.WriteEvenIfExists || SaveFolder == FCentralFolder
                                            ? corvane::TExisting::Replace
                                            : corvane::TExisting::Keep;
    const corvane::TWriteResult Written = corvane::WriteFileAtomically(
        corvane::TFolderHandle::Open(SaveFolder), Name + corvane::ExtensionText(FOptions.Layout.Extension),
        corvane::PlaylistText(corvane::PlaylistLines(*FFolder, SaveFolder, FOptions.Layout, Titles),
                              FOptions.Layout.LineEnd),
        Existing);
    if (Written.KeptExisting()) return;
  }
  if (FProgress) FProgress->PlaylistMade(FileName);
}

// A playlist the workers wrote ahead is used only when its bytes are
// exactly those the run would write now.
bool TPlaylistEngine::StillRight(const std::unique_ptr<corvane::TPreparedPlaylist>& Playlist,
                                 const std::string& SaveFolder, const std::vector<std::string>& Titles) const {
  return Playlist && Playlist->Text() == corvane::PlaylistText(corvane::PlaylistLines(*FFolder, SaveFolder,
                                                                                      FOptions.Layout, Titles),
                                                               FOptions.Layout.LineEnd);
}

// Puts the playlists the workers wrote ahead in place, in the order and
// with the errors of writing them here: whichever is not right, or cannot
// go where nothing is, is written as usual. The central one is put in
// place beside the own one, as in WriteBothPlaylists.
void TPlaylistEngine::WritePreparedPlaylists(const std::shared_ptr<TPlaylistsPrepared>& Prepared, bool Own,
                                             bool Central, const std::string& Name,
                                             const std::vector<std::string>& Titles) {
  const std::string Folder = FFolder->Folder;
  const std::string Extension = corvane::ExtensionText(FOptions.Layout.Extension);
  const auto WriteOwn = [&] {
    if (StillRight(Prepared->Own, Folder, Titles) &&
        Prepared->Own->PutInPlace(corvane::TFolderHandle::Open(Folder), Name + Extension).Outcome ==
            corvane::TCommitOutcome::Done) {
      if (FProgress) FProgress->PlaylistMade(Folder + Name + Extension);
    } else {
      WritePlaylistTo(Folder, Name, Titles);
    }
  };
  if (!Central) {
    if (Own) WriteOwn();
    return;
  }
  const std::string CentralName = UniqueCentralName(Name);
  const std::string CentralFile = FCentralFolder + CentralName + Extension;
  std::optional<bool> CentralMade = false;
  if (!StillRight(Prepared->Central, FCentralFolder, Titles)) {
    if (Own) WriteOwn();
  } else if (!Own) {
    CentralMade = Prepared->Central->PutInPlace(corvane::TFolderHandle::Open(FCentralFolder), CentralName + Extension)
                      .Outcome == corvane::TCommitOutcome::Done;
  } else {
    CentralMade = WriteOwnWithCentral(WriteOwn, [Prepared, CentralFile, CentralFolder = FCentralFolder,
                                                 CentralName = CentralName + Extension](
                                                    const std::function<bool()>& MayStay) {
      if (Prepared->Central->PutInPlace(corvane::TFolderHandle::Open(CentralFolder), CentralName).Outcome !=
          corvane::TCommitOutcome::Done)
        return false;
      if (MayStay()) return true;
      // Put where nothing was, so removing it harms nothing.
      ::unlink(CentralFile.c_str());
      return false;
    });
  }
  FinishCentralCopy(CentralMade, CentralName, Titles);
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

void TPlaylistEngine::WriteBothPlaylists(const std::string& Name, const std::vector<std::string>& Titles) {
  const std::string CentralName = UniqueCentralName(Name);
  const std::optional<bool> CentralMade = WriteOwnWithCentral(
      [&] { WritePlaylistTo(FFolder->Folder, Name, Titles); },
      [CentralFolder = FCentralFolder, CentralFile = CentralName + corvane::ExtensionText(FOptions.Layout.Extension),
       Text = corvane::PlaylistText(corvane::PlaylistLines(*FFolder, FCentralFolder, FOptions.Layout, Titles),
                                    FOptions.Layout.LineEnd)](const std::function<bool()>& MayStay) {
        return corvane::WriteFileAtomicallyIf(corvane::TFolderHandle::Open(CentralFolder), CentralFile, Text, MayStay);
      });
  FinishCentralCopy(CentralMade, CentralName, Titles);
}

// A central copy that went its own way is reported once made and written
// as usual when it was not; none means a Cancel or close ended the wait
// for it, and it is left to finish alone.
void TPlaylistEngine::FinishCentralCopy(const std::optional<bool>& Made, const std::string& CentralName,
                                        const std::vector<std::string>& Titles) {
  if (!Made) return;
  if (!*Made) {
    WritePlaylistTo(FCentralFolder, CentralName, Titles);
  } else if (FProgress) {
    FProgress->PlaylistMade(FCentralFolder + CentralName + corvane::ExtensionText(FOptions.Layout.Extension));
  }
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
