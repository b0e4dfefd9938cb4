#include "cli/Watch.h"

#include "base/UniqueFd.h"
#include "cli/StopSignals.h"
#include "playlist/FolderPlan.h"
#include "playlist/PlaylistEngine.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <map>
#include <set>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

constexpr std::uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

using TClock = std::chrono::steady_clock;

std::string WithSlash(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder == "/" ? Folder : Folder + "/";
}

class TWatcher {
public:
  TWatcher(const TRunOptions& Options, const std::function<void(const std::string&)>& Say,
           std::optional<std::size_t> MostWatches)
      : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FHidden(WalksHiddenFolders(Options)), FSay(Say),
        FMostWatches(MostWatches) {
    for (const std::string& Root : RunRoots(Options)) FRoots.push_back(Root);
    if (Options.CentralFolder) FCentral = *Options.CentralFolder;
    if (!FFd.IsOpen()) {
      FSay(std::string("cannot watch for changes: ") + std::strerror(errno) + "; syncing periodically");
      FPartial = true;
    }
  }

  int Fd() const { return FFd.Get(); }
  bool Partial() const { return FPartial; }

  // Watches every folder under the roots, and the central folder. Adding
  // a watch a folder has already returns the one it has, so this is also
  // how folders created or moved in since are taken up.
  void WatchAll() {
    if (!FFd.IsOpen()) return;
    const std::map<int, std::string> Before = std::exchange(FPaths, {});
    for (const std::string& Root : FRoots) WatchTree(Root);
    if (!FCentral.empty()) Add(FCentral);
    // A folder moved out of the trees keeps its watch: what happens there
    // afterwards is no change of theirs.
    for (const auto& [Wd, Folder] : Before)
      if (!FPaths.contains(Wd)) ::inotify_rm_watch(FFd.Get(), Wd);
  }

  // Reads what is pending: each folder it changed, with Now, into
  // Changed (the key "" when the kernel lost events: every folder).
  void Drain(std::map<std::string, TClock::time_point>& Changed, TClock::time_point Now, bool& NewFolders) {
    alignas(inotify_event) char Buffer[16384];
    while (true) {
      const ssize_t Read = ::read(FFd.Get(), Buffer, sizeof Buffer);
      if (Read <= 0) break;
      for (const char* At = Buffer; At < Buffer + Read;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(At);
        At += sizeof(inotify_event) + Event->len;
        if (Event->mask & IN_Q_OVERFLOW) {
          Changed[""] = Now;
          NewFolders = true;
          continue;
        }
        const auto Folder = FPaths.find(Event->wd);
        if (Event->mask & IN_IGNORED) {
          if (Folder != FPaths.end()) FPaths.erase(Folder);
          continue;
        }
        // A watch let go of (see WatchAll) whose events were already queued.
        if (Folder == FPaths.end()) continue;
        const std::string Name = Event->len ? Event->name : "";
        // Corvane's own temporary files and manifest change nothing a sync reads.
        if (Name.starts_with(".corvane-")) continue;
        const std::string Path = WithSlash(Folder->second);
        Changed[Path] = Now;
        if (Event->mask & IN_ISDIR) {
          if (Event->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM)) NewFolders = true;
          if (!Name.empty()) Changed[Path + Name + "/"] = Now;
        }
        if (Event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) NewFolders = true;
      }
    }
  }

private:
  void WatchTree(const std::string& Folder) {
    if (!Add(Folder)) return;
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir) return;
    std::vector<std::string> Subfolders;
    while (const dirent* Entry = ::readdir(Dir)) {
      const std::string Name = Entry->d_name;
      if (Name == "." || Name == ".." || (!FHidden && Name.front() == '.')) continue;
      const std::string Path = Folder + (Folder.ends_with('/') ? "" : "/") + Name;
      bool IsFolder = Entry->d_type == DT_DIR;
      if (Entry->d_type == DT_UNKNOWN || Entry->d_type == DT_LNK) {
        struct stat Info{};
        IsFolder = ::stat(Path.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
      }
      if (IsFolder) Subfolders.push_back(Path);
    }
    ::closedir(Dir);
    for (const std::string& Path : Subfolders) WatchTree(Path);
  }

  bool Add(const std::string& Folder) {
    const bool AtLimit = FMostWatches && FPaths.size() >= *FMostWatches;
    const int Wd = AtLimit ? (errno = ENOSPC, -1) : ::inotify_add_watch(FFd.Get(), Folder.c_str(), WatchedEvents);
    if (Wd >= 0) {
      // A folder reached twice (a link into the tree) is walked once.
      return FPaths.emplace(Wd, Folder).second;
    }
    if (errno == ENOSPC && !FPartial) {
      FPartial = true;
      FSay("the system's limit of inotify watches is reached (fs.inotify.max_user_watches): "
           "what cannot be watched is synced periodically");
    }
    return false;
  }

  TUniqueFd FFd;
  bool FHidden;
  const std::function<void(const std::string&)>& FSay;
  std::vector<std::string> FRoots;
  std::string FCentral;
  std::optional<std::size_t> FMostWatches;
  std::map<int, std::string> FPaths;
  bool FPartial = false;
};

}  // namespace

void WatchAndSync(const TRunOptions& Options, std::stop_source& Stop,
                  const std::function<void(const TRunOptions&, const std::set<std::string>&)>& Sync,
                  const std::function<void(const std::string&)>& Say, TWatchSettings Settings) {
  TWatcher Watcher(Options, Say, Settings.MostWatches);
  Watcher.WatchAll();
  Sync(Options, {});
  // Folders changed since their last sync, with their last change.
  std::map<std::string, TClock::time_point> Changed;
  TClock::time_point LastSync = TClock::now();
  while (!Stop.stop_requested() && !StopSignal()) {
    // Asleep in poll until a change, a stop, or a deadline: the moment the
    // first changed folder has been quiet long enough, or the periodic
    // sync's when not all is watched.
    int Timeout = -1;
    const auto Now = TClock::now();
    const auto Until = [&](TClock::time_point When) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(When - Now).count();
      const int Millis = static_cast<int>(std::clamp<long long>(Left + 1, 0, INT_MAX));
      Timeout = Timeout < 0 ? Millis : std::min(Timeout, Millis);
    };
    // After lost events every folder waits for their quiet: an earlier
    // deadline would only wake the loop to wait again, at once, in a spin.
    const auto Lost = Changed.find("");
    if (Lost != Changed.end()) Until(Lost->second + Settings.QuietFor);
    else
      for (const auto& [Folder, When] : Changed) Until(When + Settings.QuietFor);
    if (Watcher.Partial() && Lost == Changed.end()) Until(LastSync + Settings.Periodic);
    pollfd Fds[2] = {{Watcher.Fd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
    const int Ready = ::poll(Fds, 2, Timeout);
    if (Ready < 0 && errno != EINTR) break;
    if (StopSignal()) break;
    if (Fds[0].revents & POLLIN) {
      bool NewFolders = false;
      Watcher.Drain(Changed, TClock::now(), NewFolders);
      if (NewFolders) Watcher.WatchAll();
      continue;
    }
    // A folder still changing (an album being copied) is left as it is
    // until it too has been quiet; the others are synced now.
    const auto Time = TClock::now();
    std::set<std::string> Busy;
    bool AnyQuiet = false;
    for (const auto& [Folder, When] : Changed) {
      if (Time - When < Settings.QuietFor) Busy.insert(Folder);
      else AnyQuiet = true;
    }
    const bool Due = Watcher.Partial() && Time - LastSync >= Settings.Periodic;
    if (!AnyQuiet && !Due) continue;
    // Lost events leave nothing to tell busy folders by: all wait for quiet.
    if (Busy.contains("")) continue;
    std::erase_if(Changed, [&](const auto& Entry) { return !Busy.contains(Entry.first); });
    Sync(Options, Busy);
    LastSync = TClock::now();
    // The sync's own writes are changes too; what came during it is
    // taken up, and a sync that then finds nothing to do writes nothing.
    Watcher.WatchAll();
  }
}

}  // namespace corvane
