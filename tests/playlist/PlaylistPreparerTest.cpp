// What the workers write ahead for a folder, and what they leave to the run.
#include "playlist/PlaylistPreparer.h"
#include "playlist/PlaylistLines.h"

#include "findfile/DirListing.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistWriter.h"

#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;

namespace {

// One change to a common starting point, and which files should then be written ahead.
struct TPrepareCase {
  std::string Says;
  // Runs after the default tree and options are set up, so a row states just its difference and
  // may undo a default, as resetting CentralFolder does.
  std::function<void(TTempTree&, TRunOptions&)> Arrange;
  bool Own;            // an own playlist is written ahead
  bool Central;        // a central copy is written ahead
  bool CentralBeside;  // ... beside the own one rather than in the central folder
};

void PrintTo(const TPrepareCase& Row, std::ostream* Out) { *Out << Row.Says; }

class PlaylistPreparer : public testing::TestWithParam<TPrepareCase> {};

// Builds by hand what a worker would have gathered about one folder, calls Prepare once, then
// compares the texts, the places of the temporary files and the names reported for the folder.
TEST_P(PlaylistPreparer, WritesAheadOnlyWhatItCanForeseeAndNamesWhatItLeavesInTheFolder) {
  const TPrepareCase& Row = GetParam();
  TTempTree Tree;
  Tree.MakeFolder("central");
  Tree.WriteTaggedMp3("music/a/01.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/02.mp3", "Abba", "Gold");
  TRunOptions Options;
  Options.SaveToEveryFolder = true;
  Options.CentralFolder = Tree.Path("central");
  // Has to come before the listing and the stamps are taken, so that they include the files a row
  // adds.
  Row.Arrange(Tree, Options);

  // The folder as a worker reads it: every name, the mask's cut, the last tag.
  const std::string Dir = Tree.Path("music/a/");
  const auto All = std::make_shared<const TListingSnapshot>(corvane::ReadListing(Dir, "*"));
  // Filtered from the snapshot above instead of read again, so both listings describe the same
  // moment.
  const TListingsByMask ByMask{
      {"*.mp3", std::make_shared<const TListingSnapshot>(corvane::FilterListing(*All, "*.mp3"))}};
  TTrackTag Last;
  Last.Artist = "Abba";
  Last.Album = "Gold";
  // Just the last track's tag is handed over, and it is enough to name the playlist "Abba - Gold".
  // The rows that put a file in the way use that very name.
  const TTagsRead Tags{{"02.mp3", {Last, {}, std::nullopt}}};
  // Dereferenced unchecked: writing the two tracks has already created the folder.
  const TChangeStamp Stamp = *corvane::ChangeStampOf(Dir);
  // The slash makes this a folder path in the same form as Dir. In the row whose central folder is
  // music/a, both then name one folder.
  const std::string CentralFolder = Options.CentralFolder ? *Options.CentralFolder + "/" : std::string();
  const std::optional<TChangeStamp> Central = corvane::ChangeStampOf(CentralFolder);
  TPlaylistPreparer Preparer(
      Options, CentralFolder,
      Options.CentralFolder ? std::optional(corvane::TFolderHandle::Open(CentralFolder)) : std::nullopt,
      Central ? std::optional(Central->Id) : std::nullopt);

  const std::optional<TWrittenAhead> Made = Preparer.Prepare({Dir, Stamp, *All, ByMask, Tags});

  // No result at all counts as neither file written, which is what the rows left wholly to the run
  // expect.
  EXPECT_EQ(Made && Made->Own, Row.Own);
  EXPECT_EQ(Made && Made->Central, Row.Central);
  const TFolderTracks Tracks{Dir, {"01.mp3", "02.mp3"}};
  std::vector<std::string> InFolder;
  if (Row.Own) {
    EXPECT_EQ(Made->OwnText, corvane::PlaylistText(corvane::PlaylistLines(Tracks, Dir, Options.Layout)));
    // Read under its temporary name, because Prepare does not put the playlist in place under its
    // final one.
    EXPECT_EQ(Tree.ReadFile("music/a/" + Made->Own->TemporaryName()), Made->OwnText);
    InFolder.push_back(Made->Own->TemporaryName());
  }
  if (Row.Central) {
    // The lines are worked out for the central folder even when the temporary file lies beside the
    // own playlist: where it waits must not change its text.
    EXPECT_EQ(Made->CentralText,
              corvane::PlaylistText(corvane::PlaylistLines(Tracks, CentralFolder, Options.Layout)));
    const std::string Where = Row.CentralBeside ? "music/a" : "central";
    EXPECT_EQ(Tree.ReadFile(Where + "/" + Made->Central->TemporaryName()), Made->CentralText) << Where;
    if (Row.CentralBeside) InFolder.push_back(Made->Central->TemporaryName());
  }
  // Order matters in this comparison: the own playlist's name comes first, then the central
  // copy's. A copy waiting in the central folder is not listed, so the row that keeps its old
  // playlist expects an empty list although a file was written.
  EXPECT_EQ(Made ? Made->EntriesMade() : std::vector<std::string>(), InFolder)
      << "the folder is read again without exactly these";
}

// The first row is the unchanged starting point with everything written ahead; each later one
// takes away a condition for it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PlaylistPreparer,
    testing::Values(
        TPrepareCase{"a folder of tagged files gets both, the central copy beside its own",
                     [](TTempTree&, TRunOptions&) {}, true, true, true},
        TPrepareCase{"without a central folder only the own playlist",
                     [](TTempTree&, TRunOptions& O) { O.CentralFolder.reset(); }, true, false, false},
        TPrepareCase{"a folder keeping its playlist gets only its central copy in the central folder",
                     [](TTempTree& T, TRunOptions&) { T.WriteFile("music/a/old.m3u", "x\r\n"); }, false, true, false},
        TPrepareCase{"a playlist that would replace one is left to the run",
                     [](TTempTree& T, TRunOptions& O) {
                       // With overwriting on, an existing playlist no longer keeps the folder from
                       // getting one, so what stops the early write here is the clash of names.
                       O.WriteEvenIfExists = true;
                       O.CentralFolder.reset();
                       // The name must equal artist, separator and album, "Abba - Gold", or
                       // nothing would be replaced and the row would test something else.
                       T.WriteFile("music/a/Abba - Gold.m3u", "x\r\n");
                     },
                     false, false, false},
        TPrepareCase{"a central copy that would replace one is left to the run",
                     [](TTempTree& T, TRunOptions&) { T.WriteFile("central/Abba - Gold.m3u", "x\r\n"); }, true, false,
                     false},
        TPrepareCase{"a link among the files leaves the folder to the run",
                     [](TTempTree& T, TRunOptions&) { T.Link("01.mp3", "music/a/03.mp3"); }, false, false, false},
        TPrepareCase{"extended entries leave the folder to the run",
                     [](TTempTree&, TRunOptions& O) { O.Layout.Entries = TEntryStyle::Extended; }, false, false,
                     false},
        TPrepareCase{"the central folder itself is left to the run",
                     [](TTempTree& T, TRunOptions& O) { O.CentralFolder = T.Path("music/a"); }, false, false, false},
        TPrepareCase{"a dry run writes nothing ahead", [](TTempTree&, TRunOptions& O) { O.DryRun = true; }, false,
                     false, false}),
    [](const testing::TestParamInfo<TPrepareCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
