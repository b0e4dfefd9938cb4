// The planner alone: every rule of a folder's playlists, with no file system.
#include "playlist/FolderPlan.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using corvane::TDestination;

// One row for the planner: the folder's files and tags, the options, and the plan they must lead
// to. It also lists the questions the planner may ask on the way, since each one costs a read in a
// real run.
struct TPlanCase {
  const char* Says;
  std::vector<std::string> Files;
  // Tags by file name; a file missing here cannot be read.
  std::map<std::string, std::pair<std::string, std::string>> Tags;
  // Rows fill this and the five options below as a run of six bare values: HoldsPlaylist, Every,
  // Central, ByFolder, Overwrite, Extended. A new member must go at the end with a default, or
  // every row shifts.
  bool HoldsPlaylist = false;
  bool Every = true, Central = false, ByFolder = false, Overwrite = false, Extended = false;
  // What the plan must say: the name, and per destination its bytes.
  std::string Name;
  // The order counts as well: the own folder's playlist comes before the central one.
  std::vector<std::pair<TDestination, std::string>> Playlists;
  bool KeepsOwn = false;
  // In the order the planner asks, so a tag read twice, needlessly or in another order fails the
  // row.
  std::vector<std::string> TagsAsked = {};
  bool Today = false;
  // Files the walk saw as no regular file (named pipes here); a tag read of
  // one says so, as the readers do.
  std::vector<std::string> Pipes = {};
};
void PrintTo(const TPlanCase& Row, std::ostream* Out) { *Out << Row.Says; }


// Such files are not lost without a word: the plan names them, and only
// files that count as tracks.
TEST(PlanFolderLeavesOut, FilesWhoseLineWouldHoldALineBreak) {
  TRunOptions Options;
  Options.Rules = TCollectionRules::Today;
  // Both answers are stubs: no playlist is there yet, and each file has a readable but empty tag.
  // Only the names can then decide what is unlistable.
  const corvane::TFolderQuestions Ask{[] { return false; },
                                      [](const std::string&, corvane::TTagDetail) -> corvane::TTagOutcome {
                                        return corvane::TTrackTag{};
                                      }};
  const std::vector<std::string> Names{"a.mp3", "b\n.mp3", "c\r.flac", "notes\n.txt"};
  // "notes\n.txt" holds a line break too but is no track, so it is not reported.
  EXPECT_EQ(corvane::PlanFolder({"/music/Album/", Names}, Options, "", Ask).Unlistable,
            (std::vector<std::string>{"b\n.mp3", "c\r.flac"}));
  // A line break in the folder's own name would be part of every line, so even a.mp3 cannot be
  // listed. The text file still stays out of the report.
  EXPECT_EQ(corvane::PlanFolder({"/music/Al\nbum/", Names}, Options, "", Ask).Unlistable,
            (std::vector<std::string>{"a.mp3", "b\n.mp3", "c\r.flac"}));
  EXPECT_TRUE(corvane::PlanFolder({"/music/Album/", {"a.mp3"}}, Options, "", Ask).Unlistable.empty());
}

class PlanFolder : public testing::TestWithParam<TPlanCase> {};

TEST_P(PlanFolder, DecidesNameLinesAndDestinations) {
  const TPlanCase& Row = GetParam();
  TRunOptions Options;
  Options.SaveToEveryFolder = Row.Every;
  // The option holds the folder without a final slash, while PlanFolder below is handed
  // "/central/" with one. The option switches the central copy on; the argument is the prefix that
  // relative lines and paths build on.
  if (Row.Central) Options.CentralFolder = "/central";
  Options.Naming = Row.ByFolder ? TNaming::ByFolder : TNaming::ByTags;
  Options.WriteEvenIfExists = Row.Overwrite;
  if (Row.Extended) Options.Layout.Entries = TEntryStyle::Extended;
  if (Row.Today) Options.Rules = TCollectionRules::Today;
  std::vector<std::string> Asked;
  bool AskedHolds = false;
  // The answers record each question. They capture the locals by reference, and the same object
  // serves both calls below, so Asked and AskedHolds must outlive the two.
  const corvane::TFolderQuestions Ask{
      [&] {
         AskedHolds = true;
         return Row.HoldsPlaylist;
       },
       [&](const std::string& Name, corvane::TTagDetail) -> corvane::TTagOutcome {
         Asked.push_back(Name);
         // Looked up before the tags, so a pipe gives its own kind of miss. A regular file without
         // an entry in Tags gives the default miss, which stands for an unreadable tag.
         if (std::find(Row.Pipes.begin(), Row.Pipes.end(), Name) != Row.Pipes.end())
           return corvane::TTagMiss{corvane::TTagMissKind::NotAFile, 0};
         const auto Found = Row.Tags.find(Name);
         if (Found == Row.Tags.end()) return corvane::TTagMiss{};
         corvane::TTrackTag Tag;
         Tag.Artist = Found->second.first;
         Tag.Album = Found->second.second;
         // The same title for every readable tag; it only shows in extended entries, as in "Abba -
         // T".
         Tag.Title = "T";
         return Tag;
       }};
  // The pipes are handed over with the walk's result as well as through the tag answers, because a
  // folder can be planned without reading a single tag, and a pipe must be recognised then too.
  const corvane::TFolderTracks Files{"/music/Album/", Row.Files, Row.Pipes};
  const corvane::TFolderPlan Plan = corvane::PlanFolder(Files, Options, "/central/", Ask);
  EXPECT_EQ(Plan.KeepsOwnPlaylist, Row.KeepsOwn);
  // Whether a playlist is there matters only if it would be kept and there is something to list.
  // With overwriting on, or with no track left after the unlistable ones are dropped, the question
  // must not be asked.
  EXPECT_EQ(AskedHolds, !Row.Overwrite && !Plan.Tracks.Names.empty());
  std::vector<std::pair<TDestination, std::string>> Got;
  for (const corvane::TPlannedPlaylist& Playlist : Plan.Playlists) Got.emplace_back(Playlist.Destination, Playlist.Text);
  EXPECT_EQ(Got, Row.Playlists);
  // A plan without playlists needs no name, so those rows leave Name empty and nothing is checked.
  if (!Row.Playlists.empty()) {
    EXPECT_EQ(Plan.Name, Row.Name);
  }
  EXPECT_EQ(Asked, Row.TagsAsked);

  // The read-ahead learns the questions without the plan: the same ones.
  Asked.clear();
  // Both calls write to the same records, so they are cleared in between; otherwise answers from
  // the first call would hide a question the second one failed to ask.
  AskedHolds = false;
  corvane::AskWhatPlanFolderWould(Files, Options, Ask);
  // The second call returns no plan, so the first plan's tracks still tell whether the question
  // was due.
  EXPECT_EQ(AskedHolds, !Row.Overwrite && !Plan.Tracks.Names.empty());
  EXPECT_EQ(Asked, Row.TagsAsked);
}

// The lines as the default layout writes them: the full walked path, ended by CR LF.
const std::string A = "/music/Album/a.mp3\r\n", B = "/music/Album/b.mp3\r\n";

INSTANTIATE_TEST_SUITE_P(Rows, PlanFolder, testing::Values(
    TPlanCase{"the last file's tag names the playlist",
              {"a.mp3", "b.mp3"}, {{"a.mp3", {"X", "Y"}}, {"b.mp3", {"Abba", "Gold"}}}, false,
              true, false, false, false, false, "Abba - Gold", {{TDestination::OwnFolder, A + B}}, false, {"b.mp3"}},
    TPlanCase{"an unreadable last file gives way to the one before it",
              {"a.mp3", "b.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, false,
              true, false, false, false, false, "Abba - Gold", {{TDestination::OwnFolder, A + B}}, false, {"b.mp3", "a.mp3"}},
    TPlanCase{"no readable tag names it after the folder",
              {"a.mp3"}, {}, false, true, false, false, false, false, "Album", {{TDestination::OwnFolder, A}}, false, {"a.mp3"}},
    TPlanCase{"an empty tag names it after the folder",
              {"a.mp3"}, {{"a.mp3", {"", ""}}}, false, true, false, false, false, false, "Album",
              {{TDestination::OwnFolder, A}}, false, {"a.mp3"}},
    TPlanCase{"naming by folder reads no tag",
              {"a.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, false, true, false, true, false, false, "Album",
              {{TDestination::OwnFolder, A}}, false, {}},
    TPlanCase{"a folder holding a playlist keeps it and gets nothing without a central folder",
              {"a.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, true, true, false, false, false, false, "",
              {}, true, {}},
    TPlanCase{"a folder holding a playlist still gets its central copy",
              {"a.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, true, true, true, false, false, false, "Abba - Gold",
              {{TDestination::CentralFolder, A}}, true, {"a.mp3"}},
    TPlanCase{"overwriting never asks whether a playlist is there",
              {"a.mp3"}, {}, true, true, false, true, true, false, "Album", {{TDestination::OwnFolder, A}}, false, {}},
    TPlanCase{"both destinations get the same lines, own first",
              {"a.mp3"}, {}, false, true, true, true, false, false, "Album",
              {{TDestination::OwnFolder, A}, {TDestination::CentralFolder, A}}, false, {}},
    TPlanCase{"a file whose name holds a line break is not listed",
              {"a.mp3", "b\n.mp3"}, {}, false, true, false, true, false, false, "Album",
              {{TDestination::OwnFolder, A}}, false, {}},
    TPlanCase{"a folder of only such files gets nothing and asks nothing",
              {"b\r.mp3"}, {}, false, true, false, false, false, false, "", {}, false, {}},
    TPlanCase{"extended entries read every tag and the last readable names it",
              {"a.mp3", "b.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, false, true, false, false, false, true, "Abba - Gold",
              {{TDestination::OwnFolder,
                "#EXTM3U\r\n#EXTINF:-1,Abba - T\r\n/music/Album/a.mp3\r\n#EXTINF:-1,b\r\n/music/Album/b.mp3\r\n"}},
              false, {"a.mp3", "b.mp3"}},
    TPlanCase{"today's rules read every file's tag and name it after the album",
              {"b.mp3", "a.mp3"}, {{"a.mp3", {"Abba", "Gold"}}, {"b.mp3", {"Abba", "Gold"}}}, false, true, false,
              false, false, false, "Abba - Gold", {{TDestination::OwnFolder, A + B}},
              false, {"b.mp3", "a.mp3"}, true},
    TPlanCase{"today's rules read no tag of a lone file named after its folder",
              {"a.mp3"}, {{"a.mp3", {"Abba", "Gold"}}}, false, true, false, true, false, false, "Album",
              {{TDestination::OwnFolder, A}}, false, {}, true},
    TPlanCase{"today's rules list no lone pipe named like audio though no tag is read",
              {"a.flac"}, {}, false, true, false, true, false, false, "", {}, false, {}, true, {"a.flac"}},
    TPlanCase{"today's rules list no pipes named like audio and read none of their tags",
              {"a.flac", "b.flac"}, {}, false, true, false, true, false, false, "", {}, false, {}, true,
              {"a.flac", "b.flac"}},
    TPlanCase{"today's rules name a folder by its tracks and not by a pipe beside them",
              {"a.mp3", "p.flac"}, {{"a.mp3", {"Abba", "Gold"}}}, false, true, false, false, false, false, "Abba - Gold",
              {{TDestination::OwnFolder, A}}, false, {"a.mp3"}, true, {"p.flac"}},
    TPlanCase{"the window's rules list a pipe the walk reports when no tag is read",
              {"a.mp3"}, {}, false, true, false, true, false, false, "Album", {{TDestination::OwnFolder, A}}, false, {},
              false, {"a.mp3"}},
    TPlanCase{"the window's rules list a pipe the walk reports when its tag is read",
              {"a.mp3"}, {}, false, true, false, false, false, false, "Album", {{TDestination::OwnFolder, A}}, false,
              {"a.mp3"}, false, {"a.mp3"}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// ---- Names too long for a file system ----

std::string Repeated(const std::string& Character, std::size_t Times) {
  // Character is a whole UTF-8 character of one or more bytes, so the result holds Times
  // characters but Times * Character.size() bytes: 100 Kana make 300 bytes.
  std::string Text;
  for (std::size_t I = 0; I < Times; ++I) Text += Character;
  return Text;
}

// One row for the cut: the name wished for, its number among names alike, the extension that will
// follow, and the name that must come out.
struct TLongNameCase {
  const char* Says;
  std::string Name;
  // The first of several names alike is number 1 and gets no suffix; from 2 on, " (2)" and so
  // forth is added.
  int Number = 1;
  TPlaylistExtension Extension = TPlaylistExtension::M3u;
  // It stands behind two defaulted members, so each row has to spell out Number and Extension to
  // reach it.
  std::string Expected;
  TCollectionRules Rules = TCollectionRules::Today;
};
void PrintTo(const TLongNameCase& Row, std::ostream* Out) { *Out << Row.Says; }

class LongPlaylistName : public testing::TestWithParam<TLongNameCase> {};

TEST_P(LongPlaylistName, IsCutToFitOneFileNameUnderTodaysRules) {
  const TLongNameCase& Row = GetParam();
  TRunOptions Options;
  Options.Rules = Row.Rules;
  Options.Layout.Extension = Row.Extension;
  // The returned name has no extension, but the extension must be passed in through the options,
  // because its length decides where the cut falls.
  const std::string Name = corvane::NumberedPlaylistName(Row.Name, Row.Number, Options);
  EXPECT_EQ(Name, Row.Expected);
  // Checked apart from the row's own text, so a wrongly counted Expected is caught too. The
  // classic row gives 304 bytes before its extension and would fail here, hence the condition.
  if (Row.Rules == TCollectionRules::Today) {
    EXPECT_LE(Name.size() + std::string(ExtensionText(Row.Extension)).size(), 255u);
  }
}

// Three bytes each: 83 of them fit beside ".m3u" (249 bytes), the 84th would not.
const std::string Kana = "\xE3\x81\x82";
// Four bytes each: 62 fit (248 bytes).
const std::string Guitar = "\xF0\x9F\x8E\xB8";

// 255 bytes less ".m3u" leaves 251, and less ".m3u8" leaves 250. "Abba - " takes 7 of the 251, so
// 244 x remain; " (2)" takes 4, so 247 remain. A character that does not fit whole is dropped: a
// 63rd four-byte one would reach 252. Spaces and dots at the cut may stay because the extension
// follows them, so they never end the file name.
INSTANTIATE_TEST_SUITE_P(Rows, LongPlaylistName, testing::Values(
    TLongNameCase{"a 300 character album keeps the 251 bytes that fit beside its extension",
                  "Abba - " + std::string(300, 'x'), 1, TPlaylistExtension::M3u, "Abba - " + std::string(244, 'x')},
    TLongNameCase{"the longer extension leaves one byte less", std::string(300, 'x'), 1, TPlaylistExtension::M3u8,
                  std::string(250, 'x')},
    TLongNameCase{"a name that fits exactly is left alone", std::string(251, 'x'), 1, TPlaylistExtension::M3u,
                  std::string(251, 'x')},
    TLongNameCase{"three byte characters are never split", Repeated(Kana, 100), 1, TPlaylistExtension::M3u,
                  Repeated(Kana, 83)},
    TLongNameCase{"four byte characters are never split", Repeated(Guitar, 100), 1, TPlaylistExtension::M3u,
                  Repeated(Guitar, 62)},
    TLongNameCase{"a cut that ends on a space keeps it before the extension",
                  std::string(250, 'x') + " and more", 1, TPlaylistExtension::M3u, std::string(250, 'x') + " "},
    TLongNameCase{"a cut that ends on dots keeps them before the extension",
                  std::string(249, 'x') + "..tail", 1, TPlaylistExtension::M3u, std::string(249, 'x') + ".."},
    TLongNameCase{"a folder named with the most bytes a name may hold is cut by its extension",
                  std::string(255, 'f'), 1, TPlaylistExtension::M3u, std::string(251, 'f')},
    TLongNameCase{"a second name alike keeps room for its number", std::string(300, 'x'), 2, TPlaylistExtension::M3u,
                  std::string(247, 'x') + " (2)"},
    TLongNameCase{"a short second name only gets its number", "Abba - Gold", 12, TPlaylistExtension::M3u,
                  "Abba - Gold (12)"},
    TLongNameCase{"the window's rules leave a long name as it is", std::string(300, 'x'), 2,
                  TPlaylistExtension::M3u, std::string(300, 'x') + " (2)", TCollectionRules::Classic}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace

namespace {

// A file no line of one destination's form can name is left out of that
// playlist alone, and named once; one left out of both is named for all.
TEST(PlanFolderLeavesOut, WhatADestinationsFormCannotName) {
  TRunOptions Options;
  Options.Rules = TCollectionRules::Today;
  Options.Naming = TNaming::ByFolder;
  Options.SaveToEveryFolder = true;
  Options.CentralFolder = "/central";
  // Only the central playlist gets a code page; the own folder's keeps the names' bytes. The base
  // set below holds for both, which lets one test produce a reason for one destination and a
  // reason for all.
  Options.Reader.CentralEncoding = "WINDOWS-1252";
  Options.Reader.CentralExtension = TPlaylistExtension::M3u8;
  Options.Reader.RelativeTo = "/music/";
  const corvane::TFolderQuestions Ask{[] { return false; },
                                      [](const std::string&, corvane::TTagDetail) -> corvane::TTagOutcome {
                                        return corvane::TTrackTag{};
                                      }};
  const corvane::TFolderPlan Plan = corvane::PlanFolder({"/music/A/", {"a.mp3", "日.mp3"}}, Options, "/central/", Ask);
  // An assertion that stops the test, since the lines below index both playlists.
  ASSERT_EQ(Plan.Playlists.size(), 2u);
  // /music/ is taken off both paths, and nothing is recoded, so the Japanese name stays.
  EXPECT_EQ(Plan.Playlists[0].Text, "A/a.mp3\r\nA/日.mp3\r\n");
  EXPECT_EQ(Plan.Playlists[1].Text, "A/a.mp3\r\n");
  EXPECT_EQ(Plan.Playlists[1].Listed, 1);
  // One entry although two playlists were laid out: only the destination that refused the name
  // reports it.
  ASSERT_EQ(Plan.LeftOut.size(), 1u);
  EXPECT_EQ(Plan.LeftOut[0].Name, "日.mp3");
  EXPECT_EQ(Plan.LeftOut[0].Reason, TLeftOutReason::NotEncodable);
  // Only names the single destination that misses the file. Without a value, as in the second
  // plan, the file is missing from every playlist.
  EXPECT_EQ(Plan.LeftOut[0].Only, TDestination::CentralFolder);
  // The name A comes from the folder, and the path takes the extension set for the central folder
  // rather than the layout's own.
  EXPECT_EQ(corvane::PlaylistPath("/central/", Plan.Name, Options, TDestination::CentralFolder), "/central/A.m3u8");

  // Outside the base for both: named once, for every playlist; the folder gets none.
  const corvane::TFolderPlan Outside = corvane::PlanFolder({"/other/A/", {"a.mp3"}}, Options, "/central/", Ask);
  // With its only file refused, a playlist would have no entries, so none is planned for either
  // destination.
  EXPECT_TRUE(Outside.Playlists.empty());
  ASSERT_EQ(Outside.LeftOut.size(), 1u);
  EXPECT_EQ(Outside.LeftOut[0].Reason, TLeftOutReason::OutsideBase);
  // Both destinations refuse the file for the same reason, and the two refusals are merged into
  // one entry without a destination.
  EXPECT_EQ(Outside.LeftOut[0].Only, std::nullopt);
}

}  // namespace
