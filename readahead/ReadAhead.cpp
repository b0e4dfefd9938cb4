#include "readahead/ReadAhead.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// A wait for a task under way gives the application a chance to handle
// input this often, so a Cancel or close is seen promptly even when the
// worker hangs on a dead share.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

bool IsDotEntry(std::string_view Name) { return Name == "." || Name == ".."; }

bool FitsOnOneLine(std::string_view Name) { return Name.find_first_of("\r\n") == std::string_view::npos; }

// Patterns the read-ahead cannot answer from one folder's names.
bool ListsAnotherFolder(const std::string& Pattern) { return Pattern.empty() || Pattern.find('/') != std::string::npos; }

bool MatchesEverything(const std::string& Pattern) { return Pattern == "*" || Pattern == "*.*"; }

enum class TStage { Queued, Listing, Tagging, Done };

struct TTask {
  std::string Dir;
  std::vector<TFolderId> OnPath;  // folders from the first known one down to this one's parent
  TStage Stage = TStage::Queued;
  bool Ahead = true;  // in the walk's future (or its present), else passed
  // Set once the stage has passed Listing, never changed after.
  std::shared_ptr<const TListingSnapshot> All;
  std::vector<std::pair<std::string, std::shared_ptr<const TListingSnapshot>>> ByMask;
  std::optional<TChangeStamp> Stamp;
  bool Settled = false;
  // Set once the stage is Done.
  std::vector<std::pair<std::string, TTagRead>> Tags;
  std::vector<bool> TagSettled;
};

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

  TTaskPtr NextTask() {
    std::size_t Seen = 0;
    for (const TTaskPtr& Task : Ahead) {
      if (Seen++ >= Options.FoldersAhead) break;
      if (Task->Stage == TStage::Queued) return Task;
    }
    return nullptr;
  }

  void Forget(const TTaskPtr& Task) {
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

  // Waits while a worker has Task in hand at a stage before Wanted; false
  // when the caller gave up or the read-ahead stopped.
  bool AwaitStage(std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task, TStage Wanted,
                  const TKeepWaiting& KeepWaiting) {
    while (Task->Stage != TStage::Queued && Task->Stage < Wanted) {
      if (Stopping) return false;
      Progress.wait_for(Lock, WaitSlice);
      if (Task->Stage >= Wanted || Stopping) continue;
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
      if (IsDotEntry(Name) || Listing.Entries[I].Type == DT_DIR || !FitsOnOneLine(Name)) continue;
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

void ReadFolder(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task) {
  const std::vector<std::string> Masks = Shared.Options.Masks;
  Lock.unlock();
  const timespec ReadStart = corvane::ChangeClockNow();
  TFolderRead Read = Shared.Options.Io->ReadFolder(Task->Dir);
  auto All = std::make_shared<const TListingSnapshot>(std::move(Read.All));
  std::vector<std::pair<std::string, std::shared_ptr<const TListingSnapshot>>> ByMask;
  for (const std::string& Mask : Masks) {
    if (ListsAnotherFolder(Mask)) continue;
    ByMask.emplace_back(Mask, MatchesEverything(Mask) ? All : std::make_shared<const TListingSnapshot>(
                                                                    corvane::FilterListing(*All, Mask)));
  }
  const bool Settled = Read.Stamp && corvane::SettledBefore(*Read.Stamp, ReadStart);
  Lock.lock();
  Task->All = std::move(All);
  Task->ByMask = std::move(ByMask);
  Task->Stamp = Read.Stamp;
  Task->Settled = Settled;
  if (!Shared.Stopping) Shared.Predict(Task, Read);
}

void Work(std::shared_ptr<TShared> Shared) {
  std::unique_lock Lock(Shared->Mutex);
  while (!Shared->Stopping) {
    const TTaskPtr Task = Shared->NextTask();
    if (!Task) {
      Shared->WorkReady.wait(Lock);
      continue;
    }
    Task->Stage = TStage::Listing;
    // A worker that runs out of memory gives a miss: the walk does the work.
    try {
      ReadFolder(*Shared, Lock, Task);
    } catch (...) {
      if (!Lock.owns_lock()) Lock.lock();
      Task->Settled = false;
    }
    Task->Stage = TStage::Tagging;
    Shared->Progress.notify_all();
    Shared->WorkReady.notify_all();
    if (Shared->Stopping) break;
    if (Shared->Options.ReadTags) {
      try {
        ReadTags(*Shared, Lock, Task);
      } catch (...) {
        if (!Lock.owns_lock()) Lock.lock();
        Task->Tags.clear();
        Task->TagSettled.clear();
      }
    }
    Task->Stage = TStage::Done;
    Shared->Progress.notify_all();
  }
}

// The listing of a task for Pattern, when the folder has not changed since it was read.
TTakenListing Answer(TShared& Shared, std::unique_lock<std::mutex>& Lock, const TTaskPtr& Task,
                     const std::string& Pattern, const TKeepWaiting& KeepWaiting) {
  if (Task->Stage == TStage::Queued) {
    ++Shared.Counts.Misses;
    return {};
  }
  if (!Shared.AwaitStage(Lock, Task, TStage::Tagging, KeepWaiting)) return {TTakenListing::TKind::Stopped, nullptr};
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
  for (int I = 0; I < FShared->Options.Workers; ++I) std::thread(Work, FShared).detach();
}

TReadAhead::~TReadAhead() { Stop(); }

void TReadAhead::Stop() {
  const std::lock_guard Lock(FShared->Mutex);
  FShared->Stopping = true;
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
  if (!FShared->AwaitStage(Lock, Task, TStage::Done, KeepWaiting) || Task->Stage != TStage::Done) return std::nullopt;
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

TReadAheadCounts TReadAhead::Counts() const {
  const std::lock_guard Lock(FShared->Mutex);
  return FShared->Counts;
}
