/*
 * Gives each benchmark phase its storage: the page cache as it stands, the page cache dropped
 * first, or a latfs mount that delays requests. The caller runs BeforePhase, lets the phase work
 * on the path Place returns, then calls AfterPhase. For the share, that last call unmounts and
 * only then reads the figures, because latfs writes them on its way out.
 */
#include "bench/Storage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Returns the exit code, or -1 when the program cannot be started or a signal ends it. Args is a
// copy because Argv points into its strings, which must stay put until the spawn.
int RunProgram(std::vector<std::string> Args) {
  std::vector<char*> Argv;
  for (std::string& Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  pid_t Child = 0;
  if (::posix_spawnp(&Child, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  int Status = 0;
  // A signal can interrupt the wait before the child has ended, so it is taken up again.
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

class TColdStorage : public TStorage {
public:
  TColdStorage() {
    FCanDrop = ::geteuid() == 0 && ::access("/proc/sys/vm/drop_caches", W_OK) == 0;
    if (!FCanDrop)
      std::printf("storage.note cannot drop the page cache (needs root): the cold phase runs warm\n");
  }
  void BeforePhase() override {
    // Dropping the cache frees only clean pages, so sync has to write the dirty ones out first.
    if (!FCanDrop) return;
    ::sync();
    std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
  }

private:
  bool FCanDrop = false;
};

// A fresh mount for every phase, so nothing is cached from the phase before.
class TShareStorage : public TStorage {
public:
  TShareStorage(const TStorageOptions& Options, const std::string& WorkFolder)
      : FOptions(Options), FSource(WorkFolder), FMount(WorkFolder + ".share"), FStats(WorkFolder + ".stats") {
    if (FOptions.LatfsProgram.empty() || ::access(FOptions.LatfsProgram.c_str(), X_OK) != 0)
      throw std::runtime_error("the share storage needs the latfs program (--latfs PATH or CORVANE_LATFS); build it "
                               "with: gcc -O2 -o latfs latfs.c $(pkg-config --cflags --libs fuse3)");
    std::filesystem::create_directories(FMount);
  }
  ~TShareStorage() override {
    Unmount();
    std::error_code Ignored;
    std::filesystem::remove(FMount, Ignored);
    std::filesystem::remove(FStats, Ignored);
  }

  std::string Place(const std::string& Path) const override {
    // With work folder /tmp/w, /tmp/w/music becomes /tmp/w.share/music; a path that does not start
    // with the work folder comes back unchanged.
    if (Path.compare(0, FSource.size(), FSource) != 0) return Path;
    return FMount + Path.substr(FSource.size());
  }

  // The old stats file goes first, or AfterPhase could take the previous phase's figures for this
  // one's.
  void BeforePhase() override {
    ::unlink(FStats.c_str());
    std::vector<std::string> Command{FOptions.LatfsProgram, FSource, FMount, "--delay-us",
                                     std::to_string(FOptions.DelayUs), "--cache-s", "60", "--threads", "64",
                                     "--stats", FStats};
    if (FOptions.RenameFlags == TRenameFlags::Refused) Command.push_back("--no-rename-flags");
    if (RunProgram(std::move(Command)) != 0)
      throw std::runtime_error("latfs could not mount " + FMount);
    FMounted = true;
  }

  std::map<std::string, double> AfterPhase() override {
    Unmount();
    // The stats are written as the file system goes away, a moment after the unmount.
    std::map<std::string, double> Figures;
    // Tries for about two seconds, 200 times 10 ms, and returns an empty map if no complete file
    // turns up.
    for (int Try = 0; Try < 200 && Figures.empty(); ++Try) {
      std::ifstream Stats(FStats);
      std::string Op;
      double Count = 0;
      bool Complete = false;
      std::map<std::string, double> Read;
      while (Stats >> Op >> Count) {
        Read["share_" + Op] = Count;
        // The total line marks the file as complete; without it the figures are dropped and read
        // afresh on the next try.
        if (Op == "total") {
          Complete = true;
          std::string Rest;
          std::getline(Stats, Rest);
        }
      }
      if (Complete) Figures = Read;
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Figures;
  }

private:
  void Unmount() {
    // Makes a second call harmless, as when the destructor follows AfterPhase.
    if (!FMounted) return;
    RunProgram({"fusermount3", "-u", FMount});
    FMounted = false;
  }

  TStorageOptions FOptions;
  std::string FSource, FMount, FStats;
  bool FMounted = false;
};

}  // namespace

std::unique_ptr<TStorage> MakeStorage(const TStorageOptions& Options, const std::string& WorkFolder) {
  switch (Options.Kind) {
    case TStorageKind::Cold: return std::make_unique<TColdStorage>();
    case TStorageKind::Share: return std::make_unique<TShareStorage>(Options, WorkFolder);
    case TStorageKind::Warm: break;
  }
  return std::make_unique<TStorage>();
}
