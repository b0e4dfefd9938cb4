#include "readahead/ReadAhead.h"

#include "base/PumpedWait.h"
#include "readahead/ReadAheadPace.h"
#include "readahead/WalkPrediction.h"

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>
#include <unordered_map>

namespace corvane {

namespace {

// Patterns the read-ahead cannot answer from one folder's names.
bool ListsAnotherFolder(const std::string& Pattern) { return Pattern.empty() || Pattern.find('/') != std::string::npos; }

bool MatchesEverything(const std::string& Pattern) { return Pattern == "*" || Pattern == "*.*"; }

// One read of a folder, cut per mask of the walk.
struct TListingRead {
  std::shared_ptr<const TListingSnapshot> All;
  TListingsByMask ByMask;
  std::optional<TChangeStamp> Stamp;
  // Read in full, and the folder's last change was over before the read
  // began: the read holds for as long as the stamp stays.
  bool Trusted = false;
  // Where the stamp may lag (see TFolderStamps), the folder as the read
  // opened it, and the entries the preparer made and All leaves out.
  std::shared_ptr<const TUniqueFd> KeptOpen;
  std::vector<std::string> Without;
};


// A cold folder's files in the order the planner will ask for them, their
// first reads fetched FilesAtOnce files at a time (FilesFetchedAtOnce) and
// the files kept open for their tag reads, so that each is looked at and
// opened once. A whole folder at a time might run the process out of
// descriptors.
class TFetchAhead {
public:
  TFetchAhead(TReadAheadIo& Io, const TTagReader& Reader, const std::string& Dir, std::vector<std::string> Names,
              TTagDetail Detail, std::size_t FilesAtOnce)
      : FIo(Io), FReader(Reader), FDir(Dir), FNames(std::move(Names)), FDetail(Detail), FFilesAtOnce(FilesAtOnce) {}

  // The file Name, fetched (with the files after it, if not yet), and in
  // FetchStart the time before its stamp was taken. Nothing when the
  // planner was not foreseen to ask for it or the fetch left it out.
  std::optional<TFetchedFile> Take(const std::string& Name, timespec& FetchStart) {
    std::optional<TFetchedFile> File = TakeOpen(Name);
    const auto Next = std::find(FNames.begin() + static_cast<std::ptrdiff_t>(FNext), FNames.end(), Name);
    if (!File && Next != FNames.end()) {
      FNext = std::min(FNames.size(), static_cast<std::size_t>(Next - FNames.begin()) + FFilesAtOnce);
      FStart = ChangeClockNow();
      std::optional<std::vector<TFetchedFile>> Fetched =
          FIo.FetchTogether(FDir, std::vector(Next, FNames.begin() + static_cast<std::ptrdiff_t>(FNext)), FReader, FDetail);
      // The kernel refused: the rest of the folder is read by name.
      if (!Fetched) FNext = FNames.size();
      FOpen = Fetched ? std::move(*Fetched) : std::vector<TFetchedFile>();
      File = TakeOpen(Name);
    }
    if (File) FetchStart = FStart;
    return File;
  }

private:
  std::optional<TFetchedFile> TakeOpen(const std::string& Name) {
    const auto Found = std::find_if(FOpen.begin(), FOpen.end(), [&](const TFetchedFile& F) { return F.Name == Name; });
    if (Found == FOpen.end()) return std::nullopt;
    TFetchedFile File = std::move(*Found);
    FOpen.erase(Found);
    return File;
  }

  TReadAheadIo& FIo;
  const TTagReader& FReader;
  const std::string FDir;
  const std::vector<std::string> FNames;
  const TTagDetail FDetail;
  const std::size_t FFilesAtOnce;
  std::size_t FNext = 0;  // the first name not yet fetched
  std::vector<TFetchedFile> FOpen;
  timespec FStart{};
};

// For a reader that reads best together (ReadsBestTogether): a folder's
// files in the order the planner will ask for them, read FilesAtOnce at a
// time in one request each, after their first reads were fetched together
// where the disk is cold. Each file is still looked at and opened once.
class TReadTogether {
public:
  TReadTogether(TReadAheadIo& Io, const TTagReader& Reader, const std::string& Dir, std::vector<std::string> Names,
                TTagDetail Detail, std::size_t FilesAtOnce, bool Cold)
      : FIo(Io), FReader(Reader), FDir(Dir), FNames(std::move(Names)), FDetail(Detail), FFilesAtOnce(FilesAtOnce),
        FCold(Cold) {}

  struct TTaken {
    bool Foreseen = false;  // else the caller reads the file itself
    std::optional<TTagRead> Read;
  };

  // Name's read (with the files after it, if not yet), and in ReadStart
  // the time before its stamp was taken. Probe asks whether Name was in
  // memory, when it is not read yet.
  TTaken Take(const std::string& Name, TTagDetail Detail, timespec& ReadStart, TCacheProbe Probe) {
    if (Detail != FDetail) return {};
    if (auto Found = FRead.find(Name); Found != FRead.end()) {
      TTaken Taken{true, std::move(Found->second)};
      FRead.erase(Found);
      ReadStart = FStart;
      return Taken;
    }
    const auto Next = std::find(FNames.begin() + static_cast<std::ptrdiff_t>(FNext), FNames.end(), Name);
    if (Next == FNames.end()) return {};
    FNext = std::min(FNames.size(), static_cast<std::size_t>(Next - FNames.begin()) + FFilesAtOnce);
    std::vector<std::string> Batch(Next, FNames.begin() + static_cast<std::ptrdiff_t>(FNext));
    FStart = ChangeClockNow();
    std::optional<std::vector<TFetchedFile>> Fetched =
        FCold ? FIo.FetchTogether(FDir, Batch, FReader, FDetail) : std::nullopt;
    // A file the fetch left out is read by name.
    if (Fetched) {
      std::vector<std::string> Names;
      for (const TFetchedFile& File : *Fetched) Names.push_back(File.Name);
      std::vector<std::optional<TTagRead>> Reads = FIo.ReadFetchedTags(std::move(*Fetched), FDir, FReader, FDetail);
      for (std::size_t At = 0; At < Names.size(); ++At) FRead.emplace(Names[At], std::move(Reads[At]));
    } else {
      std::vector<std::optional<TTagRead>> Reads = FIo.ReadTagsTogether(FDir, Batch, FReader, FDetail, Probe);
      for (std::size_t At = 0; At < Batch.size(); ++At) FRead.emplace(Batch[At], std::move(Reads[At]));
    }
    return Take(Name, Detail, ReadStart, TCacheProbe::No);
  }

private:
  TReadAheadIo& FIo;
  const TTagReader& FReader;
  const std::string& FDir;
  const std::vector<std::string> FNames;
  const TTagDetail FDetail;
  const std::size_t FFilesAtOnce;
  const bool FCold;
  std::size_t FNext = 0;
  timespec FStart{};
  std::unordered_map<std::string, std::optional<TTagRead>> FRead;
};

// A folder's names read again, and when that began.
struct TNamesRead {
  std::shared_future<TListingSnapshot> Names;
  std::chrono::steady_clock::time_point Began;
};

// Names read as the walk came to the folder before are used only if that
// began this recently (or is still under way): a walk that spent longer
// there pays for reading them again, a few milliseconds on a busy share,
// which is then a few percent of that time. A bound of 20 ms had the walk
// wait in a folder in four on a busy 1 ms share.
constexpr auto NamesReadBeforeArrivalAtMost = std::chrono::milliseconds(100);

// How far the workers are with a folder. Both only ever move forward.
enum class TReadStage { Queued, Listing, Listed, Tagged };
// While Preparing the listing is about to be replaced by the read after it.
enum class TPrepareStage { NotYet, Preparing, Over };

struct TTask : TPredictedFolder {
  TReadStage Read = TReadStage::Queued;
  TPrepareStage Prepare = TPrepareStage::NotYet;
  bool Forgotten = false;  // dropped from the read-ahead: what is made for it goes too
  bool Taken = false;      // the walk has asked for its listing: too late to prepare
  bool NamesConfirmed = false;  // read again when the walk came, and the same (see NamesStillThose)
  std::optional<TNamesRead> NamesRead;  // begun as the walk came to the folder before
  TListingRead Listing;    // from Listed on
  TTagsRead Tags;          // from Tagged on
  std::shared_ptr<TWrittenAhead> Prepared;  // from Over on, until taken
};

using TTaskPtr = std::shared_ptr<TTask>;

bool ListingReady(const TTask& Task) {
  return Task.Read >= TReadStage::Listed && Task.Prepare != TPrepareStage::Preparing;
}

TListingsByMask CutByMask(const std::vector<std::string>& Masks,
                          const std::shared_ptr<const TListingSnapshot>& All) {
  TListingsByMask ByMask;
  for (const std::string& Mask : Masks) {
    if (ListsAnotherFolder(Mask)) continue;
    ByMask.emplace_back(Mask, MatchesEverything(Mask) ? All : std::make_shared<const TListingSnapshot>(
                                                                    FilterListing(*All, Mask)));
  }
  return ByMask;
}

bool ReadInFull(const TListingSnapshot& All) { return All.Opened && All.Errno == 0; }

// A read that failed, even part-way, is never trusted: the walk then reads
// the folder itself and meets the error, instead of an empty folder.
TListingRead ListingOf(const std::vector<std::string>& Masks, TFolderRead& Read, const timespec& ReadStart,
                       const std::vector<std::string>& Without) {
  TListingRead Listing;
  Listing.Stamp = Read.Stamp;
  // A stamp that may lag proves something only with the names read again.
  Listing.Trusted = ReadInFull(Read.All) && Read.Stamp && SettledBefore(*Read.Stamp, ReadStart) &&
                    (Read.Stamps == TFolderStamps::ProveListings || Read.KeptOpen);
  Listing.All = std::make_shared<const TListingSnapshot>(Without.empty() ? std::move(Read.All)
                                                                         : ListingWithout(Read.All, Without));
  Listing.ByMask = CutByMask(Masks, Listing.All);
  Listing.KeptOpen = std::move(Read.KeptOpen);
  Listing.Without = Without;
  return Listing;
}

bool SameEntries(const TListingSnapshot& A, const TListingSnapshot& B) {
  if (A.Names != B.Names || A.Entries.size() != B.Entries.size()) return false;
  for (std::size_t I = 0; I < A.Entries.size(); ++I)
    if (A.Entries[I].Type != B.Entries[I].Type) return false;
  return true;
}

// Whether the folder's names Now are those Listing was read with: on a
// share whose client keeps attributes, another machine's change leaves the
// stamp as it was for a while, but never the names the server gives.
bool NamesStillThose(const TListingSnapshot& Now, const TListingRead& Listing) {
  if (!ReadInFull(Now)) return false;
  return SameEntries(Listing.Without.empty() ? Now : ListingWithout(Now, Listing.Without), *Listing.All);
}



}  // namespace

std::vector<std::string> TWrittenAhead::EntriesMade() const {
  std::vector<std::string> Made;
  if (Own) Made.push_back(Own->TemporaryName());
  if (Central && CentralBesideOwn) Made.push_back(Central->TemporaryName());
  return Made;
}

struct TReadAhead::TShared : std::enable_shared_from_this<TShared> {
  explicit TShared(TReadAheadOptions O)
      : Options(WithIo(std::move(O))), Pool(Options.Pool ? *Options.Pool : TThreadPool::Shared()),
        Prediction(Options.FoldersAhead),
        FilesFetchedAtOnce(corvane::FilesFetchedAtOnce(
            std::max({Options.Workers, Options.SlowStorageWorkers, Options.ColdDiskWorkers}))) {}

  static TReadAheadOptions WithIo(TReadAheadOptions O) {
    if (!O.Io) O.Io = std::make_shared<TReadAheadIo>();
    return O;
  }

  const TReadAheadOptions Options;
  TThreadPool& Pool;
  std::stop_source Stop;

  mutable std::mutex Mutex;
  std::condition_variable Changed;  // a task moved on, a drop ended, or a worker ended
  TWalkPrediction<TTask> Prediction;  // the walk's order ahead, and the folders it passed
  bool Preparing = false;
  TStorageSeen StorageSeen;  // what the workers' reads showed; the policy (PaceFor) decides from it
  const std::size_t FilesFetchedAtOnce;  // by each worker, within the process's limit of open files
  int Workers = 0;  // worker jobs handed to the pool and not ended
  std::size_t RoomOpened = 0;  // folders of room in the window no worker was woken for yet
  // Prepared folders nobody took, to be dropped on a worker; and how many
  // are being dropped right now.
  std::vector<std::shared_ptr<TWrittenAhead>> Garbage;
  int Dropping = 0;

  std::atomic<long> ListingsTaken = 0, TagsTaken = 0, Misses = 0, FoldersPrepared = 0;

  bool Stopped() const { return Stop.stop_requested(); }

  TWorkerLimits Limits() const { return {Options.Workers, Options.SlowStorageWorkers, Options.ColdDiskWorkers}; }
  // Called under the lock.
  TReadAheadPace Pace() const { return PaceFor(Limits(), StorageSeen, Preparing); }

  // Hands up to Wanted more workers to the pool. Called under the lock
  // wherever work appears; a worker ends when it finds none.
  void Spawn(int Wanted) {
    const int Most = Pace().MostWorkers;
    for (; Wanted > 0 && Workers < Most; --Wanted) {
      const auto Work = [Self = shared_from_this()](std::stop_token Token) {
        while (const std::function<void()> Job = Self->NextJob(Token)) Job();
      };
      if (!Pool.TrySubmit(Work, Stop.get_token())) return;
      ++Workers;
    }
  }

  bool Preparable(const TTask& Task) const {
    return Preparing && Options.Preparer && Task.Read == TReadStage::Tagged &&
           Task.Prepare == TPrepareStage::NotYet && !Task.Taken && Task.Listing.Trusted &&
           // With whole-second stamps the read after preparing would not be trusted.
           Task.Listing.Stamp->ChangeNanoseconds != 0;
  }

  // Claims the next job, nearest the walk first within the window; none
  // ends the worker. A job is claimed under the lock and done without it.
  std::function<void()> NextJob(const std::stop_token& Token) {
    const std::lock_guard Lock(Mutex);
    try {
      if (std::function<void()> Job = ClaimJob(Token)) return Job;
    } catch (const std::bad_alloc&) {
      // No memory for the job: nothing was claimed, and the walk reads
      // what this worker would have.
    }
    --Workers;
    Changed.notify_all();
    return {};
  }

  // Each job is made before its task is marked taken, so that running out
  // of memory while making it leaves the task as it was.
  std::function<void()> ClaimJob(const std::stop_token& Token) {
    if (!Garbage.empty()) {
      // Undoing what was prepared may wait on the file system.
      std::function<void()> Job = [this, Prepared = Garbage.back()]() mutable {
        Prepared.reset();
        const std::lock_guard Dropped(Mutex);
        --Dropping;
        Changed.notify_all();
      };
      Garbage.pop_back();
      ++Dropping;
      return Job;
    }
    std::size_t Seen = 0;
    for (const TTaskPtr& Task : Prediction.Ahead()) {
      if (Token.stop_requested() || Seen++ >= Options.FoldersAhead) break;
      if (Task->Read == TReadStage::Queued) {
        std::function<void()> Job = [this, Task, Token] { ReadAheadFolder(Task, Token); };
        Task->Read = TReadStage::Listing;
        return Job;
      }
      if (Preparable(*Task)) {
        std::function<void()> Job = [this, Task, Listing = Task->Listing, Tags = Task->Tags, Token] {
          PrepareFolder(Task, Listing, Tags, Token);
        };
        Task->Prepare = TPrepareStage::Preparing;
        return Job;
      }
    }
    return {};
  }

  // Lists a folder, then reads the tags the run will ask for; the walk may
  // take the listing as soon as it is there.
  void ReadAheadFolder(const TTaskPtr& Task, const std::stop_token& Token) {
    TListingRead Listing;
    std::vector<std::pair<std::string, std::optional<TFolderId>>> Subfolders;
    // A worker that runs out of memory gives a miss: the walk does the work.
    try {
      const timespec ReadStart = ChangeClockNow();
      TFolderRead Read = Options.Io->ReadFolder(Task->Dir);
      if (ReadInFull(Read.All) && Options.OnFolderListed) {
        try {
          Options.OnFolderListed(Task->Dir, Read.All);
        } catch (...) {
        }
      }
      Subfolders = std::move(Read.Subfolders);
      Listing = ListingOf(Options.Masks, Read, ReadStart, {});
    } catch (...) {
      Listing = {};
    }
    TListingsByMask ByMask;
    try {
      ByMask = Listing.ByMask;
    } catch (...) {
      Listing = {};  // published untrusted: the walk reads the folder itself
    }
    const std::shared_ptr<const TListingSnapshot> All = Listing.All;
    const bool Trusted = Listing.Trusted;
    const TReadAheadPace Pace = PublishListing(Task, std::move(Listing), Subfolders);

    // The run's planner says which tags it will ask for: only those are read.
    TTagsRead Tags;
    TFolderSeen Folder;
    if (Options.Tags && Options.AskTags && All && Trusted && !Token.stop_requested()) {
      try {
        const bool Together = Options.Tags->ReadsBestTogether();
        std::optional<TFetchAhead> Fetch =
            Pace.FetchTogether && !Together ? FetchAheadFor(Task->Dir, *All, ByMask) : std::nullopt;
        std::optional<TReadTogether> ReadTogether =
            Together ? ReadTogetherFor(Task->Dir, *All, ByMask, Pace.FetchTogether) : std::nullopt;
        Options.AskTags(Task->Dir, *All, ByMask, [&](const std::string& Name, TTagDetail Detail) {
          // No tag is read after Stop: the run may be gone with its reader.
          if (Token.stop_requested()) return std::optional<TTrackTag>();
          timespec ReadStart = ChangeClockNow();
          // Asked until a read tells, while the policy still has something to learn.
          const TCacheProbe Probe =
              Folder.Cold || Folder.CacheUnknowable || !Pace.ProbeCache ? TCacheProbe::No : TCacheProbe::Yes;
          std::optional<TFetchedFile> Fetched = Fetch ? Fetch->Take(Name, ReadStart) : std::nullopt;
          TReadTogether::TTaken Taken =
              ReadTogether ? ReadTogether->Take(Name, Detail, ReadStart, Probe) : TReadTogether::TTaken{};
          std::optional<TTagRead> Read =
              Taken.Foreseen ? std::move(Taken.Read)
              : Fetched      ? Options.Io->ReadFetchedTag(std::move(*Fetched), Task->Dir, *Options.Tags, Detail)
                             : Options.Io->ReadTag(Task->Dir + Name, *Options.Tags, Detail, Probe);
          if (Read && Read->InMemory) Folder.Cold = !*Read->InMemory;
          else if (Read && Probe == TCacheProbe::Yes) Folder.CacheUnknowable = true;
          if (!Read) return std::optional<TTrackTag>();
          if (SettledBefore(Read->Stamp, ReadStart)) Tags.emplace(Name, *Read);
          return std::optional(std::move(Read->Tag));
        });
      } catch (...) {
        Tags.clear();
      }
    }
    const std::lock_guard Lock(Mutex);
    Task->Tags = std::move(Tags);
    Task->Read = TReadStage::Tagged;
    Changed.notify_all();
    if (Preparable(*Task)) Spawn(1);
    const bool WasCold = StorageSeen.DiskCold;
    StorageSeen = AfterFolder(Limits(), StorageSeen, Folder);
    if (StorageSeen.DiskCold && !WasCold) Spawn(Options.ColdDiskWorkers);
  }

  // The files the planner will read if every read succeeds, to be fetched
  // ahead; none when it reads one alone, which goes as it is.
  std::optional<TReadTogether> ReadTogetherFor(const std::string& Dir, const TListingSnapshot& All,
                                               const TListingsByMask& ByMask, bool Cold) {
    auto [Names, Most] = ForeseenTagReads(Dir, All, ByMask);
    if (Names.size() < 2) return std::nullopt;
    return std::optional<TReadTogether>(std::in_place, *Options.Io, *Options.Tags, Dir, std::move(Names), Most,
                                        FilesFetchedAtOnce, Cold);
  }

  // The files the planner would ask for if every read succeeded, in order,
  // and the most detail it asks for.
  std::pair<std::vector<std::string>, TTagDetail> ForeseenTagReads(const std::string& Dir, const TListingSnapshot& All,
                                                                   const TListingsByMask& ByMask) {
    std::vector<std::string> Names;
    TTagDetail Most = TTagDetail::Texts;
    Options.AskTags(Dir, All, ByMask, [&](const std::string& Name, TTagDetail Detail) {
      Names.push_back(Name);
      if (Detail == TTagDetail::WithDuration) Most = Detail;
      return std::optional<TTrackTag>(TTrackTag());
    });
    return {std::move(Names), Most};
  }

  std::optional<TFetchAhead> FetchAheadFor(const std::string& Dir, const TListingSnapshot& All,
                                           const TListingsByMask& ByMask) {
    auto [Names, Most] = ForeseenTagReads(Dir, All, ByMask);
    if (Names.size() < 2) return std::nullopt;
    return std::optional<TFetchAhead>(std::in_place, *Options.Io, *Options.Tags, Dir, std::move(Names), Most,
                                      FilesFetchedAtOnce);
  }

  // Hands the listing to the walk and queues the folder's subfolders; the
  // pace the folder's tags are then read at.
  TReadAheadPace PublishListing(const TTaskPtr& Task, TListingRead Listing,
                                const std::vector<std::pair<std::string, std::optional<TFolderId>>>& Subfolders) {
    const std::lock_guard Lock(Mutex);
    Task->Listing = std::move(Listing);
    Task->Read = TReadStage::Listed;
    Changed.notify_all();
    if (!Stopped() && Task->Ahead) {
      try {
        Spawn(Prediction.Predict(Task, Task->Listing.Stamp ? std::optional(Task->Listing.Stamp->Id) : std::nullopt,
                                 Subfolders));
      } catch (const std::bad_alloc&) {
        // What was not predicted is read by the walk itself.
      }
    }
    return Pace();
  }

  // Has the preparer work on a folder the walk has not taken yet. Entries
  // made in the folder move its stamp: it is read again once the clock has
  // passed that change, so that the new read can be trusted, and the walk
  // is given that read without the entries made.
  void PrepareFolder(const TTaskPtr& Task, TListingRead Listing, const TTagsRead& Tags,
                     const std::stop_token& Token) {
    const std::string& Dir = Task->Dir;
    std::shared_ptr<TWrittenAhead> Made;
    try {
      if (std::optional<TWrittenAhead> Written =
              Options.Preparer->Prepare({Dir, *Listing.Stamp, *Listing.All, Listing.ByMask, Tags}))
        Made = std::make_shared<TWrittenAhead>(std::move(*Written));
      const std::vector<std::string> EntriesMade = Made ? Made->EntriesMade() : std::vector<std::string>();
      // Once stopped, what was made is only to be removed again.
      if (!EntriesMade.empty() && !Token.stop_requested()) {
        AwaitChangeClockPast(Dir, Token);
        const timespec ReadStart = ChangeClockNow();
        TFolderRead Read = Options.Io->ReadFolder(Dir);
        Listing = ListingOf(Options.Masks, Read, ReadStart, EntriesMade);
      }
    } catch (...) {
      // Out of memory part-way: the walk reads the folder itself.
      Listing.Trusted = false;
    }
    const std::lock_guard Lock(Mutex);
    Task->Listing = std::move(Listing);
    Task->Prepare = TPrepareStage::Over;
    if (Made) {
      ++FoldersPrepared;
      if (Stopped() || Task->Forgotten) Garbage.push_back(std::move(Made));
      else Task->Prepared = std::move(Made);
    }
    Changed.notify_all();
  }

  // Waits, a few milliseconds at most, until the folder's last change lies
  // in a clock tick that is over.
  static void AwaitChangeClockPast(const std::string& Dir, const std::stop_token& Token) {
    constexpr int MostTicks = 50;
    const std::optional<TChangeStamp> Changed = ChangeStampOf(Dir);
    for (int Tick = 0; Changed && Tick < MostTicks && !Token.stop_requested() &&
                       !SettledBefore(*Changed, ChangeClockNow());
         ++Tick)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // Dropped from the prediction: what was made for it goes too.
  void Forget(TTask& Task) {
    Task.Forgotten = true;
    if (Task.Prepared) Garbage.push_back(std::move(Task.Prepared));
  }

  // The walk is at Task: what came before it in the prediction is behind,
  // and room opens in the window.
  void PassUpTo(const TTaskPtr& Task) {
    // A folder no worker began is of no more use; one read may still be asked about.
    const std::size_t Opened = Prediction.PassUpTo(
        Task, [](const TTask& Passed) { return Passed.Read == TReadStage::Queued; },
        [this](TTask& Dropped) { Forget(Dropped); });
    // Room is handed out as the policy says, unless the walk nears a
    // folder nobody has read.
    RoomOpened += Opened;
    const std::size_t Batch = Pace().RoomPerWakeup;
    if (RoomOpened >= Batch || !Garbage.empty() || WalkNearsUnread(Batch)) {
      Spawn(static_cast<int>(RoomOpened) + (Garbage.empty() ? 0 : 1));
      RoomOpened = 0;
    }
  }

  bool WalkNearsUnread(std::size_t Near) const {
    std::size_t Seen = 0;
    for (const TTaskPtr& Task : Prediction.Ahead()) {
      if (Seen++ >= Near) return false;
      if (Task->Read == TReadStage::Queued) return true;
    }
    return false;
  }

  // The walk came to a folder nothing predicted: it is read first.
  void Unforeseen(const std::string& Dir) {
    Prediction.Unforeseen(Dir);
    Spawn(1);
  }

  // Has a job read Task's names again (see TFolderStamps); none when no
  // job can be had. Called under the lock.
  std::optional<TNamesRead> ReadNamesAgain(const TTask& Task) {
    std::optional<std::future<TListingSnapshot>> Names = Pool.TrySubmit(
        [Io = Options.Io, Folder = Task.Listing.KeptOpen, Dir = Task.Dir](std::stop_token) {
          return Io->ReadNamesAgain(*Folder, Dir);
        });
    if (!Names) return std::nullopt;
    return TNamesRead{Names->share(), std::chrono::steady_clock::now()};
  }

  // The walk has come to Task: the folder it comes to next has its names
  // read again now, so that their round trip overlaps with this folder's
  // work rather than waits at that one's arrival. Called under the lock.
  void ReadNamesOfNext(const TTaskPtr& Task) {
    const TTaskPtr After = Prediction.After(Task);
    if (!After) return;
    TTask& Next = *After;
    if (Next.Read < TReadStage::Listed || Next.Prepare == TPrepareStage::Preparing || !Next.Listing.KeptOpen ||
        !Next.Listing.Trusted || Next.NamesConfirmed || Next.NamesRead)
      return;
    Next.NamesRead = ReadNamesAgain(Next);
  }

  enum class TWalk { ComesHere, StaysWhereItIs };

  // The listing of Dir for Pattern, when the folder has not changed since
  // it was read.
  TTakenListing Answer(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting,
                       TWalk Walk) {
    if (ListsAnotherFolder(Pattern)) return {};
    std::unique_lock Lock(Mutex);
    if (Stopped()) return {};
    const TTaskPtr Task = Prediction.Find(Dir);
    if (!Task) {
      if (Walk == TWalk::StaysWhereItIs) return {};
      ++Misses;
      Unforeseen(Dir);
      return {};
    }
    const bool Arrives = Walk == TWalk::ComesHere && !Task->Taken;
    if (Walk == TWalk::ComesHere) {
      if (Task->Ahead) PassUpTo(Task);
      Task->Taken = true;
    }
    if (Task->Read == TReadStage::Queued) {
      ++Misses;
      return {};
    }
    const auto Ready = [&] { return Stopped() || ListingReady(*Task); };
    if (PumpedWait(Lock, Changed, Ready, KeepWaiting) == TWaitEnd::GivenUp || Stopped())
      return {TTakenListing::TKind::Stopped, nullptr};
    // Only now are the folder's subfolders known to come next.
    if (Arrives) ReadNamesOfNext(Task);
    const TListingRead Listing = Task->Listing;
    const bool Confirm = Listing.KeptOpen && !Task->NamesConfirmed;
    // Only the walk's arrival may vouch for a lagging stamp's names.
    if (!Listing.Trusted || (Confirm && Walk == TWalk::StaysWhereItIs)) {
      ++Misses;
      return {};
    }
    // Read as the walk came to the folder before, or else now, beside the
    // stamp's look, so that the two round trips overlap.
    std::optional<TNamesRead> Names;
    if (Confirm) {
      Names = std::exchange(Task->NamesRead, std::nullopt);
      // One read at a time: the reads share the descriptor's offset.
      const bool Over = Names && Names->Names.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
      if (!Names || (Over && std::chrono::steady_clock::now() - Names->Began > NamesReadBeforeArrivalAtMost))
        Names = ReadNamesAgain(*Task);
    }
    Lock.unlock();  // the stamp is checked without it
    if (Options.Io->StampOf(Dir) != Listing.Stamp) {
      ++Misses;
      return {};
    }
    if (Confirm) {
      bool Same = false;
      if (Names && PumpedWait(Names->Names, KeepWaiting) == TWaitEnd::GivenUp)
        return {TTakenListing::TKind::Stopped, nullptr};
      try {
        Same = NamesStillThose(Names ? Names->Names.get() : Options.Io->ReadNamesAgain(*Listing.KeptOpen, Dir),
                               Listing);
      } catch (...) {
      }
      Lock.lock();
      if (!Same) {
        // Changed behind the stamp: every later question about it is the walk's own.
        Task->Listing.Trusted = false;
        ++Misses;
        return {};
      }
      Task->NamesConfirmed = true;
      Lock.unlock();
    }
    std::shared_ptr<const TListingSnapshot> Cut;
    if (MatchesEverything(Pattern)) Cut = Listing.All;
    for (const auto& [Mask, ForMask] : Listing.ByMask)
      if (Mask == Pattern) Cut = ForMask;
    if (!Cut) Cut = std::make_shared<const TListingSnapshot>(FilterListing(*Listing.All, Pattern));
    ++ListingsTaken;
    return {TTakenListing::TKind::Ready, std::move(Cut)};
  }
};

TReadAhead::TReadAhead(TReadAheadOptions Options) : FShared(std::make_shared<TShared>(std::move(Options))) {}

TReadAhead::~TReadAhead() { Stop(); }

void TReadAhead::Stop() {
  std::vector<std::shared_ptr<TWrittenAhead>> DropHere;
  {
    const std::lock_guard Lock(FShared->Mutex);
    FShared->Stop.request_stop();
    FShared->Prediction.Clear([&](TTask& Task) { FShared->Forget(Task); });
    FShared->Spawn(static_cast<int>(FShared->Garbage.size()));
    // No thread to be had: undone here, as nothing else would.
    if (FShared->Workers == 0) DropHere.swap(FShared->Garbage);
    FShared->Changed.notify_all();
  }
}

TTakenListing TReadAhead::Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  return FShared->Answer(Dir, Pattern, KeepWaiting, TShared::TWalk::ComesHere);
}

TTakenListing TReadAhead::Look(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  return FShared->Answer(Dir, Pattern, KeepWaiting, TShared::TWalk::StaysWhereItIs);
}

std::optional<TTrackTag> TReadAhead::Tag(const std::string& Dir, const std::string& Name,
                                        const TKeepWaiting& KeepWaiting) {
  std::unique_lock Lock(FShared->Mutex);
  if (FShared->Stopped()) return std::nullopt;
  const TTaskPtr Task = FShared->Prediction.Find(Dir);
  if (!Task || Task->Read == TReadStage::Queued) return std::nullopt;
  const auto Ready = [&] { return FShared->Stopped() || Task->Read == TReadStage::Tagged; };
  if (PumpedWait(Lock, FShared->Changed, Ready, KeepWaiting) == TWaitEnd::GivenUp ||
      FShared->Stopped())
    return std::nullopt;
  const auto Tagged = Task->Tags.find(Name);
  const std::optional<TTagRead> Read = Tagged == Task->Tags.end() ? std::nullopt : std::optional(Tagged->second);
  Lock.unlock();
  if (Read && ChangeStampOf(Dir + Name) == Read->Stamp) {
    ++FShared->TagsTaken;
    return Read->Tag;
  }
  ++FShared->Misses;
  return std::nullopt;
}

void TReadAhead::StartPreparing() {
  const std::lock_guard Lock(FShared->Mutex);
  if (FShared->Stopped() || FShared->Preparing || !FShared->Options.Preparer) return;
  FShared->Preparing = true;
  FShared->Spawn(FShared->Options.SlowStorageWorkers);
}

std::shared_ptr<TWrittenAhead> TReadAhead::TakePrepared(const std::string& Dir) {
  const std::lock_guard Lock(FShared->Mutex);
  const TTaskPtr Task = FShared->Prediction.Find(Dir);
  if (!Task || !ListingReady(*Task)) return nullptr;
  return std::move(Task->Prepared);
}

void TReadAhead::Discard(std::shared_ptr<TWrittenAhead> Written) {
  if (!Written) return;
  std::unique_lock Lock(FShared->Mutex);
  FShared->Garbage.push_back(std::move(Written));
  FShared->Spawn(1);
  if (FShared->Workers > 0) return;
  // No thread to be had: undone here, as nothing else would.
  Written = std::move(FShared->Garbage.back());
  FShared->Garbage.pop_back();
  Lock.unlock();
}

bool TReadAhead::AwaitCleanUp(std::chrono::milliseconds Patience) {
  TShared& Shared = *FShared;
  std::unique_lock Lock(Shared.Mutex);
  // A worker still inside a read would go on into the process's exit, and
  // meet what the exit has destroyed, if the caller's next step is to end it.
  const auto Left = [&] { return Shared.Garbage.size() + Shared.Dropping + static_cast<std::size_t>(Shared.Workers); };
  // Each prepared folder dropped, and each worker ended, shows the storage
  // still answers.
  for (std::size_t Before = Left(); Before > 0; Before = Left())
    if (!Shared.Changed.wait_for(Lock, Patience, [&] { return Left() < Before; })) return false;
  return true;
}

TReadAheadCounts TReadAhead::Counts() const {
  return {FShared->ListingsTaken, FShared->TagsTaken, FShared->Misses, FShared->FoldersPrepared};
}

}  // namespace corvane
