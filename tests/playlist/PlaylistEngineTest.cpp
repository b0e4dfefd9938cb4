// The engine's own rules on temporary trees, without a window.
#include "playlist/PlaylistEngine.h"

#include "id3/Id3v1Tag.h"

#include "TempTree.h"

#include <gtest/gtest.h>

namespace {

class TMadeList : public corvane::TRunObserver {
public:
  void PlaylistWritten(const corvane::TPlaylistWritten& Playlist) override { Made.push_back(Playlist.Path); }
  std::vector<std::string> Made;
};

class PlaylistEngine : public testing::Test {
protected:
  PlaylistEngine() {
    Finder.SetFileMask("*.mp3");
    Finder.OnFileFound = corvane::CollectInto(Engine);
    Options.RootFolder = Tree.Path("music");
    Options.SaveToEveryFolder = true;
  }

  TRunReport Run() { return Engine.Run(Options, Made); }

  TTempTree Tree;
  TFindFile Finder;
  TId3v1Tag Tag;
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

TEST_F(PlaylistEngine, NamingByFolderReadsNoTag) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Options.Naming = TNaming::ByFolder;

  Run();
  EXPECT_EQ(Tree.ReadFile("music/a/a.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
  EXPECT_EQ(Tag.Artist(), "") << "the tag reader was asked";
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

} // namespace
