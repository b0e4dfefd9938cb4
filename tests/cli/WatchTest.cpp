// corvane-cli --watch as a service runs it: changes made to a tree while it
// runs reach the playlists, each waited for by the playlist's content.
#include "playlist/Manifest.h"
#include "playlist/TemporaryName.h"

#include <gtest/gtest.h>

#include "CliProcess.h"
#include "TempTree.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace corvane;

namespace {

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

  // Waits, within a patience that only a broken watch exhausts, until
  // Holds; says whether it came.
  bool Await(const std::function<bool()>& Holds) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < Deadline) {
      if (Holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Holds();
  }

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
  // A copy that goes on, a file every 50 ms, far within the quiet period.
  std::atomic<bool> Copied = false;
  std::thread Copy([&] {
    for (int Track = 1; Track <= 40; ++Track) {
      Tree.WriteTaggedMp3("Copying/Album/" + std::to_string(Track + 10) + ".mp3", "Copying", "Album", "T");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Copied = true;
  });
  Tree.WriteTaggedMp3("Quiet/Album/01.mp3", "Quiet", "Album", "One");
  const bool QuietSynced = Watch.Await([&] { return Holds(Tree, Quiet, "01.mp3"); });
  const bool CopyStillGoing = !Copied;
  Copy.join();
  EXPECT_TRUE(QuietSynced);
  EXPECT_TRUE(CopyStillGoing);
  ASSERT_TRUE(Watch.Await([&] { return Holds(Tree, Copying, "50.mp3"); }));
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

}  // namespace
