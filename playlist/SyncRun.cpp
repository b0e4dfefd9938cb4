#include "playlist/SyncRun.h"

#include "base/FileError.h"
#include "base/FileSystemKind.h"
#include "base/ThreadPool.h"
#include "base/UniqueFd.h"
#include "findfile/Exclusions.h"
#include "findfile/SsFindFile.h"
#include "findfile/Wildcard.h"
#include "playlist/FolderPlan.h"
#include "playlist/Manifest.h"
#include "playlist/PlaylistEngine.h"
#include "io/TemporaryName.h"
#include "playlist/WriteErrors.h"
#include "playlist/WriteFileAtomically.h"
#include "readahead/ReadAheadIo.h"
#include "tags/AlbumRules.h"

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace {

// A playlist larger than this is no playlist Corvane wrote.
constexpr std::uint64_t LargestPlaylist = std::uint64_t{256} << 20;

// Whether the file at a path is a playlist Corvane can prove its own.
enum class TFound { Absent, Ours, NotOurs };

struct TLook {
  TFound Found = TFound::Absent;
  std::string Digest;  // of what it holds, when read or known
  // Its stamp, when settled: while it holds, Digest needs no new read.
  std::optional<TChangeStamp> Stamp;
};

TChangeStamp StampOf(const struct stat& S) {
  return {FolderIdOf(S), S.st_ctim.tv_sec, S.st_ctim.tv_nsec, static_cast<std::uint64_t>(S.st_size)};
}

std::optional<std::string> ReadWhole(const std::string& Path, std::uint64_t Size) {
  const TUniqueFd File(::open(Path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!File.IsOpen()) return std::nullopt;
  std::string Bytes(Size + 1, '\0');
  std::size_t Have = 0;
  while (Have < Bytes.size()) {
    const ssize_t Read = ::read(File.Get(), Bytes.data() + Have, Bytes.size() - Have);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return std::nullopt;
    if (Read == 0) break;
    Have += static_cast<std::size_t>(Read);
  }
  // One byte more than the stat said: the file grew meanwhile.
  if (Have != Size) return std::nullopt;
  Bytes.resize(Have);
  return Bytes;
}

// What the file at Path is, against Entry's record of it. A stamp that
// still holds proves the recorded bytes without a read; otherwise the bytes
// are read and must be one of the recorded digests. Links, folders and
// devices are never Corvane's.
TLook LookAt(const std::string& Path, const TManifestEntry* Entry) {
  const timespec ReadStart = ChangeClockNow();
  struct stat Info{};
  if (::lstat(Path.c_str(), &Info) != 0) return {errno == ENOENT || errno == ENOTDIR ? TFound::Absent : TFound::NotOurs, {}, {}};
  if (!S_ISREG(Info.st_mode) || static_cast<std::uint64_t>(Info.st_size) > LargestPlaylist) return {TFound::NotOurs, {}, {}};
  const TChangeStamp Stamp = StampOf(Info);
  const bool Settled = SettledBefore(Stamp, ReadStart);
  if (Entry && Entry->Stamp && *Entry->Stamp == Stamp && !Entry->Digest.empty())
    return {TFound::Ours, Entry->Digest, Settled ? std::optional(Stamp) : std::nullopt};
  const std::optional<std::string> Bytes = ReadWhole(Path, Stamp.Size);
  if (!Bytes) return {TFound::NotOurs, {}, {}};
  TLook Look{TFound::NotOurs, DigestOf(*Bytes), std::nullopt};
  struct stat After{};
  if (Settled && ::lstat(Path.c_str(), &After) == 0 && StampOf(After) == Stamp) Look.Stamp = Stamp;
  if (Entry && (Look.Digest == Entry->Digest || (Entry->PendingDigest && Look.Digest == *Entry->PendingDigest)))
    Look.Found = TFound::Ours;
  return Look;
}

std::string WithSlash(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder == "/" ? Folder : Folder + "/";
}

bool Under(const std::string& Path, const std::string& Folder) { return Path.starts_with(Folder); }

std::string FolderOfPath(const std::string& Path) { return Path.substr(0, Path.rfind('/') + 1); }
std::string NameOfPath(const std::string& Path) { return Path.substr(Path.rfind('/') + 1); }

bool IsPlaylistName(const std::string& Name, const std::vector<std::string>& Masks) {
  for (const std::string& Mask : Masks)
    if (WildcardMatch(Mask, Name)) return true;
  return false;
}

// What decides a folder's playlist's bytes besides its files.
std::string OptionsFingerprint(const TRunOptions& Options) {
  std::string Text = "rules" + std::to_string(static_cast<int>(Options.Rules));
  Text += " naming" + std::to_string(static_cast<int>(Options.Naming));
  Text += " paths" + std::to_string(static_cast<int>(Options.Layout.Paths));
  Text += " entries" + std::to_string(static_cast<int>(Options.Layout.Entries));
  Text += " eol" + std::to_string(static_cast<int>(Options.Layout.LineEnd));
  Text += " ext" + std::to_string(static_cast<int>(Options.Layout.Extension));
  // Free text goes with its length, so no value can pass for another's.
  const auto Add = [&](std::string_view Label, std::string_view Value) {
    Text += ' ';
    Text += Label;
    Text += std::to_string(Value.size()) + ':';
    Text += Value;
  };
  Add("central", Options.CentralFolder.value_or(""));
  std::string Types;
  if (Options.Types)
    for (const std::string& Extension : Options.Types->Extensions()) Types += Extension + ',';
  Add("types", Types);
  // A format shows itself in what it makes of fields no name holds.
  if (Options.NameFormat)
    Add("name", Options.NameFormat->Apply({"\x01albumartist", "\x01artist", "\x01album", "\x01disc", "\x01year",
                                           "\x01folder"}));
  const TReaderForm& Reader = Options.Reader;
  Add("relative", Reader.RelativeTo ? "=" + *Reader.RelativeTo : std::string());
  for (const TPathMap& Map : Reader.Maps) {
    Add("from", Map.From);
    Add("to", Map.To);
  }
  Add("form", std::string{static_cast<char>('0' + static_cast<int>(Reader.Form)), Reader.Separator,
                          Reader.Bom ? 'b' : '-'});
  Add("encoding", Reader.Encoding ? "=" + *Reader.Encoding : std::string());
  Add("central-encoding", Reader.CentralEncoding ? "=" + *Reader.CentralEncoding : std::string());
  Add("central-ext", Reader.CentralExtension ? ExtensionText(*Reader.CentralExtension) : "");
  const auto Choice = [](const std::optional<bool>& Value) { return !Value ? "-" : *Value ? "1" : "0"; };
  Add("folded", Choice(Reader.FoldedCentralNames));
  Add("limits", Choice(Reader.WindowsPathLimits));
  return Text + '\n';
}

// A folder as the walk reported it.
struct TSeenFolder {
  std::string Folder;
  std::vector<std::string> Tracks;
  std::vector<std::string> Held;  // names of playlists it holds
};

// One manifest file, where it lives and what it held.
struct TPlace {
  std::string Folder;
  TFolderHandle Handle;
  TManifestState State = TManifestState::Absent;
};

// A record of the manifests, with what this sync made of it.
struct TKnown {
  TManifestEntry Entry;
  std::size_t Place = 0;
  bool InScope = false;  // its folder lies under a root of this sync, and was not unreadable
  bool Claimed = false;  // a file found was matched to it
  bool Gone = false;     // an own playlist not where it was recorded: moved with its folder, perhaps
};

// A playlist the tree calls for, with what the plan needs to write it.
struct TWantedState {
  TWantedPlaylist Playlist;
  std::size_t Place = 0;
  std::optional<TChangeStamp> Stamp;  // when kept, its settled stamp
  std::size_t FolderIndex = 0;
};

// A folder's plan, its tags read through Tags; a tag the storage or the
// reader could not give is an error, never a folder name.
TFolderPlan PlanSeen(const TSeenFolder& Seen, const TRunOptions& Options, const std::string& CentralFolder,
                     const TTagReader& Tags) {
  return PlanFolder({Seen.Folder, Seen.Tracks}, Options, CentralFolder,
                    {[] { return false; },
                     [&](const std::string& Name, TTagDetail Detail) {
                       const std::string File = Seen.Folder + Name;
                       TTagOutcome Outcome = Tags.Read(File, Detail);
                       ThrowIfMissEndsRun(Outcome, File, Tags);
                       return Outcome;
                     }});
}

struct TPlannedAhead {
  std::optional<TFolderPlan> Plan;
  std::exception_ptr Error;
};

// Threads that plan the folders of a first sync, this one included.
constexpr int PlanningThreads = 4;

class TSync {
public:
  TSync(const TTagReader& Tags, TMessagePump* Pump, const TRunOptions& Options, TSyncObserver& Observer,
        std::stop_token Stop, const std::set<std::string>& Busy)
      : FTags(Tags), FPump(Pump), FOptions(Options), FObserver(Observer), FStop(std::move(Stop)), FBusy(Busy) {
    FOptions.WriteEvenIfExists = true;  // who holds what is decided here, not by the planner
  }

  TSyncReport Run();

private:
  class TStopPump : public TMessagePump {
  public:
    TStopPump(TSync& Sync) : FSync(Sync) {}
    void ProcessMessages() override {
      if (FSync.FPump) FSync.FPump->ProcessMessages();
      if (FSync.FStop.stop_requested() && FSync.FFinder) FSync.FFinder->Abort();
    }
    bool Terminated() const override { return FSync.FPump && FSync.FPump->Terminated(); }

  private:
    TSync& FSync;
  };

  void LoadPlaces();
  void Walk();
  void ClassifyCentral();
  void DecideFolder(std::size_t Index);
  void NameCentralCopies();
  void TakeBackCentralCopies();
  void FindOwnedLeft();
  void Apply(const TSyncPlan& Plan);
  void SaveManifests(bool Pending, const TSyncPlan& Plan, const std::vector<bool>& Done);
  // Pumps first: a stop signal becomes a stop request there.
  bool Stopped() {
    if (FPump) FPump->ProcessMessages();
    return FStop.stop_requested() || (FPump && FPump->Terminated());
  }
  std::size_t PlaceOf(const std::string& Folder) const;
  bool UnderUnreadable(const std::string& Folder) const;
  const TFolderPlan& PlanOf(std::size_t FolderIndex);
  void PlanAhead();
  bool VouchedFor(std::size_t Index) const;
  std::string DigestFolder(const TSeenFolder& Seen) const;
  const std::string& TextOf(TWantedState& Wanted);
  void Report(const TSyncStep& Step, int Tracks, bool DryRun);

  const TTagReader& FTags;
  TMessagePump* FPump;
  TRunOptions FOptions;
  TSyncObserver& FObserver;
  std::stop_token FStop;
  const std::set<std::string>& FBusy;
  TSyncReport FReport;
  std::vector<std::string> FRoots;
  std::string FCentralFolder;
  std::optional<TFolderHandle> FCentralHandle;
  std::unique_ptr<TExclusions> FExclusions;
  std::unique_ptr<TFindFile> FFinder;
  std::vector<TPlace> FPlaces;
  std::vector<TKnown> FKnown;
  std::map<std::string, std::size_t> FKnownByPath;
  std::map<std::string, std::vector<std::size_t>> FKnownByFolder;
  // In-scope records of own-folder playlists by digest: where a playlist
  // that moved with its folder is looked for, without a pass over every
  // record for each file no record names.
  std::map<std::string, std::vector<std::size_t>> FMovableByDigest;
  std::vector<TSeenFolder> FSeen;
  std::vector<std::string> FUnreadable;
  std::map<std::size_t, TFolderPlan> FPlans;
  std::vector<std::optional<TPlannedAhead>> FPlannedAhead;
  std::vector<std::string> FFolderDigests;  // by folder, see DigestFolder
  std::vector<TWantedState> FWanted;
  // Central copies wanted, waiting for their names: folder, base name, digest, text.
  std::vector<TWantedState> FCentralWanted;
  std::vector<TOwnedPlaylist> FOwned;
  std::map<std::string, TLook> FOwnedLooks;
  std::map<std::string, TLook> FCentralUnknown;  // central playlists no record proves, as looked at
  std::set<std::string> FHeldByOthers;
  std::set<std::string> FCentralNames;
  std::string FFingerprint;
};

std::size_t TSync::PlaceOf(const std::string& Folder) const {
  if (FCentralHandle) return 0;
  std::size_t Best = FPlaces.size();
  for (std::size_t I = 0; I < FPlaces.size(); ++I)
    if (Under(Folder, FPlaces[I].Folder) && (Best == FPlaces.size() || FPlaces[I].Folder.size() > FPlaces[Best].Folder.size()))
      Best = I;
  return Best;
}

bool TSync::UnderUnreadable(const std::string& Folder) const {
  for (const std::string& Dir : FUnreadable)
    if (Under(Folder, Dir)) return true;
  return false;
}

void TSync::LoadPlaces() {
  for (const std::string& Folder : ManifestFolders(FOptions)) {
    TPlace Place{Folder, TFolderHandle::Open(Folder), TManifestState::Absent};
    TLoadedManifest Loaded = LoadManifest(Place.Handle);
    Place.State = Loaded.State;
    for (TManifestEntry& Entry : Loaded.Manifest.Entries) {
      // A record twice is a damaged record: the first counts.
      if (FKnownByPath.contains(Entry.Path)) continue;
      FKnownByPath.emplace(Entry.Path, FKnown.size());
      FKnownByFolder[Entry.Folder].push_back(FKnown.size());
      FKnown.push_back({std::move(Entry), FPlaces.size(), false, false});
    }
    FPlaces.push_back(std::move(Place));
  }
}

void TSync::Walk() {
  TStopPump Pump(*this);
  FFinder = std::make_unique<TFindFile>(&Pump);
  const std::vector<std::string> TrackMasks = WalkMasks(FOptions);
  const std::vector<std::string> PlaylistKinds = PlaylistMasks(FOptions);
  std::vector<std::string> Masks = TrackMasks;
  if (FOptions.Rules == TCollectionRules::Classic) Masks.insert(Masks.end(), PlaylistKinds.begin(), PlaylistKinds.end());
  std::string MaskText;
  for (const std::string& Mask : Masks) MaskText += (MaskText.empty() ? "" : ";") + Mask;
  FFinder->SetFileMask(MaskText);
  FFinder->ReportFileDetails = false;
  FFinder->EnterHiddenFolders = WalksHiddenFolders(FOptions);
  // The window's walk takes every name its mask matches as a track.
  const auto IsTrack = [&](const std::string& Name) {
    if (FOptions.Rules == TCollectionRules::Classic) return IsPlaylistName(Name, TrackMasks);
    return CountsAsTrack(Name, FOptions);
  };
  FFinder->OnFileFound = ForwardFileFound([&](const std::string& Name, const std::string& Path) {
    const bool Track = IsTrack(Name);
    const bool Playlist = !Track && IsPlaylistName(Name, PlaylistKinds) && !IsTemporaryName(Name);
    // What is left out is left out as music only: a playlist there still
    // counts, so one of Corvane's that moved in with its folder is found
    // (and removed), and a person's holds its folder as a first run's
    // look for a playlist sees it.
    if (!Playlist && !Track) return;
    if (Track && FExclusions && FExclusions->FileLeftOut(Path, Name)) return;
    if (FSeen.empty() || FSeen.back().Folder != Path) {
      // Every folder's names are held until the sync is decided: none with room to spare.
      if (!FSeen.empty()) FSeen.back().Tracks.shrink_to_fit();
      FSeen.push_back({Path, {}, {}});
    }
    if (Track) {
      FSeen.back().Tracks.push_back(Name);
      ++FReport.Files;
      FObserver.FileCounted(FReport.Files, 0, Path);
    } else {
      FSeen.back().Held.push_back(Name);
    }
  });
  if (FExclusions)
    FFinder->OnFolderListed = [&](TFindFile&, const std::string& Dir, const TListingSnapshot& Listing) {
      FExclusions->FolderListed(Dir, Listing);
    };
  FFinder->OnFolderUnreadable = [&](TFindFile&, const std::string& Dir, int Errno) {
    FUnreadable.push_back(WithSlash(Dir));
    ++FReport.FoldersUnreadable;
    FObserver.FolderSkipped({WithSlash(Dir),
                             Errno == ENOENT || Errno == ENOTDIR ? TSkipReason::Vanished
                             : Errno == EACCES || Errno == EPERM ? TSkipReason::NoPermission
                                                                 : TSkipReason::Unreachable,
                             Errno});
  };
  FFinder->SearchRoots(FRoots);
  FFinder.reset();
}

// The central folder's playlists: Corvane's, or a name another holds.
void TSync::ClassifyCentral() {
  if (!FCentralHandle || !FCentralHandle->IsOpen()) return;
  const int Fd = ::openat(FCentralHandle->Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) throw ListingFailure(FCentralFolder, errno);
  DIR* Dir = ::fdopendir(Fd);
  if (!Dir) {
    ::close(Fd);
    throw ListingFailure(FCentralFolder, errno);
  }
  const std::vector<std::string> Kinds = PlaylistMasks(FOptions);
  std::vector<std::string> Names;
  while (const dirent* Entry = ::readdir(Dir))
    if (IsPlaylistName(Entry->d_name, Kinds) && Entry->d_name[0] != '.') Names.emplace_back(Entry->d_name);
  ::closedir(Dir);
  for (const std::string& Name : Names) {
    const std::string Path = FCentralFolder + Name;
    const auto Found = FKnownByPath.find(Path);
    TKnown* Known = Found != FKnownByPath.end() ? &FKnown[Found->second] : nullptr;
    if (Known && (!Known->InScope || Known->Entry.Destination != TDestination::CentralFolder)) {
      FHeldByOthers.insert(Path);
      continue;
    }
    const TLook Look = LookAt(Path, Known ? &Known->Entry : nullptr);
    if (Look.Found == TFound::Ours) {
      Known->Claimed = true;
      FOwned.push_back({TDestination::CentralFolder, Known->Entry.Folder, Path, Look.Digest});
      FOwnedLooks[Path] = Look;
    } else if (Look.Found == TFound::NotOurs) {
      FHeldByOthers.insert(Path);
      if (!Look.Digest.empty()) FCentralUnknown.emplace(Path, Look);
    }
  }
}

// A central file that holds exactly what Corvane would write there is
// taken as Corvane's, as one in a music folder is: replacing it would
// change nothing, and so a lost manifest costs no copy its updates.
void TSync::TakeBackCentralCopies() {
  for (const TWantedState& Wanted : FWanted) {
    const TWantedPlaylist& P = Wanted.Playlist;
    const auto Found = P.Destination == TDestination::CentralFolder ? FCentralUnknown.find(P.Path) : FCentralUnknown.end();
    if (Found == FCentralUnknown.end() || Found->second.Digest != P.Digest) continue;
    FHeldByOthers.erase(P.Path);
    FOwned.push_back({TDestination::CentralFolder, P.Folder, P.Path, P.Digest});
    FOwnedLooks[P.Path] = {TFound::Ours, P.Digest, Found->second.Stamp};
  }
}

const TFolderPlan& TSync::PlanOf(std::size_t FolderIndex) {
  if (const auto Found = FPlans.find(FolderIndex); Found != FPlans.end()) return Found->second;
  ++FReport.FoldersRead;
  if (FolderIndex < FPlannedAhead.size() && FPlannedAhead[FolderIndex]) {
    TPlannedAhead& Ahead = *FPlannedAhead[FolderIndex];
    if (Ahead.Error) std::rethrow_exception(Ahead.Error);
    return FPlans.emplace(FolderIndex, std::move(*Ahead.Plan)).first->second;
  }
  return FPlans.emplace(FolderIndex, PlanSeen(FSeen[FolderIndex], FOptions, FCentralFolder, FTags)).first->second;
}

// Folders no record vouches for are planned on the pool, a few at a time:
// their tags are most of what a first sync costs. Their stamps were taken
// before, so a change while they are read shows at the next sync.
void TSync::PlanAhead() {
  std::vector<std::size_t> Needed;
  for (std::size_t I = 0; I < FSeen.size(); ++I)
    if (!FSeen[I].Tracks.empty() && !FBusy.contains(FSeen[I].Folder) && !VouchedFor(I)) Needed.push_back(I);
  if (Needed.size() < 2) return;
  FPlannedAhead.resize(FSeen.size());
  for (const std::size_t I : Needed) FPlannedAhead[I].emplace();
  // Shared with the helpers, which may start only after this returns (a
  // busy pool): one that finds nothing left to claim touches nothing else,
  // and this waits for every one that claimed a folder.
  struct TShared {
    std::vector<std::size_t> Needed;
    std::atomic<std::size_t> Next = 0;
    std::atomic<bool> Stop = false;
    std::mutex Lock;
    std::condition_variable Idle;
    int Busy = 0;
  };
  const auto Shared = std::make_shared<TShared>();
  Shared->Needed = std::move(Needed);
  const auto PlanNext = [this, &Shared = *Shared]() {
    const std::size_t K = Shared.Stop ? Shared.Needed.size() : Shared.Next++;
    if (K >= Shared.Needed.size()) return false;
    TPlannedAhead& Ahead = *FPlannedAhead[Shared.Needed[K]];
    try {
      Ahead.Plan = PlanSeen(FSeen[Shared.Needed[K]], FOptions, FCentralFolder, FTags);
    } catch (...) {
      Ahead.Error = std::current_exception();
    }
    return true;
  };
  for (int I = 1; I < PlanningThreads; ++I)
    TThreadPool::Shared().TrySubmit([Shared, PlanNext](std::stop_token) {
      {
        const std::lock_guard Held(Shared->Lock);
        ++Shared->Busy;
      }
      while (PlanNext()) {
      }
      const std::lock_guard Held(Shared->Lock);
      if (--Shared->Busy == 0) Shared->Idle.notify_all();
    });
  // This thread plans too, and stops everyone at a stop signal.
  while (PlanNext())
    if (Stopped()) Shared->Stop = true;
  Shared->Stop = true;
  std::unique_lock Held(Shared->Lock);
  Shared->Idle.wait(Held, [&] { return Shared->Busy == 0; });
}

bool TSync::VouchedFor(std::size_t Index) const {
  const std::string& Digest = FFolderDigests[Index];
  const auto Records = FKnownByFolder.find(FSeen[Index].Folder);
  if (Digest.empty() || Records == FKnownByFolder.end()) return false;
  for (const std::size_t K : Records->second)
    if (FKnown[K].InScope && FKnown[K].Entry.FolderDigest == Digest) return true;
  return false;
}

// The folder's files as they are now, before any of their tags is read;
// none when one changed too recently for its stamp to tell a later change.
std::string TSync::DigestFolder(const TSeenFolder& Seen) const {
  std::string Digested = FFingerprint + Seen.Folder + '\n';
  const timespec ReadStart = ChangeClockNow();
  for (const std::string& Name : Seen.Tracks) {
    const std::optional<TChangeStamp> Stamp = ChangeStampOf(Seen.Folder + Name);
    if (!Stamp || !SettledBefore(*Stamp, ReadStart)) return {};
    Digested += Name + '\t' + std::to_string(Stamp->Id.Device) + ':' + std::to_string(Stamp->Id.Inode) + ':' +
                std::to_string(Stamp->ChangeSeconds) + ':' + std::to_string(Stamp->ChangeNanoseconds) + ':' +
                std::to_string(Stamp->Size) + '\n';
  }
  return DigestOf(Digested);
}

// One folder: which of its playlists are Corvane's, whether a person's is
// there, and what it calls for, from the manifest when its files carry the
// stamps they had when its playlists were made.
void TSync::DecideFolder(std::size_t Index) {
  const TSeenFolder& Seen = FSeen[Index];
  // The playlists it holds.
  std::vector<std::string> Unknown;
  std::map<std::string, std::string> UnknownDigests;
  for (const std::string& Name : Seen.Held) {
    const std::string Path = Seen.Folder + Name;
    const auto Found = FKnownByPath.find(Path);
    TKnown* Known = Found != FKnownByPath.end() ? &FKnown[Found->second] : nullptr;
    if (Known && (!Known->InScope || Known->Entry.Destination != TDestination::OwnFolder)) Known = nullptr;
    TLook Look = LookAt(Path, Known ? &Known->Entry : nullptr);
    if (Look.Found == TFound::Absent) continue;
    // Moved with its folder: a record of the same bytes whose own place
    // no longer holds them.
    const auto Same = Look.Found != TFound::Ours ? FMovableByDigest.find(Look.Digest) : FMovableByDigest.end();
    if (Same != FMovableByDigest.end())
      for (const std::size_t K : Same->second) {
        TKnown& Other = FKnown[K];
        if (!Other.Claimed && Other.Entry.Path != Path && LookAt(Other.Entry.Path, &Other.Entry).Found != TFound::Ours) {
          Known = &Other;
          Look.Found = TFound::Ours;
          break;
        }
      }
    if (Look.Found == TFound::Ours) {
      Known->Claimed = true;
      FOwned.push_back({TDestination::OwnFolder, Seen.Folder, Path, Look.Digest});
      FOwnedLooks[Path] = Look;
    } else {
      Unknown.push_back(Path);
      UnknownDigests[Path] = Look.Digest;
    }
  }
  if (Seen.Tracks.empty()) {
    for (const std::string& Path : Unknown) FHeldByOthers.insert(Path);
    return;
  }
  FObserver.FolderStarted(Seen.Folder);

  const std::string& FolderDigest = FFolderDigests[Index];

  // Known unchanged: every playlist it had is Corvane's, holds its bytes
  // and was made from these very files.
  const TKnown* OwnRecord = nullptr;
  const TKnown* CentralRecord = nullptr;
  if (const auto Records = FKnownByFolder.find(Seen.Folder); Records != FKnownByFolder.end())
    for (const std::size_t K : Records->second) {
      const TKnown& Known = FKnown[K];
      if (Known.InScope && !FolderDigest.empty() && Known.Entry.FolderDigest == FolderDigest)
        (Known.Entry.Destination == TDestination::OwnFolder ? OwnRecord : CentralRecord) = &Known;
    }
  const auto Holds = [&](const TKnown* Record) {
    const auto Look = Record ? FOwnedLooks.find(Record->Entry.Path) : FOwnedLooks.end();
    return Look != FOwnedLooks.end() && Look->second.Digest == Record->Entry.Digest;
  };
  const bool Unchanged = Unknown.empty() && (!FOptions.SaveToEveryFolder || Holds(OwnRecord)) &&
                         (!FCentralHandle || Holds(CentralRecord)) && (OwnRecord || CentralRecord);
  TWantedState Own, Central;
  bool WantsOwn = false, WantsCentral = false;
  if (Unchanged) {
    // Only the destinations the options still ask for: a record of one
    // they no longer do is left for removal.
    if (OwnRecord && FOptions.SaveToEveryFolder) {
      const TManifestEntry& E = OwnRecord->Entry;
      Own = {{TDestination::OwnFolder, Seen.Folder, E.Path, E.BaseName, E.Digest, E.Size, std::nullopt, FolderDigest,
              static_cast<int>(Seen.Tracks.size())}, OwnRecord->Place, {}, Index};
      WantsOwn = true;
    }
    if (CentralRecord && FCentralHandle) {
      const TManifestEntry& E = CentralRecord->Entry;
      Central = {{TDestination::CentralFolder, Seen.Folder, E.Path, E.BaseName, E.Digest, E.Size, std::nullopt,
                  FolderDigest, static_cast<int>(Seen.Tracks.size())}, 0, {}, Index};
      WantsCentral = true;
    }
  } else {
    const TFolderPlan& Plan = PlanOf(Index);
    for (const std::string& Name : Plan.Unlistable)
      FObserver.FileLeftOut({Seen.Folder, Name, TLeftOutReason::LineBreak, std::nullopt});
    for (const TFileLeftOut& LeftOut : Plan.LeftOut) FObserver.FileLeftOut(LeftOut);
    for (const TPlannedPlaylist& Planned : Plan.Playlists) {
      TWantedState Wanted{{Planned.Destination, Seen.Folder, {}, Plan.Name, DigestOf(Planned.Text), Planned.Text.size(),
                           Planned.Text, FolderDigest, static_cast<int>(Plan.Tracks.Names.size())},
                          0, {}, Index};
      if (Planned.Destination == TDestination::OwnFolder) {
        Wanted.Playlist.Path = PlaylistPath(Seen.Folder, Plan.Name, FOptions);
        Wanted.Place = PlaceOf(Seen.Folder);
        Own = std::move(Wanted);
        WantsOwn = true;
      } else {
        Central = std::move(Wanted);
        WantsCentral = true;
      }
    }
    // A playlist that holds exactly what Corvane would write there is
    // taken as Corvane's: replacing it would change nothing.
    if (WantsOwn)
      std::erase_if(Unknown, [&](const std::string& Path) {
        if (Path != Own.Playlist.Path || UnknownDigests[Path] != Own.Playlist.Digest) return false;
        FOwned.push_back({TDestination::OwnFolder, Seen.Folder, Path, UnknownDigests[Path]});
        FOwnedLooks[Path] = {TFound::Ours, UnknownDigests[Path], {}};
        return true;
      });
  }
  if (!Unknown.empty()) {
    for (const std::string& Path : Unknown) FHeldByOthers.insert(Path);
    if (FOptions.SaveToEveryFolder) {
      ++FReport.FoldersSkipped;
      FObserver.FolderSkipped({Seen.Folder, TSkipReason::HoldsPlaylist, 0});
    }
    WantsOwn = false;
  }
  if (WantsOwn || WantsCentral) ++FReport.Folders;
  if (WantsOwn) FWanted.push_back(std::move(Own));
  if (WantsCentral) FCentralWanted.push_back(std::move(Central));
}

// Central copies are named in walk order, a later folder of the same name
// getting " (2)", as a first run names them.
void TSync::NameCentralCopies() {
  // Numbered as a run numbers them: on a file system blind to case, two
  // names alike but for it are one file.
  const bool Fold = FOptions.Reader.FoldedCentralNames.value_or(FCentralHandle && FCentralHandle->IsOpen() &&
                                                                OnCaseBlindFileSystem(FCentralHandle->Fd()));
  const auto Key = [Fold](const std::string& Text) { return Fold ? FoldedText(Text) : Text; };
  for (TWantedState& Wanted : FCentralWanted) {
    std::string Unique = Wanted.Playlist.BaseName;
    for (int Number = 2; FCentralNames.contains(Key(Unique)); ++Number)
      Unique = NumberedPlaylistName(Wanted.Playlist.BaseName, Number, FOptions);
    FCentralNames.insert(Key(Unique));
    Wanted.Playlist.Path = PlaylistPath(FCentralFolder, Unique, FOptions);
    FWanted.push_back(std::move(Wanted));
  }
  FCentralWanted.clear();
}

// Records no file found claimed: their playlists, where still Corvane's,
// are owned (and, no longer called for, removed).
void TSync::FindOwnedLeft() {
  for (TKnown& Known : FKnown) {
    if (Known.Claimed || !Known.InScope) continue;
    if (FOwnedLooks.contains(Known.Entry.Path)) continue;
    const TLook Look = LookAt(Known.Entry.Path, &Known.Entry);
    if (Look.Found == TFound::Ours) {
      Known.Claimed = true;
      FOwned.push_back({Known.Entry.Destination, Known.Entry.Folder, Known.Entry.Path, Look.Digest});
      FOwnedLooks[Known.Entry.Path] = Look;
    } else if (Look.Found == TFound::NotOurs) {
      FHeldByOthers.insert(Known.Entry.Path);
    } else {
      Known.Gone = Known.Entry.Destination == TDestination::OwnFolder;
    }
  }
}

const std::string& TSync::TextOf(TWantedState& Wanted) {
  if (!Wanted.Playlist.Text) {
    const TFolderPlan& Plan = PlanOf(Wanted.FolderIndex);
    for (const TPlannedPlaylist& Planned : Plan.Playlists)
      if (Planned.Destination == Wanted.Playlist.Destination) Wanted.Playlist.Text = Planned.Text;
    // The folder changed after all: its bytes are what the plan says now.
    if (Wanted.Playlist.Text) Wanted.Playlist.Digest = DigestOf(*Wanted.Playlist.Text);
    else Wanted.Playlist.Text = std::string();
  }
  return *Wanted.Playlist.Text;
}

void TSync::Report(const TSyncStep& Step, int Tracks, bool DryRun) {
  FObserver.SyncStep({Step.Action, Step.Destination, Step.Folder, Step.Path, Step.OldPath, Tracks, DryRun});
}

void TSync::SaveManifests(bool Pending, const TSyncPlan& Plan, const std::vector<bool>& Done) {
  std::vector<TManifest> Manifests(FPlaces.size());
  std::set<std::string> Recorded;
  const auto Add = [&](std::size_t Place, TManifestEntry Entry) {
    if (Place >= Manifests.size() || Recorded.contains(Entry.Path)) return;
    Recorded.insert(Entry.Path);
    Manifests[Place].Entries.push_back(std::move(Entry));
  };
  std::map<std::size_t, std::size_t> StepOfWanted;
  std::map<std::string, std::size_t> StepOfPath;
  for (std::size_t S = 0; S < Plan.Steps.size(); ++S) {
    if (Plan.Steps[S].Action != TSyncAction::Remove) StepOfWanted[Plan.Steps[S].Wanted] = S;
    StepOfPath[Plan.Steps[S].Action == TSyncAction::Rename ? Plan.Steps[S].OldPath : Plan.Steps[S].Path] = S;
  }
  std::set<std::size_t> BlockedWanted(Plan.Blocked.begin(), Plan.Blocked.end());
  const auto OldEntry = [&](const std::string& Path) -> const TManifestEntry* {
    const auto Found = FKnownByPath.find(Path);
    return Found != FKnownByPath.end() ? &FKnown[Found->second].Entry : nullptr;
  };
  // The last save is the wanted playlists' last use: their records are
  // moved into it rather than held twice.
  const auto Take = [Last = !Pending](std::string& Text) -> std::string {
    if (Last) return std::move(Text);
    return Text;
  };
  for (std::size_t W = 0; W < FWanted.size(); ++W) {
    if (BlockedWanted.contains(W)) continue;
    TWantedState& Wanted = FWanted[W];
    TWantedPlaylist& P = Wanted.Playlist;
    const auto Step = StepOfWanted.find(W);
    const auto Looked = FOwnedLooks.find(P.Path);
    TManifestEntry Entry{Take(P.Path), Take(P.Folder), P.Destination, Take(P.BaseName), P.Size, Take(P.Digest),
                         std::nullopt, std::nullopt, Take(P.FolderDigest)};
    if (Step == StepOfWanted.end()) {
      // Kept as it is.
      if (Looked != FOwnedLooks.end()) Entry.Stamp = Looked->second.Stamp;
      Add(Wanted.Place, std::move(Entry));
      continue;
    }
    const std::string OldDigest = Looked != FOwnedLooks.end() ? Looked->second.Digest : std::string();
    if (Pending) {
      Entry.Digest = OldDigest;
      Entry.PendingDigest = P.Digest;
      Entry.FolderDigest.clear();
      Add(Wanted.Place, std::move(Entry));
    } else if (Done[Step->second]) {
      Entry.Stamp = Wanted.Stamp;
      Add(Wanted.Place, std::move(Entry));
    } else if (!OldDigest.empty()) {
      // Not rewritten: still the old bytes, which the tree no longer matches.
      if (const TManifestEntry* Old = OldEntry(Entry.Path)) {
        TManifestEntry Kept = *Old;
        Kept.Digest = OldDigest;
        Kept.PendingDigest.reset();
        Kept.FolderDigest.clear();
        Add(Wanted.Place, std::move(Kept));
      }
    }
  }
  // Playlists to remove (and renames' old names) stay recorded until gone.
  for (const TOwnedPlaylist& Owned : FOwned) {
    if (Recorded.contains(Owned.Path)) continue;
    const auto Step = StepOfPath.find(Owned.Path);
    if (!Pending && Step != StepOfPath.end() && Done[Step->second]) continue;
    const TManifestEntry* Old = OldEntry(Owned.Path);
    TManifestEntry Entry = Old ? *Old : TManifestEntry{Owned.Path, Owned.Folder, Owned.Destination, {}, 0, {}, {}, {}, {}};
    // A playlist moved with its folder is recorded where it is now.
    Entry.Path = Owned.Path;
    Entry.Folder = Owned.Folder;
    Entry.Digest = Owned.Digest;
    Entry.PendingDigest.reset();
    Entry.Stamp.reset();
    Entry.FolderDigest.clear();
    Add(PlaceOf(Owned.Folder), std::move(Entry));
  }
  // While folders are busy, a playlist that is gone may have moved with
  // its folder into one of them: its record waits for the sync that finds
  // it there, or it would be taken for a person's.
  if (!FBusy.empty())
    for (const TKnown& Known : FKnown)
      if (Known.Gone) Add(Known.Place, Known.Entry);
  // What this sync did not judge stays as it was.
  for (TKnown& Known : FKnown)
    if (!Known.InScope) {
      if (Pending) Add(Known.Place, Known.Entry);
      else Add(Known.Place, std::move(Known.Entry));
    }
  for (std::size_t Place = 0; Place < FPlaces.size(); ++Place) {
    // A place that never had a manifest and has nothing to record gets none.
    if (Manifests[Place].Entries.empty() && FPlaces[Place].State == TManifestState::Absent) continue;
    SaveManifest(FPlaces[Place].Handle, Manifests[Place]);
  }
}

void TSync::Apply(const TSyncPlan& Plan) {
  std::vector<bool> Done(Plan.Steps.size(), false);
  if (Plan.Steps.empty()) {
    SaveManifests(false, Plan, Done);
    return;
  }
  SaveManifests(true, Plan, Done);
  std::vector<std::size_t> Written;
  std::exception_ptr Error;
  for (std::size_t S = 0; S < Plan.Steps.size() && !Error; ++S) {
    if (Stopped()) {
      FReport.Cancelled = true;
      break;
    }
    const TSyncStep& Step = Plan.Steps[S];
    try {
      if (Step.Action == TSyncAction::Remove) {
        const auto Looked = FOwnedLooks.find(Step.Path);
        const auto Known = FKnownByPath.find(Step.Path);
        TManifestEntry Proof = Known != FKnownByPath.end() ? FKnown[Known->second].Entry : TManifestEntry{};
        Proof.Digest = Looked != FOwnedLooks.end() ? Looked->second.Digest : Proof.Digest;
        Proof.Stamp = Looked != FOwnedLooks.end() ? Looked->second.Stamp : std::nullopt;
        // Looked at once more: a person may have taken it over since.
        if (LookAt(Step.Path, &Proof).Found == TFound::Ours) {
          if (::unlink(Step.Path.c_str()) != 0 && errno != ENOENT) throw EFCreateError(Step.Path, errno);
          ++FReport.Removed;
          Report(Step, 0, false);
        }
        Done[S] = true;
        continue;
      }
      TWantedState& Wanted = FWanted[Step.Wanted];
      const std::string& Text = TextOf(Wanted);
      const TFolderHandle Folder = Step.Destination == TDestination::CentralFolder
                                       ? *FCentralHandle
                                       : TFolderHandle::Open(FolderOfPath(Step.Path));
      const std::string Name = NameOfPath(Step.Path);
      if (Step.Action == TSyncAction::Rewrite) {
        const auto Looked = FOwnedLooks.find(Step.Path);
        TManifestEntry Proof;
        Proof.Digest = Looked->second.Digest;
        if (LookAt(Step.Path, &Proof).Found != TFound::Ours) {
          FObserver.NameHeld(Step.Folder, Step.Path);
          ++FReport.NamesHeld;
          continue;
        }
        WriteFileAtomically(Folder, Name, Text, TExisting::Replace);
        ++FReport.Rewritten;
      } else {
        const TWriteResult Result = WriteFileAtomically(Folder, Name, Text, TExisting::Keep);
        if (Result.KeptExisting()) {
          // Someone put a file there since the look: it is theirs.
          FObserver.NameHeld(Step.Folder, Step.Path);
          ++FReport.NamesHeld;
          continue;
        }
        if (Step.Action == TSyncAction::Rename) {
          TManifestEntry Proof;
          Proof.Digest = FOwnedLooks[Step.OldPath].Digest;
          if (LookAt(Step.OldPath, &Proof).Found == TFound::Ours && ::unlink(Step.OldPath.c_str()) != 0 &&
              errno != ENOENT)
            throw EFCreateError(Step.OldPath, errno);
          ++FReport.Renamed;
        } else {
          ++FReport.Written;
        }
      }
      Done[S] = true;
      Written.push_back(S);
      Report(Step, Wanted.Playlist.Tracks, false);
    } catch (...) {
      const std::exception_ptr Failure = std::current_exception();
      bool MayGoOn = false;
      try {
        std::rethrow_exception(Failure);
      } catch (const TFileError& E) {
        MayGoOn = FOptions.KeepGoing &&
                  (E.Kind() == TFileErrorKind::CreateFile || E.Kind() == TFileErrorKind::WriteFile);
        if (MayGoOn) {
          ++FReport.FoldersFailed;
          FObserver.FolderFailed({Step.Folder, E.Path(), E.Errno(), E.Kind(), E.what()});
        }
      } catch (...) {
      }
      if (!MayGoOn) Error = Failure;
    }
  }
  // The new files' stamps, once the clock has passed their last change,
  // so that the next sync need not read them to know them.
  if (!Written.empty()) {
    const timespec Now = ChangeClockNow();
    for (int Tries = 0; Tries < 50 && ChangeClockNow().tv_nsec == Now.tv_nsec && ChangeClockNow().tv_sec == Now.tv_sec;
         ++Tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const std::size_t S : Written) {
      TWantedState& Wanted = FWanted[Plan.Steps[S].Wanted];
      TManifestEntry Proof;
      Proof.Digest = Wanted.Playlist.Digest;
      const TLook Look = LookAt(Wanted.Playlist.Path, &Proof);
      if (Look.Found == TFound::Ours) Wanted.Stamp = Look.Stamp;
    }
  }
  SaveManifests(false, Plan, Done);
  if (Error) std::rethrow_exception(Error);
}

TSyncReport TSync::Run() {
  FRoots = RunRoots(FOptions);
  FCentralFolder = FOptions.CentralFolder ? WithSlash(*FOptions.CentralFolder) : std::string();
  if (FOptions.CentralFolder) FCentralHandle = TFolderHandle::Open(FCentralFolder);
  FExclusions = ExclusionsFor(FOptions, FRoots);
  // A root given twice, or inside another, is walked once, as part of the
  // outer tree: walked again, each of its folders would be decided twice.
  {
    std::vector<std::string> Outer;
    for (std::size_t I = 0; I < FRoots.size(); ++I) {
      bool Inside = false;
      for (std::size_t J = 0; J < FRoots.size() && !Inside; ++J)
        Inside = J != I && Under(WithSlash(FRoots[I]), WithSlash(FRoots[J])) &&
                 (WithSlash(FRoots[I]) != WithSlash(FRoots[J]) || J < I);
      if (!Inside) Outer.push_back(FRoots[I]);
    }
    FRoots = std::move(Outer);
  }
  FFingerprint = OptionsFingerprint(FOptions);
  try {
    LoadPlaces();
    std::vector<std::string> Roots;
    for (const std::string& Root : FRoots) Roots.push_back(WithSlash(Root));
    // A root that holds nothing at all while playlists were made below it
    // is most likely a share that is not mounted: taken for a collection
    // emptied, it would lose every playlist made for it.
    for (const std::string& Root : Roots) {
      std::error_code Error;
      if (!std::filesystem::is_empty(Root, Error) || Error) continue;
      for (const TKnown& Known : FKnown)
        if (Under(Known.Entry.Folder, Root))
          throw TFileError("Cannot sync \"" + Root + "\": the folder is empty, though playlists were made for what it held (is it mounted?). Nothing was changed.",
                           Root, 0, TFileErrorKind::ListFolder);
    }
    Walk();
    // An unfinished walk would take every folder it did not reach for gone.
    if (Stopped()) {
      FReport.Cancelled = true;
      return FReport;
    }
    for (std::size_t K = 0; K < FKnown.size(); ++K) {
      TKnown& Known = FKnown[K];
      bool InRoots = false;
      for (const std::string& Root : Roots) InRoots = InRoots || Under(Known.Entry.Folder, Root);
      Known.InScope = InRoots && !UnderUnreadable(Known.Entry.Folder) && !FBusy.contains(Known.Entry.Folder);
      if (!Known.InScope) FHeldByOthers.insert(Known.Entry.Path);
      else if (Known.Entry.Destination == TDestination::OwnFolder && !Known.Entry.Digest.empty())
        FMovableByDigest[Known.Entry.Digest].push_back(K);
    }
    ClassifyCentral();
    for (const TSeenFolder& Seen : FSeen) FFolderDigests.push_back(Seen.Tracks.empty() ? std::string() : DigestFolder(Seen));
    PlanAhead();
    // Room for every folder's playlists at once: grown a push at a time,
    // the list of a large tree would need twice its size for a moment.
    std::size_t Music = 0;
    for (const TSeenFolder& Seen : FSeen) Music += Seen.Tracks.empty() ? 0 : 1;
    FWanted.reserve(FOptions.SaveToEveryFolder ? 2 * Music : Music);
    FCentralWanted.reserve(FCentralHandle ? Music : 0);
    for (std::size_t I = 0; I < FSeen.size(); ++I) {
      if (Stopped()) {
        FReport.Cancelled = true;
        return FReport;
      }
      if (!FBusy.contains(FSeen[I].Folder)) DecideFolder(I);
    }
    NameCentralCopies();
    TakeBackCentralCopies();
    FindOwnedLeft();
    const TSyncPlan Plan = PlanSync(
        [&] {
          // The plan needs no bytes: copied, every planned playlist's
          // text would be held twice.
          std::vector<TWantedPlaylist> Wanted;
          Wanted.reserve(FWanted.size());
          for (const TWantedState& State : FWanted) {
            const TWantedPlaylist& P = State.Playlist;
            Wanted.push_back({P.Destination, P.Folder, P.Path, P.BaseName, P.Digest, P.Size, std::nullopt,
                              P.FolderDigest, P.Tracks});
          }
          return Wanted;
        }(),
        FOwned, FHeldByOthers);
    for (const std::size_t W : Plan.Blocked) {
      ++FReport.NamesHeld;
      FObserver.NameHeld(FWanted[W].Playlist.Folder, FWanted[W].Playlist.Path);
    }
    FReport.Kept = static_cast<int>(FWanted.size() - Plan.Blocked.size());
    for (const TSyncStep& Step : Plan.Steps)
      if (Step.Action != TSyncAction::Remove) --FReport.Kept;
    if (FOptions.DryRun) {
      for (const TSyncStep& Step : Plan.Steps) {
        Report(Step, Step.Action == TSyncAction::Remove ? 0 : FWanted[Step.Wanted].Playlist.Tracks, true);
        switch (Step.Action) {
          case TSyncAction::Write: ++FReport.Written; break;
          case TSyncAction::Rewrite: ++FReport.Rewritten; break;
          case TSyncAction::Rename: ++FReport.Renamed; break;
          case TSyncAction::Remove: ++FReport.Removed; break;
        }
      }
      return FReport;
    }
    Apply(Plan);
  } catch (...) {
    FReport.Exception = std::current_exception();
    try {
      std::rethrow_exception(FReport.Exception);
    } catch (const std::exception& E) {
      FReport.Error = E.what();
    } catch (...) {
      FReport.Error = "Unexpected error";
    }
  }
  return FReport;
}

}  // namespace

std::vector<std::string> ManifestFolders(const TRunOptions& Options) {
  if (Options.CentralFolder) return {WithSlash(*Options.CentralFolder)};
  std::vector<std::string> Folders;
  // One manifest a folder: a root given twice must not save it twice.
  for (const std::string& Root : RunRoots(Options))
    if (std::find(Folders.begin(), Folders.end(), WithSlash(Root)) == Folders.end()) Folders.push_back(WithSlash(Root));
  return Folders;
}

TSyncReport TSyncRun::Run(const TRunOptions& Options, TSyncObserver& Observer, std::stop_token Stop,
                          const std::set<std::string>& Busy) {
  return TSync(FTags, FPump, Options, Observer, std::move(Stop), Busy).Run();
}

}  // namespace corvane
