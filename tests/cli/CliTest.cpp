// corvane-cli run as a user runs it: arguments, exact bytes, signals.
#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace std::string_literals;
using TFiles = std::map<std::string, std::string>;

// The run's error text has to equal this to the last byte wherever a row adds Usage after its
// error line, and --help has to start with it. Rows whose error is a single line, such as a
// missing root or no destination, leave it out and so also require that no usage is printed there.
const std::string Usage =
    "Usage: corvane-cli [--every] [--central DIR] [--folder-names] [--overwrite] [--dry-run] [--quiet]\n"
    "                   [--classic | --types LIST] [--relative] [--extended] [--eol crlf|lf] [--m3u8]\n"
    "                   [--keep-going] [--name FORMAT] [--albums | --albums-only] [--parents N]\n"
    "                   [--print | -0 | --json] [--sync | --watch] [--exclude GLOB]... [--no-ignore-files]\n"
    "                   ROOT...\n";

// Every "{root}" in Text made the tree's root.
std::string Expand(std::string Text, const TTempTree& Tree) {
  // The 6 is the length of {root}. The search goes on at the start of the text just put in, so the
  // loop ends only because a root's own path holds no {root}. The rows write {root}music with no
  // slash between, so the root is expected to end in one.
  for (auto At = Text.find("{root}"); At != std::string::npos; At = Text.find("{root}", At))
    Text.replace(At, 6, Tree.Root());
  return Text;
}

// Every playlist below the root (both extensions) with its bytes.
TFiles PlaylistsIn(const TTempTree& Tree, const std::vector<std::string>& Leave = {}) {
  // Paths are relative to the root, as the rows write them. A map makes the later comparison
  // independent of the order in which FindAll lists files, and a path that both suffixes found
  // would still count once.
  TFiles Found;
  // A folder that blocks a playlist bears a playlist's name, yet the rows using one do not expect
  // it in the result, so FindAll has to report files and not folders.
  for (const char* Suffix : {".m3u", ".m3u8"})
    for (const auto& Path : Tree.FindAll(Suffix))
      if (std::find(Leave.begin(), Leave.end(), Path) == Leave.end()) Found[Path] = Tree.ReadFile(Path);
  return Found;
}

// One row is one run. Arguments, Out, the bytes in Files and an exact Err may hold {root}; the
// paths in Files, Blocker and Extra are relative to the root and are not expanded. The rows fill
// the fields by position, so a new field belongs at the end with a default, or every row has to
// change.
struct TArgumentCase {
  // TestName turns this sentence into the test's name, and gtest needs each name in a suite to be
  // different, so no two rows may say the same.
  std::string Says;
  std::vector<std::string> Arguments;
  // In these rows 0 is a run that did all its work, 1 a run in which a folder failed, and 2 a run
  // refused for its arguments before it wrote anything.
  int Status;
  // Standard error comes before standard output. Both are strings, so a row that swaps them still
  // compiles and fails only when it runs.
  std::string Err, Out;
  // The complete set of playlists expected after the run, apart from old.m3u8. A playlist too many
  // fails the row as much as one too few, and an empty map means that nothing was written.
  TFiles Files;
  // A folder made before the run, where a playlist would go.
  std::string Blocker = {};
  // Err is a regular expression rather than the exact text.
  bool ErrIsPattern = false;
  // Files without a tag added to the tree before the run.
  std::vector<std::string> Extra = {};
};
// gtest finds this by argument lookup and shows a failing row by its sentence; without it the row
// would be printed as raw bytes.
void PrintTo(const TArgumentCase& Row, std::ostream* Out) { *Out << Row.Says; }

// gtest builds a new fixture, and so a new tree, for each row. No row sees playlists that another
// wrote, and rows may run in any order or alone.
class CliArguments : public testing::TestWithParam<TArgumentCase> {
protected:
  // music/a: two tagged files and a .m3u8 the user made; music/b/c: one
  // file without a tag; central: an empty folder beside the root.
  CliArguments() {
    // The texts are artist, album and title. The first two name the playlist Abba - Gold.m3u, and
    // an extended entry joins the artist and title to Abba - One. Both files share artist and
    // album, so one playlist name fits the folder.
    Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold", "One");
    Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold", "Two");
    // Runs that write .m3u still put their playlist beside this file. Only under --m3u8 does it
    // make the folder count as one that already holds a playlist, which is the one skipped folder
    // in that row.
    Tree.WriteFile("music/a/old.m3u8", "mine\n");
    // With no tag to read, the playlist takes the name of the innermost folder, c.m3u, and an
    // extended entry takes the file name without its extension, 1.
    Tree.WriteFile("music/b/c/1.mp3", "no tag");
    // This has to exist before the run: a --central folder that is missing ends the run with
    // status 2.
    Tree.MakeFolder("central");
  }
  // The root's path is known only once a test has built its tree, while the rows are set out
  // beforehand. That is why they say {root} and the test expands it.
  TTempTree Tree;
};

// Each row is checked on everything a user could notice: status, both output streams and the
// playlists on disk. The checks are EXPECT rather than ASSERT, so one failing run shows all its
// differences together.
TEST_P(CliArguments, GiveTheExpectedStatusTextsAndBytes) {
  const auto& Row = GetParam();
  // A folder standing where a playlist should go makes creating that file fail with "Is a
  // directory", whatever rights the test's user has. One row uses the field just to get a central
  // folder with a line break in its name.
  if (!Row.Blocker.empty()) Tree.MakeFolder(Row.Blocker + "/x");
  // These files have no tag, so playlists for them are named by folder: music/b;c/d/1.mp3 gives
  // d.m3u.
  for (const std::string& File : Row.Extra) Tree.WriteFile(File, "no tag");
  std::vector<std::string> Arguments;
  for (const auto& Argument : Row.Arguments) Arguments.push_back(Expand(Argument, Tree));

  const TCliResult Result = RunCli(Arguments);
  EXPECT_EQ(Result.Status, Row.Status);
  // A pattern is needed where the text holds the run's elapsed time. regex_match has to cover the
  // whole text, so the line break that ends the row's raw string is part of the pattern. A pattern
  // is not expanded and cannot use {root}.
  if (Row.ErrIsPattern)
    EXPECT_TRUE(std::regex_match(Result.Err, std::regex(Row.Err))) << Result.Err;
  else
    EXPECT_EQ(Result.Err, Expand(Row.Err, Tree));
  EXPECT_EQ(Result.Out, Expand(Row.Out, Tree));
  TFiles Expected;
  // Only the bytes are expanded, as the keys are already in the form PlaylistsIn returns.
  for (const auto& [Path, Bytes] : Row.Files) Expected[Path] = Expand(Bytes, Tree);
  // The user's own playlist is left out here and compared on the next line, so the rows need not
  // list it and yet each one proves that the run did not touch it.
  EXPECT_EQ(PlaylistsIn(Tree, {"music/a/old.m3u8"}), Expected);
  EXPECT_EQ(Tree.ReadFile("music/a/old.m3u8"), "mine\n");
}

// Compared as text, so the order and the separators count as well as the names. A type added to
// the program's list has to be added here at the same place.
const std::string KnownTypes =
    "mp3, mp2, flac, ogg, oga, opus, spx, m4a, m4b, m4p, mp4, wma, ape, mpc, wv, tta, aif, aiff, aifc, afc, wav, dsf, dff, mka, webm";

// These carry no line end, so that a row can add CRLF, LF or an info line before them. {root}
// stays in them until the test expands the row.
const std::string A1 = "{root}music/a/1.mp3", A2 = "{root}music/a/2.mp3", C1 = "{root}music/b/c/1.mp3";

// Relative entries are counted from the playlist's folder: from central, music/a/1.mp3 is
// ../music/a/1.mp3, but from music/b it is ../a/1.mp3. The two failure rows rest on music/a being
// done before music/b/c: blocking c.m3u leaves the earlier playlist in place, while blocking Abba
// - Gold.m3u with --keep-going still lets c.m3u be written. The row with NUL bytes needs the s
// suffix, as a plain literal turned into a string would end at its first NUL.
INSTANTIATE_TEST_SUITE_P(Rows, CliArguments, testing::Values(
    TArgumentCase{"every folder named by tags gives the window's bytes", {"--classic", "--every", "--quiet", "{root}music"}, 0, "", "",
                  {{"music/a/Abba - Gold.m3u", A1 + "\r\n" + A2 + "\r\n"}, {"music/b/c/c.m3u", C1 + "\r\n"}}},
    TArgumentCase{"central folder named by folders", {"--classic", "--central", "{root}central", "--folder-names", "-q", "{root}music"}, 0, "", "",
                  {{"central/a.m3u", A1 + "\r\n" + A2 + "\r\n"}, {"central/c.m3u", C1 + "\r\n"}}},
    TArgumentCase{"several roots each taken whole even with a semicolon in its name",
                  {"--classic", "--every", "--quiet", "{root}music/a", "{root}music/b;c"}, 0, "", "",
                  {{"music/a/Abba - Gold.m3u", A1 + "\r\n" + A2 + "\r\n"}, {"music/b;c/d/d.m3u", "{root}music/b;c/d/1.mp3\r\n"}}, "", false,
                  {"music/b;c/d/1.mp3"}},
    TArgumentCase{"relative paths are bare in a folder and climb from a central folder outside the root",
                  {"--classic", "--every", "--central={root}central", "--relative", "--quiet", "{root}music"}, 0, "", "",
                  {{"music/a/Abba - Gold.m3u", "1.mp3\r\n2.mp3\r\n"}, {"music/b/c/c.m3u", "1.mp3\r\n"},
                   {"central/Abba - Gold.m3u", "../music/a/1.mp3\r\n../music/a/2.mp3\r\n"}, {"central/c.m3u", "../music/b/c/1.mp3\r\n"}}},
    TArgumentCase{"relative paths reach sibling and nested folders from a central folder in the root",
                  {"--classic", "--central", "{root}music/b", "--relative", "--quiet", "{root}music"}, 0, "", "",
                  {{"music/b/Abba - Gold.m3u", "../a/1.mp3\r\n../a/2.mp3\r\n"}, {"music/b/c.m3u", "c/1.mp3\r\n"}}},
    TArgumentCase{"relative bare name starting with a hash gets a dot slash so it is no comment",
                  {"--classic", "--every", "--relative", "--quiet", "{root}h"}, 0, "", "", {{"h/h.m3u", "./#1 Crush.mp3\r\n2.mp3\r\n"}}, "", false,
                  {"h/#1 Crush.mp3", "h/2.mp3"}},
    TArgumentCase{"extended entries take artist and title or the file name", {"--classic", "--every", "--extended", "--quiet", "{root}music"}, 0, "", "",
                  {{"music/a/Abba - Gold.m3u", "#EXTM3U\r\n#EXTINF:-1,Abba - One\r\n" + A1 + "\r\n#EXTINF:-1,Abba - Two\r\n" + A2 + "\r\n"},
                   {"music/b/c/c.m3u", "#EXTM3U\r\n#EXTINF:-1,1\r\n" + C1 + "\r\n"}}},
    TArgumentCase{"lf line ends", {"--classic", "--every", "--eol", "lf", "--quiet", "{root}music"}, 0, "", "",
                  {{"music/a/Abba - Gold.m3u", A1 + "\n" + A2 + "\n"}, {"music/b/c/c.m3u", C1 + "\n"}}},
    TArgumentCase{"m3u8 names and counts a folder with an m3u8 as holding a playlist", {"--classic", "--every", "--m3u8", "{root}music"}, 0,
                  R"(3 files, 1 playlist written \(1 new, 0 replaced, 0 unchanged\), 1 folder skipped \(already holds a playlist\), [0-9]+\.[0-9]{2} s
)", "", {{"music/b/c/c.m3u8", C1 + "\r\n"}}, "", true},
    TArgumentCase{"dry run prints the playlists and writes nothing", {"--classic", "--every", "--central", "{root}central", "--dry-run", "--quiet", "{root}music"}, 0, "",
                  "{root}music/a/Abba - Gold.m3u\n{root}central/Abba - Gold.m3u\n{root}music/b/c/c.m3u\n{root}central/c.m3u\n", {}},
    TArgumentCase{"write error stops the run with status 1 and keeps what was written",
                  {"--classic", "--central", "{root}central", "--quiet", "{root}music"}, 1,
                  "corvane-cli: Cannot create file \"{root}central/c.m3u\". Is a directory\ncorvane-cli: 1 folder failed\n", "",
                  {{"central/Abba - Gold.m3u", A1 + "\r\n" + A2 + "\r\n"}}, "central/c.m3u"},
    TArgumentCase{"dry run shows control bytes as question marks even to a pipe",
                  {"--classic", "--every", "--dry-run", "--quiet", "{root}e"}, 0, "",
                  "{root}e/?]2;x?/?]2;x?.m3u\n", {}, "", false, {"e/\x1b]2;x\x07/1.mp3"}},
    TArgumentCase{"dry run shows a line break in a path as a question mark, not as two lines",
                  {"--classic", "--central", "{root}cen\ntral", "--dry-run", "--quiet", "{root}music/b"}, 0, "",
                  "{root}cen?tral/c.m3u\n", {}, "cen\ntral"},
    TArgumentCase{"print to a pipe keeps every byte of a name", {"--classic", "--every", "--dry-run", "--print", "--quiet", "{root}e"}, 0, "",
                  "{root}e/\x1b]2;x\x07/\x1b]2;x\x07.m3u\n", {}, "", false, {"e/\x1b]2;x\x07/1.mp3"}},
    TArgumentCase{"an error line shows control bytes as question marks", {"--every", "{root}e\x1b[2J"}, 2,
                  "corvane-cli: no such folder: {root}e?[2J\n", "", {}},
    TArgumentCase{"print lists the playlists written",
                  {"--classic", "--every", "--central", "{root}central", "--print", "--quiet", "{root}music/b"}, 0, "",
                  "{root}music/b/c/c.m3u\n{root}central/c.m3u\n", {{"music/b/c/c.m3u", C1 + "\r\n"}, {"central/c.m3u", C1 + "\r\n"}}},
    TArgumentCase{"null ends every path with a NUL byte and implies print", {"--classic", "--every", "-0", "--dry-run", "--quiet", "{root}music"}, 0, "",
                  "{root}music/a/Abba - Gold.m3u\0{root}music/b/c/c.m3u\0"s, {}},
    TArgumentCase{"keep going reports a folder that fails and writes the rest", {"--classic", "--central", "{root}central", "--keep-going", "--quiet", "{root}music"}, 1,
                  "corvane-cli: Cannot create file \"{root}central/Abba - Gold.m3u\". Is a directory\ncorvane-cli: 1 folder failed\n", "",
                  {{"central/c.m3u", C1 + "\r\n"}}, "central/Abba - Gold.m3u"},
    TArgumentCase{"missing central folder is checked first", {"--central", "{root}nowhere", "{root}nowhere"}, 2,
                  "corvane-cli: Central playlist folder doesn't exists: {root}nowhere\n", "", {}},
    TArgumentCase{"no destination names the options that choose one", {"{root}music"}, 2,
                  "corvane-cli: Choose the place where to save playlists: --every (into each folder), --central DIR (into DIR), "
                  "or both\n", "", {}},
    TArgumentCase{"missing root fails with one line before anything is written", {"--every", "{root}music", "{root}nowhere"}, 2,
                  "corvane-cli: no such folder: {root}nowhere\n", "", {}},
    TArgumentCase{"root that is a file is no folder", {"--every", "{root}music/a/1.mp3"}, 2,
                  "corvane-cli: no such folder: {root}music/a/1.mp3\n", "", {}},
    TArgumentCase{"empty root is a usage error", {"--every", ""}, 2, "corvane-cli: empty ROOT folder ''\n" + Usage, "", {}},
    TArgumentCase{"blank root is a usage error", {"--every", "{root}music", " "}, 2, "corvane-cli: empty ROOT folder ' '\n" + Usage, "", {}},
    TArgumentCase{"json and print together are a usage error", {"--every", "--json", "--print", "{root}music"}, 2,
                  "corvane-cli: --json cannot be combined with --print or -0\n" + Usage, "", {}},
    TArgumentCase{"no root at all", {"--every"}, 2, "corvane-cli: no ROOT folder given\n" + Usage, "", {}},
    TArgumentCase{"unknown option", {"--every", "--bogus", "{root}music"}, 2, "corvane-cli: unknown option '--bogus'\n" + Usage, "", {}},
    TArgumentCase{"option without its value", {"--every", "{root}music", "--central"}, 2, "corvane-cli: --central needs a value\n" + Usage, "", {}},
    TArgumentCase{"unknown line end", {"--every", "--eol", "cr", "{root}music"}, 2, "corvane-cli: --eol takes crlf or lf, not 'cr'\n" + Usage, "", {}},
    TArgumentCase{"sync with overwrite is a usage error, as a sync replaces only its own",
                  {"--sync", "--every", "--overwrite", "{root}music"}, 2,
                  "corvane-cli: --sync cannot be combined with --overwrite\n" + Usage, "", {}},
    TArgumentCase{"sync with check is a usage error, as a sync reads nothing back",
                  {"--sync", "--every", "--check", "{root}music"}, 2,
                  "corvane-cli: --sync cannot be combined with --check\n" + Usage, "", {}},
    TArgumentCase{"watch with dry-run is a usage error", {"--watch", "--every", "--dry-run", "{root}music"}, 2,
                  "corvane-cli: --watch cannot be combined with --dry-run\n" + Usage, "", {}},
    TArgumentCase{"sync with albums is a usage error, as a sync keeps each music folder's playlists only",
                  {"--sync", "--every", "--albums", "{root}music"}, 2,
                  "corvane-cli: --sync cannot be combined with --albums\n" + Usage, "", {}},
    TArgumentCase{"watch with parents is a usage error", {"--watch", "--every", "--parents", "1", "{root}music"}, 2,
                  "corvane-cli: --watch cannot be combined with --parents\n" + Usage, "", {}},
    TArgumentCase{"exclude with classic is a usage error, as the window leaves nothing out",
                  {"--classic", "--every", "--exclude", "*.mp3", "{root}music"}, 2,
                  "corvane-cli: --exclude cannot be combined with --classic\n" + Usage, "", {}},
    TArgumentCase{"types with classic is a usage error, as the window lists mp3 only",
                  {"--classic", "--every", "--types", "mp3", "{root}music"}, 2,
                  "corvane-cli: --types cannot be combined with --classic\n" + Usage, "", {}},
    TArgumentCase{"an unknown type is a usage error naming it", {"--every", "--types=flac,mp5", "{root}music"}, 2,
                  "corvane-cli: unknown audio type 'mp5' in --types (known: " + KnownTypes + ")\n" + Usage, "", {}},
    TArgumentCase{"types without a type is a usage error", {"--every", "--types", " , ", "{root}music"}, 2,
                  "corvane-cli: --types names no audio type (known: " + KnownTypes + ")\n" + Usage, "", {}},
    TArgumentCase{"a name format with an unknown field is a usage error naming it",
                  {"--every", "--name", "%band% - %album%", "{root}music"}, 2,
                  "corvane-cli: unknown field '%band%' in --name (known: %albumartist% %artist% %album% %disc% "
                  "%year% %folder%)\n" + Usage, "", {}},
    TArgumentCase{"a name format with classic is a usage error", {"--classic", "--every", "--name", "%album%", "{root}music"},
                  2, "corvane-cli: --name cannot be combined with --classic\n" + Usage, "", {}},
    TArgumentCase{"a name format with folder names is a usage error",
                  {"--folder-names", "--every", "--name", "%album%", "{root}music"}, 2,
                  "corvane-cli: --name cannot be combined with --folder-names\n" + Usage, "", {}}),
    [](const testing::TestParamInfo<TArgumentCase>& Info) { return TestName(Info.param.Says); });

// Asked for with --help, the usage text is a result: status 0 and standard output. After a mistake
// in the arguments the same text goes to standard error with status 2.
TEST(Cli, HelpAndVersionGoToStdout) {
  const TCliResult Help = RunCli({"--help"});
  EXPECT_EQ(Help.Status, 0);
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with Usage. More help text may follow it.
  EXPECT_EQ(Help.Out.rfind(Usage, 0), 0u) << Help.Out;
  const TCliResult Version = RunCli({"--version"});
  EXPECT_EQ(Version.Status, 0);
  // An exact match, so a new version number has to be entered here too.
  EXPECT_EQ(Version.Out, "corvane-cli 1.1\n");
}

TEST(Cli, RunsWithNoDisplayAtAll) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  // RunCli clears DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM.
  const TCliResult Result = RunCli({"--classic", "--every", "--quiet", Tree.Path("music")});
  // A program that needed a display would already fail to start here, and the message then shows
  // what it printed. The playlist is compared too, so that starting and doing nothing does not
  // pass.
  EXPECT_EQ(Result.Status, 0) << Result.Err;
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
}

struct TSignalCase {
  std::string Says;
  // Status is 128 plus the signal's number, as a shell reports it: SIGHUP is 1 and gives 129,
  // SIGINT 2 gives 130, SIGQUIT 3 gives 131 and SIGTERM 15 gives 143.
  int Signal, Status;
};
void PrintTo(const TSignalCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CliStopSignal : public testing::TestWithParam<TSignalCase> {};

// A few thousand files, so the signal lands while folders are still left.
TEST_P(CliStopSignal, CancelsLeavingOnlyCompletePlaylists) {
  // That makes 4500 files. With too few, a fast machine could finish before the signal arrives,
  // and the check on Written at the end would fail.
  constexpr int Folders = 300, FilesPerFolder = 15;
  TTempTree Tree;
  // Adding 1000 keeps every number at four digits, f1000 to f1299, so that sorting by name is
  // sorting by number. File names start at 10 for the same reason and run from 10 to 24.
  auto FolderName = [](int F) { return "music/f" + std::to_string(1000 + F) + "/"; };
  // Every file has the same artist and album, so each folder's playlist is called A - B.m3u and
  // can be looked up without asking the run.
  for (int F = 0; F < Folders; ++F)
    for (int N = 0; N < FilesPerFolder; ++N)
      Tree.WriteTaggedMp3(FolderName(F) + std::to_string(10 + N) + ".mp3", "A", "B");

  // The function is called with the child's process id while the run goes on. There is no --quiet
  // here, because the summary line on standard error is what shows that the run ended in an
  // orderly way.
  const TCliResult Result = RunCli({"--classic", "--every", Tree.Path("music")}, [&](pid_t Child) {
    // Waiting for the first folder's playlist ensures that there is something written to check.
    // The 20 seconds keep a run that never writes from hanging the test: the signal is then sent
    // anyway and the checks below fail.
    const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Tree.Exists(FolderName(0) + "A - B.m3u") && std::chrono::steady_clock::now() < GiveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(Child, GetParam().Signal);
  });

  EXPECT_EQ(Result.Status, GetParam().Status) << Result.Err;
  // Only the start is compared, as the counts after it depend on when the signal arrived.
  EXPECT_EQ(Result.Err.rfind("interrupted: ", 0), 0u) << Result.Err;
  int Written = 0;
  // A folder may have no playlist or a whole one, and nothing between. Which folders were reached
  // is left open, as that depends on timing.
  for (int F = 0; F < Folders; ++F) {
    if (!Tree.Exists(FolderName(F) + "A - B.m3u")) continue;
    ++Written;
    std::string Expected;
    // The files are expected in name order, all 15 of them, so a playlist cut off by the signal
    // differs from this text even if it ends at a full line.
    for (int N = 0; N < FilesPerFolder; ++N) Expected += Tree.Path(FolderName(F) + std::to_string(10 + N) + ".mp3\r\n");
    EXPECT_EQ(Tree.ReadFile(FolderName(F) + "A - B.m3u"), Expected) << FolderName(F);
  }
  // Together these two demand that the signal came midway. With no playlist, or with all 300, the
  // loop above would have proved nothing about an interrupted run.
  EXPECT_GT(Written, 0);
  EXPECT_LT(Written, Folders) << "the signal came after the run";
  // An empty suffix matches every file, so a leftover counts whatever its name is. With 12
  // playlists written, for example, there have to be exactly 4500 + 12 = 4512 files.
  EXPECT_EQ(Tree.FindAll("").size(), std::size_t(Folders * FilesPerFolder + Written)) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Rows, CliStopSignal, testing::Values(
    TSignalCase{"interrupt exits 130", SIGINT, 130},
    TSignalCase{"terminate exits 143", SIGTERM, 143},
    TSignalCase{"hangup of the terminal exits 129", SIGHUP, 129},
    TSignalCase{"quit exits 131", SIGQUIT, 131}),
    [](const testing::TestParamInfo<TSignalCase>& Info) { return TestName(Info.param.Says); });

// A run can be stuck in a call the first stop cannot cut short (a share
// that stopped answering; here a tag reader helper that never answers):
// the second stop ends it at once, by that signal.
TEST(CliStopSignal, TheSecondEndsARunStuckWaiting) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  // exec makes the sleeping process the helper itself instead of a child of a shell. Its error
  // stream is sent away so that a helper still asleep after the run has died does not hold the
  // run's own stream open.
  const std::string Cli = CliWithTagReader(Tree, "exec sleep 30 2>/dev/null");
  const TCliResult Result = RunProgram({Cli, "--every", Tree.Path("music")}, TCliRun{.WhileRunning = [](pid_t Child) {
    // No playlist will appear that could be waited for, so a fixed pause gives the run time to
    // start and get stuck in the helper.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(Child, SIGINT);
    // The pause lets the first signal be delivered. Two equal signals that are pending at once
    // merge into one, and the run would then see only a single stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(Child, SIGINT);
  }});
  // A run that stops in an orderly way after SIGINT reports 130 as well, so the status alone does
  // not tell the two endings apart. The next check does.
  EXPECT_EQ(Result.Status, 128 + SIGINT) << Result.Err;
  // Ended by the signal itself, not after the wait with its summary.
  EXPECT_EQ(Result.Err.find("interrupted"), std::string::npos) << Result.Err;
  // The only file's tags never arrived, so no playlist could be named or written.
  EXPECT_TRUE(Tree.FindAll(".m3u").empty());
}

} // namespace
