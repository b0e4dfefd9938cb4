#include "readahead/ReadAhead.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace {

// A wait for a task under way gives the application a chance to handle
// input this often, so a Cancel or close is seen promptly even when the
// worker hangs on a dead share.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

bool FitsOnOneLine(std::string_view Name) { return Name.find_first_of("\r\n") == std::string_view::npos; }

// Patterns the read-ahead cannot answer from one folder's names.
bool ListsAnotherFolder(const std::string& Pattern) { return Pattern.empty() || Pattern.find('/') != std::string::npos; }

bool MatchesEverything(const std::string& Pattern) { return Pattern == "*" || Pattern == "*.*"; }

// Preparing follows Done and returns to it; meanwhile the listing may be read again.
enum class TStage { Queued, Listing, Tagging, Done, Preparing };

struct TTask {
  std::string Dir;
  std::vector<TFolderId> OnPath;  // folders from the first known one down to this one's parent
  TStage Stage = TStage::Queued;
  bool Ahead = true;  // in the walk's future (or its present), else passed
  // Set once the stage has passed Listing; replaced only while Preparing.
  std::shared_ptr<const TListingSnapshot> All;
  TListingsByMask ByMask;
  std::optional<TChangeStamp> Stamp;
  bool Settled = false;
  // Set once the stage is Done.
  std::vector<std::pair<std::string, TTagRead>> Tags;
  std::vector<bool> TagSettled;
  bool Taken = false;  // the walk has asked for its listing: too late to prepare
  bool PrepareTried = false;
  std::shared_ptr<TPreparedFolder> Prepared;
};

// The listing is there and stays as it is (no worker reads it again).
bool ListingReady(const TTask& Task) { return Task.Stage >= TStage::Tagging && Task.Stage != TStage::Preparing; }
bool TagsReady(const TTask& Task) { return Task.Stage >= TStage::Done; }

using TTaskPtr = std::shared_ptr<TTask>;

}  // namespace

struct TReadAhead::TShared {
  explicit TShared(TReadAheadOptions O) : Options(std::move(O)) {
    if (!Options.Io) Options.Io = std::make_shared<TReadAheadIo>();
  }

  TReadAheadOptions Options;
  mutable std::mutex Mutex;
  std::condition_variable WorkReady;
  std::condition_variable Progress;
  bool Stopping = false;
  std::list<TTaskPtr> Ahead;   // predicted walk order, from the walk's folder on
  std::deque<TTaskPtr> Passed; // folders the walk left, whose tags or listing may still be asked for
  std::unordered_map<std::string, TTaskPtr> ByDir;
  TReadAheadCounts Counts;
  bool Preparing = false;
  int WorkersAlive = 0;
  // Prepared folders nobody took, to be dropped on a worker; and how many
  // workers are dropping one right now.
  std::vector<std::shared_ptr<TPreparedFolder>> Garbage;
  int Dropping = 0;

  TTaskPtr NextTask() {
    std::size_t Seen = 0;
    for (const TTaskPtr& Task : Ahead) {
      if (Seen++ >= Options.FoldersAhead) break;
      if (Task->Stage == TStage::Queued) return Task;
      if (Preparing && Task->Stage == TStage::Done && !Task->Taken && !Task->PrepareTried) return Task;
    }
    return nullptr;
  }

  void DropPrepared(const TTaskPtr& Task) {
    if (!Task->Prepared) return;
    Garbage.push_back(std::move(Task->Prepared));
    WorkReady.notify_one();
  }

  void Forget(const TTaskPtr& Task) {
    DropPrepared(Task);
    const auto Found = ByDir.find(Task->Dir);
    if (Found != ByDir.end() && Found->second == Task) ByDir.erase(Found);
  }

  // The walk is at Task: what came before it in the prediction is behind.
  void PassUpTo(const TTaskPtr& Task) {
    // Room opens in the window for workers that found it full.
    if (Ahead.front() != Task) WorkReady.notify_all();
    while (!Ahead.empty() && Ahead.front() != Task) {
      TTaskPtr Front = std::move(Ahead.front());
      Ahead.pop_front();
      Front->Ahead = false;
      if (Front->Stage == TStage::Queued) Forget(Front);
      else Passed.push_back(std::move(Front));
    }
    while (Passed.size() > Options.FoldersAhead) {
      Forget(Passed.front());
      Passed.pop_front();
    }
  }

  // The walk came to a folder nothing predicted, most often because it
  // outran the workers: the folder goes first, and the rest of the
  // prediction stays behind it.
  void Unforeseen(const std::string& Dir) {
    auto Task = std::make_shared<TTask>();
    Task->Dir = Dir;
    ByDir[Dir] = Task;
    Ahead.push_front(std::move(Task));
    WorkReady.notify_one();
  }

  // Queues the subfolders found in Task right behind it, in listing order.
  void Predict(const TTaskPtr& Task, const TFolderRead& Read) {
    if (!Task->Ahead) return;
    auto Where = std::find(Ahead.begin(), Ahead.end(), Task);
    if (Where == Ahead.end()) return;
    ++Where;
    std::vector<TFolderId> OnPath = Task->OnPath;
    if (Read.Stamp) OnPath.push_back(Read.Stamp->Id);
    for (const auto& [Name, Id] : Read.Subfolders) {
      // A link back into a folder on the path is never entered by the walk.
      if (Id && std::find(OnPath.begin(), OnPath.end(), *Id) != OnPath.end()) continue;
      std::string Dir = Task->Dir + Name + "/";
      if (ByDir.count(Dir)) continue;
      auto Sub = std::make_shared<TTask>();
      Sub->Dir = Dir;
      Sub->OnPath = OnPath;
      ByDir.emplace(std::move(Dir), Sub);
      Ahead.insert(Where, std::move(Sub));
    }
  }

  // Waits while a worker has Task in hand and it is not Ready; false when
  // the caller gave up or the read-ahead stopped.
  bool AwaitStage(std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task, bool (*Ready)(const TTask&),
                  const TKeepWaiting& KeepWaiting) {
    while (Task->Stage != TStage::Queued && !Ready(*Task)) {
      if (Stopping) return false;
      Progress.wait_for(Lock, WaitSlice);
      if (Ready(*Task) || Stopping) continue;
      Lock.unlock();
      const bool Keep = !KeepWaiting || KeepWaiting();
      Lock.lock();
      if (!Keep) return false;
    }
    return !Stopping;
  }
};

namespace {

using TShared = TReadAhead::TShared;

std::vector<std::string> TagCandidates(const TTask& Task) {
  std::vector<std::string> Names;
  for (auto Mask = Task.ByMask.rbegin(); Mask != Task.ByMask.rend(); ++Mask) {
    const TListingSnapshot& Listing = *Mask->second;
    for (std::size_t I = Listing.Entries.size(); I-- > 0;) {
      const std::string_view Name = Listing.Name(I);
      if (corvane::IsDotEntry(Name) || Listing.Entries[I].Type == DT_DIR || !FitsOnOneLine(Name)) continue;
      Names.emplace_back(Name);
    }
  }
  return Names;
}

// Reads the task's tags from its last file backwards until one reads: the
// last readable tag of a folder is the one that names its playlist.
void ReadTags(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task) {
  const std::vector<std::string> Names = TagCandidates(*Task);
  Lock.unlock();
  std::vector<std::pair<std::string, TTagRead>> Tags;
  std::vector<bool> Settled;
  for (const std::string& Name : Names) {
    const timespec ReadStart = corvane::ChangeClockNow();
    std::optional<TTagRead> Read = Shared.Options.Io->ReadTag(Task->Dir + Name);
    if (!Read) continue;
    Settled.push_back(corvane::SettledBefore(Read->Stamp, ReadStart));
    Tags.emplace_back(Name, std::move(*Read));
    break;
  }
  Lock.lock();
  Task->Tags = std::move(Tags);
  Task->TagSettled = std::move(Settled);
}

TListingsByMask CutByMask(const std::vector<std::string>& Masks,
                          const std::shared_ptr<const TListingSnapshot>& All) {
  TListingsByMask ByMask;
  for (const std::string& Mask : Masks) {
    if (ListsAnotherFolder(Mask)) continue;
    ByMask.emplace_back(Mask, MatchesEverything(Mask) ? All : std::make_shared<const TListingSnapshot>(
                                                                    corvane::FilterListing(*All, Mask)));
  }
  return ByMask;
}

void ReadFolder(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task) {
  const std::vector<std::string> Masks = Shared.Options.Masks;
  Lock.unlock();
  const timespec ReadStart = corvane::ChangeClockNow();
  TFolderRead Read = Shared.Options.Io->ReadFolder(Task->Dir);
  auto All = std::make_shared<const TListingSnapshot>(std::move(Read.All));
  TListingsByMask ByMask = CutByMask(Masks, All);
  const bool Settled = Read.Stamp && corvane::SettledBefore(*Read.Stamp, ReadStart);
  Lock.lock();
  Task->All = std::move(All);
  Task->ByMask = std::move(ByMask);
  Task->Stamp = Read.Stamp;
  Task->Settled = Settled;
  if (!Shared.Stopping) Shared.Predict(Task, Read);
}

// Entries made in a folder move its stamp. It is read again once the clock
// has passed that change, so that the new read counts as settled, and the
// walk is given that read without the entries made.
void ReadAgainWithout(TShared& Shared, const TTask& Task, const std::vector<std::string>& EntriesMade,
                      std::shared_ptr<const TListingSnapshot>& All, TListingsByMask& ByMask,
                      std::optional<TChangeStamp>& Stamp, bool& Settled) {
  constexpr int MostTicks = 50;
  const std::optional<TChangeStamp> Changed = corvane::ChangeStampOf(Task.Dir);
  for (int Tick = 0; Changed && Tick < MostTicks && !corvane::SettledBefore(*Changed, corvane::ChangeClockNow());
       ++Tick)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const timespec ReadStart = corvane::ChangeClockNow();
  TFolderRead Read = Shared.Options.Io->ReadFolder(Task.Dir);
  All = std::make_shared<const TListingSnapshot>(corvane::ListingWithout(Read.All, EntriesMade));
  ByMask = CutByMask(Shared.Options.Masks, All);
  Stamp = Read.Stamp;
  Settled = Read.Stamp && corvane::SettledBefore(*Read.Stamp, ReadStart);
}

// Has the preparer work on a folder the walk has not taken yet. Only a
// listing that will be trusted is worth it, and only one whose folder keeps
// fine stamps: with whole seconds the read after would stay unsettled.
void Prepare(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task) {
  Task->PrepareTried = true;
  if (!Task->Settled || !Task->Stamp || Task->Stamp->ChangeNanoseconds == 0) return;
  Task->Stage = TStage::Preparing;
  const TChangeStamp Stamp = *Task->Stamp;
  std::shared_ptr<const TListingSnapshot> All = Task->All;
  TListingsByMask ByMask = Task->ByMask;
  const std::optional<std::pair<std::string, TTagRead>> Tag =
      Task->Tags.empty() ? std::nullopt : std::optional(Task->Tags.front());
  Lock.unlock();
  TFolderPreparer::TPrepared Made;
  std::optional<TChangeStamp> NewStamp = Stamp;
  bool Settled = true;
  try {
    Made = Shared.Options.Preparer->Prepare({Task->Dir, Stamp, *All, ByMask, Tag ? &*Tag : nullptr});
    // Once stopped, what was made is only to be removed again.
    const bool Stopping = [&] {
      const std::lock_guard StopLock(Shared.Mutex);
      return Shared.Stopping;
    }();
    if (!Made.EntriesMade.empty() && !Stopping)
      ReadAgainWithout(Shared, *Task, Made.EntriesMade, All, ByMask, NewStamp, Settled);
  } catch (...) {
    // Out of memory part-way: the walk reads the folder itself.
    Settled = false;
  }
  Lock.lock();
  Task->All = std::move(All);
  Task->ByMask = std::move(ByMask);
  Task->Stamp = NewStamp;
  Task->Settled = Settled;
  Task->Prepared = std::move(Made.Folder);
  if (Task->Prepared) ++Shared.Counts.FoldersPrepared;
  if (Shared.Stopping) Shared.DropPrepared(Task);
  Task->Stage = TStage::Done;
  Shared.Progress.notify_all();
}

// Drops one prepared folder nobody took, outside the lock: undoing it may
// wait on the file system.
void DropOne(TShared& Shared, std::unique_lock<std::mutex>& Lock) {
  std::shared_ptr<TPreparedFolder> Dropped = std::move(Shared.Garbage.back());
  Shared.Garbage.pop_back();
  ++Shared.Dropping;
  Lock.unlock();
  Dropped.reset();
  Lock.lock();
  --Shared.Dropping;
  Shared.Progress.notify_all();
}

// Lists a queued folder and reads its naming tag.
void ReadAheadFolder(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task) {
  Task->Stage = TStage::Listing;
  // A worker that runs out of memory gives a miss: the walk does the work.
  try {
    ReadFolder(Shared, Lock, Task);
  } catch (...) {
    if (!Lock.owns_lock()) Lock.lock();
    Task->Settled = false;
  }
  Task->Stage = TStage::Tagging;
  Shared.Progress.notify_all();
  Shared.WorkReady.notify_all();
  if (!Shared.Stopping && Shared.Options.ReadTags) {
    try {
      ReadTags(Shared, Lock, Task);
    } catch (...) {
      if (!Lock.owns_lock()) Lock.lock();
      Task->Tags.clear();
      Task->TagSettled.clear();
    }
  }
  Task->Stage = TStage::Done;
  Shared.Progress.notify_all();
}

void Work(std::shared_ptr<TShared> Shared) {
  std::unique_lock Lock(Shared->Mutex);
  for (;;) {
    if (!Shared->Garbage.empty()) {
      DropOne(*Shared, Lock);
      continue;
    }
    if (Shared->Stopping) break;
    const TTaskPtr Task = Shared->NextTask();
    if (!Task) {
      Shared->WorkReady.wait(Lock);
      continue;
    }
    if (Task->Stage == TStage::Done) Prepare(*Shared, Lock, Task);
    else ReadAheadFolder(*Shared, Lock, Task);
  }
  --Shared->WorkersAlive;
  Shared->Progress.notify_all();
}

// The listing of a task for Pattern, when the folder has not changed since it was read.
TTakenListing Answer(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task,
                     const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  if (Task->Stage == TStage::Queued) {
    ++Shared.Counts.Misses;
    return {};
  }
  if (!Shared.AwaitStage(Lock, Task, ListingReady, KeepWaiting)) return {TTakenListing::TKind::Stopped, nullptr};
  if (!Task->Settled) {
    ++Shared.Counts.Misses;
    return {};
  }
  const std::shared_ptr<const TListingSnapshot> All = Task->All;
  std::shared_ptr<const TListingSnapshot> Cut;
  if (MatchesEverything(Pattern)) Cut = All;
  for (const auto& [Mask, Listing] : Task->ByMask)
    if (Mask == Pattern) Cut = Listing;
  const std::optional<TChangeStamp> Stamp = Task->Stamp;
  Lock.unlock();
  const bool Unchanged = corvane::ChangeStampOf(Task->Dir) == Stamp;
  if (Unchanged && !Cut) Cut = std::make_shared<const TListingSnapshot>(corvane::FilterListing(*All, Pattern));
  Lock.lock();
  if (!Unchanged) {
    ++Shared.Counts.Misses;
    return {};
  }
  ++Shared.Counts.ListingsTaken;
  return {TTakenListing::TKind::Ready, std::move(Cut)};
}

}  // namespace

TReadAhead::TReadAhead(TReadAheadOptions Options) : FShared(std::make_shared<TShared>(std::move(Options))) {
  // Detached: a worker stuck in a slow call must not hold up Stop; it keeps
  // the shared state alive until it returns and sees that it is done.
  for (int I = 0; I < FShared->Options.Workers; ++I) {
    std::thread(Work, FShared).detach();
    ++FShared->WorkersAlive;
  }
}

TReadAhead::~TReadAhead() { Stop(); }

void TReadAhead::Stop() {
  const std::lock_guard Lock(FShared->Mutex);
  FShared->Stopping = true;
  for (const TTaskPtr& Task : FShared->Ahead) FShared->DropPrepared(Task);
  for (const TTaskPtr& Task : FShared->Passed) FShared->DropPrepared(Task);
  FShared->Ahead.clear();
  FShared->Passed.clear();
  FShared->ByDir.clear();
  FShared->WorkReady.notify_all();
  FShared->Progress.notify_all();
}

TTakenListing TReadAhead::Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  std::unique_lock Lock(FShared->Mutex);
  if (FShared->Stopping || ListsAnotherFolder(Pattern)) return {};
  const auto Found = FShared->ByDir.find(Dir);
  if (Found == FShared->ByDir.end()) {
    ++FShared->Counts.Misses;
    FShared->Unforeseen(Dir);
    return {};
  }
  const TTaskPtr Task = Found->second;
  if (Task->Ahead) FShared->PassUpTo(Task);
  Task->Taken = true;
  return Answer(*FShared, Lock, Task, Pattern, KeepWaiting);
}

TTakenListing TReadAhead::Look(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  std::unique_lock Lock(FShared->Mutex);
  if (FShared->Stopping || ListsAnotherFolder(Pattern)) return {};
  const auto Found = FShared->ByDir.find(Dir);
  if (Found == FShared->ByDir.end()) return {};
  const TTaskPtr Task = Found->second;
  return Answer(*FShared, Lock, Task, Pattern, KeepWaiting);
}

std::optional<TTagText> TReadAhead::Tag(const std::string& Dir, const std::string& Name,
                                        const TKeepWaiting& KeepWaiting) {
  std::unique_lock Lock(FShared->Mutex);
  if (FShared->Stopping) return std::nullopt;
  const auto Found = FShared->ByDir.find(Dir);
  if (Found == FShared->ByDir.end()) return std::nullopt;
  const TTaskPtr Task = Found->second;
  if (!FShared->AwaitStage(Lock, Task, TagsReady, KeepWaiting) || !TagsReady(*Task)) return std::nullopt;
  for (std::size_t I = 0; I < Task->Tags.size(); ++I) {
    if (Task->Tags[I].first != Name) continue;
    if (!Task->TagSettled[I]) break;
    const TTagRead Read = Task->Tags[I].second;
    Lock.unlock();
    const bool Unchanged = corvane::ChangeStampOf(Dir + Name) == Read.Stamp;
    Lock.lock();
    if (!Unchanged) break;
    ++FShared->Counts.TagsTaken;
    return Read.Text;
  }
  ++FShared->Counts.Misses;
  return std::nullopt;
}

void TReadAhead::StartPreparing() {
  const std::lock_guard Lock(FShared->Mutex);
  if (FShared->Stopping || FShared->Preparing || !FShared->Options.Preparer) return;
  FShared->Preparing = true;
  try {
    for (int I = FShared->Options.Workers; I < FShared->Options.PreparingWorkers; ++I) {
      std::thread(Work, FShared).detach();
      ++FShared->WorkersAlive;
    }
  } catch (const std::system_error&) {
    // Fewer threads to be had: the ones there are do the work.
  }
  FShared->WorkReady.notify_all();
}

std::shared_ptr<TPreparedFolder> TReadAhead::TakePrepared(const std::string& Dir) {
  const std::lock_guard Lock(FShared->Mutex);
  const auto Found = FShared->ByDir.find(Dir);
  if (Found == FShared->ByDir.end() || !ListingReady(*Found->second)) return nullptr;
  return std::move(Found->second->Prepared);
}

void TReadAhead::Discard(std::shared_ptr<TPreparedFolder> Prepared) {
  if (!Prepared) return;
  std::unique_lock Lock(FShared->Mutex);
  if (FShared->WorkersAlive == 0) {
    Lock.unlock();
    return;  // Prepared is dropped here: no worker is left to do it
  }
  FShared->Garbage.push_back(std::move(Prepared));
  FShared->WorkReady.notify_one();
}

bool TReadAhead::AwaitCleanUp(std::chrono::milliseconds Patience) {
  std::unique_lock Lock(FShared->Mutex);
  TShared& Shared = *FShared;
  const auto Done = [&] { return (Shared.Garbage.empty() || Shared.WorkersAlive == 0) && Shared.Dropping == 0; };
  // Each prepared folder dropped shows the storage still answers.
  for (std::size_t Left = Shared.Garbage.size() + Shared.Dropping; !Done();
       Left = Shared.Garbage.size() + Shared.Dropping) {
    if (!Shared.Progress.wait_for(Lock, Patience,
                                  [&] { return Done() || Shared.Garbage.size() + Shared.Dropping < Left; }))
      return false;
  }
  return true;
}

TReadAheadCounts TReadAhead::Counts() const {
  const std::lock_guard Lock(FShared->Mutex);
  return FShared->Counts;
}
