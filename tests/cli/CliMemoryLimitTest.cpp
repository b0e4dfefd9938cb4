// corvane-cli under an address-space limit, as "ulimit -v" sets one: each
// worker thread's allocator reserves a region of its own, and one it
// cannot get must cost a tag read at most, never the process. The tag
// reader helpers inherit the limit; when they cannot run under it, the run
// says so once and ends, rather than give up on every file in turn.
#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr int Folders = 200;

struct TLimitRow {
  const char* Name;
  std::size_t Megabytes;
  // Whether the run has room for the walk and its helpers: then, with as
  // many workers as fit, it must write every playlist.
  bool Fits = true;
};

class CliMemoryLimit : public testing::TestWithParam<TLimitRow> {};

TEST_P(CliMemoryLimit, EndsWithEveryPlaylistOrAMessageNeverASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit here";
#endif
  TTempTree Tree;
  for (int Folder = 0; Folder < Folders; ++Folder)
    for (const char* Title : {"One", "Two", "Three"})
      Tree.WriteTaggedMp3("music/" + std::to_string(Folder) + "/" + Title + ".mp3", "Abba",
                          "Gold " + std::to_string(Folder), Title);
  Tree.MakeFolder("central");

  const TCliResult Result = RunCli({"--every", "--central", Tree.Path("central"), Tree.Path("music")},
                                   TCliRun{.AddressSpaceBytes = GetParam().Megabytes * 1000 * 1024});

  ASSERT_TRUE(Result.Status == 0 || Result.Status == 1) << Result.Status << "\n" << Result.Err;
  if (GetParam().Fits) {
    EXPECT_EQ(Result.Status, 0) << Result.Err;
  }
  if (Result.Status == 0) {
    // Every tag read: the central playlists are named after the albums,
    // and no file was given up on.
    const std::vector<std::string> Central = Tree.List("central");
    EXPECT_EQ(Central.size(), static_cast<std::size_t>(Folders)) << Result.Err;
    EXPECT_NE(std::find(Central.begin(), Central.end(), "Abba - Gold 7.m3u"), Central.end()) << Result.Err;
    EXPECT_EQ(Tree.FindAll(".m3u").size(), static_cast<std::size_t>(2 * Folders)) << Result.Err;
    EXPECT_EQ(Result.Err.find("tag not read"), std::string::npos) << Result.Err;
  } else {
    EXPECT_EQ(Result.Err.rfind("corvane-cli: ", 0), 0u) << Result.Err;
    EXPECT_LE(std::count(Result.Err.begin(), Result.Err.end(), '\n'), 2) << Result.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliMemoryLimit,
                         testing::Values(TLimitRow{"too little to start", 20, false},
                                         TLimitRow{"enough for the walk alone", 45, false},
                                         TLimitRow{"about the least the run and its helpers start with", 48, false},
                                         TLimitRow{"room for the walk and its helpers but no worker", 60},
                                         TLimitRow{"the limit a person tried", 100},
                                         TLimitRow{"room for one worker", 150},
                                         TLimitRow{"room for every worker", 250}),
                         [](const testing::TestParamInfo<TLimitRow>& Info) { return TestName(Info.param.Name); });

// A tag reader helper that ends as it starts, as one does that cannot
// load under the run's limits.
class CliHelperThatEndsAtStart : public testing::TestWithParam<bool> {};

TEST_P(CliHelperThatEndsAtStart, EndsTheRunWithOneMessageBeforeAnyPlaylist) {
  const bool Json = GetParam();
  TTempTree Tree;
  for (int Folder = 0; Folder < 20; ++Folder)
    Tree.WriteTaggedMp3("music/" + std::to_string(Folder) + "/One.mp3", "Abba", "Gold", "One");
  Tree.MakeFolder("central");
  const std::string Cli = CliWithTagReader(Tree, "exit 2");

  std::vector<std::string> Argv{Cli, "--every", "--central", Tree.Path("central"), Tree.Path("music")};
  if (Json) Argv.push_back("--json");
  const TCliResult Result = RunProgram(Argv);

  EXPECT_EQ(Result.Status, 1) << Result.Err;
  EXPECT_TRUE(Tree.FindAll(".m3u").empty()) << Result.Err;
  EXPECT_EQ(Result.Err.find("tag not read"), std::string::npos) << Result.Err;
  EXPECT_NE(Result.Err.find("corvane-cli: Cannot read the tag of \"" + Tree.Path("music/0/One.mp3") +
                            "\": the tag reader helper " + Tree.Path("install/bin/../libexec/corvane/corvane-tag-reader") +
                            " ends as it starts (exit status 2, 3 times in a row)"),
            std::string::npos)
      << Result.Err;
  const auto Count = [](const std::string& Text, const std::string& Part) {
    std::size_t Found = 0;
    for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Found;
    return Found;
  };
  EXPECT_EQ(Count(Result.Err, "tag reader helper"), 1u) << Result.Err;
  if (Json) {
    EXPECT_EQ(Count(Result.Out, R"("event":"error")"), 1u) << Result.Out;
    EXPECT_EQ(Count(Result.Out, R"("kind":"read_tag")"), 1u) << Result.Out;
    EXPECT_EQ(Count(Result.Out, R"("event":"tag_not_read")"), 0u) << Result.Out;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliHelperThatEndsAtStart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return std::string(Info.param ? "InJsonOneEvent" : "ForAPerson");
                         });

}  // namespace
