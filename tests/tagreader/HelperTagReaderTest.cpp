/*
 * Runs THelperTagReader against child processes and checks that a file which kills, stalls or
 * starves its helper costs that file alone. Tests write small files into a TTempTree, read them
 * through the reader, and compare the titles or faults taken from the outcomes. HostileOptions
 * starts a helper that picks its behaviour by a word in the file's name, so names such as spin.mp3
 * are inputs and must keep their words. Plain reading and stack exhaustion use the real helper
 * program, and the protocol test encodes and decodes in memory without a process.
 */
#include "tagreader/HelperTagReader.h"
#include "tagreader/HelperProtocol.h"

#include "AudioFixtures.h"
#include "HostileFiles.h"
#include "TempTree.h"
#include "TestName.h"
#include "tags/TagLibReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Short watchdogs, so that a hang costs the test a fraction of a second.
THelperOptions HostileOptions() {
  THelperOptions Options{CORVANE_HOSTILE_TAG_READER};
  // 256 MiB holds fewer than 16 of the 16 MiB blocks the hostile reader collects for memory.mp3,
  // since the program itself takes space too, so that loop ends within a few steps.
  Options.AddressSpaceBytes = 256ull << 20;
  // The CPU budget lies well under the wall limit so that each has a file that reaches it:
  // spin.mp3 burns its 300 ms of processor time first, while sleep.mp3 uses hardly any and is
  // ended by the 1500 ms of wall time.
  Options.CpuPerFile = std::chrono::milliseconds(300);
  Options.WallPerFile = std::chrono::milliseconds(1500);
  Options.MostHelpers = 4;
  return Options;
}

// An MP3 file with an ID3v2.4 tag titled Title.
void WriteTrack(const TTempTree& Tree, const std::string& Name, const std::string& Title) {
  Tree.WriteFile(Name, fixture::MpegAudio(1));
  TFixtureTexts Texts;
  Texts.Title = Title;
  Texts.Artist = "A";
  Texts.Album = "B";
  TagAudioFile(Tree.Path(Name), TFixtureTag::Id3v24, Texts);
}

std::string TitleOf(const TTagOutcome& Outcome) {
  const auto* Tag = std::get_if<TTrackTag>(&Outcome);
  return Tag ? Tag->Title : "(miss)";
}

// Empty both for a tag and for a miss without a fault of its own, so a test that has to tell these
// apart also checks which alternative the outcome holds.
std::optional<TReaderFault> FaultOf(const TTagOutcome& Outcome) {
  const auto* Miss = std::get_if<TTagMiss>(&Outcome);
  return Miss ? Miss->Fault : std::nullopt;
}

TOpenedRead Opened(const std::string& Path) {
  // O_CLOEXEC keeps this descriptor from being inherited by programs started while it is open. The
  // status starts empty and is filled by fstat from the descriptor, so it describes the file
  // opened and not whatever the path names later.
  TOpenedRead Read{{TUniqueFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)), {}}, Path, TTagDetail::Texts};
  ::fstat(Read.File.Fd.Get(), &Read.File.Status);
  return Read;
}

struct THostileRow {
  std::string Name;
  std::string File;  // its name asks the hostile helper for what it does
  TReaderFault Fault;
  bool NeedsAddressLimit = false;
};

class HelperTagReaderHostile : public testing::TestWithParam<THostileRow> {};

}  // namespace

// Every other file of the request, before and after the one that ends its
// helper, is read by the helper that replaces it.
TEST_P(HelperTagReaderHostile, MakesAMissOfThatFileAloneAndReadsEveryOther) {
  const THostileRow& Row = GetParam();
  if (Row.NeedsAddressLimit && Sanitized) GTEST_SKIP() << "a sanitizer's shadow memory leaves no address limit";
  TTempTree Tree;
  std::vector<std::string> Names;
  // Forty files in one request put 17 ordinary ones before the hostile file and 22 after it, so
  // both the answers already given and the work still waiting are seen to outlive the helper.
  for (int At = 0; At < 40; ++At) {
    Names.push_back(At == 17 ? Row.File : "t" + std::to_string(At) + ".mp3");
    WriteTrack(Tree, Names.back(), "title " + std::to_string(At));
  }
  const THelperTagReader Reader(HostileOptions());
  std::vector<TOpenedRead> Files;
  for (const std::string& Name : Names) Files.push_back(Opened(Tree.Path(Name)));
  const std::vector<TTagOutcome> Outcomes = Reader.ReadOpenedTogether(std::move(Files));
  ASSERT_EQ(Outcomes.size(), Names.size());
  for (std::size_t At = 0; At < Names.size(); ++At) {
    if (At == 17) {
      EXPECT_EQ(FaultOf(Outcomes[At]), Row.Fault);
      EXPECT_EQ(std::get<TTagMiss>(Outcomes[At]).Kind, TTagMissKind::Unreadable);
    } else {
      EXPECT_EQ(TitleOf(Outcomes[At]), "title " + std::to_string(At)) << Names[At];
    }
  }
  // The same unchanged file is not tried again; another helper reads on.
  const auto Again = std::chrono::steady_clock::now();
  EXPECT_EQ(FaultOf(Reader.Read(Tree.Path(Row.File), TTagDetail::Texts)), Row.Fault);
  // 250 ms is less than the 300 ms of CPU or the 1500 ms of wall time a second try would use up,
  // so spinning or sleeping again would exceed it.
  EXPECT_LT(std::chrono::steady_clock::now() - Again, std::chrono::milliseconds(250));
  EXPECT_EQ(TitleOf(Reader.Read(Tree.Path("t3.mp3"), TTagDetail::Texts)), "title 3");
}

// For memory.mp3 the hostile reader catches the failed allocation itself and returns a plain miss,
// yet the row expects OutOfMemory: the failed allocation has to be noticed outside the reader's
// own answer. The final true skips that row under a sanitizer.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelperTagReaderHostile,
    testing::Values(THostileRow{"a crash", "crash.mp3", TReaderFault::Crashed},
                    THostileRow{"a loop past the CPU budget", "spin.mp3", TReaderFault::TimedOut},
                    THostileRow{"a sleep past the watchdog", "sleep.mp3", TReaderFault::TimedOut},
                    THostileRow{"memory past the address limit", "memory.mp3", TReaderFault::OutOfMemory, true}),
    [](const testing::TestParamInfo<THostileRow>& Info) { return TestName(Info.param.Name); });

TEST(HelperTagReader, ReadsAsTheTagLibReaderDoesAndAsksOnlyRegularFiles) {
  TTempTree Tree;
  WriteTrack(Tree, "a.mp3", "one");
  Tree.WriteFile("b.flac", "not a flac file");
  Tree.MakeFolder("c.mp3");
  // A plain open of a FIFO for reading blocks until someone opens it for writing, so a reader that
  // did this without looking at the file's type first would hang here.
  ASSERT_EQ(::mkfifo(Tree.Path("d.flac").c_str(), 0600), 0);
  const THelperTagReader Reader(THelperOptions{TagReaderProgram()});
  ASSERT_FALSE(TagReaderProgram().empty());
  const TTagLibReader InProcess;
  for (const char* Name : {"a.mp3", "b.flac", "c.mp3", "d.flac", "missing.mp3", "e.txt"})
    EXPECT_EQ(Reader.Read(Tree.Path(Name), TTagDetail::WithDuration),
              InProcess.Read(Tree.Path(Name), TTagDetail::WithDuration))
        << Name;
}

// A real fault of the tag library, not one put there: it recurses once
// for each nested atom until the stack is gone.
TEST(HelperTagReader, SurvivesTheTagLibraryRunningOutOfStack) {
  TTempTree Tree;
  Tree.WriteFile("deep.m4a", fixture::DeeplyNestedM4a(500000));
  WriteTrack(Tree, "after.mp3", "after");
  const THelperTagReader Reader(THelperOptions{TagReaderProgram()});
  EXPECT_EQ(FaultOf(Reader.Read(Tree.Path("deep.m4a"), TTagDetail::Texts)), TReaderFault::Crashed);
  EXPECT_EQ(TitleOf(Reader.Read(Tree.Path("after.mp3"), TTagDetail::Texts)), "after");
}

TEST(HelperTagReader, LeavesTheParserNoRightToOpenWriteConnectOrStartAProcess) {
  TTempTree Tree;
  WriteTrack(Tree, "sandbox.mp3", "unused");
  const THelperTagReader Reader(HostileOptions());
  const std::string Said = TitleOf(Reader.Read(Tree.Path("sandbox.mp3"), TTagDetail::Texts));
  // Each attempt appears in the title as its word, a colon and the error text, so a refused open
  // reads "open:Operation not permitted", while one that went through would read "open:allowed".
  const std::string Refused = std::strerror(EPERM);
  for (const char* What : {"open", "socket", "fork"})
    EXPECT_NE(Said.find(std::string(What) + ":" + Refused), std::string::npos) << Said;
  // The test builds let a sanitizer write its report.
  if (!Sanitized) {
    // A write that reached a descriptor open only for reading would fail with EBADF, so asking for
    // EPERM shows that the refusal came from the filter and not from how the file was opened.
    EXPECT_NE(Said.find("write:" + Refused), std::string::npos) << Said;
  }
}

// The read-ahead's workers and the walk read at once; helpers crash among them.
TEST(HelperTagReader, AnswersEveryThreadWithItsOwnFilesWhileHelpersCrash) {
  TTempTree Tree;
  for (int At = 0; At < 30; ++At) WriteTrack(Tree, "t" + std::to_string(At) + ".mp3", "title " + std::to_string(At));
  for (int At = 0; At < 6; ++At) WriteTrack(Tree, "crash" + std::to_string(At) + ".mp3", "unused");
  const THelperTagReader Reader(HostileOptions());
  // One list for each thread, so the threads record without a lock; the lists are read only after
  // the joins.
  std::vector<std::string> Wrong[8];
  std::vector<std::thread> Threads;
  for (int Thread = 0; Thread < 8; ++Thread)
    Threads.emplace_back([&, Thread] {
      for (int Round = 0; Round < 4; ++Round) {
        std::vector<TOpenedRead> Files;
        std::vector<std::string> Expected;
        // Threads whose numbers agree modulo 3 read the same ten files at once: threads 1, 4 and 7
        // all take t1, t4 and so on up to t28.
        for (int At = Thread % 3; At < 30; At += 3) {
          Files.push_back(Opened(Tree.Path("t" + std::to_string(At) + ".mp3")));
          Expected.push_back("title " + std::to_string(At));
          // Puts crashing files among the good ones, at other places in each round. In round 0
          // thread 0 meets At = 0 and 21, and so adds crash0.mp3 and crash3.mp3 right after t0 and
          // t21.
          if (At % 7 == Round) {
            Files.push_back(Opened(Tree.Path("crash" + std::to_string(At % 6) + ".mp3")));
            Expected.push_back("(miss)");
          }
        }
        const std::vector<TTagOutcome> Outcomes = Reader.ReadOpenedTogether(std::move(Files));
        for (std::size_t At = 0; At < Expected.size(); ++At)
          if (TitleOf(Outcomes[At]) != Expected[At]) Wrong[Thread].push_back(Expected[At] + " got " + TitleOf(Outcomes[At]));
        const std::string One = "t" + std::to_string((Thread * 7 + Round) % 30) + ".mp3";
        if (TitleOf(Reader.Read(Tree.Path(One), TTagDetail::Texts)) != "title " + std::to_string((Thread * 7 + Round) % 30))
          Wrong[Thread].push_back(One);
      }
    });
  for (std::thread& Thread : Threads) Thread.join();
  for (const auto& Each : Wrong) EXPECT_TRUE(Each.empty()) << testing::PrintToString(Each);
}

// Every field of the tag model crosses the socket: a field the protocol
// forgot would reach the planner empty only when read through a helper.
TEST(HelperProtocol, CarriesEveryFieldOfATag) {
  // A field added to TTrackTag has to be set here too, or losing it on the way would go unnoticed,
  // as empty equals empty.
  TTrackTag Tag;
  Tag.Title = "Title";
  Tag.Artist = "Artist, Guest";
  Tag.Album = "Album";
  Tag.AlbumArtist = "Album Artist";
  Tag.Track = 2;
  Tag.Disc = 1;
  Tag.DiscTotal = 2;
  Tag.DurationSeconds = 215;
  Tag.FirstOfArtists = "Artist";
  Tag.Side = 2;
  Tag.Year = 1977;
  const std::optional<THelperAnswer> Decoded = DecodeAnswer(EncodeAnswer({Tag}));
  ASSERT_TRUE(Decoded.has_value());
  EXPECT_EQ(std::get<TTrackTag>(Decoded->Outcome), Tag);
}

struct TMissingHelperRow {
  std::string Name;
  std::string Program;
  std::string Says;
};

class HelperTagReaderMissing : public testing::TestWithParam<TMissingHelperRow> {};

// Without its helper the reader can read nothing: it says so once, naming
// what is missing, before a run asks it for any file.
TEST_P(HelperTagReaderMissing, SaysWhatIsMissingBeforeAnyRead) {
  THelperOptions Options = HostileOptions();
  Options.Program = GetParam().Program;
  const THelperTagReader Reader(Options);
  const std::optional<std::string> Missing = Reader.CannotRead();
  ASSERT_TRUE(Missing);
  EXPECT_EQ(*Missing, GetParam().Says);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, HelperTagReaderMissing,
    testing::Values(
        TMissingHelperRow{"no program found", "",
                          "cannot find the tag reader helper corvane-tag-reader (it belongs in libexec/corvane "
                          "beside the program)"},
        TMissingHelperRow{"a program that is not there", "/nonexistent/corvane-tag-reader",
                          "cannot start the tag reader helper /nonexistent/corvane-tag-reader: No such file or "
                          "directory"}),
    [](const testing::TestParamInfo<TMissingHelperRow>& Info) { return TestName(Info.param.Name); });

struct TFailingHelperRow {
  std::string Name;
  std::string Program;
  std::string Says;
};

class HelperTagReaderFailing : public testing::TestWithParam<TFailingHelperRow> {};

// Helpers that cannot start, or end as they start, are no file's fault:
// after a few in a row the reader stops trying, every read is a
// ReaderFailed miss without a fault of its own, and it says why.
TEST_P(HelperTagReaderFailing, GivesUpAfterAFewStartsAndSaysWhy) {
  TTempTree Tree;
  for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) WriteTrack(Tree, Name, Name);
  THelperOptions Options = HostileOptions();
  Options.Program = GetParam().Program;
  const THelperTagReader Reader(Options);
  for (const char* Name : {"a.mp3", "b.mp3", "c.mp3"}) {
    const TTagOutcome Outcome = Reader.Read(Tree.Path(Name), TTagDetail::Texts);
    ASSERT_TRUE(std::holds_alternative<TTagMiss>(Outcome)) << Name;
    // From the first file on the kind is ReaderFailed and not Unreadable, so a broken helper is
    // not held against a file.
    EXPECT_EQ(std::get<TTagMiss>(Outcome).Kind, TTagMissKind::ReaderFailed) << Name;
    EXPECT_EQ(FaultOf(Outcome), std::nullopt) << Name;
  }
  const std::optional<std::string> Why = Reader.CannotRead();
  ASSERT_TRUE(Why);
  // rfind from position 0 can match only at the start of the text, so this asks for a prefix and
  // allows more after it.
  EXPECT_EQ(Why->rfind(GetParam().Says, 0), 0u) << *Why;
}

// /bin/false does start and then exits with status 1, which exercises the count of starts in a
// row; the other path fails at the start itself, with the same message the missing-helper test
// gets before reading.
INSTANTIATE_TEST_SUITE_P(
    Rows, HelperTagReaderFailing,
    testing::Values(TFailingHelperRow{"a helper that ends as it starts", "/bin/false",
                                      "the tag reader helper /bin/false ends as it starts (exit status 1, 3 times in "
                                      "a row)"},
                    TFailingHelperRow{"a helper that cannot be started", "/nonexistent/corvane-tag-reader",
                                      "cannot start the tag reader helper /nonexistent/corvane-tag-reader: No such "
                                      "file or directory"}),
    [](const testing::TestParamInfo<TFailingHelperRow>& Info) { return TestName(Info.param.Name); });

TEST(HelperTagReader, WithItsHelperHasNothingMissingAndReadsAtOnce) {
  TTempTree Tree;
  WriteTrack(Tree, "a.mp3", "one");
  const THelperTagReader Reader(HostileOptions());
  EXPECT_EQ(Reader.CannotRead(), std::nullopt);
  EXPECT_EQ(TitleOf(Reader.Read(Tree.Path("a.mp3"), TTagDetail::Texts)), "one");
}
