// Playlists gathered over several folders (--albums, --parents) written,
// shown and counted as every other playlist is, under each option that
// changes how a playlist is written or told.
#include "AudioFixtures.h"
#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

namespace {

using TFiles = std::map<std::string, std::string>;

// Each row adds its options to one fixed command over the same tree, so the rows differ only in
// how playlists are written or told, not in which folders get one.
struct TGatheredCase {
  std::string Says;
  std::vector<std::string> Options;  // besides --every --central --albums --parents 1
  std::string Out;                   // standard output, "{root}" the tree's root
  TFiles Playlists;                  // every playlist below the root afterwards, and its bytes
};
void PrintTo(const TGatheredCase& Row, std::ostream* Out) { *Out << Row.Says; }

// A row's expected texts and its options both pass through here. The function lies in an unnamed
// namespace, so another test file may have one of the same name.
std::string Expand(std::string Text, const TTempTree& Tree) {
  // The search resumes where the root was put in, which ends only because the root's path contains
  // no {root} itself.
  for (auto At = Text.find("{root}"); At != std::string::npos; At = Text.find("{root}", At))
    Text.replace(At, 6, Tree.Root());
  return Text;
}

// The tree gives both kinds of gathered playlist at once: --albums joins the two discs in Set, and
// --parents 1 gives Solo a playlist over the folder below it. Each row gets a tree of its own.
class GatheredOutput : public testing::TestWithParam<TGatheredCase> {
protected:
  // music/Set: an album kept as two disc folders, known by their names;
  // music/Solo: one album a level below it, so Solo gets a parent's playlist.
  GatheredOutput() {
    // The texts begin with title, artist and album. CD2 is made before CD1 although every expected
    // list has CD1 first, so that order has to come from the run and not from the order of
    // creation. Apart from their titles the two discs' tags are equal, which leaves the folder
    // names to tell them apart.
    Write("music/Set/CD2/01.mp3", {"C", "Band", "Set", "", "1", "", ""}, 3);
    Write("music/Set/CD1/01.mp3", {"A", "Band", "Set", "", "1", "", ""}, 2);
    // The three lengths differ, 3, 2 and 4 seconds, so an info line that was put before the wrong
    // file shows in the extended row.
    Write("music/Solo/First/01.mp3", {"S", "Solo", "First", "", "1", "", ""}, 4);
    // The run does not start without its central folder, so it has to be there already.
    Tree.MakeFolder("central");
  }
  // The audio has to be on disk before it can be tagged. It is made with a real length because the
  // extended row expects the seconds in its info lines, #EXTINF:2 for the 2 second file. WriteFile
  // takes the path below the root, TagAudioFile the full one.
  void Write(const std::string& Path, const TFixtureTexts& Texts, int Seconds) {
    Tree.WriteFile(Path, fixture::MpegAudio(Seconds));
    TagAudioFile(Tree.Path(Path), TFixtureTag::Id3v24, Texts);
  }
  TTempTree Tree;
};

// Every row has to end with status 0. Standard error is not compared but shown when the status is
// wrong.
TEST_P(GatheredOutput, AreWrittenAndToldAsAnyOther) {
  const TGatheredCase& Row = GetParam();
  std::vector<std::string> Arguments{"--every", "--central", Tree.Path("central"), "--albums", "--parents", "1"};
  // Options are expanded too, as --map names a folder inside the tree.
  for (const std::string& Option : Row.Options) Arguments.push_back(Expand(Option, Tree));
  Arguments.push_back(Tree.Path("music"));
  const TCliResult Result = RunCli(Arguments);
  EXPECT_EQ(Result.Status, 0) << Result.Err;
  // The elapsed time differs from run to run, so it is replaced by X before comparing. The pattern
  // still demands three decimals and the closing brace, so a change in that form is noticed.
  // Output without JSON has no match and is compared as it is.
  EXPECT_EQ(std::regex_replace(Result.Out, std::regex(R"("seconds":[0-9]+\.[0-9]{3}\})"), R"("seconds":X})"),
            Expand(Row.Out, Tree));
  TFiles Expected, Written;
  for (const auto& [Path, Bytes] : Row.Playlists) Expected[Path] = Expand(Bytes, Tree);
  // Both extensions are always collected, so the m3u8 row also fails if some playlist is still
  // written as .m3u.
  for (const char* Suffix : {".m3u", ".m3u8"})
    for (const std::string& Path : Tree.FindAll(Suffix)) Written[Path] = Tree.ReadFile(Path);
  // The maps are compared whole: a missing playlist, an extra one and wrong bytes each fail the
  // row.
  EXPECT_EQ(Written, Expected);
}

// Each text is a complete line with its LF, the line end of a run without --classic. Joining them
// therefore gives a playlist's full content: Disc1 + Disc2 is the gathered album, while Solo's
// playlist equals that of the folder below it.
const std::string Disc1 = "{root}music/Set/CD1/01.mp3\n", Disc2 = "{root}music/Set/CD2/01.mp3\n",
                  First = "{root}music/Solo/First/01.mp3\n";
// Every playlist a plain run writes, in walk order.
const TFiles Plain = {{"music/Set/CD1/Band - Set (Disc 1).m3u", Disc1},
                      {"music/Set/CD2/Band - Set (Disc 2).m3u", Disc2},
                      {"music/Set/Band - Set.m3u", Disc1 + Disc2},
                      {"music/Solo/First/Solo - First.m3u", First},
                      {"music/Solo/Solo.m3u", First},
                      {"central/Band - Set (Disc 1).m3u", Disc1},
                      {"central/Band - Set (Disc 2).m3u", Disc2},
                      {"central/Band - Set.m3u", Disc1 + Disc2},
                      {"central/Solo - First.m3u", First},
                      {"central/Solo.m3u", First}};
// The map of playlists is sorted by path and cannot check the order in which they are told, so
// this text does. For each folder the playlist beside the music comes before the central one, and
// a gathered playlist comes after those of the folders it was gathered from.
const std::string PlainPaths =
    "{root}music/Set/CD1/Band - Set (Disc 1).m3u\n{root}central/Band - Set (Disc 1).m3u\n"
    "{root}music/Set/CD2/Band - Set (Disc 2).m3u\n{root}central/Band - Set (Disc 2).m3u\n"
    "{root}music/Set/Band - Set.m3u\n{root}central/Band - Set.m3u\n"
    "{root}music/Solo/First/Solo - First.m3u\n{root}central/Solo - First.m3u\n"
    "{root}music/Solo/Solo.m3u\n{root}central/Solo.m3u\n";

// Every line break becomes a NUL, the last one as well, so each path is ended by a NUL and not
// just divided from the next. This works only while no expected path has a line break in its name.
std::string NulEnded(std::string Paths) {
  std::replace(Paths.begin(), Paths.end(), '\n', '\0');
  return Paths;
}

// Gives one line of the JSON output, with {root} still to be expanded. Path and Folder go in
// unescaped, so names with quotes or backslashes do not fit here. Folder ends in a slash and is
// the folder the playlist is about, even for the central copy: central/Band - Set.m3u is told with
// music/Set/.
std::string Written(const std::string& Path, const std::string& Folder, const char* Destination, int Tracks,
                    const char* Outcome) {
  return R"({"event":"playlist_written","path":"{root})" + Path + R"(","folder":"{root})" + Folder +
         R"(","destination":")" + Destination + R"(","tracks":)" + std::to_string(Tracks) + R"(,"outcome":")" +
         Outcome + "\"}\n";
}

INSTANTIATE_TEST_SUITE_P(Rows, GatheredOutput, testing::Values(
    TGatheredCase{"relative paths start from each playlist's own folder", {"--relative", "--quiet"}, "",
                  {{"music/Set/CD1/Band - Set (Disc 1).m3u", "01.mp3\n"},
                   {"music/Set/CD2/Band - Set (Disc 2).m3u", "01.mp3\n"},
                   {"music/Set/Band - Set.m3u", "CD1/01.mp3\nCD2/01.mp3\n"},
                   {"music/Solo/First/Solo - First.m3u", "01.mp3\n"},
                   {"music/Solo/Solo.m3u", "First/01.mp3\n"},
                   {"central/Band - Set (Disc 1).m3u", "../music/Set/CD1/01.mp3\n"},
                   {"central/Band - Set (Disc 2).m3u", "../music/Set/CD2/01.mp3\n"},
                   {"central/Band - Set.m3u", "../music/Set/CD1/01.mp3\n../music/Set/CD2/01.mp3\n"},
                   {"central/Solo - First.m3u", "../music/Solo/First/01.mp3\n"},
                   {"central/Solo.m3u", "../music/Solo/First/01.mp3\n"}}},
    TGatheredCase{"extended entries keep each file's info line in the gathered playlists",
                  {"--extended", "--quiet"}, "",
                  {{"music/Set/CD1/Band - Set (Disc 1).m3u", "#EXTM3U\n#EXTINF:2,Band - A\n" + Disc1},
                   {"music/Set/CD2/Band - Set (Disc 2).m3u", "#EXTM3U\n#EXTINF:3,Band - C\n" + Disc2},
                   {"music/Set/Band - Set.m3u", "#EXTM3U\n#EXTINF:2,Band - A\n" + Disc1 + "#EXTINF:3,Band - C\n" + Disc2},
                   {"music/Solo/First/Solo - First.m3u", "#EXTM3U\n#EXTINF:4,Solo - S\n" + First},
                   {"music/Solo/Solo.m3u", "#EXTM3U\n#EXTINF:4,Solo - S\n" + First},
                   {"central/Band - Set (Disc 1).m3u", "#EXTM3U\n#EXTINF:2,Band - A\n" + Disc1},
                   {"central/Band - Set (Disc 2).m3u", "#EXTM3U\n#EXTINF:3,Band - C\n" + Disc2},
                   {"central/Band - Set.m3u", "#EXTM3U\n#EXTINF:2,Band - A\n" + Disc1 + "#EXTINF:3,Band - C\n" + Disc2},
                   {"central/Solo - First.m3u", "#EXTM3U\n#EXTINF:4,Solo - S\n" + First},
                   {"central/Solo.m3u", "#EXTM3U\n#EXTINF:4,Solo - S\n" + First}}},
    TGatheredCase{"a reader's form and mapped paths shape the gathered lines as the folders' own",
                  {"--uri", "--map", "{root}music/=/srv/music/", "--quiet"}, "",
                  {{"music/Set/CD1/Band - Set (Disc 1).m3u", "file:///srv/music/Set/CD1/01.mp3\n"},
                   {"music/Set/CD2/Band - Set (Disc 2).m3u", "file:///srv/music/Set/CD2/01.mp3\n"},
                   {"music/Set/Band - Set.m3u", "file:///srv/music/Set/CD1/01.mp3\nfile:///srv/music/Set/CD2/01.mp3\n"},
                   {"music/Solo/First/Solo - First.m3u", "file:///srv/music/Solo/First/01.mp3\n"},
                   {"music/Solo/Solo.m3u", "file:///srv/music/Solo/First/01.mp3\n"},
                   {"central/Band - Set (Disc 1).m3u", "file:///srv/music/Set/CD1/01.mp3\n"},
                   {"central/Band - Set (Disc 2).m3u", "file:///srv/music/Set/CD2/01.mp3\n"},
                   {"central/Band - Set.m3u", "file:///srv/music/Set/CD1/01.mp3\nfile:///srv/music/Set/CD2/01.mp3\n"},
                   {"central/Solo - First.m3u", "file:///srv/music/Solo/First/01.mp3\n"},
                   {"central/Solo.m3u", "file:///srv/music/Solo/First/01.mp3\n"}}},
    TGatheredCase{"m3u8 names every playlist so", {"--m3u8", "--quiet"}, "",
                  {{"music/Set/CD1/Band - Set (Disc 1).m3u8", Disc1},
                   {"music/Set/CD2/Band - Set (Disc 2).m3u8", Disc2},
                   {"music/Set/Band - Set.m3u8", Disc1 + Disc2},
                   {"music/Solo/First/Solo - First.m3u8", First},
                   {"music/Solo/Solo.m3u8", First},
                   {"central/Band - Set (Disc 1).m3u8", Disc1},
                   {"central/Band - Set (Disc 2).m3u8", Disc2},
                   {"central/Band - Set.m3u8", Disc1 + Disc2},
                   {"central/Solo - First.m3u8", First},
                   {"central/Solo.m3u8", First}}},
    TGatheredCase{"a dry run names the gathered playlists and writes none", {"--dry-run", "--quiet"}, PlainPaths, {}},
    TGatheredCase{"print names each gathered playlist after the folders below it", {"--print", "--quiet"},
                  PlainPaths, Plain},
    TGatheredCase{"null ends each gathered playlist's path with a NUL byte", {"-0", "--quiet"},
                  NulEnded(PlainPaths), Plain},
    TGatheredCase{"json tells each gathered playlist with its folder and tracks, counted in the summary",
                  {"--json", "--quiet"},
                  Written("music/Set/CD1/Band - Set (Disc 1).m3u", "music/Set/CD1/", "own", 1, "new") +
                      Written("central/Band - Set (Disc 1).m3u", "music/Set/CD1/", "central", 1, "new") +
                      Written("music/Set/CD2/Band - Set (Disc 2).m3u", "music/Set/CD2/", "own", 1, "new") +
                      Written("central/Band - Set (Disc 2).m3u", "music/Set/CD2/", "central", 1, "new") +
                      Written("music/Set/Band - Set.m3u", "music/Set/", "own", 2, "new") +
                      Written("central/Band - Set.m3u", "music/Set/", "central", 2, "new") +
                      Written("music/Solo/First/Solo - First.m3u", "music/Solo/First/", "own", 1, "new") +
                      Written("central/Solo - First.m3u", "music/Solo/First/", "central", 1, "new") +
                      Written("music/Solo/Solo.m3u", "music/Solo/", "own", 1, "new") +
                      Written("central/Solo.m3u", "music/Solo/", "central", 1, "new") +
                      R"({"event":"summary","files":3,"playlists":10,"new":10,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":0,"cancelled":false,"seconds":X})"
                      "\n",
                  Plain}),
    [](const testing::TestParamInfo<TGatheredCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
