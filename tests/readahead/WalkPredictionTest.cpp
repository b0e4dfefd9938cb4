// Where the read-ahead expects the walk to go, without any thread: what a
// listing queues, what the walk's arrival passes, keeps and drops.
#include "readahead/WalkPrediction.h"

#include "TestName.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The prediction stores folders as this derived type, so the predicate given to PassUpTo can
// decide on a flag that the prediction itself knows nothing of.
struct TFolder : TPredictedFolder {
  bool Started = false;  // a worker began to read it
};

// One scripted call on the prediction. Kind decides which fields are read: Id and Subfolders
// matter to Listed alone, and Clear ignores Dir.
struct TStep {
  enum class TKind { Unforeseen, Started, Listed, Arrives, Clear } Kind;
  std::string Dir;
  // Listed: the folder's own identity and its subfolders, with theirs.
  std::optional<std::uint64_t> Id = std::nullopt;
  // Bare names, whereas Dir is a full path ending in a slash. An empty second value means that the
  // subfolder's identity is unknown.
  std::vector<std::pair<std::string, std::optional<std::uint64_t>>> Subfolders = {};
};

TStep Unforeseen(std::string Dir) { return {TStep::TKind::Unforeseen, std::move(Dir)}; }
TStep Started(std::string Dir) { return {TStep::TKind::Started, std::move(Dir)}; }
// Id comes last here, unlike in the struct, so that rows without identities can leave it out.
TStep Listed(std::string Dir, std::vector<std::pair<std::string, std::optional<std::uint64_t>>> Subfolders,
             std::optional<std::uint64_t> Id = std::nullopt) {
  return {TStep::TKind::Listed, std::move(Dir), Id, std::move(Subfolders)};
}
TStep Arrives(std::string Dir) { return {TStep::TKind::Arrives, std::move(Dir)}; }
TStep Clear() { return {TStep::TKind::Clear, ""}; }

struct TPredictionCase {
  std::string Says;
  // The limit on passed folders that stay known. Rows that are not about this limit use 64, more
  // than they ever pass.
  std::size_t KeptPassed;
  std::vector<TStep> Steps;
  // The folder the walk stands in counts as ahead: after arriving at /m/c/, that folder is still
  // in this list.
  std::vector<std::string> Ahead;    // in the order expected
  std::vector<std::string> Passed;   // still known, behind the walk
  std::vector<std::string> Dropped;  // in the order handed over
  // The sum of what Predict returns. Folders added by Unforeseen do not count, so /m/ with two
  // subfolders, one of which has two more, gives 2 + 2 = 4.
  int Queued;                        // by all listings
  // Dropped folders count too: arriving at /m/c/ past /m/, /m/a/ and /m/b/ gives 3, although /m/b/
  // is dropped.
  std::size_t Opened;                // folders the walk passed, by all arrivals
};
void PrintTo(const TPredictionCase& Row, std::ostream* Out) { *Out << Row.Says; }

class WalkPrediction : public testing::TestWithParam<TPredictionCase> {};

TEST_P(WalkPrediction, FollowsTheWalkAsItsListingsForetellIt) {
  const TPredictionCase& Row = GetParam();
  TWalkPrediction<TFolder> Prediction(Row.KeptPassed);
  std::vector<std::string> Dropped;
  // Arrivals and Clear share this callback, so a row's drops form one list in the order they
  // happened.
  const auto Drop = [&](TFolder& Folder) { Dropped.push_back(Folder.Dir); };
  int Queued = 0;
  std::size_t Opened = 0;
  for (const TStep& Step : Row.Steps) {
    switch (Step.Kind) {
    case TStep::TKind::Unforeseen: Prediction.Unforeseen(Step.Dir); break;
    // The result of Find is used unchecked, so a row must first introduce the folder through
    // Unforeseen or its parent's listing.
    case TStep::TKind::Started: Prediction.Find(Step.Dir)->Started = true; break;
    case TStep::TKind::Listed: {
      TWalkPrediction<TFolder>::TSubfolders Subfolders;
      // The first member is the same for every folder, so identities differ only by the number in
      // the row.
      for (const auto& [Name, Id] : Step.Subfolders)
        Subfolders.emplace_back(Name, Id ? std::optional(TFolderId{1, *Id}) : std::nullopt);
      const std::optional<TFolderId> Id = Step.Id ? std::optional(TFolderId{1, *Step.Id}) : std::nullopt;
      Queued += Prediction.Predict(Prediction.Find(Step.Dir), Id, Subfolders);
      break;
    }
    case TStep::TKind::Arrives:
      // The predicate is true for folders no worker began; they are dropped at once, while started
      // ones stay known up to KeptPassed.
      Opened += Prediction.PassUpTo(Prediction.Find(Step.Dir), [](const TFolder& F) { return !F.Started; }, Drop);
      break;
    case TStep::TKind::Clear: Prediction.Clear(Drop); break;
    }
  }
  std::vector<std::string> Ahead;
  for (const auto& Folder : Prediction.Ahead()) Ahead.push_back(Folder->Dir);
  EXPECT_EQ(Ahead, Row.Ahead);
  EXPECT_EQ(Dropped, Row.Dropped);
  EXPECT_EQ(Queued, Row.Queued);
  EXPECT_EQ(Opened, Row.Opened);
  // Checks that Find and After agree with the order of Ahead. The last folder has no successor,
  // which is compared as an empty string.
  for (std::size_t At = 0; At < Ahead.size(); ++At) {
    const auto Folder = Prediction.Find(Ahead[At]);
    ASSERT_TRUE(Folder) << Ahead[At];
    EXPECT_TRUE(Folder->Ahead) << Ahead[At];
    const auto After = Prediction.After(Folder);
    EXPECT_EQ(After ? After->Dir : "", At + 1 < Ahead.size() ? Ahead[At + 1] : "") << Ahead[At];
  }
  // Passed folders can still be found, but they are out of the queue and so have no successor.
  for (const std::string& Dir : Row.Passed) {
    const auto Folder = Prediction.Find(Dir);
    ASSERT_TRUE(Folder) << Dir << " was forgotten";
    EXPECT_FALSE(Folder->Ahead) << Dir;
    EXPECT_FALSE(Prediction.After(Folder)) << Dir;
  }
  // This runs after the last step, so a row must not bring back a folder it has dropped.
  for (const std::string& Dir : Dropped) EXPECT_FALSE(Prediction.Find(Dir)) << Dir << " is still known";
}

// In the link row, /m/ is 1 and /m/a/ is 2, so "up" (1) and "self" (2) lie on the path and only
// "down" (3) is queued, making 1 + 1 = 2. With a limit of 2, arriving at /m/d/ passes /m/, a, b
// and c, keeps b and c, and drops /m/ before a.
INSTANTIATE_TEST_SUITE_P(Rows, WalkPrediction, testing::Values(
    TPredictionCase{"subfolders come right behind their folder and before its later siblings", 64,
                    {Unforeseen("/m/"), Listed("/m/", {{"a", {}}, {"b", {}}}), Listed("/m/a/", {{"x", {}}, {"y", {}}})},
                    {"/m/", "/m/a/", "/m/a/x/", "/m/a/y/", "/m/b/"}, {}, {}, 4, 0},
    TPredictionCase{"a link back to a folder on the path is never predicted", 64,
                    {Unforeseen("/m/"), Listed("/m/", {{"a", 2}}, 1),
                     Listed("/m/a/", {{"up", 1}, {"self", 2}, {"down", 3}}, 2)},
                    {"/m/", "/m/a/", "/m/a/down/"}, {}, {}, 2, 0},
    TPredictionCase{"a link to a folder elsewhere is predicted under its own path", 64,
                    {Unforeseen("/m/"), Listed("/m/", {{"a", 2}, {"b", 2}}, 1)},
                    {"/m/", "/m/a/", "/m/b/"}, {}, {}, 2, 0},
    TPredictionCase{"a folder the walk came to unforeseen is not queued again by its parent", 64,
                    {Unforeseen("/m/"), Unforeseen("/m/a/"), Listed("/m/", {{"a", {}}, {"b", {}}})},
                    {"/m/a/", "/m/", "/m/b/"}, {}, {}, 1, 0},
    TPredictionCase{"the walk's arrival passes what came before and drops what no worker began", 64,
                    {Unforeseen("/m/"), Started("/m/"), Listed("/m/", {{"a", {}}, {"b", {}}, {"c", {}}}),
                     Started("/m/a/"), Arrives("/m/c/")},
                    {"/m/c/"}, {"/m/", "/m/a/"}, {"/m/b/"}, 3, 3},
    TPredictionCase{"a folder passed before its listing came predicts nothing", 64,
                    {Unforeseen("/m/"), Started("/m/"), Listed("/m/", {{"a", {}}, {"b", {}}}), Started("/m/a/"),
                     Arrives("/m/b/"), Listed("/m/a/", {{"x", {}}})},
                    {"/m/b/"}, {"/m/", "/m/a/"}, {}, 2, 2},
    TPredictionCase{"only the latest passed folders are kept, the oldest dropped first", 2,
                    {Unforeseen("/m/"), Started("/m/"), Listed("/m/", {{"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}}),
                     Started("/m/a/"), Started("/m/b/"), Started("/m/c/"), Arrives("/m/d/")},
                    {"/m/d/"}, {"/m/b/", "/m/c/"}, {"/m/", "/m/a/"}, 4, 4},
    TPredictionCase{"arriving where the walk already is passes nothing", 64,
                    {Unforeseen("/m/"), Listed("/m/", {{"a", {}}}), Arrives("/m/"), Arrives("/m/")},
                    {"/m/", "/m/a/"}, {}, {}, 1, 0},
    TPredictionCase{"clearing drops every folder, those ahead first", 64,
                    {Unforeseen("/m/"), Started("/m/"), Listed("/m/", {{"a", {}}, {"b", {}}}), Started("/m/a/"),
                     Arrives("/m/a/"), Clear()},
                    {}, {}, {"/m/a/", "/m/b/", "/m/"}, 2, 1}),
    [](const testing::TestParamInfo<TPredictionCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
