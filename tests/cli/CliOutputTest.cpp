// corvane-cli's output under the conditions a script or cron meets: a full
// disk, a closed or blocked descriptor, a reader that goes away, a
// terminal, and a program that reads events.
#include "CliProcess.h"
#include "HostileFiles.h"
#include "TempTree.h"
#include "TestName.h"
#include "ToneWav.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::string_literals;

std::string Expand(std::string Text, const TTempTree& Tree) {
  for (auto At = Text.find("{root}"); At != std::string::npos; At = Text.find("{root}", At))
    Text.replace(At, 6, Tree.Root());
  return Text;
}

// Temporary files of the writer, which nothing may leave behind.
std::vector<std::string> TemporaryFilesIn(const TTempTree& Tree) {
  std::vector<std::string> Found;
  for (const std::string& Path : Tree.FindAll(""))
    if (Path.substr(Path.rfind('/') + 1).starts_with(".corvane-")) Found.push_back(Path);
  return Found;
}

// Folders f1000/ to f(1000 + Count - 1)/ of one untagged file each.
void MakeFolders(const TTempTree& Tree, int Count) {
  for (int F = 0; F < Count; ++F) Tree.WriteFile("music/f" + std::to_string(1000 + F) + "/1.mp3", "no tag");
}

class TPipeEnds {
public:
  // A pipe that holds a single page, so that a few paths fill it.
  TPipeEnds() {
    if (::pipe2(Ends.data(), O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    ::fcntl(Ends[1], F_SETPIPE_SZ, 4096);
  }
  ~TPipeEnds() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() { Close(Ends[0]); }
  void CloseWrite() { Close(Ends[1]); }
  std::array<int, 2> Ends{-1, -1};

private:
  static void Close(int& Fd) {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

struct TFailedOutputCase {
  std::string Says;
  std::vector<std::string> Arguments;
  TCliStdout Stdout;
  std::string Err;
};
void PrintTo(const TFailedOutputCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CliFailedOutput : public testing::TestWithParam<TFailedOutputCase> {};

TEST_P(CliFailedOutput, IsAnErrorWithStatusOne) {
  const auto& Row = GetParam();
  TTempTree Tree;
  Tree.WriteFile("music/a/1.mp3", "no tag");
  std::vector<std::string> Arguments;
  for (const auto& Argument : Row.Arguments) Arguments.push_back(Expand(Argument, Tree));

  const TCliResult Result = RunCli(Arguments, TCliRun{.Stdout = Row.Stdout});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err, Row.Err);
  EXPECT_EQ(TemporaryFilesIn(Tree), std::vector<std::string>{});
}

const std::string Full = "corvane-cli: cannot write to standard output: No space left on device\n";
const std::string Closed = "corvane-cli: cannot write to standard output: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(Rows, CliFailedOutput, testing::Values(
    TFailedOutputCase{"dry run list to a full disk", {"--every", "--dry-run", "--quiet", "{root}music"}, TCliStdout::Full, Full},
    TFailedOutputCase{"dry run list to a closed stdout", {"--every", "--dry-run", "--quiet", "{root}music"}, TCliStdout::Closed, Closed},
    TFailedOutputCase{"printed paths to a full disk", {"--every", "--print", "--quiet", "{root}music"}, TCliStdout::Full, Full},
    TFailedOutputCase{"printed paths to a closed stdout", {"--every", "--print", "--quiet", "{root}music"}, TCliStdout::Closed, Closed},
    TFailedOutputCase{"json to a full disk", {"--every", "--json", "--quiet", "{root}music"}, TCliStdout::Full, Full},
    TFailedOutputCase{"help to a full disk", {"--help"}, TCliStdout::Full, Full},
    TFailedOutputCase{"help to a closed stdout", {"--help"}, TCliStdout::Closed, Closed},
    TFailedOutputCase{"version to a full disk", {"--version"}, TCliStdout::Full, Full},
    TFailedOutputCase{"version to a closed stdout", {"--version"}, TCliStdout::Closed, Closed}),
    [](const testing::TestParamInfo<TFailedOutputCase>& Info) { return TestName(Info.param.Says); });

// As "corvane-cli --print ... | head -c1": the reader takes one byte and
// goes; the run stops as SIGPIPE would stop it, but cleaned up.
TEST(CliOutput, ReaderThatGoesAwayEndsTheRunAsSigpipeWould) {
  TTempTree Tree;
  MakeFolders(Tree, 300);
  TPipeEnds Out;
  const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t Child = StartCli({"--every", "--print", "--quiet", Tree.Path("music")}, Out.Ends[1], Null);
  ::close(Null);
  Out.CloseWrite();
  char Byte = 0;
  ASSERT_EQ(::read(Out.Ends[0], &Byte, 1), 1);
  Out.CloseRead();

  EXPECT_EQ(AwaitCli(Child, std::chrono::seconds(20)), 141);
  EXPECT_EQ(TemporaryFilesIn(Tree), std::vector<std::string>{});
  EXPECT_LT(Tree.FindAll(".m3u").size(), 300u) << "the run went on after its reader left";
}

// A parent that ignores SIGPIPE asks for EPIPE as an error like any other.
TEST(CliOutput, ReaderThatGoesAwayWhileSigpipeIsIgnoredIsAnError) {
  TTempTree Tree;
  // Paths of some 130 KB, twice what a pipe holds, so the reader leaves
  // before the output is all written.
  const std::string Long(200, 'x');
  for (int F = 0; F < 300; ++F) Tree.WriteFile("music/" + Long + std::to_string(1000 + F) + "/1.mp3", "no tag");
  const TCliResult Result = RunProgram(
      {"bash", "-c", R"(trap '' PIPE; "$0" "$@" | head -c1 >/dev/null; exit "${PIPESTATUS[0]}")", CORVANE_CLI,
       "--every", "--dry-run", "--quiet", Tree.Path("music")});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err, "corvane-cli: cannot write to standard output: Broken pipe\n");
}

// "corvane-cli --dry-run ... | sleep 60", then SIGTERM: the blocked write
// must not hold the stop.
TEST(CliOutput, StopSignalEndsTheRunWhileNobodyReadsItsOutput) {
  TTempTree Tree;
  MakeFolders(Tree, 300);
  TPipeEnds Out;
  const int Null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t Child = StartCli({"--every", "--dry-run", "--quiet", Tree.Path("music")}, Out.Ends[1], Null);
  ::close(Null);
  Out.CloseWrite();
  // Wait till the pipe is full and the program waits on it.
  const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int Queued = 0;
  while (Queued < 4096 && std::chrono::steady_clock::now() < GiveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::ioctl(Out.Ends[0], FIONREAD, &Queued);
  }
  ASSERT_EQ(Queued, 4096);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(Child, SIGTERM);
  EXPECT_EQ(AwaitCli(Child, std::chrono::seconds(5)), 143) << "still blocked on its output";
}

struct TStoppedOutputCase {
  std::string Says, Option;
  int Signal, Status;
};
void PrintTo(const TStoppedOutputCase& Row, std::ostream* Out) { *Out << Row.Says; }

// The playlists an output names: paths one a line or NUL-ended, or the
// paths of the "playlist_written" events.
std::set<std::string> PlaylistsNamedIn(const std::string& Out, const std::string& Option) {
  std::set<std::string> Named;
  if (Option == "--json") {
    const std::regex Written(R"re(^\{"event":"playlist_written","path":"([^"]*)")re");
    std::istringstream Lines(Out);
    for (std::string Line; std::getline(Lines, Line);)
      if (std::smatch Match; std::regex_search(Line, Match, Written)) Named.insert(Match[1]);
    return Named;
  }
  std::istringstream Records(Out);
  for (std::string Record; std::getline(Records, Record, Option == "-0" ? '\0' : '\n');) Named.insert(Record);
  return Named;
}

class CliStoppedOutput : public testing::TestWithParam<TStoppedOutputCase> {};

// Output to a file or pipe is gathered in blocks; a stop must still hand on
// every playlist written before it, and a json run must end with its summary.
TEST_P(CliStoppedOutput, NamesEveryPlaylistWrittenBeforeTheStop) {
  constexpr int Folders = 600;
  TTempTree Tree;
  MakeFolders(Tree, Folders);
  const TCliResult Result = RunCli({"--every", GetParam().Option, "--quiet", Tree.Path("music")}, [&](pid_t Child) {
    const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Tree.Exists("music/f1000/f1000.m3u") && std::chrono::steady_clock::now() < GiveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    ::kill(Child, GetParam().Signal);
  });

  EXPECT_EQ(Result.Status, GetParam().Status) << Result.Err;
  std::set<std::string> Written;
  for (const std::string& Path : Tree.FindAll(".m3u")) Written.insert(Tree.Path(Path));
  EXPECT_GT(Written.size(), 0u);
  EXPECT_LT(Written.size(), std::size_t(Folders)) << "the signal came after the run";
  EXPECT_EQ(PlaylistsNamedIn(Result.Out, GetParam().Option), Written);
  if (GetParam().Option == "--json") {
    EXPECT_TRUE(std::regex_search(Result.Out, std::regex(R"(\n\{"event":"summary",[^\n]*"cancelled":true,[^\n]*\}\n$)")))
        << Result.Out.substr(Result.Out.size() - std::min<std::size_t>(Result.Out.size(), 300));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CliStoppedOutput, testing::Values(
    TStoppedOutputCase{"printed paths after a terminate", "--print", SIGTERM, 143},
    TStoppedOutputCase{"nul ended paths after an interrupt", "-0", SIGINT, 130},
    TStoppedOutputCase{"json after a hangup ends with a cancelled summary", "--json", SIGHUP, 129},
    TStoppedOutputCase{"json after a quit ends with a cancelled summary", "--json", SIGQUIT, 131}),
    [](const testing::TestParamInfo<TStoppedOutputCase>& Info) { return TestName(Info.param.Says); });

// A pseudo-terminal as standard output and error, 40 columns wide; all it
// showed, once the program ended.
TCliResult RunOnTerminal(const std::vector<std::string>& Arguments) {
  const int Master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0 || ::grantpt(Master) != 0 || ::unlockpt(Master) != 0) throw std::runtime_error("no pty");
  const winsize Size{24, 40, 0, 0};
  ::ioctl(Master, TIOCSWINSZ, &Size);
  const int Slave = ::open(::ptsname(Master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const pid_t Child = StartCli(Arguments, Slave, Slave);
  ::close(Slave);
  TCliResult Result;
  char Buffer[4096];
  // Reading the master ends with EIO once no one holds the terminal.
  for (ssize_t Got; (Got = ::read(Master, Buffer, sizeof Buffer)) > 0 || (Got < 0 && errno == EINTR);)
    if (Got > 0) Result.Out.append(Buffer, static_cast<std::size_t>(Got));
  ::close(Master);
  Result.Status = AwaitCli(Child, std::chrono::seconds(20)).value_or(-1);
  return Result;
}

const std::string Hostile = "e\x1b]2;PWNED\x07\x1b[2J";

TEST(CliOutput, NamesReachATerminalWithControlBytesShownAsQuestionMarks) {
  TTempTree Tree;
  Tree.WriteFile("music/" + Hostile + "/1.mp3", "no tag");
  const TCliResult Shown = RunOnTerminal({"--classic", "--every", "--dry-run", Tree.Path("music")});
  EXPECT_EQ(Shown.Status, 0) << Shown.Out;
  const std::string Safe = "e?]2;PWNED??[2J";
  EXPECT_NE(Shown.Out.find(Tree.Path("music/" + Safe + "/" + Safe + ".m3u\r\n")), std::string::npos) << Shown.Out;
  for (const std::string Raw : {"\x1b]", "\x07", "\x1b[2J"}) EXPECT_EQ(Shown.Out.find(Raw), std::string::npos) << Shown.Out;
  // The progress line, between its carriage return and its clear to the
  // end of line, fits in the 39 columns left of the last one.
  const std::regex Progress("\r([^\r\x1b]+)\x1b\\[K");
  int Lines = 0;
  for (std::sregex_iterator At(Shown.Out.begin(), Shown.Out.end(), Progress), End; At != End; ++At, ++Lines)
    EXPECT_LE((*At)[1].length(), 39) << (*At)[1];
  EXPECT_GT(Lines, 0) << Shown.Out;
}

// The summary is too long for the 40 columns: it breaks between its parts,
// each line in the 39 columns left of the last one, and no word is cut.
TEST(CliOutput, SummaryOnANarrowTerminalBreaksBetweenWords) {
  TTempTree Tree;
  Tree.WriteFile("music/a/1.mp3", "no tag");
  const TCliResult Shown = RunOnTerminal({"--classic", "--every", Tree.Path("music")});
  EXPECT_EQ(Shown.Status, 0) << Shown.Out;
  const std::size_t From = Shown.Out.find("1 file,");
  ASSERT_NE(From, std::string::npos) << Shown.Out;
  std::string Joined;
  std::istringstream Lines(Shown.Out.substr(From));
  for (std::string Line; std::getline(Lines, Line);) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    EXPECT_LE(Line.size(), 39u) << Line;
    Joined += (Joined.empty() ? "" : " ") + Line;
  }
  EXPECT_TRUE(std::regex_match(Joined, std::regex(R"(1 file, 1 playlist written \(1 new, 0 replaced, 0 unchanged\), )"
                                                  R"(0 folders skipped \(already hold a playlist\), [0-9]+\.[0-9]{2} s)")))
      << Shown.Out;
}

struct TJsonCase {
  std::string Says;
  std::vector<std::string> Arguments;
  int Status;
  std::vector<std::string> Lines;  // each without its "\n"; "seconds" stands as X
  std::string Blocker = {};        // a folder made where a playlist would go
};
void PrintTo(const TJsonCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CliJson : public testing::TestWithParam<TJsonCase> {
protected:
  // music/a: two tagged files; music/own holds a playlist; music/x\xFF\x1B:
  // a name that is neither UTF-8 nor free of control bytes.
  CliJson() {
    Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold");
    Tree.WriteFile("music/own/1.mp3", "no tag");
    Tree.WriteFile("music/own/mine.m3u", "mine\r\n");
    Tree.WriteFile("music/x\xFF\x1B\"/1.mp3", "no tag");
    Tree.MakeFolder("central");
  }
  TTempTree Tree;
};

TEST_P(CliJson, WritesOneObjectALineForEveryEvent) {
  const auto& Row = GetParam();
  if (!Row.Blocker.empty()) Tree.MakeFolder(Row.Blocker + "/x");
  std::vector<std::string> Arguments;
  for (const auto& Argument : Row.Arguments) Arguments.push_back(Expand(Argument, Tree));
  const TCliResult Result = RunCli(Arguments);
  EXPECT_EQ(Result.Status, Row.Status) << Result.Err;
  std::string Expected;
  for (const std::string& Line : Row.Lines) Expected += Expand(Line, Tree) + "\n";
  EXPECT_EQ(std::regex_replace(Result.Out, std::regex(R"("seconds":[0-9]+\.[0-9]{3}\})"), R"("seconds":X})"), Expected);
}

const std::string WrittenA =
    R"({"event":"playlist_written","path":"{root}music/a/Abba - Gold.m3u","folder":"{root}music/a/","destination":"own","tracks":2,"outcome":)";
const std::string WrittenX =
    R"({"event":"playlist_written","path":"{root}music/x\udcff\u001b\"/x\udcff\u001b\".m3u","folder":"{root}music/x\udcff\u001b\"/","destination":"own","tracks":1,"outcome":)";
const std::string SkippedOwn = R"({"event":"folder_skipped","folder":"{root}music/own/","reason":"holds_playlist","errno":0})";

INSTANTIATE_TEST_SUITE_P(Rows, CliJson, testing::Values(
    TJsonCase{"a run with a name that is not utf8", {"--classic", "--every", "--json", "--quiet", "{root}music"}, 0,
              {WrittenA + R"("new"})", SkippedOwn, WrittenX + R"("new"})",
               R"({"event":"summary","files":4,"playlists":2,"new":2,"replaced":0,"unchanged":0,"skipped":1,"unreadable":0,"failed":0,"cancelled":false,"seconds":X})"}},
    TJsonCase{"a dry run", {"--classic", "--every", "--dry-run", "--json", "{root}music"}, 0,
              {WrittenA + R"("dry_run"})", SkippedOwn, WrittenX + R"("dry_run"})",
               R"({"event":"summary","files":4,"playlists":2,"new":0,"replaced":0,"unchanged":0,"skipped":1,"unreadable":0,"failed":0,"cancelled":false,"seconds":X})"}},
    TJsonCase{"an error that ends the run", {"--classic", "--central", "{root}central", "--json", "--quiet", "{root}music"}, 1,
              {R"({"event":"playlist_written","path":"{root}central/Abba - Gold.m3u","folder":"{root}music/a/","destination":"central","tracks":2,"outcome":"new"})",
               R"({"event":"error","folder":"{root}music/own/","path":"{root}central/own.m3u","errno":21,"kind":"create_file","reason":"Cannot create file \"{root}central/own.m3u\". Is a directory","cause":"Is a directory"})",
               R"({"event":"summary","files":4,"playlists":1,"new":1,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":1,"cancelled":false,"seconds":X})"},
              "central/own.m3u"},
    TJsonCase{"an error that ends the run in a parent's playlist names the parent", {"--parents", "1", "--central", "{root}central", "--json", "--quiet", "{root}music"}, 1,
              {R"({"event":"playlist_written","path":"{root}central/Abba - Gold.m3u","folder":"{root}music/a/","destination":"central","tracks":2,"outcome":"new"})",
               R"({"event":"playlist_written","path":"{root}central/own.m3u","folder":"{root}music/own/","destination":"central","tracks":1,"outcome":"new"})",
               R"({"event":"playlist_written","path":"{root}central/x\udcff__.m3u","folder":"{root}music/x\udcff\u001b\"/","destination":"central","tracks":1,"outcome":"new"})",
               R"({"event":"error","folder":"{root}music/","path":"{root}central/music.m3u","errno":21,"kind":"create_file","reason":"Cannot create file \"{root}central/music.m3u\". Is a directory","cause":"Is a directory"})",
               R"({"event":"summary","files":4,"playlists":3,"new":3,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":1,"cancelled":false,"seconds":X})"},
              "central/music.m3u"},
    TJsonCase{"keep going past a folder that fails", {"--classic", "--central", "{root}central", "--keep-going", "--json", "--quiet", "{root}music"}, 1,
              {R"({"event":"error","folder":"{root}music/a/","path":"{root}central/Abba - Gold.m3u","errno":21,"kind":"create_file","reason":"Cannot create file \"{root}central/Abba - Gold.m3u\". Is a directory","cause":"Is a directory"})",
               R"({"event":"playlist_written","path":"{root}central/own.m3u","folder":"{root}music/own/","destination":"central","tracks":1,"outcome":"new"})",
               R"({"event":"playlist_written","path":"{root}central/x\udcff\u001b\".m3u","folder":"{root}music/x\udcff\u001b\"/","destination":"central","tracks":1,"outcome":"new"})",
               R"({"event":"summary","files":4,"playlists":2,"new":2,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":1,"cancelled":false,"seconds":X})"},
              "central/Abba - Gold.m3u"}),
    [](const testing::TestParamInfo<TJsonCase>& Info) { return TestName(Info.param.Says); });

// A file no playlist line can hold is not dropped without a word: each
// one is named on the terminal and as an event, and the run goes on.
TEST(CliOutput, NamesEveryFileLeftOutForALineBreak) {
  TTempTree Tree;
  Tree.WriteFile("music/a/1.mp3", "no tag");
  Tree.WriteFile("music/a/2\n.mp3", "no tag");
  Tree.WriteFile("music/b\nc/1.flac", "no tag");

  const TCliResult Json = RunCli({"--every", "--json", "--quiet", Tree.Path("music")});
  EXPECT_EQ(Json.Status, 0) << Json.Err;
  EXPECT_NE(Json.Out.find(R"({"event":"file_left_out","folder":")" + Tree.Path("music/a/") + R"(","path":")" +
                          Tree.Path("music/a/") + R"(2\n.mp3","reason":"line_break"})"),
            std::string::npos)
      << Json.Out;
  EXPECT_NE(Json.Out.find(R"(1.flac","reason":"line_break"})"), std::string::npos) << Json.Out;
  EXPECT_EQ(Tree.ReadFile("music/a/a.m3u"), Tree.Path("music/a/1.mp3") + "\n");

  Tree.Remove("music/a/a.m3u");
  const TCliResult Shown = RunCli({"--every", Tree.Path("music")});
  EXPECT_EQ(Shown.Status, 0) << Shown.Err;
  // Control bytes show as "?" on a terminal.
  EXPECT_NE(Shown.Err.find("left out " + Tree.Path("music/a/2?.mp3") + ": a playlist line cannot hold a line break"),
            std::string::npos)
      << Shown.Err;
}

// A file the tag library crashes on ends only its own read: the run names
// it and writes every playlist, the file's folder's too.
TEST(CliOutput, NamesAFileTheTagReaderCrashedOnAndGoesOn) {
  TTempTree Tree;
  for (const char* Name : {"1.mp3", "2.mp3", "3.mp3"}) Tree.WriteTaggedMp3(std::string("music/a/") + Name, "Abba", "Gold");
  Tree.WriteFile("music/a/deep.m4a", fixture::DeeplyNestedM4a(500000));
  Tree.WriteTaggedMp3("music/b/1.mp3", "Queen", "Jazz");

  const TCliResult Json = RunCli({"--every", "--json", "--quiet", Tree.Path("music")});
  EXPECT_EQ(Json.Status, 0) << Json.Err;
  EXPECT_NE(Json.Out.find(R"({"event":"tag_not_read","folder":")" + Tree.Path("music/a/") + R"(","path":")" +
                          Tree.Path("music/a/deep.m4a") + R"(","reason":"crashed"})"),
            std::string::npos)
      << Json.Out;
  EXPECT_TRUE(Tree.Exists("music/a/Abba - Gold.m3u"));
  EXPECT_TRUE(Tree.Exists("music/b/Queen - Jazz.m3u"));

  Tree.Remove("music/a/Abba - Gold.m3u");
  const TCliResult Shown = RunCli({"--every", Tree.Path("music")});
  EXPECT_EQ(Shown.Status, 0) << Shown.Err;
  EXPECT_NE(Shown.Err.find("tag not read from " + Tree.Path("music/a/deep.m4a") + ": the tag reader crashed on it"),
            std::string::npos)
      << Shown.Err;
}

struct TMissingHelperCase {
  std::string Says;
  std::vector<std::string> Options;
};
void PrintTo(const TMissingHelperCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CliMissingHelper : public testing::TestWithParam<TMissingHelperCase> {};

// A corvane-cli with no libexec/corvane beside it has no tag reader helper:
// the run ends once, naming it, before it writes anything.
TEST_P(CliMissingHelper, EndsTheRunOnceNamingTheHelper) {
  TTempTree Tree;
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Queen", "Jazz");
  Tree.MakeFolder("bin");
  const std::string Alone = Tree.Path("bin/corvane-cli");
  std::filesystem::copy_file(CORVANE_CLI, Alone);

  std::vector<std::string> Argv{Alone};
  Argv.insert(Argv.end(), GetParam().Options.begin(), GetParam().Options.end());
  Argv.push_back(Tree.Path("music"));
  const TCliResult Result = RunProgram(Argv);
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err,
            "corvane-cli: cannot find the tag reader helper corvane-tag-reader (it belongs in libexec/corvane "
            "beside the program)\n");
  EXPECT_FALSE(Tree.Exists("music/a/Abba - Gold.m3u"));
  EXPECT_FALSE(Tree.Exists("music/b/Queen - Jazz.m3u"));
}

INSTANTIATE_TEST_SUITE_P(Rows, CliMissingHelper,
                         testing::Values(TMissingHelperCase{"a run", {"--every", "--quiet"}},
                                         TMissingHelperCase{"a sync", {"--sync", "--every", "--quiet"}}),
                         [](const testing::TestParamInfo<TMissingHelperCase>& Info) {
                           return TestName(Info.param.Says);
                         });

struct TWriteErrorCase {
  std::string Says;
  std::vector<std::string> Options;
  std::vector<std::string> Lines;  // each without its "\n"; "seconds" stands as X
};
void PrintTo(const TWriteErrorCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CliWriteError : public testing::TestWithParam<TWriteErrorCase> {};

// A disk that fills while a playlist is written, made by a file-size limit
// of 1 KiB: the run's own text, which the window shows alone, is followed
// on the terminal by the file and the system's reason, which json gives as
// fields of their own; either way the folder counts as failed.
TEST_P(CliWriteError, NamesTheFileAndTheCause) {
  TTempTree Tree;
  for (int N = 0; N < 12; ++N) Tree.WriteFile("music/a/" + std::to_string(10 + N) + std::string(120, 'x') + ".mp3", "no tag");
  Tree.WriteFile("music/b/1.mp3", "no tag");
  std::vector<std::string> Argv{"bash", "-c", R"(ulimit -f 1 && exec "$0" "$@")", CORVANE_CLI, "--every", "--json", "--quiet"};
  Argv.insert(Argv.end(), GetParam().Options.begin(), GetParam().Options.end());
  Argv.push_back(Tree.Path("music"));

  const TCliResult Result = RunProgram(Argv);
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Err, Expand("corvane-cli: Stream write error: {root}music/a/a.m3u: File too large\n"
                               "corvane-cli: 1 folder failed\n", Tree));
  std::string Expected;
  for (const std::string& Line : GetParam().Lines) Expected += Expand(Line, Tree) + "\n";
  EXPECT_EQ(std::regex_replace(Result.Out, std::regex(R"("seconds":[0-9]+\.[0-9]{3}\})"), R"("seconds":X})"), Expected);
  EXPECT_EQ(TemporaryFilesIn(Tree), std::vector<std::string>{});
}

const std::string TooLarge = R"({"event":"error","folder":"{root}music/a/","path":"{root}music/a/a.m3u","errno":)" +
                             std::to_string(EFBIG) +
                             R"(,"kind":"write_file","reason":"Stream write error","cause":"File too large"})";

INSTANTIATE_TEST_SUITE_P(Rows, CliWriteError, testing::Values(
    TWriteErrorCase{"the write that fails ends the run", {},
                    {TooLarge, R"({"event":"summary","files":13,"playlists":0,"new":0,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":1,"cancelled":false,"seconds":X})"}},
    TWriteErrorCase{"keep going past the write that fails", {"--keep-going"},
                    {TooLarge,
                     R"({"event":"playlist_written","path":"{root}music/b/b.m3u","folder":"{root}music/b/","destination":"own","tracks":1,"outcome":"new"})",
                     R"({"event":"summary","files":13,"playlists":1,"new":1,"replaced":0,"unchanged":0,"skipped":0,"unreadable":0,"failed":1,"cancelled":false,"seconds":X})"}}),
    [](const testing::TestParamInfo<TWriteErrorCase>& Info) { return TestName(Info.param.Says); });

// Playlists list absolute paths even from a relative ROOT, as a player
// reads a line against the playlist's own folder; a real decoder, started
// elsewhere, plays every entry.
TEST(CliOutput, RelativeRootGivesPlaylistsAPlayerPlaysFromAnywhere) {
  TTempTree Tree;
  Tree.WriteFile("tone.wav", ToneWav());
  const TCliResult Encoded = RunProgram({"lame", "--silent", Tree.Path("tone.wav"), Tree.Path("tone.mp3")});
  ASSERT_EQ(Encoded.Status, 0) << Encoded.Err;
  Tree.WriteFile("music/a/1.mp3", Tree.ReadFile("tone.mp3"));
  Tree.WriteFile("music/a/#2.mp3", Tree.ReadFile("tone.mp3"));

  const TCliResult Result = RunCli({"--classic", "--every", "--eol", "lf", "--quiet", "music/a"}, TCliRun{.WorkingFolder = Tree.Root()});
  ASSERT_EQ(Result.Status, 0) << Result.Err;
  EXPECT_EQ(Tree.ReadFile("music/a/a.m3u"), Tree.Path("music/a/#2.mp3") + "\n" + Tree.Path("music/a/1.mp3") + "\n");

  const TCliResult Played = RunProgram({"mpg123", "-t", "-@", Tree.Path("music/a/a.m3u")}, TCliRun{.WorkingFolder = "/"});
  EXPECT_EQ(Played.Status, 0) << Played.Err;
  int Decoded = 0;
  for (auto At = Played.Err.find("Decoding of "); At != std::string::npos; At = Played.Err.find("Decoding of ", At + 1))
    ++Decoded;
  EXPECT_EQ(Decoded, 2) << Played.Err;
}

// Every way of writing playlists, from a relative ROOT, gives playlists a
// real player plays in full from another folder: absolute or truly
// relative lines, extended entries, either line end, either extension.
struct TPlayedCase {
  const char* Says;
  std::vector<std::string> Options;
};
void PrintTo(const TPlayedCase& Row, std::ostream* Out) { *Out << Row.Says; }

class PlayedFromAnywhere : public testing::TestWithParam<TPlayedCase> {};

TEST_P(PlayedFromAnywhere, EveryEntryOfEveryPlaylistPlays) {
  TTempTree Tree;
  Tree.WriteFile("tone.wav", ToneWav());
  const TCliResult Encoded = RunProgram({"lame", "--silent", Tree.Path("tone.wav"), Tree.Path("tone.mp3")});
  ASSERT_EQ(Encoded.Status, 0) << Encoded.Err;
  for (const char* Track : {"music/a/1.mp3", "music/a/#2.mp3", "music/b/c/3 three.mp3"})
    Tree.WriteFile(Track, Tree.ReadFile("tone.mp3"));
  Tree.MakeFolder("central");

  std::vector<std::string> Arguments{"--every", "--central", "central", "--quiet"};
  Arguments.insert(Arguments.end(), GetParam().Options.begin(), GetParam().Options.end());
  Arguments.push_back("music");
  const TCliResult Result = RunCli(Arguments, TCliRun{.WorkingFolder = Tree.Root()});
  ASSERT_EQ(Result.Status, 0) << Result.Err;

  std::vector<std::string> Playlists = Tree.FindAll(".m3u");
  for (const std::string& More : Tree.FindAll(".m3u8")) Playlists.push_back(More);
  ASSERT_EQ(Playlists.size(), 4u);
  for (const std::string& Playlist : Playlists) {
    const std::string Text = Tree.ReadFile(Playlist);
    int Entries = 0;
    for (std::size_t At = 0; At < Text.size(); At = Text.find('\n', At) + 1) {
      if (Text[At] != '#') ++Entries;
      if (Text.find('\n', At) == std::string::npos) break;
    }
    EXPECT_GT(Entries, 0) << Playlist;
    const TCliResult Played = RunProgram({"mpg123", "-t", "-@", Tree.Path(Playlist)}, TCliRun{.WorkingFolder = "/"});
    EXPECT_EQ(Played.Status, 0) << Playlist << "\n" << Played.Err;
    int Decoded = 0;
    for (auto At = Played.Err.find("Decoding of "); At != std::string::npos; At = Played.Err.find("Decoding of ", At + 1))
      ++Decoded;
    EXPECT_EQ(Decoded, Entries) << Playlist << "\n" << Text << Played.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlayedFromAnywhere, testing::Values(
    TPlayedCase{"today s defaults", {}},
    TPlayedCase{"the window s run", {"--classic"}},
    TPlayedCase{"relative lines", {"--relative"}},
    TPlayedCase{"extended entries", {"--extended"}},
    TPlayedCase{"old line ends", {"--eol", "crlf"}},
    TPlayedCase{"m3u8 playlists", {"--m3u8"}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
