// A sync over real trees: what it owns, and how it follows each kind of
// change so that the playlists always equal those of a fresh sync.
#include "playlist/SyncRun.h"

#include "id3/Id3v1Tag.h"
#include "playlist/Manifest.h"
#include "playlist/PlaylistEngine.h"
#include "readahead/ReadAheadIo.h"

#include <gtest/gtest.h>

#include "TempTree.h"
#include "TestName.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

class TRecorder : public TSyncObserver {
public:
  void SyncStep(const TSyncEvent& Event) override {
    if (OnStep) OnStep(Event);
    Steps.push_back(Event);
  }
  void FolderSkipped(const TFolderSkipped& Skipped) override { this->Skipped.push_back(Skipped.Folder); }
  std::function<void(const TSyncEvent&)> OnStep;
  std::vector<TSyncEvent> Steps;
  std::vector<std::string> Skipped;
};

// Until the coarse clock the kernel stamps changes with has moved on: a
// sync then trusts the stamps of what was just written. Setup, not an
// assertion: nothing waits for a result.
void LetTheClockTick() {
  const timespec Start = ChangeClockNow();
  while (true) {
    const timespec Now = ChangeClockNow();
    if (Now.tv_sec != Start.tv_sec || Now.tv_nsec != Start.tv_nsec) return;
  }
}

class SyncTree : public testing::Test {
public:
  SyncTree() {
    Tree.MakeFolder("m");
    Tree.MakeFolder("c");
    Album("m/Band/Album", "Band", "Album", {"01", "02"});
    Album("m/Other/Disc", "Other", "Disc", {"01"});
    Album("m/Third/X", "Third", "X", {"01"});
    Options.Rules = TCollectionRules::Today;
    Options.SaveToEveryFolder = true;
    Options.CentralFolder = Tree.Path("c");
    Options.RootFolders = {Tree.Path("m")};
    Options.Layout.Entries = TEntryStyle::Extended;
    Options.Layout.LineEnd = TLineEnd::Lf;
  }

  void Album(const std::string& Folder, const std::string& Artist, const std::string& Name,
             const std::vector<std::string>& Titles) const {
    for (const std::string& Title : Titles) Tree.WriteTaggedMp3(Folder + "/" + Title + ".mp3", Artist, Name, Title);
  }

  TSyncReport Sync(TRecorder& Recorder) {
    LetTheClockTick();
    return TSyncRun(Tags).Run(Options, Recorder);
  }
  TSyncReport Sync() {
    TRecorder Recorder;
    return Sync(Recorder);
  }

  // Every playlist in the tree, by path, with its bytes.
  std::map<std::string, std::string> Playlists() const {
    std::map<std::string, std::string> All;
    for (const std::string& Path : Tree.FindAll(".m3u")) All[Path] = Tree.ReadFile(Path);
    return All;
  }

  // What a first sync makes of the tree as it is, without Corvane's
  // playlists or manifest: the tree itself is left so.
  std::map<std::string, std::string> FreshSync(const std::set<std::string>& Persons) {
    for (const std::string& Path : Tree.FindAll(".m3u"))
      if (!Persons.contains(Path)) Tree.Remove(Path);
    Tree.Remove("c/.corvane-manifest");
    Sync();
    return Playlists();
  }

  TTempTree Tree;
  TId3v1Tag Tags;
  TRunOptions Options;
};

// One kind of change to a tree a sync has made its playlists for.
struct TChange {
  const char* Name;
  std::function<void(SyncTree&)> Make;
  std::set<std::string> Persons;  // playlists of a person's it adds
};

class SyncFollows : public SyncTree, public testing::WithParamInterface<TChange> {};

TEST_P(SyncFollows, AndItsPlaylistsEqualAFreshSyncs) {
  Sync();
  GetParam().Make(*this);
  std::map<std::string, std::string> PersonsBefore;
  for (const std::string& Path : GetParam().Persons) PersonsBefore[Path] = Tree.ReadFile(Path);
  const TSyncReport Report = Sync();
  EXPECT_FALSE(Report.Error) << *Report.Error;
  const std::map<std::string, std::string> Synced = Playlists();
  for (const auto& [Path, Bytes] : PersonsBefore) EXPECT_EQ(Tree.ReadFile(Path), Bytes) << Path;
  EXPECT_EQ(Synced, FreshSync(GetParam().Persons));
}

void Move(SyncTree& Test, const std::string& From, const std::string& To) {
  std::filesystem::rename(Test.Tree.Path(From), Test.Tree.Path(To));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncFollows,
    testing::Values(
        TChange{"a track added", [](SyncTree& T) { T.Album("m/Band/Album", "Band", "Album", {"03"}); }, {}},
        TChange{"a track removed", [](SyncTree& T) { T.Tree.Remove("m/Band/Album/02.mp3"); }, {}},
        TChange{"a track retagged", [](SyncTree& T) { T.Tree.WriteTaggedMp3("m/Band/Album/02.mp3", "Band", "Album", "Two"); }, {}},
        TChange{"an album renamed in its tags", [](SyncTree& T) { T.Album("m/Band/Album", "Band", "Later", {"01", "02"}); }, {}},
        TChange{"a folder renamed", [](SyncTree& T) { Move(T, "m/Other/Disc", "m/Other/Disc Two"); }, {}},
        TChange{"a folder renamed that names its playlist", [](SyncTree& T) {
                  T.Tree.Remove("m/Third/X/01.mp3");
                  T.Tree.WriteFile("m/Third/X/01.mp3", std::string(300, '\xFF'));
                  T.Tree.WriteFile("m/Third/X/02.mp3", std::string(300, '\xFF'));
                  Move(T, "m/Third/X", "m/Third/Y");
                }, {}},
        TChange{"a folder moved", [](SyncTree& T) { Move(T, "m/Third/X", "m/Band/X"); }, {}},
        TChange{"a folder deleted", [](SyncTree& T) { std::filesystem::remove_all(T.Tree.Path("m/Third")); }, {}},
        TChange{"its audio removed", [](SyncTree& T) {
                  T.Tree.Remove("m/Third/X/01.mp3");
                  T.Tree.WriteFile("m/Third/X/cover.jpg", "jpeg");
                }, {}},
        TChange{"a person's playlist added", [](SyncTree& T) { T.Tree.WriteFile("m/Band/Album/mine.m3u", "01.mp3\n"); },
                {"m/Band/Album/mine.m3u"}},
        TChange{"a person's playlist added to the central folder", [](SyncTree& T) {
                  T.Tree.WriteFile("c/Favourites.m3u", "x\n");
                }, {"c/Favourites.m3u"}},
        TChange{"a second album of the same name added", [](SyncTree& T) { T.Album("m/Z/Again", "Band", "Album", {"01"}); }, {}},
        TChange{"the first of two albums of one name deleted", [](SyncTree& T) {
                  T.Album("m/Band/Album", "Other", "Disc", {"01", "02"});
                  T.Tree.Remove("m/Other/Disc/01.mp3");
                }, {}},
        TChange{"its lines asked for as file URIs", [](SyncTree& T) { T.Options.Reader.Form = TPathForm::FileUri; }, {}},
        TChange{"its names asked for in a format of the user's", [](SyncTree& T) {
                  T.Options.NameFormat = std::get<TNameFormat>(TNameFormat::Parse("%album% by %artist%"));
                }, {}},
        TChange{"its own folders' playlists no longer asked for", [](SyncTree& T) { T.Options.SaveToEveryFolder = false; }, {}},
        TChange{"a track retagged after the manifest was lost", [](SyncTree& T) {
                  T.Tree.Remove("c/.corvane-manifest");
                  T.Sync();
                  T.Tree.WriteTaggedMp3("m/Band/Album/02.mp3", "Band", "Album", "Two");
                }, {}},
        TChange{"a folder moved and changed while a sync left it busy", [](SyncTree& T) {
                  Move(T, "m/Third/X", "m/Band/X");
                  T.Album("m/Band/X", "Third", "Later", {"01"});
                  TRecorder Recorder;
                  TSyncRun(T.Tags).Run(T.Options, Recorder, {}, {T.Tree.Path("m/Band/X/")});
                }, {}},
        TChange{"a folder moved into one left out", [](SyncTree& T) {
                  T.Tree.WriteFile("m/Other/.nomedia");
                  Move(T, "m/Third/X", "m/Other/X");
                }, {}},
        TChange{"nothing", [](SyncTree&) {}, {}}),
    [](const testing::TestParamInfo<TChange>& Info) { return TestName(Info.param.Name); });

TEST_F(SyncTree, OverAnUnchangedTreeReadsNoTagAndTouchesNoFile) {
  Sync();
  struct stat Before{}, After{};
  ASSERT_EQ(::stat(Tree.Path("m/Band/Album/Band - Album.m3u").c_str(), &Before), 0);
  // A second sync learns the stamps of what the first wrote; the third
  // must need nothing but them.
  Sync();
  TRecorder Recorder;
  const TSyncReport Report = Sync(Recorder);
  ASSERT_EQ(::stat(Tree.Path("m/Band/Album/Band - Album.m3u").c_str(), &After), 0);
  EXPECT_EQ(Report.FoldersRead, 0);
  EXPECT_TRUE(Recorder.Steps.empty());
  EXPECT_EQ(Report.Kept, 6);
  EXPECT_EQ(Before.st_mtim.tv_nsec, After.st_mtim.tv_nsec);
  EXPECT_EQ(Before.st_ctim.tv_nsec, After.st_ctim.tv_nsec);
}

TEST_F(SyncTree, InADryRunListsEveryStepAndWritesNothing) {
  Sync();
  Tree.Remove("m/Band/Album/02.mp3");
  Move(*this, "m/Other/Disc", "m/Other/Disc Two");
  std::filesystem::remove_all(Tree.Path("m/Third"));
  const std::map<std::string, std::string> Before = Playlists();
  const std::string Manifest = Tree.ReadFile("c/.corvane-manifest");
  Options.DryRun = true;
  TRecorder Recorder;
  Sync(Recorder);
  std::multiset<std::string> Steps;
  for (const TSyncEvent& Step : Recorder.Steps) {
    EXPECT_TRUE(Step.DryRun);
    Steps.insert(std::to_string(static_cast<int>(Step.Action)) + " " + Step.Path.substr(Tree.Root().size()));
  }
  EXPECT_EQ(Steps, (std::multiset<std::string>{"1 m/Band/Album/Band - Album.m3u", "1 c/Band - Album.m3u",
                                               "1 m/Other/Disc Two/Other - Disc.m3u", "1 c/Other - Disc.m3u",
                                               "3 c/Third - X.m3u"}));
  EXPECT_EQ(Playlists(), Before);
  EXPECT_EQ(Tree.ReadFile("c/.corvane-manifest"), Manifest);
}

// Who owns a playlist, after what happened to it or to the manifest.
struct TOwnership {
  const char* Name;
  bool SyncedFirst;
  std::function<void(SyncTree&)> Make;
  // The own playlist of m/Band/Album after a track is added there: Corvane's
  // (updated) or left exactly as it was.
  bool OursAfter;
};

class Ownership : public SyncTree, public testing::WithParamInterface<TOwnership> {};

TEST_P(Ownership, DecidesWhetherAChangedAlbumsPlaylistIsRewritten) {
  const std::string Own = "m/Band/Album/Band - Album.m3u";
  if (GetParam().SyncedFirst) Sync();
  GetParam().Make(*this);
  const std::string Before = Tree.Exists(Own) ? Tree.ReadFile(Own) : std::string();
  Album("m/Band/Album", "Band", "Album", {"03"});
  TRecorder Recorder;
  const TSyncReport Report = Sync(Recorder);
  EXPECT_FALSE(Report.Error);
  if (GetParam().OursAfter) {
    EXPECT_NE(Tree.ReadFile(Own).find("03.mp3"), std::string::npos);
    EXPECT_TRUE(Recorder.Skipped.empty());
  } else {
    EXPECT_EQ(Tree.ReadFile(Own), Before);
    EXPECT_EQ(Recorder.Skipped, std::vector<std::string>{Tree.Path("m/Band/Album/")});
  }
  // Whoever owns it, the folders nothing happened to keep their playlists.
  EXPECT_TRUE(Tree.Exists("m/Other/Disc/Other - Disc.m3u"));
  EXPECT_TRUE(Tree.Exists("c/Other - Disc.m3u"));
}

void FlipAByte(SyncTree& T, const std::string& Relative) {
  std::string Bytes = T.Tree.ReadFile(Relative);
  Bytes[Bytes.size() / 2] ^= 1;
  T.Tree.WriteFile(Relative, Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Ownership,
    testing::Values(
        TOwnership{"ours and unchanged", true, [](SyncTree&) {}, true},
        TOwnership{"ours but edited by a person", true,
                   [](SyncTree& T) { T.Tree.WriteFile("m/Band/Album/Band - Album.m3u", "my own order\n"); }, false},
        TOwnership{"a person's with our name", false,
                   [](SyncTree& T) { T.Tree.WriteFile("m/Band/Album/Band - Album.m3u", "#EXTM3U\n"); }, false},
        TOwnership{"ours with the manifest lost", true, [](SyncTree& T) { T.Tree.Remove("c/.corvane-manifest"); },
                   false},
        TOwnership{"ours with the manifest damaged", true, [](SyncTree& T) { FlipAByte(T, "c/.corvane-manifest"); },
                   false}),
    [](const testing::TestParamInfo<TOwnership>& Info) { return TestName(Info.param.Name); });

TEST_F(SyncTree, AndARunLeaveOutWhatIgnoreFilesAndExcludeCover) {
  Tree.WriteFile("m/Band/Album/.nomedia");
  Tree.WriteFile("m/Other/.ignore", "Disc/\n");
  Options.Exclusions.Patterns = {"Third"};
  TRecorder Recorder;
  TPlaylistEngine Engine(nullptr, std::make_unique<TId3v1Tag>());
  Engine.Run(Options, Recorder);
  EXPECT_TRUE(Playlists().empty());
  Options.Exclusions = {false, {}};
  Sync();
  EXPECT_EQ(Playlists().size(), 6u);
  // Left out again: a sync removes what it made for them.
  Options.Exclusions = {true, {"Third"}};
  Sync();
  EXPECT_TRUE(Playlists().empty());
}

TEST_F(SyncTree, ThatCannotSaveItsManifestWritesNothing) {
  Tree.MakeFolder("c/.corvane-manifest");
  const TSyncReport Report = Sync();
  EXPECT_TRUE(Report.Error);
  EXPECT_TRUE(Playlists().empty());
}

// As a run numbers central names where the file system is blind to case:
// else the second album's copy would take the first's file, and each sync
// would write them again.
TEST_F(SyncTree, NumbersCentralNamesAlikeButForCaseWhereTheyAreOneFile) {
  Album("m/Loud/Album", "BAND", "ALBUM", {"01"});
  Options.Reader.FoldedCentralNames = true;
  Sync();
  EXPECT_TRUE(Tree.Exists("c/Band - Album.m3u"));
  EXPECT_TRUE(Tree.Exists("c/BAND - ALBUM (2).m3u"));
  TRecorder Again;
  Sync(Again);
  EXPECT_TRUE(Again.Steps.empty());
}

// An unmounted share leaves its mount point empty: nothing it held is gone.
TEST_F(SyncTree, OverARootLeftEmptyChangesNothing) {
  Sync();
  const std::map<std::string, std::string> Before = Playlists();
  const std::string Manifest = Tree.ReadFile("c/.corvane-manifest");
  std::filesystem::rename(Tree.Path("m"), Tree.Path("away"));
  Tree.MakeFolder("m");
  const TSyncReport Report = Sync();
  ASSERT_TRUE(Report.Error);
  EXPECT_NE(Report.Error->find(Tree.Path("m")), std::string::npos) << *Report.Error;
  EXPECT_EQ(Report.Removed, 0);
  EXPECT_EQ(Tree.ReadFile("c/.corvane-manifest"), Manifest);
  std::filesystem::remove(Tree.Path("m"));
  std::filesystem::rename(Tree.Path("away"), Tree.Path("m"));
  EXPECT_EQ(Playlists(), Before);
}

TEST_F(SyncTree, WithTheManifestLostTakesBackOnlyWhatItWouldWriteAgain) {
  Sync();
  Tree.Remove("c/.corvane-manifest");
  Tree.WriteFile("m/Third/X/Third - X.m3u", "edited\n");
  Sync();
  // Proved again by their bytes: later changes reach them.
  Album("m/Other/Disc", "Other", "Disc", {"02"});
  Album("m/Third/X", "Third", "X", {"02"});
  Sync();
  EXPECT_NE(Tree.ReadFile("m/Other/Disc/Other - Disc.m3u").find("02.mp3"), std::string::npos);
  EXPECT_EQ(Tree.ReadFile("m/Third/X/Third - X.m3u"), "edited\n");
}

TEST_F(SyncTree, AfterAKilledSyncOwnsEverythingItCommitted) {
  Sync();
  Album("m/Band/Album", "Band", "Album", {"03"});
  Move(*this, "m/Other/Disc", "m/Other/Disc Two");
  Album("m/New/One", "New", "One", {"01"});
  LetTheClockTick();
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    // Killed right after its second commit, before any manifest after it.
    TRecorder Recorder;
    int Commits = 0;
    Recorder.OnStep = [&](const TSyncEvent&) {
      if (++Commits == 2) ::raise(SIGKILL);
    };
    TSyncRun(Tags).Run(Options, Recorder);
    ::_exit(0);
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL);
  EXPECT_TRUE(ParseManifest(Tree.ReadFile("c/.corvane-manifest")));
  for (const std::string& Path : Tree.List("m/Band/Album")) EXPECT_FALSE(Path.starts_with(".corvane-")) << Path;
  TRecorder Recorder;
  const TSyncReport Report = Sync(Recorder);
  EXPECT_TRUE(Recorder.Skipped.empty());
  EXPECT_EQ(Report.NamesHeld, 0);
  EXPECT_EQ(Playlists(), FreshSync({}));
}

// A root given twice ("/m" and "/m/"), or one inside another, is one tree:
// walked twice, each folder's playlist would be wanted twice and the second
// taken for a person's, and the second manifest save would empty the first.
TEST_F(SyncTree, OverARootGivenTwiceKeepsOneRecordOfEachPlaylist) {
  Options.CentralFolder.reset();
  Options.RootFolders = {Tree.Path("m"), Tree.Path("m") + "/", Tree.Path("m/Band")};
  for (int Round = 0; Round < 2; ++Round) {
    const TSyncReport Report = Sync();
    EXPECT_FALSE(Report.Error);
    EXPECT_EQ(Report.NamesHeld, 0);
    // The inner root keeps the records below it.
    std::size_t Records = 0;
    for (const char* Place : {"m/.corvane-manifest", "m/Band/.corvane-manifest"}) {
      const std::optional<TManifest> Manifest = ParseManifest(Tree.ReadFile(Place));
      ASSERT_TRUE(Manifest) << Place;
      Records += Manifest->Entries.size();
    }
    EXPECT_EQ(Records, 3u) << Round;
  }
  Album("m/Band/Album", "Band", "Album", {"03"});
  Sync();
  EXPECT_NE(Tree.ReadFile("m/Band/Album/Band - Album.m3u").find("03.mp3"), std::string::npos);
}

}  // namespace
