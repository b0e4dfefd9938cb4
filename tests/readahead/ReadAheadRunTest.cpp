// The run with workers reading ahead must do exactly what it does without
// them, and must let a Cancel or close through while a worker hangs.
#include "playlist/RunPresenter.h"

#include "FakePump.h"
#include "FakeRunWindow.h"
#include "ReadAheadTestSupport.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

using namespace corvane;

namespace {

using namespace std::chrono_literals;

// The plain file-system reads, watched: which folders and tags the workers
// have read, and one call that hangs, as on a dead share, until released.
// With StampsLag, folders are on a share whose client keeps their
// attributes: each folder's stamp stays the first one seen, whatever
// changes there since, while its names are always the server's own.
class TWatchedIo : public TReadAheadIo {
public:
  std::string HeldFolder, HeldFile;  // a read of this one hangs
  int HeldRead = 1;                   // which read: the second of a folder is the one after writing ahead
  TGate Entered, Release, Returned;
  bool StampsLag = false;

  TFolderRead ReadFolder(const std::string& Dir) override {
    const bool Hold = Dir == HeldFolder && TakeHold(Dir);
    if (Hold) HoldHere();
    TFolderRead Read = StampsLag ? ReadFolderWith(Dir, TFolderStamps::MayLag) : TReadAheadIo::ReadFolder(Dir);
    Note(Dir);
    if (Hold) Returned.Open();
    return Read;
  }

  std::optional<TChangeStamp> StampOf(const std::string& Path) override {
    if (!StampsLag) return TReadAheadIo::StampOf(Path);
    const std::lock_guard Lock(FMutex);
    const auto Kept = FStamps.find(Path);
    if (Kept != FStamps.end()) return Kept->second;
    return FStamps[Path] = TReadAheadIo::StampOf(Path);
  }

  std::optional<TTagRead> ReadTag(const std::string& File, const TTagReader& Reader, TTagDetail Detail,
                                  TCacheProbe Probe) override {
    const bool Hold = File == HeldFile && TakeHold(File);
    if (Hold) HoldHere();
    std::optional<TTagRead> Read = TReadAheadIo::ReadTag(File, Reader, Detail, Probe);
    Note(File);
    if (Hold) Returned.Open();
    return Read;
  }

  // Waits until every path in Wanted has been read by a worker Times times
  // (a folder is read twice when the workers wrote its playlists ahead).
  bool AwaitRead(const std::vector<std::string>& Wanted, int Times = 1) {
    std::unique_lock Lock(FMutex);
    return FChanged.wait_for(Lock, 20s, [&] {
      return std::all_of(Wanted.begin(), Wanted.end(), [&](const std::string& P) { return FRead[P] >= Times; });
    });
  }

private:
  bool TakeHold(const std::string& Path) {
    const std::lock_guard Lock(FMutex);
    return ++FStarted[Path] == HeldRead;
  }
  void HoldHere() {
    Entered.Open();
    Release.Await();
  }
  void Note(const std::string& Path) {
    const std::lock_guard Lock(FMutex);
    ++FRead[Path];
    FChanged.notify_all();
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  std::map<std::string, int> FRead, FStarted;
  std::map<std::string, std::optional<TChangeStamp>> FStamps;
};

// Hidden temporary files of playlist writes anywhere in the tree outside
// the folder Stuck: none may outlive a run, however it ended. Those written
// ahead and not used are removed by the workers, which may still be at it
// when the run returns; a worker stuck in a call keeps its folder's.
std::vector<std::string> TemporaryFilesLeft(const TTempTree& Tree, const std::string& Stuck = {}) {
  std::vector<std::string> Found;
  for (const auto Until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < Until;
       std::this_thread::sleep_for(1ms)) {
    Found.clear();
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Tree.Root())) {
      const std::string Path = Entry.path().string();
      if (Entry.path().filename().string().rfind(".corvane-", 0) == 0 && (Stuck.empty() || Path.rfind(Stuck, 0) != 0))
        Found.push_back(Path);
    }
    if (Found.empty()) break;
  }
  return Found;
}

class TRunRig {
public:
  explicit TRunRig(int Workers) {
    FindFile1.SetFileMask("*.mp3");
    FindFile1.OnFileFound = corvane::ForwardFileFound([this](const std::string& LongFileName, const std::string& Path) {
      if (BeforeFile) BeforeFile(Path + LongFileName);
      Events.push_back("file " + Relative(Path + LongFileName));
      Run.FileFound(LongFileName, Path);
    });
    FindFile1.OnBeforeDirSearched = [this](TFindFile&, const std::string& Dir) {
      Events.push_back("enter " + Relative(Dir));
    };
    FindFile1.OnAfterDirSearched = [this](TFindFile&, const std::string& Dir) {
      Events.push_back("leave " + Relative(Dir));
    };
    Window.Opts.RootFolder = Tree.Path("music");
    Window.Opts.SaveToEveryFolder = true;
    Run.Engine().ReadAheadWorkers = Workers;
    Run.Engine().ReadAheadIo = Io;
  }

  // Both destinations: every folder's own playlist and a central copy.
  void SaveCentrally() {
    Tree.MakeFolder("central");
    Window.Opts.CentralFolder = Tree.Path("central");
  }

  // As on slow storage from the first folder on: the workers write the
  // playlists ahead, and a folder's two are written at the same time.
  void WriteAhead() { Run.Engine().SlowWrite = {}; }

  std::string Relative(const std::string& Path) const {
    return Path.compare(0, Tree.Root().size(), Tree.Root()) == 0 ? Path.substr(Tree.Root().size()) : Path;
  }

  // Every playlist with its text, the tree's root taken out of it.
  std::vector<std::string> Playlists() const {
    std::vector<std::string> Found;
    for (const std::string& Name : Tree.FindAll(".m3u")) {
      std::string Text = Tree.ReadFile(Name);
      for (std::size_t At = Text.find(Tree.Root()); At != std::string::npos; At = Text.find(Tree.Root()))
        Text.replace(At, Tree.Root().size(), "<root>/");
      Found.push_back(Name + ":\n" + Text);
    }
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  TTempTree Tree;
  std::shared_ptr<TWatchedIo> Io = std::make_shared<TWatchedIo>();
  TFakePump Pump;
  TFindFile FindFile1{&Pump};
  TId3v1Tag Id3v1Tag1;
  TFakeWindow Window;
  TRunPresenter Run{FindFile1, Id3v1Tag1, Window};
  std::vector<std::string> Events;
  std::function<void(const std::string& File)> BeforeFile;
};

// Folders the read-ahead gets wrong or cannot read ahead usefully: a pipe,
// a folder and a dangling link named like tracks, a link loop, files without
// tags, and folders that change after the workers read them.
void MakeAwkwardTree(const TTempTree& Tree) {
  Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/02.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/sub/01.mp3", "Sub", "One");
  Tree.WriteTaggedMp3("music/b/01.mp3", "Blur", "Parklife");
  Tree.WriteFile("music/b/02.mp3", std::string(300, 'x'));  // no tag, last
  Tree.WriteTaggedMp3("music/c/01.mp3", "Cure", "Disintegration");
  ASSERT_EQ(::mkfifo(Tree.Path("music/c/pipe.mp3").c_str(), 0644), 0);
  Tree.WriteTaggedMp3("music/d/x.mp3/01.mp3", "Deep", "Down");
  Tree.WriteTaggedMp3("music/e/01.mp3", "Elbow", "Seldom");
  Tree.WriteTaggedMp3("music/e/02.mp3", "Elbow", "Vanished");
  Tree.WriteTaggedMp3("music/f/01.mp3", "Faith", "Gone");
  Tree.WriteTaggedMp3("music/g/01.mp3", "Gorillaz", "Demon");
  Tree.Link("..", "music/g/loop");
  Tree.WriteTaggedMp3("music/h/01.mp3", "Hole", "Live");
  Tree.WriteTaggedMp3("music/i/01.mp3", "Iggy", "Idiot");
  Tree.WriteFile("music/j/01.mp3", "short");
  Tree.Link("nowhere", "music/j/dangling.mp3");
  Tree.WriteFile("music/k/old.m3u", "kept\r\n");
  Tree.WriteTaggedMp3("music/k/01.mp3", "Kinks", "Arthur");
  Tree.WriteTaggedMp3("music/l/01.mp3", "Lorde", "Melodrama");
  LetTheChangeClockPass(Tree);
}

void Rename(const TTempTree& Tree, const std::string& From, const std::string& To) {
  EXPECT_EQ(::rename(Tree.Path(From).c_str(), Tree.Path(To).c_str()), 0) << From;
}

// Changes made while the walk is in the first folder, to folders after it.
void ChangeTheTreeAhead(const TTempTree& Tree) {
  Tree.Remove("music/e/02.mp3");
  Tree.Remove("music/f/01.mp3");
  Tree.Remove("music/f");
  Tree.WriteTaggedMp3("music/h/01.mp3", "Hole", "Changed");
  Tree.WriteTaggedMp3("music/i/02.mp3", "Iggy", "Added");
  Tree.WriteTaggedMp3("music/g/00.mp3", "Gorillaz", "Demon");  // same name, one more line
  Rename(Tree, "music/b/01.mp3", "music/b/00.mp3");
  Tree.WriteFile("music/j/mine.m3u", "a person's\r\n");
  // Renamed away, out of the walk, and made again with the same file.
  Rename(Tree, "music/l", "l-away");
  Tree.MakeFolder("music/l");
  Rename(Tree, "l-away/01.mp3", "music/l/01.mp3");
}

struct TSameCase {
  std::string Says;
  int Workers;
  TNaming Naming;
  bool WriteEvenIfExists;
  bool Central = false;
  bool WriteAhead = false;
  bool StampsLag = false;  // on a share whose client keeps folders' attributes
};

void PrintTo(const TSameCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadRun : public testing::TestWithParam<TSameCase> {};

TEST_P(ReadAheadRun, DoesExactlyWhatTheRunWithoutWorkersDoes) {
  struct TOutcome {
    std::vector<std::string> Events, Playlists;
    std::string Status, Mp3Label, PlaylistLabel;
    TReadAheadCounts Counts;
  };
  auto RunOnce = [](int Workers) {
    TRunRig Rig(Workers);
    MakeAwkwardTree(Rig.Tree);
    Rig.Window.Opts.Naming = GetParam().Naming;
    Rig.Window.Opts.WriteEvenIfExists = GetParam().WriteEvenIfExists;
    if (GetParam().Central) Rig.SaveCentrally();
    if (GetParam().WriteAhead) Rig.WriteAhead();
    Rig.Io->StampsLag = GetParam().StampsLag;
    bool Changed = false;
    Rig.BeforeFile = [&](const std::string&) {
      if (std::exchange(Changed, true)) return;
      // The workers must have read every folder, so that the results for
      // those about to change are stale rather than merely late.
      if (Workers > 0) {
        std::vector<std::string> Wanted;
        for (const char* Folder : {"music/a/sub/", "music/b/", "music/c/", "music/d/x.mp3/", "music/e/", "music/f/",
                                   "music/g/", "music/h/", "music/i/", "music/j/", "music/k/", "music/l/"})
          Wanted.push_back(Rig.Tree.Path(Folder));
        if (GetParam().Naming == TNaming::ByTags)
          for (const char* File : {"music/e/02.mp3", "music/h/01.mp3"}) Wanted.push_back(Rig.Tree.Path(File));
        EXPECT_TRUE(Rig.Io->AwaitRead(Wanted));
        // And written the playlists of those about to change ahead, so that
        // those are wrong by the time the walk comes to them.
        if (GetParam().WriteAhead) {
          EXPECT_TRUE(Rig.Io->AwaitRead(
              {Rig.Tree.Path("music/e/"), Rig.Tree.Path("music/f/"), Rig.Tree.Path("music/g/"),
               Rig.Tree.Path("music/h/"), Rig.Tree.Path("music/i/"), Rig.Tree.Path("music/l/")},
              2));
        }
      }
      ChangeTheTreeAhead(Rig.Tree);
    };
    Rig.Run.StartOrCancel();
    EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
    return TOutcome{Rig.Events, Rig.Playlists(), Rig.Window.Status, Rig.Window.Mp3Label, Rig.Window.PlaylistLabel,
                    Rig.Run.Engine().ReadAheadCounts()};
  };

  const TOutcome Alone = RunOnce(0);
  const TOutcome Ahead = RunOnce(GetParam().Workers);
  EXPECT_EQ(Ahead.Events, Alone.Events);
  EXPECT_EQ(Ahead.Playlists, Alone.Playlists);
  EXPECT_EQ(Ahead.Status, "Finished");
  EXPECT_EQ(std::tie(Ahead.Status, Ahead.Mp3Label, Ahead.PlaylistLabel),
            std::tie(Alone.Status, Alone.Mp3Label, Alone.PlaylistLabel));
  // Both paths were taken: answers from the workers, and misses on what changed.
  EXPECT_GT(Ahead.Counts.ListingsTaken, 0);
  EXPECT_GT(Ahead.Counts.Misses, 0);
  if (GetParam().Naming == TNaming::ByTags) {
    EXPECT_GT(Ahead.Counts.TagsTaken, 0);
  }
  if (GetParam().WriteAhead) {
    EXPECT_GT(Ahead.Counts.FoldersPrepared, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadRun,
    testing::Values(TSameCase{"eight workers naming by tags overwriting", 8, TNaming::ByTags, true},
                    TSameCase{"eight workers naming by tags keeping existing playlists", 8, TNaming::ByTags, false},
                    TSameCase{"one worker naming by folder keeping existing playlists", 1, TNaming::ByFolder, false},
                    TSameCase{"two workers with central copies overwriting", 2, TNaming::ByTags, true, true},
                    TSameCase{"eight workers with central copies keeping existing playlists", 8, TNaming::ByTags,
                              false, true},
                    TSameCase{"two workers writing ahead naming by tags overwriting", 2, TNaming::ByTags, true, false,
                              true},
                    TSameCase{"one worker writing ahead naming by folder keeping existing playlists", 1,
                              TNaming::ByFolder, false, false, true},
                    TSameCase{"two workers writing central copies ahead overwriting", 2, TNaming::ByTags, true, true,
                              true},
                    TSameCase{"eight workers writing central copies ahead keeping existing playlists", 8,
                              TNaming::ByTags, false, true, true},
                    TSameCase{"eight workers on a share whose stamps lag naming by tags keeping existing playlists",
                              8, TNaming::ByTags, false, false, false, true},
                    TSameCase{"one worker on a share whose stamps lag naming by folder overwriting", 1,
                              TNaming::ByFolder, true, false, false, true},
                    TSameCase{"two workers writing central copies ahead on a share whose stamps lag overwriting", 2,
                              TNaming::ByTags, true, true, true, true},
                    TSameCase{"eight workers writing ahead on a share whose stamps lag keeping existing playlists",
                              8, TNaming::ByTags, false, false, true, true}),
    [](const testing::TestParamInfo<TSameCase>& Info) { return TestName(Info.param.Says); });

struct THangCase {
  std::string Says;
  std::string HeldFolder, HeldFile;  // relative to the tree
  bool Close;                        // else Cancel
  int HeldRead = 1;                  // 2: the folder's read after its playlists were written ahead
};

void PrintTo(const THangCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadHang : public testing::TestWithParam<THangCase> {};

// The second folder's listing (the first, or the one after its playlists
// were written ahead) or the first folder's naming tag hangs in a worker;
// the user cancels or closes while the run waits for it.
TEST_P(ReadAheadHang, CancelOrCloseEndsTheRunAndANewStartWorks) {
  const THangCase& Row = GetParam();
  TRunRig Rig(4);
  Rig.SaveCentrally();
  Rig.WriteAhead();
  // Written before the user acts, so that folder a's two playlists, if
  // written at all, go out at the same time.
  Rig.Tree.WriteTaggedMp3("music/0/01.mp3", "Zero", "First");
  Rig.Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
  Rig.Tree.WriteTaggedMp3("music/a/02.mp3", "Abba", "Gold");
  Rig.Tree.WriteTaggedMp3("music/b/01.mp3", "Blur", "Parklife");
  LetTheChangeClockPass(Rig.Tree);
  Rig.Io->HeldFolder = Row.HeldFolder.empty() ? "" : Rig.Tree.Path(Row.HeldFolder);
  Rig.Io->HeldFile = Row.HeldFile.empty() ? "" : Rig.Tree.Path(Row.HeldFile);
  Rig.Io->HeldRead = Row.HeldRead;
  // Armed when the walk comes to the hanging call; the user acts once.
  bool Armed = false, Acted = false;
  Rig.Pump.OnPump = [&](int) {
    if (!Armed || std::exchange(Acted, true)) return;
    Armed = false;
    if (Row.Close) Rig.Pump.Ending = true;
    else Rig.Run.StartOrCancel();
  };
  // The user acts at the first pump after the walk comes to the hanging
  // call: the folder's scan, or the file that makes folder a flush.
  const std::string Second = Rig.Tree.Path("music/b/");
  Rig.FindFile1.OnBeforeDirSearched = [&](TFindFile&, const std::string& Dir) {
    if (Dir == Second && !Row.HeldFolder.empty()) Armed = true;
  };
  bool First = true;
  Rig.BeforeFile = [&](const std::string& File) {
    if (std::exchange(First, false)) {
      EXPECT_TRUE(Rig.Io->Entered.Await());
    }
    if (File.compare(0, Second.size(), Second) == 0 && !Row.HeldFile.empty()) Armed = true;
  };

  Rig.Run.StartOrCancel();

  EXPECT_FALSE(Rig.Io->Returned.IsOpen()) << "the run waited for the hanging call";
  EXPECT_FALSE(Rig.Run.Running());
  EXPECT_EQ(Rig.Window.Caption, "Start");
  EXPECT_EQ(Rig.Window.Status, Row.Close ? "Finished" : "Cancelled...");
  // A close still writes the folder in progress; a Cancel drops it.
  EXPECT_EQ(Rig.Tree.Exists("music/a/Abba - Gold.m3u"), Row.Close);
  EXPECT_EQ(Rig.Tree.Exists("central/Abba - Gold.m3u"), Row.Close);
  EXPECT_TRUE(Rig.Tree.Exists("central/Zero - First.m3u"));
  EXPECT_EQ(TemporaryFilesLeft(Rig.Tree, Rig.Io->HeldFolder), std::vector<std::string>{});

  Rig.Pump.Ending = false;
  Rig.Tree.Remove("music/a/Abba - Gold.m3u");
  Rig.Tree.Remove("music/b/Blur - Parklife.m3u");
  Rig.Run.StartOrCancel();
  EXPECT_EQ(Rig.Window.Status, "Finished");
  EXPECT_TRUE(Rig.Tree.Exists("music/a/Abba - Gold.m3u"));
  EXPECT_TRUE(Rig.Tree.Exists("music/b/Blur - Parklife.m3u"));
  EXPECT_EQ(Rig.Tree.List("central"),
            (std::vector<std::string>{"Abba - Gold.m3u", "Blur - Parklife.m3u", "Zero - First.m3u"}));

  // The stuck worker ends on its own once its call returns, and removes
  // what it wrote ahead.
  Rig.Io->Release.Open();
  EXPECT_TRUE(Rig.Io->Returned.Await());
  EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadHang,
    testing::Values(THangCase{"cancel while a folder listing hangs", "music/b/", "", false},
                    THangCase{"cancel while a folder written ahead is read again", "music/b/", "", false, 2},
                    THangCase{"close while a folder written ahead is read again", "music/b/", "", true, 2},
                    THangCase{"close while a folder listing hangs", "music/b/", "", true},
                    THangCase{"cancel while a naming tag read hangs", "", "music/a/02.mp3", false},
                    THangCase{"close while a naming tag read hangs", "", "music/a/02.mp3", true}),
    [](const testing::TestParamInfo<THangCase>& Info) { return TestName(Info.param.Says); });

// The last folder is written after the walk has ended, while its naming tag
// hangs in a worker. A Cancel there, with a Start queued behind it, ends
// the run; the Start must not begin a second run inside the first.
TEST(ReadAheadLastFolder, StartQueuedBehindACancelWaitsForTheRunToEnd) {
  TRunRig Rig(4);
  Rig.Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
  Rig.Tree.WriteTaggedMp3("music/b/01.mp3", "Blur", "Parklife");
  LetTheChangeClockPass(Rig.Tree);
  Rig.Io->HeldFile = Rig.Tree.Path("music/b/01.mp3");
  Rig.BeforeFile = [&](const std::string& File) {
    if (File == Rig.Io->HeldFile) {
      EXPECT_TRUE(Rig.Io->Entered.Await());
    }
  };
  bool Acted = false;
  Rig.Pump.OnPump = [&](int) {
    if (Rig.FindFile1.Searching() || std::exchange(Acted, true)) return;
    Rig.Run.StartOrCancel();  // Cancel
    Rig.Run.StartOrCancel();  // a Start still in the queue
  };

  Rig.Run.StartOrCancel();

  EXPECT_TRUE(Acted) << "the last folder's write waited for its tag";
  EXPECT_EQ(std::count(Rig.Events.begin(), Rig.Events.end(), "enter music/"), 1) << "a second walk began";
  EXPECT_FALSE(Rig.Run.Running());
  EXPECT_EQ(Rig.Window.Status, "Cancelled...");
  EXPECT_EQ(Rig.Window.Caption, "Start");
  EXPECT_FALSE(Rig.Tree.Exists("music/b/Blur - Parklife.m3u")) << "the folder in progress gets no playlist";

  Rig.Io->Release.Open();
  EXPECT_TRUE(Rig.Io->Returned.Await());
}

// Playlists written ahead for folders the walk never reaches are removed
// after a Cancel, and the next Start writes every folder's as usual.
TEST(ReadAheadWritingAhead, CancelLeavesNothingWrittenAheadAndANewStartWritesEveryFolder) {
  TRunRig Rig(4);
  Rig.SaveCentrally();
  Rig.WriteAhead();
  std::vector<std::string> Later;
  for (const std::string Name : {"a", "b", "c", "d", "e", "f", "g", "h"}) {
    Rig.Tree.WriteTaggedMp3("music/" + Name + "/01.mp3", "Artist " + Name, "Album");
    if (Name > "b") Later.push_back(Rig.Tree.Path("music/" + Name + "/"));
  }
  LetTheChangeClockPass(Rig.Tree);
  // The user cancels in folder b, once every later folder's playlists are written ahead.
  bool Armed = false;
  Rig.BeforeFile = [&](const std::string& File) {
    if (File != Rig.Tree.Path("music/b/01.mp3")) return;
    EXPECT_TRUE(Rig.Io->AwaitRead(Later, 2));
    Armed = true;
  };
  Rig.Pump.OnPump = [&](int) {
    if (std::exchange(Armed, false)) Rig.Run.StartOrCancel();
  };

  Rig.Run.StartOrCancel();

  EXPECT_EQ(Rig.Window.Status, "Cancelled...");
  EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
  EXPECT_EQ(Rig.Tree.FindAll(".m3u"),
            (std::vector<std::string>{"central/Artist a - Album.m3u", "music/a/Artist a - Album.m3u"}));
  EXPECT_GT(Rig.Run.Engine().ReadAheadCounts().FoldersPrepared, 0);

  Rig.BeforeFile = nullptr;
  Rig.Run.StartOrCancel();
  EXPECT_EQ(Rig.Window.Status, "Finished");
  EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
  EXPECT_EQ(Rig.Tree.FindAll(".m3u").size(), 16u);
}

struct TWriteErrorCase {
  std::string Says;
  std::string Blocked;  // a folder where a playlist would go, relative to the tree
  // Made only once the workers wrote folder b's playlists ahead, else from the start.
  bool AfterWritingAhead = false;
};

void PrintTo(const TWriteErrorCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadWriteError : public testing::TestWithParam<TWriteErrorCase> {};

// With workers a folder's two playlists are written at once, or ahead of
// the walk; the run must still stop at the same file with the same error,
// keep what was put in place before it, and leave nothing of the other
// half-done write.
TEST_P(ReadAheadWriteError, StopsWhereAndAsTheRunWithoutWorkersDoes) {
  struct TOutcome {
    std::vector<std::string> Events, Playlists;
    std::string Error;
  };
  auto RunOnce = [](int Workers) {
    TRunRig Rig(Workers);
    Rig.SaveCentrally();
    Rig.WriteAhead();
    Rig.Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
    Rig.Tree.WriteTaggedMp3("music/b/01.mp3", "Blur", "Parklife");
    Rig.Tree.WriteTaggedMp3("music/c/01.mp3", "Cure", "Faith");
    const auto Block = [&] { Rig.Tree.MakeFolder(GetParam().Blocked + "/x"); };
    if (GetParam().AfterWritingAhead) {
      Rig.BeforeFile = [&, Blocked = false](const std::string&) mutable {
        if (std::exchange(Blocked, true)) return;
        if (Workers > 0) {
          EXPECT_TRUE(Rig.Io->AwaitRead({Rig.Tree.Path("music/b/")}, 2));
        }
        Block();
      };
    } else {
      Block();
    }
    LetTheChangeClockPass(Rig.Tree);
    TOutcome Outcome;
    try {
      Rig.Run.StartOrCancel();
    } catch (const std::exception& Error) {
      Outcome.Error = Error.what();
      const std::size_t Root = Outcome.Error.find(Rig.Tree.Root());
      if (Root != std::string::npos) Outcome.Error.replace(Root, Rig.Tree.Root().size(), "<root>/");
    }
    EXPECT_EQ(Rig.Window.Status, "Finished");
    EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
    Outcome.Events = Rig.Events;
    Outcome.Playlists = Rig.Playlists();
    return Outcome;
  };

  const TOutcome Alone = RunOnce(0);
  const TOutcome Ahead = RunOnce(4);
  EXPECT_NE(Alone.Error, "");
  EXPECT_EQ(Ahead.Error, Alone.Error);
  EXPECT_EQ(Ahead.Events, Alone.Events);
  EXPECT_EQ(Ahead.Playlists, Alone.Playlists);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadWriteError,
    testing::Values(TWriteErrorCase{"the folder's own playlist cannot be written", "music/b/Blur - Parklife.m3u"},
                    TWriteErrorCase{"the central copy cannot be written", "central/Blur - Parklife.m3u"},
                    TWriteErrorCase{"the own playlist written ahead cannot be put in place",
                                    "music/b/Blur - Parklife.m3u", true},
                    TWriteErrorCase{"the central copy written ahead cannot be put in place",
                                    "central/Blur - Parklife.m3u", true}),
    [](const testing::TestParamInfo<TWriteErrorCase>& Info) { return TestName(Info.param.Says); });

struct TAppearsCase {
  std::string Says;
  std::string Appears;  // relative to the tree
  bool WriteEvenIfExists;
};

void PrintTo(const TAppearsCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadAheadAppears : public testing::TestWithParam<TAppearsCase> {};

// A file that appears by a playlist's name once the playlist was written
// ahead, where the run replaces what is there, is replaced as the run
// without workers replaces it: with the new text, keeping the file's mode.
TEST_P(ReadAheadAppears, AFileAppearingByAPlaylistsNameAfterItWasWrittenAheadIsReplacedAsWithoutWorkers) {
  const TAppearsCase& Row = GetParam();
  const auto RunOnce = [&](int Workers) {
    TRunRig Rig(Workers);
    Rig.SaveCentrally();
    Rig.WriteAhead();
    Rig.Window.Opts.WriteEvenIfExists = Row.WriteEvenIfExists;
    Rig.Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
    Rig.Tree.WriteTaggedMp3("music/b/01.mp3", "Blur", "Parklife");
    Rig.Tree.WriteTaggedMp3("music/c/01.mp3", "Cure", "Faith");
    LetTheChangeClockPass(Rig.Tree);
    Rig.BeforeFile = [&, Made = false](const std::string&) mutable {
      if (std::exchange(Made, true)) return;
      if (Workers > 0) {
        EXPECT_TRUE(Rig.Io->AwaitRead({Rig.Tree.Path("music/b/")}, 2));
      }
      Rig.Tree.WriteFile(Row.Appears, "theirs\r\n");
      ::chmod(Rig.Tree.Path(Row.Appears).c_str(), 0600);
    };
    Rig.Run.StartOrCancel();
    EXPECT_EQ(Rig.Window.Status, "Finished");
    EXPECT_EQ(TemporaryFilesLeft(Rig.Tree), std::vector<std::string>{});
    struct stat Info{};
    EXPECT_EQ(::stat(Rig.Tree.Path(Row.Appears).c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 07777, 0600u);
    return std::pair(Rig.Events, Rig.Playlists());
  };
  const auto Alone = RunOnce(0);
  EXPECT_EQ(std::find(Alone.second.begin(), Alone.second.end(), Row.Appears + ":\ntheirs\r\n"), Alone.second.end())
      << "the run without workers did not replace the file";
  EXPECT_EQ(RunOnce(4), Alone);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReadAheadAppears,
    testing::Values(TAppearsCase{"a central copy", "central/Blur - Parklife.m3u", false},
                    TAppearsCase{"a folder's own playlist overwriting", "music/b/Blur - Parklife.m3u", true}),
    [](const testing::TestParamInfo<TAppearsCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
