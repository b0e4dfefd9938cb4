// corvane-cli --watch as a service runs it: changes made to a tree while it
// runs reach the playlists, each waited for by the playlist's content.
#include "cli/CommandLine.h"
#include "cli/Watch.h"
#include "id3/Id3v1Tag.h"
#include "playlist/Manifest.h"
#include "io/TemporaryName.h"
#include "playlist/SyncRun.h"
#include "tags/TagLibReader.h"

#include <gtest/gtest.h>

#include "CliProcess.h"
#include "RandomCollection.h"
#include "TempTree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace corvane;

namespace {

// Waits, within a patience that only a broken watch exhausts, until
// Holds; says whether it came.
bool Eventually(const std::function<bool()>& Holds) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < Deadline) {
    if (Holds()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Holds();
}

// A corvane-cli --watch with its standard output read as it comes.
class TWatching {
public:
  explicit TWatching(std::vector<std::string> Arguments) {
    int Pipe[2];
    EXPECT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
    FRead = Pipe[0];
    ::fcntl(FRead, F_SETFL, O_NONBLOCK);
    Arguments.insert(Arguments.begin(), "--watch");
    FChild = StartCli(Arguments, Pipe[1], -1);
    ::close(Pipe[1]);
  }
  ~TWatching() {
    if (FChild > 0) {
      ::kill(FChild, SIGKILL);
      AwaitCli(FChild, std::chrono::seconds(10));
    }
    ::close(FRead);
  }

  // Everything written to standard output so far.
  const std::string& Out() {
    char Buffer[4096];
    for (ssize_t Read; (Read = ::read(FRead, Buffer, sizeof Buffer)) > 0;) FOut.append(Buffer, Read);
    return FOut;
  }

  bool Await(const std::function<bool()>& Holds) { return Eventually(Holds); }

  std::optional<int> Stop(int Signal = SIGTERM) {
    ::kill(FChild, Signal);
    const std::optional<int> Status = AwaitCli(FChild, std::chrono::seconds(20));
    FChild = -1;
    return Status;
  }

private:
  pid_t FChild = -1;
  int FRead = -1;
  std::string FOut;
};

bool Holds(const TTempTree& Tree, const std::string& Playlist, const std::string& Text) {
  return Tree.Exists(Playlist) && Tree.ReadFile(Playlist).find(Text) != std::string::npos;
}

std::size_t Count(const std::string& Text, const std::string& Part) {
  std::size_t Found = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
  return Found;
}

TEST(Watch, KeepsAPlaylistInStepAsItsFolderChangesAndMoves) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("Band/Album/01.mp3", "Band", "Album", "One");
  TWatching Watch({"--every", "--quiet", Tree.Root()});
  const std::string Playlist = "Band/Album/Band - Album.m3u";
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Playlist, "01.mp3"); }));
  Tree.WriteTaggedMp3("Band/Album/02.mp3", "Band", "Album", "Two");
  EXPECT_TRUE(Watch.Await([&] { return Holds(Tree, Playlist, "02.mp3"); }));
  std::filesystem::rename(Tree.Path("Band/Album"), Tree.Path("Band/Renamed"));
  EXPECT_TRUE(Watch.Await([&] { return Holds(Tree, "Band/Renamed/Band - Album.m3u", "Renamed/02.mp3"); }));
  // A folder made after the watch began is watched too.
  Tree.WriteTaggedMp3("New/Disc/01.mp3", "New", "Disc", "One");
  EXPECT_TRUE(Watch.Await([&] { return Holds(Tree, "New/Disc/New - Disc.m3u", "01.mp3"); }));
  Tree.WriteTaggedMp3("New/Disc/02.mp3", "New", "Disc", "Two");
  EXPECT_TRUE(Watch.Await([&] { return Holds(Tree, "New/Disc/New - Disc.m3u", "02.mp3"); }));
  EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
}

TEST(Watch, GivesABurstOfFiftyFilesOneUpdate) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("Band/Album/00.mp3", "Band", "Album", "Zero");
  TWatching Watch({"--every", "--quiet", Tree.Root()});
  const std::string Playlist = "Band/Album/Band - Album.m3u";
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Playlist, "00.mp3"); }));
  for (int Track = 1; Track <= 50; ++Track) {
    char Name[3];
    std::snprintf(Name, sizeof Name, "%02d", Track);
    Tree.WriteTaggedMp3(std::string("Band/Album/") + Name + ".mp3", "Band", "Album", Name);
  }
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Playlist, "50.mp3"); }));
  EXPECT_EQ(Count(Watch.Out(), "rewrite " + Tree.Path(Playlist) + "\n"), 1u) << Watch.Out();
  EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
}

TEST(Watch, SyncsAQuietFolderWhileAnotherIsStillBeingCopied) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("Copying/Album/00.mp3", "Copying", "Album", "Zero");
  Tree.WriteTaggedMp3("Quiet/Album/00.mp3", "Quiet", "Album", "Zero");
  TWatching Watch({"--every", "--quiet", Tree.Root()});
  const std::string Copying = "Copying/Album/Copying - Album.m3u", Quiet = "Quiet/Album/Quiet - Album.m3u";
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Copying, "00.mp3") && Holds(Tree, Quiet, "00.mp3"); }));
  // A copy that goes on, a file every 50 ms, far within the quiet period,
  // until the quiet folder is synced: on a loaded machine that may take
  // longer than any fixed number of files would.
  std::atomic<bool> QuietSeen = false;
  std::atomic<int> Last = 0;
  std::thread Copy([&] {
    for (int Track = 11; !QuietSeen && Track < 1000; ++Track) {
      Tree.WriteTaggedMp3("Copying/Album/" + std::to_string(Track) + ".mp3", "Copying", "Album", "T");
      Last = Track;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  Tree.WriteTaggedMp3("Quiet/Album/01.mp3", "Quiet", "Album", "One");
  const bool QuietSynced = Watch.Await([&] { return Holds(Tree, Quiet, "01.mp3"); });
  const bool CopyStillGoing = Last < 999;
  QuietSeen = true;
  Copy.join();
  EXPECT_TRUE(QuietSynced);
  EXPECT_TRUE(CopyStillGoing);
  const std::string LastCopied = std::to_string(Last) + ".mp3";
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Copying, LastCopied); }));
  EXPECT_EQ(Count(Watch.Out(), "rewrite " + Tree.Path(Copying) + "\n"), 1u) << Watch.Out();
  EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
}

// Moved out, a folder keeps the watch it had: what is then written there
// must not pass for changes of the tree's, which would hold every sync back.
TEST(Watch, LetsGoOfAFolderMovedOutOfTheTree) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("root/Away/Album/00.mp3", "Away", "Album", "Zero");
  Tree.WriteTaggedMp3("root/Quiet/Album/00.mp3", "Quiet", "Album", "Zero");
  Tree.MakeFolder("elsewhere");
  TWatching Watch({"--every", "--quiet", Tree.Path("root")});
  const std::string Quiet = "root/Quiet/Album/Quiet - Album.m3u";
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, "root/Away/Album/Away - Album.m3u", "00.mp3") &&
                                        Holds(Tree, Quiet, "00.mp3"); }));
  std::filesystem::rename(Tree.Path("root/Away"), Tree.Path("elsewhere/Away"));
  std::atomic<bool> Written = false;
  std::thread Write([&] {
    for (int Track = 1; Track <= 40; ++Track) {
      Tree.WriteTaggedMp3("elsewhere/Away/Album/" + std::to_string(Track + 10) + ".mp3", "Away", "Album", "T");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Written = true;
  });
  Tree.WriteTaggedMp3("root/Quiet/Album/01.mp3", "Quiet", "Album", "One");
  const bool QuietSynced = Watch.Await([&] { return Holds(Tree, Quiet, "01.mp3"); });
  const bool StillWriting = !Written;
  Write.join();
  EXPECT_TRUE(QuietSynced);
  EXPECT_TRUE(StillWriting);
  EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
}

TEST(Watch, EndsOnSigtermMidSyncWithNoTemporaryFileAndTheManifestWhole) {
  TTempTree Tree;
  for (int Folder = 0; Folder < 400; ++Folder) {
    // Appended rather than added to a literal: GCC 12 at -O3 warns falsely on that.
    std::string Number, Artist = "A";
    Number += std::to_string(Folder);
    Artist += Number;
    for (const char* Track : {"01", "02", "03"})
      Tree.WriteTaggedMp3(std::string("Artist ").append(Number).append("/Album/").append(Track).append(".mp3"),
                          Artist, "Album", Track);
  }
  TWatching Watch({"--every", "--json", "--quiet", Tree.Root()});
  ASSERT_TRUE(Watch.Await([&] { return Watch.Out().find(R"({"event":"sync")") != std::string::npos; }));
  EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Tree.Root()))
    EXPECT_FALSE(IsTemporaryName(Entry.path().filename().string())) << Entry.path();
  const std::optional<TManifest> Manifest = ParseManifest(Tree.ReadFile(".corvane-manifest"));
  ASSERT_TRUE(Manifest);
  // Every playlist the stopped sync committed is known to be Corvane's.
  std::set<std::string> Known;
  for (const TManifestEntry& Entry : Manifest->Entries) Known.insert(Entry.Path);
  for (const std::string& Playlist : Tree.FindAll(".m3u")) EXPECT_TRUE(Known.contains(Tree.Path(Playlist))) << Playlist;
}

// Run in this process, so the limit can be one the test sets: only the
// root is watched, and the album folders below it are kept in step by the
// periodic sync alone.
TEST(Watch, OutOfWatchesSaysSoAndSyncsWhatItCannotWatchPeriodically) {
  TTempTree Tree;
  for (const std::string Artist : {"A", "B"}) Tree.WriteTaggedMp3(Artist + "/Album/01.mp3", Artist, "Album", "One");
  TRunOptions Options;
  Options.Rules = TCollectionRules::Today;
  Options.SaveToEveryFolder = true;
  Options.RootFolders = {Tree.Path("")};
  std::mutex Lock;
  std::vector<std::string> Said;
  std::stop_source Stop;
  const TId3v1Tag Tags;
  std::thread Watching([&] {
    WatchAndSync(
        Options, Stop,
        [&](const TRunOptions& Now, const std::set<std::string>& Busy) {
          TSyncObserver Quiet;
          TSyncRun(Tags).Run(Now, Quiet, {}, Busy);
        },
        [&](const std::string& Text) {
          const std::lock_guard Held(Lock);
          Said.push_back(Text);
        },
        {.QuietFor = std::chrono::milliseconds(50), .Periodic = std::chrono::milliseconds(200), .MostWatches = 1});
  });
  const std::string A = "A/Album/A - Album.m3u", B = "B/Album/B - Album.m3u";
  const bool First = Eventually([&] { return Holds(Tree, A, "01.mp3") && Holds(Tree, B, "01.mp3"); });
  Tree.WriteTaggedMp3("A/Album/02.mp3", "A", "Album", "Two");
  Tree.WriteTaggedMp3("B/New/01.mp3", "B", "New", "One");
  const bool Later = Eventually([&] { return Holds(Tree, A, "02.mp3") && Holds(Tree, "B/New/B - New.m3u", "01.mp3"); });
  Stop.request_stop();
  Watching.join();
  EXPECT_TRUE(First);
  EXPECT_TRUE(Later);
  ASSERT_EQ(Said.size(), 1u);
  EXPECT_NE(Said[0].find("limit of inotify watches"), std::string::npos) << Said[0];
}

std::vector<std::string> WatchArguments(const TTempTree& Tree) {
  return {"--every", "--extended", "--eol", "lf", "--central", Tree.Path("c"), "--quiet", Tree.Path("m")};
}

// Random changes made while the watch runs, a few at a time: each time the
// playlists come to equal a first sync's over a clean copy of the tree,
// with every playlist of a person's untouched. How long after the last
// change they did is printed, not held to: a loaded machine is no fault.
// CORVANE_WATCH_CAMPAIGN_SEEDS runs that many seeds instead of two.
TEST(Watch, KeepsThePlaylistsAFirstSyncWouldMakeThroughRandomChanges) {
  std::vector<double> Seconds;
  const char* Seeds = std::getenv("CORVANE_WATCH_CAMPAIGN_SEEDS");
  for (unsigned Seed = 11; Seed < 11 + (Seeds ? std::strtoul(Seeds, nullptr, 10) : 2); ++Seed) {
    TRandomCollection Collection(Seed);
    const TTempTree& Tree = Collection.Tree();
    TWatching Watch(WatchArguments(Tree));
    const TTagLibReader Tags;
    const auto FirstSync = [&] {
      TTempTree Copy;
      Collection.CleanCopyInto(Copy);
      TSyncObserver Quiet;
      TSyncRun(Tags).Run(std::get<TCommandLine>(ParseCommandLine(WatchArguments(Copy))).Options, Quiet);
      return PlaylistsOf(Copy, Tree.Root());
    };
    // The watch may be replacing a playlist while they are read.
    const auto Now = [&]() -> std::map<std::string, std::string> {
      try {
        return PlaylistsOf(Tree, Tree.Root());
      } catch (const std::exception&) {
        return {{"", "being written"}};
      }
    };
    std::mt19937 Random(Seed);
    for (int Round = 0; Round < 6; ++Round) {
      std::string Did;
      if (Round > 0)
        for (int Change = 1 + static_cast<int>(Random() % 4); Change > 0; --Change) Did += Collection.Change() + "; ";
      const auto Changed = std::chrono::steady_clock::now();
      const std::map<std::string, std::string> Wanted = FirstSync();
      auto Caught = Changed;
      const bool InStep = Eventually([&] {
        Caught = std::chrono::steady_clock::now();
        return Now() == Wanted;
      });
      ASSERT_TRUE(InStep) << "seed " << Seed << ", round " << Round << ": " << Did << "\n"
                          << PlaylistDifference(Now(), Wanted);
      EXPECT_EQ(Collection.PersonsTouched(), "") << "seed " << Seed << ", round " << Round << ": " << Did;
      if (Round > 0) Seconds.push_back(std::chrono::duration<double>(Caught - Changed).count());
    }
    EXPECT_EQ(Watch.Stop(), 128 + SIGTERM);
  }
  std::sort(Seconds.begin(), Seconds.end());
  std::printf("in step after the last change: median %.2f s, slowest %.2f s, of %zu rounds\n",
              Seconds[Seconds.size() / 2], Seconds.back(), Seconds.size());
}

}  // namespace
