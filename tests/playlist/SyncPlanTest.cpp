// The sync's decisions, from what it found alone.
#include "playlist/SyncPlan.h"

#include <gtest/gtest.h>

#include "TestName.h"

using namespace corvane;

namespace {

// Builds a wanted playlist from the values the rows vary: folder, path, digest and destination.
// The name, counts and bytes stay fixed, so two rows never differ by them.
TWantedPlaylist Wanted(const std::string& Folder, const std::string& Path, const std::string& Digest,
                       TDestination Destination = TDestination::OwnFolder) {
  return {Destination, Folder, Path, "name", Digest, 1, std::string("bytes"), {}, 1};
}

// Folder is the album's folder even for a central copy, whose Path lies elsewhere: "/a/" goes with
// "/c/A.m3u".
TOwnedPlaylist Owned(const std::string& Folder, const std::string& Path, const std::string& Digest,
                     TDestination Destination = TDestination::OwnFolder) {
  return {Destination, Folder, Path, Digest};
}

// The rows fill these fields by position, so their order must stay. Name also becomes the test's
// name, so no two rows may share one.
struct TPlanRow {
  const char* Name;
  std::vector<TWantedPlaylist> Want;
  std::vector<TOwnedPlaylist> Own;
  // Paths held by files that are not Corvane's.
  std::set<std::string> Others;
  // Each step as "action path" ("rename old>new"); then the blocked paths.
  std::vector<std::string> Steps;
  std::vector<std::string> Blocked;
};

// Only the action and paths are shown, so a row says nothing of a step's other fields.
std::string Text(const TSyncStep& Step) {
  switch (Step.Action) {
    case TSyncAction::Write: return "write " + Step.Path;
    case TSyncAction::Rewrite: return "rewrite " + Step.Path;
    case TSyncAction::Rename: return "rename " + Step.OldPath + ">" + Step.Path;
    case TSyncAction::Remove: return "remove " + Step.Path;
  }
  // Reached only by a value outside the four cases; no row expects an empty step, so the
  // comparison then fails.
  return {};
}

class SyncPlanRows : public testing::TestWithParam<TPlanRow> {};

TEST_P(SyncPlanRows, DecidesTheSteps) {
  const TPlanRow& Row = GetParam();
  const TSyncPlan Plan = PlanSync(Row.Want, Row.Own, Row.Others);
  std::vector<std::string> Steps, Blocked;
  // Compared as a list, so a row fixes the order of the steps too, such as a write before a
  // remove.
  for (const TSyncStep& Step : Plan.Steps) Steps.push_back(Text(Step));
  // The plan names blocked playlists by their index in Want: 0 becomes "/c/A.m3u" in the row with
  // a person's file.
  for (const std::size_t W : Plan.Blocked) Blocked.push_back(Row.Want[W].Path);
  EXPECT_EQ(Steps, Row.Steps);
  EXPECT_EQ(Blocked, Row.Blocked);
}

const TDestination Central = TDestination::CentralFolder;

INSTANTIATE_TEST_SUITE_P(
    Rows, SyncPlanRows,
    testing::Values(
        TPlanRow{"a playlist that holds its bytes is left alone", {Wanted("/a/", "/a/A.m3u", "d1")},
                 {Owned("/a/", "/a/A.m3u", "d1")}, {}, {}, {}},
        TPlanRow{"one whose bytes would change is rewritten", {Wanted("/a/", "/a/A.m3u", "d2")},
                 {Owned("/a/", "/a/A.m3u", "d1")}, {}, {"rewrite /a/A.m3u"}, {}},
        TPlanRow{"a missing one is written", {Wanted("/a/", "/a/A.m3u", "d1")}, {}, {}, {"write /a/A.m3u"}, {}},
        TPlanRow{"a new name for the folder's playlist is a rename", {Wanted("/a/", "/a/B.m3u", "d1")},
                 {Owned("/a/", "/a/A.m3u", "d1")}, {}, {"rename /a/A.m3u>/a/B.m3u"}, {}},
        TPlanRow{"an own and a central copy rename each within its destination",
                 {Wanted("/a/", "/a/B.m3u", "d1"), Wanted("/a/", "/c/B.m3u", "d2", Central)},
                 {Owned("/a/", "/c/A.m3u", "d2", Central), Owned("/a/", "/a/A.m3u", "d1")}, {},
                 {"rename /a/A.m3u>/a/B.m3u", "rename /c/A.m3u>/c/B.m3u"}, {}},
        TPlanRow{"one the tree no longer calls for is removed, after every write",
                 {Wanted("/b/", "/b/B.m3u", "d1")}, {Owned("/a/", "/a/A.m3u", "d1")}, {},
                 {"write /b/B.m3u", "remove /a/A.m3u"}, {}},
        TPlanRow{"a name a person's file holds is blocked, and theirs never replaced",
                 {Wanted("/a/", "/c/A.m3u", "d1", Central)}, {}, {"/c/A.m3u"}, {}, {"/c/A.m3u"}},
        TPlanRow{"a central name another folder's copy had is rewritten, the folder's old copy removed",
                 {Wanted("/b/", "/c/X.m3u", "d2", Central)},
                 {Owned("/a/", "/c/X.m3u", "d1", Central), Owned("/b/", "/c/X (2).m3u", "d2", Central)}, {},
                 {"rewrite /c/X.m3u", "remove /c/X (2).m3u"}, {}},
        TPlanRow{"an old name another wanted playlist takes is no rename's source",
                 {Wanted("/a/", "/a/B.m3u", "d1"), Wanted("/a/", "/a/A.m3u", "d3")},
                 {Owned("/a/", "/a/A.m3u", "d2")}, {}, {"write /a/B.m3u", "rewrite /a/A.m3u"}, {}}),
    [](const testing::TestParamInfo<TPlanRow>& Info) { return TestName(Info.param.Name); });

}  // namespace
