#include "cli/Watch.h"

#include "base/UniqueFd.h"
#include "cli/StopSignals.h"
#include "playlist/PlaylistEngine.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <map>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::uint32_t WatchedEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

using TClock = std::chrono::steady_clock;

class TWatcher {
public:
  TWatcher(const TRunOptions& Options, const std::function<void(const std::string&)>& Say)
      : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), FHidden(WalksHiddenFolders(Options)), FSay(Say) {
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
    FPaths.clear();
    for (const std::string& Root : FRoots) WatchTree(Root);
    if (!FCentral.empty()) Add(FCentral);
  }

  // Reads what is pending; true when any of it is a change.
  bool Drain(bool& NewFolders) {
    bool Changed = false;
    alignas(inotify_event) char Buffer[16384];
    while (true) {
      const ssize_t Read = ::read(FFd.Get(), Buffer, sizeof Buffer);
      if (Read <= 0) break;
      for (const char* At = Buffer; At < Buffer + Read;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(At);
        At += sizeof(inotify_event) + Event->len;
        if (Event->mask & IN_Q_OVERFLOW) {
          Changed = NewFolders = true;
          continue;
        }
        if (Event->mask & IN_IGNORED) {
          FPaths.erase(Event->wd);
          continue;
        }
        const std::string Name = Event->len ? Event->name : "";
        // Corvane's own temporary files and manifest change nothing a sync reads.
        if (Name.starts_with(".corvane-")) continue;
        Changed = true;
        if ((Event->mask & IN_ISDIR) && (Event->mask & (IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM)))
          NewFolders = true;
        if (Event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) NewFolders = true;
      }
    }
    return Changed;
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
    const int Wd = ::inotify_add_watch(FFd.Get(), Folder.c_str(), WatchedEvents);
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
  std::map<int, std::string> FPaths;
  bool FPartial = false;
};

}  // namespace

void WatchAndSync(const TRunOptions& Options, std::stop_source& Stop,
                  const std::function<void(const TRunOptions&)>& Sync,
                  const std::function<void(const std::string&)>& Say, TWatchTiming Timing) {
  TWatcher Watcher(Options, Say);
  Watcher.WatchAll();
  Sync(Options);
  // Whether a change waits for its sync, and when the last one came.
  bool ChangePending = false;
  TClock::time_point LastChange = TClock::now();
  TClock::time_point LastSync = TClock::now();
  while (!Stop.stop_requested() && !StopSignal()) {
    // Asleep in poll until a change, a stop, or a deadline: the quiet
    // period's end, or the periodic sync's when not all is watched.
    int Timeout = -1;
    const auto Now = TClock::now();
    const auto Until = [&](TClock::time_point When) {
      const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(When - Now).count();
      const int Millis = static_cast<int>(std::clamp<long long>(Left, 0, INT_MAX));
      Timeout = Timeout < 0 ? Millis : std::min(Timeout, Millis);
    };
    if (ChangePending) Until(LastChange + Timing.QuietFor);
    if (Watcher.Partial()) Until(LastSync + Timing.Periodic);
    pollfd Fds[2] = {{Watcher.Fd(), POLLIN, 0}, {StopFd(), POLLIN, 0}};
    const int Ready = ::poll(Fds, 2, Timeout);
    if (Ready < 0 && errno != EINTR) break;
    if (StopSignal()) break;
    bool NewFolders = false;
    if (Fds[0].revents & POLLIN) {
      if (Watcher.Drain(NewFolders)) {
        ChangePending = true;
        LastChange = TClock::now();
      }
      if (NewFolders) Watcher.WatchAll();
      continue;
    }
    const auto Time = TClock::now();
    const bool Quiet = ChangePending && Time - LastChange >= Timing.QuietFor;
    const bool Due = Watcher.Partial() && Time - LastSync >= Timing.Periodic;
    if (!Quiet && !Due) continue;
    ChangePending = false;
    Sync(Options);
    LastSync = TClock::now();
    // The sync's own writes are changes too; what came during it is
    // taken up, and a sync that then finds nothing to do writes nothing.
    Watcher.WatchAll();
  }
}

}  // namespace corvane
