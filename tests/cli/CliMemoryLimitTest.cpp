// corvane-cli under an address-space limit, as "ulimit -v" sets one: each
// worker thread's allocator reserves a region of its own, and one it
// cannot get must cost a tag read at most, never the process.
#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

constexpr int Folders = 200;

struct TLimitRow {
  const char* Name;
  std::size_t Megabytes;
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
  if (Result.Status == 0) {
    EXPECT_EQ(Tree.List("central").size(), static_cast<std::size_t>(Folders)) << Result.Err;
    EXPECT_EQ(Tree.FindAll(".m3u").size(), static_cast<std::size_t>(2 * Folders)) << Result.Err;
  } else {
    EXPECT_EQ(Result.Err.rfind("corvane-cli: ", 0), 0u) << Result.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliMemoryLimit,
                         testing::Values(TLimitRow{"too little to start", 20},
                                         TLimitRow{"enough for the walk alone", 45},
                                         TLimitRow{"enough for a few workers", 60},
                                         TLimitRow{"the limit a person tried", 100},
                                         TLimitRow{"room for every worker", 150}),
                         [](const testing::TestParamInfo<TLimitRow>& Info) { return TestName(Info.param.Name); });

}  // namespace
