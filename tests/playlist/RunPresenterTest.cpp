// The run's rules with a stand-in window: the walk, tag reading and writing
// are real, on temporary trees.
#include "playlist/RunPresenter.h"

#include "playlist/PlaylistWriter.h"

#include "FakePump.h"
#include "FakeRunWindow.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;

namespace {

class RunPresenter : public testing::Test {
protected:
  RunPresenter() {
    FindFile1.SetFileMask("*.mp3");
    FindFile1.OnFileFound = corvane::ForwardFileFound(
        [this](const std::string& LongFileName, const std::string& Path) { Run.FileFound(LongFileName, Path); });
    Window.Opts.RootFolder = Tree.Path("music");
    Window.Opts.SaveToEveryFolder = true;
  }

  TTempTree Tree;
  TFakePump Pump;
  TFindFile FindFile1{&Pump};
  TId3v1Tag Id3v1Tag1;
  TFakeWindow Window;
  TRunPresenter Run{FindFile1, Id3v1Tag1, Window};
};

TEST_F(RunPresenter, WriteErrorDuringTheWalkReturnsToIdleAndRaisesIt) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Tree.MakeFolder("central");
  Window.Opts.SaveToEveryFolder = false;
  Window.Opts.CentralFolder = Tree.Path("central");
  // A folder where the first playlist would go makes its write fail.
  Tree.MakeFolder("central/Abba - Gold.m3u/x");

  try {
    Run.StartOrCancel();
    FAIL() << "no error raised";
  } catch (const std::exception& Error) {
    EXPECT_EQ(std::string(Error.what()).rfind("Cannot create file \"" + Tree.Path("central/Abba - Gold.m3u") + "\". ", 0), 0u)
        << Error.what();
  }
  EXPECT_EQ(Window.Status, "Finished");
  EXPECT_EQ(Window.Caption, "Start");
  EXPECT_FALSE(Window.Locked);
  EXPECT_FALSE(Window.Busy);
  EXPECT_EQ(Window.Mp3Label, "2");
  EXPECT_TRUE(Run.Engine().TracksInProgress().empty());
  EXPECT_EQ(Tree.List("central"), std::vector<std::string>{"Abba - Gold.m3u"}) << "the walk must stop at the error";
}

TEST_F(RunPresenter, WriteErrorInTheLastFlushStillReturnsToIdle) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Window.Opts.WriteEvenIfExists = true;
  Tree.MakeFolder("music/a/Abba - Gold.m3u/x");

  EXPECT_THROW(Run.StartOrCancel(), EFCreateError);
  EXPECT_EQ(Window.Status, "Finished");
  EXPECT_EQ(Window.Caption, "Start");
  EXPECT_FALSE(Window.Locked);
  EXPECT_EQ(Window.Mp3Label, "1");
}

TEST_F(RunPresenter, UnreadableTagNeverBorrowsTheNameOfAnotherFolder) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Tree.MakeFolder("music/c");
  // Nothing can open a pipe's tag without a writer, and it must not hang the walk.
  ASSERT_EQ(::mkfifo(Tree.Path("music/b/2.mp3").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Tree.Path("music/c/1.mp3").c_str(), 0644), 0);

  Run.StartOrCancel();
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
  EXPECT_TRUE(Tree.Exists("music/b/Blur - Parklife.m3u")) << "last readable tag of the same folder";
  EXPECT_TRUE(Tree.Exists("music/c/c.m3u")) << "no readable tag: the folder's name";
  EXPECT_EQ(Tree.ReadFile("music/c/c.m3u"), Tree.Path("music/c/1.mp3") + "\r\n");
}

TEST_F(RunPresenter, FileNameWithALineBreakIsCountedButNotListed) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/2\nfake.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/only\r\n.mp3", "Blur", "Parklife");

  Run.StartOrCancel();
  EXPECT_EQ(Window.Mp3Label, "3");
  EXPECT_EQ(Window.PlaylistLabel, "1");
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
  EXPECT_FALSE(Tree.Exists("music/b/Blur - Parklife.m3u")) << "a folder left with no lines gets no playlist";
}

TEST_F(RunPresenter, StartQueuedBehindACancelWaitsForTheCancelledWalk) {
  for (const char* Folder : {"music/a/", "music/b/", "music/c/"})
    for (const char* File : {"1.mp3", "2.mp3"}) Tree.WriteTaggedMp3(std::string(Folder) + File, "X", "Y");
  Pump.RunAt(4, [this] { // ".", "..", then the first two files of music/a
    Run.StartOrCancel(); // Cancel
    Run.StartOrCancel(); // a Start still in the queue
  });

  Run.StartOrCancel();
  EXPECT_EQ(Window.Status, "Cancelled...");
  EXPECT_EQ(Window.Caption, "Start");
  EXPECT_FALSE(FindFile1.Searching());
  EXPECT_FALSE(Tree.Exists("music/a/X - Y.m3u")) << "the folder in progress gets no playlist";
  EXPECT_FALSE(Tree.Exists("music/c/X - Y.m3u")) << "the cancelled walk must not resume";
}

} // namespace

namespace {

// The window's mends: a root typed as a relative name gives lines that name
// their files from anywhere, and a folder the storage cannot list ends the
// run as a write error does, shown in the error box.
TEST_F(RunPresenter, ARelativeRootTypedIntoTheWindowGivesAbsoluteLines) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  char Previous[4096];
  ASSERT_NE(::getcwd(Previous, sizeof Previous), nullptr);
  ASSERT_EQ(::chdir(Tree.Root().c_str()), 0);
  Window.Opts.RootFolder = "music";
  Run.StartOrCancel();
  ASSERT_EQ(::chdir(Previous), 0);

  EXPECT_EQ(Window.Status, "Finished");
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
}

// Lists every folder as the finder would, but one fails as a share that went away.
class TGoneListing : public TListingSource {
public:
  explicit TGoneListing(std::string Dir) : FDir(std::move(Dir)) {}
  TTakenListing Take(const std::string& Dir, const std::string&, const TKeepWaiting&) override {
    if (Dir != FDir) return {};
    auto Gone = std::make_shared<TListingSnapshot>();
    Gone->Folder = Dir;
    Gone->Errno = ENOTCONN;
    return {TTakenListing::TKind::Ready, std::move(Gone)};
  }

private:
  std::string FDir;
};

TEST_F(RunPresenter, AFolderTheStorageCannotListEndsTheRunWithItsError) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Run.Engine().ReadAheadWorkers = 0;
  TGoneListing Gone(Tree.Path("music/b/"));
  FindFile1.ListingSource = &Gone;

  try {
    Run.StartOrCancel();
    FAIL() << "no error raised";
  } catch (const TFileError& Error) {
    EXPECT_EQ(Error.Kind(), TFileErrorKind::ListFolder);
    EXPECT_EQ(Error.Path(), Tree.Path("music/b/"));
  }
  EXPECT_EQ(Window.Caption, "Start");
  EXPECT_FALSE(Window.Locked);
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
}

// Today's reader without its helper program: the run ends at Start with
// what is missing, before it writes anything.
TEST_F(RunPresenter, TodaysReaderThatCannotReadEndsTheRunBeforeAnyWrite) {
  struct TNoHelper : TId3v1Tag {
    std::optional<std::string> CannotRead() const override { return "cannot start the tag reader helper /x"; }
  } NoHelper;
  TRunPresenter Todays{FindFile1, Id3v1Tag1, NoHelper, Window};
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Window.Opts.Rules = TCollectionRules::Today;

  try {
    Todays.StartOrCancel();
    FAIL() << "no error raised";
  } catch (const std::runtime_error& Error) {
    EXPECT_STREQ(Error.what(), "cannot start the tag reader helper /x");
  }
  EXPECT_EQ(Window.Caption, "Start");
  EXPECT_FALSE(Window.Locked);
  EXPECT_FALSE(Tree.Exists("music/a/Abba - Gold.m3u"));
}

}  // namespace
