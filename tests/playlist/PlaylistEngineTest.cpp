// The engine's own rules on temporary trees, without a window.
#include "playlist/PlaylistEngine.h"
#include "readahead/ReadAheadIo.h"
#include "tags/TagLibReader.h"

#include "id3/Id3v1Tag.h"

#include "TempTree.h"

#include <gtest/gtest.h>

#include "AudioFixtures.h"
#include "FakePump.h"
#include "TestName.h"

#include <chrono>
#include <thread>

#include <atomic>
#include <cerrno>
#include <dirent.h>
#include <map>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

class TMadeList : public corvane::TRunObserver {
public:
  void PlaylistWritten(const corvane::TPlaylistWritten& Playlist) override { Made.push_back(Playlist.Path); }
  void FolderSkipped(const corvane::TFolderSkipped& Folder) override { Skipped.push_back(Folder); }
  void FolderFailed(const corvane::TFolderFailed& Folder) override { Failed.push_back(Folder); }
  std::vector<corvane::TFolderSkipped> Skipped;
  std::vector<corvane::TFolderFailed> Failed;
  std::vector<std::string> Made;
};

// Reads tags as the ID3v1 component does, but counts the reads, and fails
// as a dead share does for the files named in StorageGone.
class TCountingReader : public corvane::TTagReader {
public:
  corvane::TTagOutcome Read(const std::string& Path, corvane::TTagDetail Detail) const override {
    ++Reads;
    if (OnRead) OnRead(Path);
    for (const std::string& Gone : StorageGone)
      if (Path.ends_with(Gone)) return corvane::TTagMiss{corvane::TTagMissKind::StorageFailed, ENOTCONN};
    return FTag.Read(Path, Detail);
  }
  // Workers read through it too.
  mutable std::atomic<int> Reads = 0;
  std::vector<std::string> StorageGone;
  // Runs before each read: the moment after a folder's check and before
  // its playlists are written, when another machine may change things.
  std::function<void(const std::string& Path)> OnRead;

private:
  TId3v1Tag FTag;
};

class PlaylistEngine : public testing::Test {
protected:
  PlaylistEngine() {
    Finder.SetFileMask("*.mp3");
    Finder.OnFileFound = corvane::CollectInto(Engine);
    Options.RootFolder = Tree.Path("music");
    Options.SaveToEveryFolder = true;
    // One thread: every listing comes from the finder, so a test's listing source answers.
    Engine.ReadAheadWorkers = 0;
  }

  TRunReport Run() { return Engine.Run(Options, Made); }

  // Abba's "Gold" in music/a and Blur's "Parklife" in music/b, written into
  // both folders and the central one, overwriting.
  void TwoAlbumsToEveryFolderAndCentrally() {
    Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
    Tree.MakeFolder("central");
    Options.CentralFolder = Tree.Path("central");
    Options.WriteEvenIfExists = true;
  }

  TTempTree Tree;
  TFindFile Finder;
  TCountingReader Tag;
  TPlaylistEngine Engine{Finder, Tag};
  TRunOptions Options;
  TMadeList Made;
};

TEST_F(PlaylistEngine, LineBreakInAFolderNameKeepsItsFilesOffEveryLine) {
  Tree.WriteTaggedMp3("music/nl\nfolder/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/ok/1.mp3", "Blur", "Parklife");

  const TRunReport Report = Run();
  EXPECT_EQ(Report.Files, 2);
  EXPECT_EQ(Report.Playlists, 1);
  EXPECT_EQ(Made.Made, std::vector<std::string>{Tree.Path("music/ok/Blur - Parklife.m3u")});
  EXPECT_EQ(Tree.List("music/nl\nfolder"), std::vector<std::string>{"1.mp3"});
}

TEST_F(PlaylistEngine, CentralNamesWrittenTwiceInOneRunGetANumberAndRerunsReplaceThem) {
  for (const char* Folder : {"cd1", "cd2", "cd3"}) Tree.WriteTaggedMp3(std::string("music/") + Folder + "/1.mp3", "Abba", "Gold");
  Tree.MakeFolder("central");
  Options.CentralFolder = Tree.Path("central");
  Options.WriteEvenIfExists = true;

  for (int Round = 0; Round < 2; ++Round) {
    const TRunReport Report = Run();
    EXPECT_EQ(Report.Playlists, 3);
    EXPECT_EQ(Tree.List("central"),
              (std::vector<std::string>{"Abba - Gold (2).m3u", "Abba - Gold (3).m3u", "Abba - Gold.m3u"}));
    EXPECT_EQ(Tree.ReadFile("central/Abba - Gold.m3u"), Tree.Path("music/cd1/1.mp3") + "\r\n");
    EXPECT_EQ(Tree.ReadFile("central/Abba - Gold (3).m3u"), Tree.Path("music/cd3/1.mp3") + "\r\n");
    EXPECT_EQ(Tree.List("music/cd2"), (std::vector<std::string>{"1.mp3", "Abba - Gold.m3u"}))
        << "a folder's own playlist keeps its name";
  }
}

// One link sorts before its target and one after: each folder gets one
// playlist and one central copy, listing it by its own path.
TEST_F(PlaylistEngine, FolderLinkedFromInsideTheRootIsWalkedOnceByItsOwnPath) {
  Tree.WriteTaggedMp3("music/Albums/Night Swim/1.mp3", "Calm", "Night Swim");
  Tree.WriteTaggedMp3("music/Albums/Rain/1.mp3", "Calm", "Rain");
  Tree.MakeFolder("music/0 Genre");
  Tree.Link("../Albums/Night Swim", "music/0 Genre/Night Swim");
  Tree.MakeFolder("music/Genre");
  Tree.Link("../Albums/Rain", "music/Genre/Rain");
  Tree.MakeFolder("central");
  Options.CentralFolder = Tree.Path("central");
  Options.WriteEvenIfExists = true;

  for (const TCollectionRules Rules : {TCollectionRules::Classic, TCollectionRules::Today})
    for (const int Workers : {0, 2}) {
      Options.Rules = Rules;
      Engine.ReadAheadWorkers = Workers;
      Made.Made.clear();
      const TRunReport Report = Run();
      EXPECT_EQ(Report.Playlists, 2) << Workers;
      EXPECT_EQ(Report.FoldersSkipped, 0) << Workers;
      EXPECT_EQ(Tree.List("central"), (std::vector<std::string>{"Calm - Night Swim.m3u", "Calm - Rain.m3u"})) << Workers;
      for (const char* Album : {"Night Swim", "Rain"}) {
        const std::string Line = Tree.Path(std::string("music/Albums/") + Album + "/1.mp3") + "\r\n";
        EXPECT_EQ(Tree.ReadFile(std::string("central/Calm - ") + Album + ".m3u"), Line) << Workers;
        EXPECT_EQ(Tree.ReadFile(std::string("music/Albums/") + Album + "/Calm - " + Album + ".m3u"), Line) << Workers;
      }
      EXPECT_EQ(Made.Made.size(), 4u) << Workers;
    }
}

TEST_F(PlaylistEngine, NamingByFolderReadsNoTag) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Options.Naming = TNaming::ByFolder;

  Run();
  EXPECT_EQ(Tree.ReadFile("music/a/a.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
  EXPECT_EQ(Tag.Reads, 0);
}

TEST_F(PlaylistEngine, CancelEndsTheRunWithoutThePlaylistInProgress) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold");
  Finder.OnFileFound = [this, Collect = corvane::CollectInto(Engine)](auto&&... Args) {
    Collect(Args...);
    Engine.Cancel();
  };

  const TRunReport Report = Run();
  EXPECT_TRUE(Report.Cancelled);
  EXPECT_EQ(Report.Files, 1);
  EXPECT_EQ(Made.Made, std::vector<std::string>{});
  EXPECT_EQ(Tree.List("music/a"), (std::vector<std::string>{"1.mp3", "2.mp3"}));
}

// Without overwriting, a playlist that appears after the folder's check
// (another machine, a share that caches what it saw) is never replaced:
// the folder holds a playlist, as the check would have said.
TEST_F(PlaylistEngine, APlaylistThatAppearsAfterTheCheckIsKeptAndTheFolderSkipped) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.MakeFolder("central");
  Options.CentralFolder = Tree.Path("central");
  Tag.OnRead = [this](const std::string&) { Tree.WriteFile("music/a/Abba - Gold.m3u", "the user's own\n"); };

  const TRunReport Report = Run();
  EXPECT_FALSE(Report.Error);
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), "the user's own\n");
  EXPECT_EQ(Report.FoldersSkipped, 1);
  EXPECT_EQ(Report.Playlists, 1) << "the central copy is still made";
  EXPECT_EQ(Made.Made, std::vector<std::string>{Tree.Path("central/Abba - Gold.m3u")});
}

// The central folder is opened once: swapped for a link mid-run, it does
// not send the playlists elsewhere.
TEST_F(PlaylistEngine, ACentralFolderSwappedForALinkMidRunKeepsItsPlaylists) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Tree.MakeFolder("central");
  Tree.MakeFolder("elsewhere");
  Options.SaveToEveryFolder = false;
  Options.CentralFolder = Tree.Path("central");
  Tag.OnRead = [this](const std::string& Path) {
    if (Path.find("/b/") == std::string::npos || Tree.Exists("central.old")) return;
    ASSERT_EQ(::rename(Tree.Path("central").c_str(), Tree.Path("central.old").c_str()), 0);
    Tree.Link(Tree.Path("elsewhere"), "central");
  };

  EXPECT_FALSE(Run().Error);
  EXPECT_EQ(Tree.List("central.old"), (std::vector<std::string>{"Abba - Gold.m3u", "Blur - Parklife.m3u"}));
  EXPECT_EQ(Tree.List("elsewhere"), std::vector<std::string>{});
}

// A folder replaced after the walk entered it (a share unmounted under the
// walk leaves the bare mount point) gets nothing written into it.
TEST_F(PlaylistEngine, AFolderReplacedUnderTheWalkIsNotWrittenInto) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tag.OnRead = [this](const std::string&) {
    if (Tree.Exists("music/a.old")) return;
    ASSERT_EQ(::rename(Tree.Path("music/a").c_str(), Tree.Path("music/a.old").c_str()), 0);
    Tree.MakeFolder("music/a");
  };

  const TRunReport Report = Run();
  ASSERT_TRUE(Report.Error);
  EXPECT_NE(Report.Error->find(std::strerror(ESTALE)), std::string::npos) << *Report.Error;
  EXPECT_EQ(Tree.List("music/a"), std::vector<std::string>{});
}

// A folder that gets a playlist gathered over the folders below it is held
// to the folder the walk entered, as a music folder is: renamed away and
// made again before its playlist is written, neither gets it.
TEST_F(PlaylistEngine, AGatheredFolderReplacedUnderTheWalkIsNotWrittenInto) {
  Tree.WriteTaggedMp3("music/Abba/Gold/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/Abba/Voyage/1.mp3", "Abba", "Voyage");
  Options.Rules = TCollectionRules::Today;
  Options.GatherParents = 1;
  Options.KeepGoing = true;
  // The last album's folder goes along into the new one, so that only the
  // folder above it changed.
  Tag.OnRead = [this](const std::string& Path) {
    if (Path.find("/Voyage/") == std::string::npos || Tree.Exists("Abba.old")) return;
    ASSERT_EQ(::rename(Tree.Path("music/Abba").c_str(), Tree.Path("Abba.old").c_str()), 0);
    Tree.MakeFolder("music/Abba");
    ASSERT_EQ(::rename(Tree.Path("Abba.old/Voyage").c_str(), Tree.Path("music/Abba/Voyage").c_str()), 0);
  };

  const TRunReport Report = Run();
  EXPECT_FALSE(Report.Error);
  EXPECT_EQ(Tree.List("music/Abba"), std::vector<std::string>{"Voyage"});
  EXPECT_EQ(Tree.List("Abba.old"), std::vector<std::string>{"Gold"});
  EXPECT_EQ(Tree.List("music/Abba/Voyage"), (std::vector<std::string>{"1.mp3", "Abba - Voyage.m3u"}));
  ASSERT_EQ(Made.Failed.size(), 1u);
  EXPECT_EQ(Made.Failed[0].Folder, Tree.Path("music/Abba/"));
  EXPECT_EQ(Made.Failed[0].Errno, ESTALE);
}

// A run again over unchanged folders touches no playlist: nothing is
// written, synced or renamed, and the summary tells new from replaced.
TEST_F(PlaylistEngine, ARunAgainLeavesUnchangedPlaylistsAloneAndReplacesChangedOnes) {
  TwoAlbumsToEveryFolderAndCentrally();
  TRunReport First = Run();
  EXPECT_EQ(First.PlaylistsNew, 4);
  struct stat Before;
  ASSERT_EQ(::stat(Tree.Path("music/a/Abba - Gold.m3u").c_str(), &Before), 0);
  Tree.WriteTaggedMp3("music/b/2.mp3", "Blur", "Parklife");

  const TRunReport Again = Run();
  EXPECT_EQ(Again.PlaylistsNew, 0);
  EXPECT_EQ(Again.PlaylistsUnchanged, 2);
  EXPECT_EQ(Again.PlaylistsReplaced, 2);
  EXPECT_EQ(Again.Playlists, 2);
  struct stat After;
  ASSERT_EQ(::stat(Tree.Path("music/a/Abba - Gold.m3u").c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mtim.tv_nsec, Before.st_mtim.tv_nsec);
  EXPECT_EQ(Tree.ReadFile("central/Blur - Parklife.m3u"),
            Tree.Path("music/b/1.mp3") + "\r\n" + Tree.Path("music/b/2.mp3") + "\r\n");
}

// A Cancel from another thread (a signal watcher, a script's stop) is seen
// at the walk's next pause and acts as the window's Cancel does.
TEST_F(PlaylistEngine, CancelFromAnotherThreadStopsTheRunAtItsNextPause) {
  for (const char* Folder : {"a", "b", "c"}) Tree.WriteTaggedMp3(std::string("music/") + Folder + "/1.mp3", "Abba", Folder);
  Tag.OnRead = [this](const std::string& Path) {
    if (Path.find("/a/") != std::string::npos) std::thread([this] { Engine.Cancel(); }).join();
  };

  const TRunReport Report = Run();
  EXPECT_TRUE(Report.Cancelled);
  EXPECT_FALSE(Report.Error);
  EXPECT_FALSE(Tree.Exists("music/c/Abba - c.m3u"));
}

// On slow storage the central copy goes out beside the own playlist, and
// what it did is reported as truly as when written in turn.
TEST_F(PlaylistEngine, ACentralCopyWrittenBesideTheOwnOneReportsWhatItDid) {
  TwoAlbumsToEveryFolderAndCentrally();
  Engine.ReadAheadWorkers = 2;
  Engine.SlowWrite = {};
  EXPECT_EQ(Run().PlaylistsNew, 4);

  const TRunReport Again = Run();
  EXPECT_EQ(Again.PlaylistsUnchanged, 4);
  EXPECT_EQ(Again.PlaylistsNew, 0);
}

// Lists every folder as the finder would, but Dir fails with Errno.
class TFailingListing : public TListingSource {
public:
  TFailingListing(std::string Dir, int Errno) : FDir(std::move(Dir)), FErrno(Errno) {}
  TTakenListing Take(const std::string& Dir, const std::string&, const TKeepWaiting&) override {
    if (Dir != FDir) return {};
    auto Failed = std::make_shared<TListingSnapshot>();
    Failed->Folder = Dir;
    Failed->Errno = FErrno;
    return {TTakenListing::TKind::Ready, std::move(Failed)};
  }

private:
  std::string FDir;
  int FErrno;
};

// Lists a folder as it was a moment ago: with a subfolder since removed.
class TListingWithGoneFolder : public TListingSource {
public:
  explicit TListingWithGoneFolder(std::string Dir) : FDir(std::move(Dir)) {}
  TTakenListing Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting&) override {
    if (Dir != FDir || Pattern != "*.*") return {};
    auto Then = std::make_shared<TListingSnapshot>(ReadListing(Dir, Pattern));
    Then->Entries.push_back({static_cast<std::uint32_t>(Then->Names.size()), 4, DT_DIR});
    Then->Names.append("gone", 5);
    return {TTakenListing::TKind::Ready, std::move(Then)};
  }

private:
  std::string FDir;
};

TEST_F(PlaylistEngine, AFolderRemovedBeforeTheWalkEntersItIsPassedOverAndReported) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  TListingWithGoneFolder Listing(Tree.Path("music/"));
  Finder.ListingSource = &Listing;

  const TRunReport Report = Run();
  EXPECT_FALSE(Report.Error);
  EXPECT_EQ(Report.FoldersUnreadable, 1);
  ASSERT_EQ(Made.Skipped.size(), 1u);
  EXPECT_EQ(Made.Skipped[0].Folder, Tree.Path("music/gone/"));
  EXPECT_EQ(Made.Skipped[0].Reason, TSkipReason::Vanished);
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
}

struct TListingCase {
  const char* Says;
  int Errno;
  bool EndsTheRun;
  corvane::TSkipReason Reason = corvane::TSkipReason::NoPermission;
};
void PrintTo(const TListingCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ListingFailure : public PlaylistEngine, public testing::WithParamInterface<TListingCase> {};

TEST_P(ListingFailure, EndsTheRunOrPassesOverTheFolderAlone) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Tree.WriteTaggedMp3("music/c/1.mp3", "Cure", "Disintegration");
  TFailingListing Failing(Tree.Path("music/b/"), GetParam().Errno);
  Finder.ListingSource = &Failing;

  const TRunReport Report = Run();
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
  if (GetParam().EndsTheRun) {
    ASSERT_TRUE(Report.Error);
    EXPECT_NE(Report.Error->find(Tree.Path("music/b/")), std::string::npos) << *Report.Error;
    EXPECT_NE(Report.Error->find(std::strerror(GetParam().Errno)), std::string::npos) << *Report.Error;
    EXPECT_FALSE(Tree.Exists("music/c/Cure - Disintegration.m3u")) << "the walk went on past the failure";
  } else {
    EXPECT_FALSE(Report.Error);
    EXPECT_EQ(Report.FoldersUnreadable, 1);
    ASSERT_EQ(Made.Skipped.size(), 1u);
    EXPECT_EQ(Made.Skipped[0].Folder, Tree.Path("music/b/"));
    EXPECT_EQ(Made.Skipped[0].Reason, GetParam().Reason);
    EXPECT_TRUE(Tree.Exists("music/c/Cure - Disintegration.m3u"));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ListingFailure, testing::Values(
    TListingCase{"an input output error ends the run", EIO, true},
    TListingCase{"a share that went away ends the run", ENOTCONN, true},
    TListingCase{"a stale share handle ends the run", ESTALE, true},
    TListingCase{"running out of descriptors ends the run", EMFILE, true},
    TListingCase{"running out of memory ends the run", ENOMEM, true},
    TListingCase{"no permission passes over the folder", EACCES, false, corvane::TSkipReason::NoPermission},
    TListingCase{"a folder removed since it was seen is passed over", ENOENT, false, corvane::TSkipReason::Vanished},
    TListingCase{"a folder replaced by a file is passed over", ENOTDIR, false, corvane::TSkipReason::Vanished},
    TListingCase{"a path too long for the system is passed over as unreachable", ENAMETOOLONG, false,
                 corvane::TSkipReason::Unreachable},
    TListingCase{"links that loop are passed over as unreachable", ELOOP, false,
                 corvane::TSkipReason::Unreachable}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// Lists every folder as the finder would, but when the walk comes to
// folder Dir, the root stops being the folder the walk began in: renamed
// away (gone) or with another folder in its place, as a share's lazy
// unmount leaves the mount point's own empty folder.
class TListingLosingTheRoot : public TListingSource {
public:
  TListingLosingTheRoot(const TTempTree& Tree, std::string Dir, bool OtherInItsPlace)
      : FTree(Tree), FDir(std::move(Dir)), FOtherInItsPlace(OtherInItsPlace) {}
  TTakenListing Take(const std::string& Dir, const std::string&, const TKeepWaiting&) override {
    if (Dir == FDir) LoseTheRoot();
    return {};
  }
  void LoseTheRoot() {
    if (std::exchange(FLost, true)) return;
    ASSERT_EQ(::rename(FTree.Path("music").c_str(), FTree.Path("away").c_str()), 0);
    if (FOtherInItsPlace) FTree.MakeFolder("music");
  }

private:
  const TTempTree& FTree;
  std::string FDir;
  bool FOtherInItsPlace;
  bool FLost = false;
};

struct TRootLossCase {
  const char* Says;
  bool OtherInItsPlace;
  // Lost only as the last folder's playlist is about to be written, after the walk.
  bool BeforeTheLastWrite = false;
  bool KeepGoing = false;
};
void PrintTo(const TRootLossCase& Row, std::ostream* Out) { *Out << Row.Says; }

class RootLoss : public PlaylistEngine, public testing::WithParamInterface<TRootLossCase> {};

TEST_P(RootLoss, EndsTheRunNamingTheRootInsteadOfPassingOverEveryFolderLeft) {
  const TRootLossCase& Row = GetParam();
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Tree.WriteTaggedMp3("music/c/1.mp3", "Cure", "Disintegration");
  Options.KeepGoing = Row.KeepGoing;
  TListingLosingTheRoot Losing(Tree, Row.BeforeTheLastWrite ? "" : Tree.Path("music/b/"), Row.OtherInItsPlace);
  Finder.ListingSource = &Losing;
  Tag.OnRead = [&](const std::string& Path) {
    if (Row.BeforeTheLastWrite && Path == Tree.Path("music/c/1.mp3")) Losing.LoseTheRoot();
  };

  const TRunReport Report = Run();
  ASSERT_TRUE(Report.Error) << "the run passed for finished";
  try {
    std::rethrow_exception(Report.Exception);
  } catch (const TFileError& Error) {
    EXPECT_EQ(Error.Kind(), TFileErrorKind::ListFolder);
    EXPECT_EQ(Error.Path(), Tree.Path("music"));
    EXPECT_EQ(Error.Errno(), Row.OtherInItsPlace ? ESTALE : ENOENT);
  }
  EXPECT_NE(Report.Error->find("\"" + Tree.Path("music") + "\""), std::string::npos) << *Report.Error;
  EXPECT_EQ(Report.FoldersUnreadable, 0);
  EXPECT_EQ(Report.FoldersFailed, 0);
  // Only the folders written before the loss have theirs (the root, renamed, took them along).
  const std::vector<std::string> Before{"away/a/Abba - Gold.m3u", "away/b/Blur - Parklife.m3u"};
  EXPECT_EQ(Tree.FindAll(".m3u"), Row.BeforeTheLastWrite ? Before : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, RootLoss, testing::Values(
    TRootLossCase{"a root renamed away as the walk comes to a folder", false},
    TRootLossCase{"another folder in the root's place as the walk comes to a folder", true},
    TRootLossCase{"another folder in the root's place before the last folder is written", true, true},
    TRootLossCase{"a root gone before the last folder is written, going on past failed folders", false, true, true}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST_F(PlaylistEngine, ATagTheStorageCannotGiveEndsTheRunInsteadOfNamingByFolder) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold");
  Tag.StorageGone = {"/2.mp3"};

  const TRunReport Report = Run();
  ASSERT_TRUE(Report.Error);
  EXPECT_NE(Report.Error->find(Tree.Path("music/a/2.mp3")), std::string::npos) << *Report.Error;
  EXPECT_EQ(Tree.List("music/a"), (std::vector<std::string>{"1.mp3", "2.mp3"}));
}

TEST_F(PlaylistEngine, ADamagedFileAloneIsAMissAndTheTagBeforeItNamesTheFolder) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.MakeFolder("music/a/2.mp3.d");
  Tree.Link("2.mp3.d", "music/a/2.mp3");  // reported as a file, but no tag can be read from it

  const TRunReport Report = Run();
  EXPECT_FALSE(Report.Error);
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
}

// Players resolve a relative line against the playlist's own folder.
TEST_F(PlaylistEngine, ARelativeRootGivesLinesThatNameTheirFilesFromAnywhere) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  char Previous[4096];
  ASSERT_NE(::getcwd(Previous, sizeof Previous), nullptr);
  ASSERT_EQ(::chdir(Tree.Root().c_str()), 0);
  Options.RootFolder = "./music/";
  const TRunReport Report = Run();
  ASSERT_EQ(::chdir(Previous), 0);

  EXPECT_FALSE(Report.Error);
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
}

TEST_F(PlaylistEngine, FoldersTakenWholeMayHoldTheRootSeparator) {
  Tree.WriteTaggedMp3("music/a;b/1.mp3", "Abba", "Gold");
  Options.RootFolders = std::vector<std::string>{Tree.Path("music/a;b")};

  EXPECT_FALSE(Run().Error);
  EXPECT_TRUE(Tree.Exists("music/a;b/Abba - Gold.m3u"));
}

TEST_F(PlaylistEngine, GoingOnPastAFolderWhoseNameTheTargetRefuses) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  // A folder name of 253 bytes fits; its playlist's name with ".m3u" does not.
  const std::string Long(253, 'x');
  Tree.WriteTaggedMp3("music/" + Long + "/1.mp3", "Cure", "Disintegration");
  Options.Naming = TNaming::ByFolder;
  Options.KeepGoing = true;

  const TRunReport Report = Run();
  EXPECT_FALSE(Report.Error);
  EXPECT_EQ(Report.FoldersFailed, 1);
  ASSERT_EQ(Made.Failed.size(), 1u);
  EXPECT_EQ(Made.Failed[0].Folder, Tree.Path("music/" + Long + "/"));
  EXPECT_EQ(Made.Failed[0].Errno, ENAMETOOLONG);
  EXPECT_EQ(Made.Failed[0].Kind, corvane::TFileErrorKind::CreateFile);
  EXPECT_TRUE(Tree.Exists("music/a/a.m3u"));
  EXPECT_TRUE(Tree.Exists("music/b/b.m3u"));
  EXPECT_EQ(Report.Playlists, 2);
}

// Today's rules make a name fit instead: neither an album tag too long
// for a file name nor a folder named with the most bytes a name may hold
// stops the run.
TEST(TodaysRulesOnLongNames, CutThePlaylistNamesAndGoOn) {
  TTempTree Tree;
  const std::string Album(300, 'x'), Folder(255, 'f');
  for (const std::string Dir : {"a", "b", "c"}) {
    Tree.WriteFile("music/" + Dir + "/1.mp3", fixture::MpegAudio(1));
    TFixtureTexts Texts;
    Texts.Artist = "Abba";
    Texts.Album = Dir == "c" ? "Gold" : Album;
    TagAudioFile(Tree.Path("music/" + Dir + "/1.mp3"), TFixtureTag::Id3v24, Texts);
  }
  Tree.WriteFile("music/" + Folder + "/1.mp3", fixture::MpegAudio(1));
  Tree.MakeFolder("central");
  TRunOptions Options;
  Options.RootFolder = Tree.Path("music");
  Options.SaveToEveryFolder = true;
  Options.CentralFolder = Tree.Path("central");
  Options.Rules = TCollectionRules::Today;
  TPlaylistEngine Engine(nullptr, std::make_unique<corvane::TTagLibReader>());
  Engine.ReadAheadWorkers = 0;
  TMadeList Made;

  const TRunReport Report = Engine.Run(Options, Made);
  EXPECT_FALSE(Report.Error);
  EXPECT_TRUE(Made.Failed.empty());
  EXPECT_EQ(Report.Playlists, 4);
  const std::string Cut = "Abba - " + std::string(244, 'x');
  EXPECT_EQ(Tree.List("music/a"), (std::vector<std::string>{"1.mp3", Cut + ".m3u"}));
  EXPECT_EQ(Tree.List("music/b"), (std::vector<std::string>{"1.mp3", Cut + ".m3u"}));
  EXPECT_EQ(Tree.List("music/c"), (std::vector<std::string>{"1.mp3", "Abba - Gold.m3u"}));
  EXPECT_EQ(Tree.List("music/" + Folder), (std::vector<std::string>{"1.mp3", std::string(251, 'f') + ".m3u"}));
  EXPECT_EQ(Tree.List("central"),
            (std::vector<std::string>{"Abba - Gold.m3u", "Abba - " + std::string(240, 'x') + " (2).m3u",
                                      Cut + ".m3u", std::string(251, 'f') + ".m3u"}));
}

} // namespace

namespace {

// Today's rules read every tag, which the workers read ahead and use to
// write playlists ahead: the bytes must be those of a run without them.
struct TWorkersCase {
  const char* Says;
  int Workers;
  bool WriteAhead;
  bool ColdDisk = false;
  // Also playlists gathered over folders: a parent's over the root's.
  bool Gathered = false;
};

// As a cold disk answers: no first page is in memory, so the workers soon
// fetch each folder's first reads together and read the tags from the
// files the fetch opened.
class TColdDiskIo : public corvane::TReadAheadIo {
public:
  std::optional<corvane::TTagRead> ReadTag(const std::string& File, const corvane::TTagReader& Reader,
                                           corvane::TTagDetail Detail, corvane::TCacheProbe Probe) override {
    auto Read = TReadAheadIo::ReadTag(File, Reader, Detail, corvane::TCacheProbe::No);
    if (Read && Probe == corvane::TCacheProbe::Yes) Read->InMemory = false;
    return Read;
  }
  std::optional<std::vector<corvane::TFetchedFile>> FetchTogether(const std::string& Dir,
                                                                  const std::vector<std::string>& Names,
                                                                  const corvane::TTagReader& Reader,
                                                                  corvane::TTagDetail Detail) override {
    auto Files = TReadAheadIo::FetchTogether(Dir, Names, Reader, Detail);
    if (!Files) Refused = true;
    return Files;
  }
  std::optional<corvane::TTagRead> ReadFetchedTag(corvane::TFetchedFile Fetched, const std::string& Dir,
                                                  const corvane::TTagReader& Reader,
                                                  corvane::TTagDetail Detail) override {
    ++FetchedReads;
    return TReadAheadIo::ReadFetchedTag(std::move(Fetched), Dir, Reader, Detail);
  }
  std::atomic<bool> Refused = false;
  std::atomic<int> FetchedReads = 0;
};
void PrintTo(const TWorkersCase& Row, std::ostream* Out) { *Out << Row.Says; }

class TodaysRules : public testing::TestWithParam<TWorkersCase> {};

TEST_P(TodaysRules, WriteTheSameWithAndWithoutWorkers) {
  const auto ColdIo = std::make_shared<TColdDiskIo>();
  const auto RunOnce = [&](int Workers, bool WriteAhead) {
    TTempTree Tree;
    for (int Folder = 0; Folder < 12; ++Folder) {
      const std::string Dir = "music/" + std::to_string(Folder) + "/";
      for (int Track = 1; Track <= 12; ++Track)
        Tree.WriteTaggedMp3(Dir + std::to_string(Track) + ".mp3", Track % 5 ? "Abba" : "Guest",
                            Folder % 3 ? "Gold" : "Mix " + std::to_string(Track % 2));
      Tree.WriteFile(Dir + "cover.jpg", "jpeg");
    }
    Tree.MakeFolder("central");
    TRunOptions Options;
    Options.RootFolder = Tree.Path("music");
    Options.SaveToEveryFolder = true;
    Options.CentralFolder = Tree.Path("central");
    Options.Rules = TCollectionRules::Today;
    Options.Layout.LineEnd = TLineEnd::Lf;
    Options.GatherAlbums = GetParam().Gathered;
    Options.GatherParents = GetParam().Gathered ? 1 : 0;
    // Only a reader of every format says what it reads first, which a
    // cold disk is asked for ahead.
    TPlaylistEngine Engine(nullptr, GetParam().ColdDisk ? std::make_unique<corvane::TTagLibReader>() : nullptr);
    Engine.ReadAheadWorkers = Workers;
    if (WriteAhead) Engine.SlowWrite = {};
    if (Workers > 0 && GetParam().ColdDisk) Engine.ReadAheadIo = ColdIo;
    TMadeList Made;
    const TRunReport Report = Engine.Run(Options, Made);
    EXPECT_FALSE(Report.Error);
    // The workers did answer, or the rows would show nothing.
    EXPECT_EQ(Engine.ReadAheadCounts().TagsTaken > 0, Workers > 0);
    EXPECT_EQ(Engine.ReadAheadCounts().FoldersPrepared > 0, WriteAhead);
    std::map<std::string, std::string> Texts;
    // Each run has a tree of its own: lines are compared below its root.
    for (const std::string& Playlist : Tree.FindAll(".m3u")) {
      std::string Text = Tree.ReadFile(Playlist);
      for (std::size_t At = Text.find(Tree.Root()); At != std::string::npos; At = Text.find(Tree.Root()))
        Text.erase(At, Tree.Root().size());
      Texts[Playlist] = Text;
    }
    return std::pair(Texts, Report.Files);
  };
  const auto Alone = RunOnce(0, false);
  EXPECT_EQ(Alone.second, 144) << "covers are not tracks";
  EXPECT_EQ(Alone.first.size(), GetParam().Gathered ? 26u : 24u);
  EXPECT_EQ(RunOnce(GetParam().Workers, GetParam().WriteAhead), Alone);
  if (GetParam().ColdDisk) {
    if (ColdIo->Refused) GTEST_SKIP() << "the kernel offers no io_uring here";
    EXPECT_GT(ColdIo->FetchedReads, 0) << "no tag was read from a file fetched ahead";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, TodaysRules, testing::Values(
    TWorkersCase{"two workers reading every tag ahead", 2, false},
    TWorkersCase{"workers writing every playlist ahead", 2, true},
    TWorkersCase{"workers on a cold disk reading from the files they fetched", 2, false, true},
    TWorkersCase{"workers writing ahead beside playlists gathered over folders", 2, true, false, true}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace

namespace {

// A killed run leaves its hidden temporary files; the next run that lists
// the folder removes those that are old, never one a run at the same time
// may still be writing.
TEST(StaleTemporaryFiles, GoWhenTheWorkersListTheirFolderAndFreshOnesStay) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteFile("music/a/.corvane-stale00001", "left by a killed run");
  Tree.WriteFile("music/a/.corvane-fresh00001", "being written");
  const timespec TwoHoursAgo{::time(nullptr) - 2 * 3600, 0};
  const timespec Times[2] = {TwoHoursAgo, TwoHoursAgo};
  ASSERT_EQ(::utimensat(AT_FDCWD, Tree.Path("music/a/.corvane-stale00001").c_str(), Times, 0), 0);
  // The walk's first pause (after the file before the folder) lasts until
  // the workers, which list ahead of it, have swept, or long enough to say
  // they never will.
  Tree.WriteFile("music/0.txt");
  TFakePump Pump;
  Pump.RunAt(1, [&] {
    for (int Wait = 0; Wait < 500 && Tree.Exists("music/a/.corvane-stale00001"); ++Wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  TRunOptions Options;
  Options.RootFolder = Tree.Path("music");
  Options.SaveToEveryFolder = true;
  TPlaylistEngine Engine(&Pump);
  TMadeList Made;

  EXPECT_FALSE(Engine.Run(Options, Made).Error);
  EXPECT_EQ(Tree.List("music/a"), (std::vector<std::string>{".corvane-fresh00001", "1.mp3", "Abba - Gold.m3u"}));
}

}  // namespace
