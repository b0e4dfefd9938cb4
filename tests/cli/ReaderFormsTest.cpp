// Playlists written for the program that reads them: the reader options,
// the profiles and what explicit options beside a profile change.
#include "cli/CommandLine.h"
#include "base/FileSystemKind.h"
#include "playlist/ReaderProfiles.h"
#include "playlist/WindowsPaths.h"

#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <variant>

namespace {

using namespace corvane;

// ---- What the command line makes of the reader options ----

struct TParseCase {
  // Serves twice: TestName builds the test's name from it, and PrintTo shows it when the row
  // fails. googletest refuses two parameters of one suite with the same name, so no two rows may
  // come down to the same TestName.
  const char* Says;
  // Holds just the options under test: ParsedAsARun puts a destination before them and a ROOT
  // behind them.
  std::vector<std::string> Arguments;
  // Called once the test has made sure there is a parsed command line. An ASSERT inside it leaves
  // this function, not the test, which is enough to guard the lines below it in the same row.
  std::function<void(const TCommandLine&)> Expect;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the row type's own
// namespace. Without it a failing row would be printed as raw bytes.
void PrintTo(const TParseCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ReaderOptions : public testing::TestWithParam<TParseCase> {};

// Arguments as a run's: a destination first, a ROOT last.
std::variant<TCommandLine, TUsageError> ParsedAsARun(std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), "--every");
  // ROOT goes last, so a row's own last option stands right before it. With {"--check"} the parser
  // gets --every --check /music and has to tell the root from a reader's name.
  Arguments.push_back("/music");
  return ParseCommandLine(Arguments);
}

TEST_P(ReaderOptions, SetTheRunsForm) {
  const auto Parsed = ParsedAsARun(GetParam().Arguments);
  // The message is evaluated only when the assertion fails, and then the variant does hold a
  // TUsageError, so std::get does not throw. The ASSERT also keeps the next line from asking for a
  // TCommandLine that is not there.
  ASSERT_TRUE(std::holds_alternative<TCommandLine>(Parsed)) << std::get<TUsageError>(Parsed).Text;
  GetParam().Expect(std::get<TCommandLine>(Parsed));
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderOptions, testing::Values(
    TParseCase{"no reader option leaves today's form", {},
               [](const TCommandLine& Line) {
                 const TReaderForm& Form = Line.Options.Reader;
                 EXPECT_FALSE(Form.RelativeTo || !Form.Maps.empty() || Form.Bom || Form.Encoding);
                 EXPECT_EQ(Form.Form, TPathForm::Path);
                 EXPECT_EQ(Line.Options.Layout.Extension, TPlaylistExtension::M3u);
                 EXPECT_FALSE(Line.Check);
               }},
    TParseCase{"maps are kept longest first whatever their order",
               {"--map", "/srv=/a", "--map=/srv/music/deep//=/c/", "--map", "/srv/music=/b"},
               [](const TCommandLine& Line) {
                 // The row gives the shortest folder first, the longest second and the middle one
                 // last, so neither keeping that order nor reversing it gives the expected one.
                 // Longest first matters because /srv/ also starts every path under
                 // /srv/music/deep/: going through the maps in order meets the most exact one
                 // first.
                 const auto& Maps = Line.Options.Reader.Maps;
                 // Ends the lambda on a wrong count, as the indexing below would otherwise read
                 // past the end.
                 ASSERT_EQ(Maps.size(), 3u);
                 // Closing slashes come out as exactly one: /srv/music/deep// loses one, while
                 // /srv/music and the target /a gain one. With its slash, /srv/music/ cannot match
                 // a neighbour such as /srv/musical.
                 EXPECT_EQ(Maps[0].From, "/srv/music/deep/");
                 EXPECT_EQ(Maps[0].To, "/c/");
                 EXPECT_EQ(Maps[1].From, "/srv/music/");
                 EXPECT_EQ(Maps[2].To, "/a/");
               }},
    TParseCase{"a base gets its closing slash", {"--relative-to", "/srv/music"},
               [](const TCommandLine& Line) { EXPECT_EQ(Line.Options.Reader.RelativeTo, "/srv/music/"); }},
    TParseCase{"the mpd profile writes m3u with lf and keeps walked paths", {"--for", "mpd"},
               [](const TCommandLine& Line) {
                 EXPECT_EQ(Line.Options.Layout.Extension, TPlaylistExtension::M3u);
                 EXPECT_EQ(Line.Options.Layout.LineEnd, TLineEnd::Lf);
                 EXPECT_EQ(Line.Options.Layout.Paths, TPathStyle::Walked);
                 EXPECT_EQ(Line.Reader, "mpd");
               }},
    TParseCase{"the mopidy profile writes absolute m3u8, never read as latin-1 nor against base_dir",
               {"--for=mopidy"},
               [](const TCommandLine& Line) {
                 EXPECT_EQ(Line.Options.Layout.Extension, TPlaylistExtension::M3u8);
                 EXPECT_EQ(Line.Options.Layout.Paths, TPathStyle::Walked);
               }},
    TParseCase{"the dlna profile writes m3u, as m3u8 is not read", {"--for", "dlna"},
               [](const TCommandLine& Line) { EXPECT_EQ(Line.Options.Layout.Extension, TPlaylistExtension::M3u); }},
    TParseCase{"the vlc profile writes file uris", {"--for", "vlc"},
               [](const TCommandLine& Line) { EXPECT_EQ(Line.Options.Reader.Form, TPathForm::FileUri); }},
    TParseCase{"the gstreamer profile never ends a line in cr", {"--for", "gstreamer", "--classic"},
               [](const TCommandLine& Line) {
                 // --classic stands after the profile here and still leaves LF in place.
                 EXPECT_EQ(Line.Options.Layout.LineEnd, TLineEnd::Lf);
                 EXPECT_EQ(Line.Options.Reader.Form, TPathForm::FileUri);
               }},
    TParseCase{"the foobar2000 profile writes windows separators and cr lf", {"--for", "foobar2000"},
               [](const TCommandLine& Line) {
                 EXPECT_EQ(Line.Options.Reader.Separator, '\\');
                 EXPECT_EQ(Line.Options.Layout.LineEnd, TLineEnd::CrLf);
               }},
    TParseCase{"the car profile writes a code page for a fat stick", {"--for", "car"},
               [](const TCommandLine& Line) {
                 EXPECT_EQ(Line.Options.Reader.Encoding, "WINDOWS-1252");
                 EXPECT_EQ(Line.Options.Reader.FoldedCentralNames, true);
                 EXPECT_EQ(Line.Options.Reader.WindowsPathLimits, true);
                 // 999 is the profile's own cap; the next row gives 255 beside the same profile
                 // and expects that instead.
                 EXPECT_EQ(Line.Options.Reader.MaxEntries, 999);
                 EXPECT_EQ(Line.Options.Layout.Paths, TPathStyle::Relative);
               }},
    TParseCase{"an entry cap beside the car profile wins", {"--for", "car", "--max-entries=255"},
               [](const TCommandLine& Line) { EXPECT_EQ(Line.Options.Reader.MaxEntries, 255); }},
    TParseCase{"explicit options beside a profile win", {"--eol", "crlf", "--for", "car", "--separator", "/",
                                                         "--encoding", "UTF-8", "--m3u8", "--extended"},
               [](const TCommandLine& Line) {
                 // --eol stands before --for and the other options after it, so an explicit option
                 // has to win from either side. A parser that applied the profile at the moment it
                 // met --for could overwrite the line end already set.
                 EXPECT_EQ(Line.Options.Reader.Separator, '/');
                 EXPECT_EQ(Line.Options.Reader.Encoding, "UTF-8");
                 EXPECT_EQ(Line.Options.Layout.LineEnd, TLineEnd::CrLf);
                 EXPECT_EQ(Line.Options.Layout.Extension, TPlaylistExtension::M3u8);
                 EXPECT_EQ(Line.Options.Layout.Entries, TEntryStyle::Extended);
               }},
    TParseCase{"check takes a reader's name that follows it", {"--check", "mopidy"},
               [](const TCommandLine& Line) { EXPECT_EQ(Line.Check, "mopidy"); }},
    TParseCase{"check alone takes no root as a reader", {"--check"},
               [](const TCommandLine& Line) {
                 EXPECT_EQ(Line.Check, "");
                 // The /music added by ParsedAsARun must still arrive as the root, although it
                 // stands where the row above has a reader's name.
                 EXPECT_EQ(Line.Options.RootFolders, std::vector<std::string>{"/music"});
               }}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// Holds what a profile writes against what the same profile says its reader takes, so a new
// profile is covered without a new test. The conditions are implications written as "not A, or B":
// the second half counts only for profiles that use the feature.
TEST(ReaderProfiles, EveryProfileIsFoundByItsNameAndWritesSomethingItReads) {
  for (const TReaderProfile& Profile : ReaderProfiles()) {
    // Compares addresses, so both functions must hand out the same objects, not copies. Two
    // profiles with one name fail as well, since a name leads to a single address.
    EXPECT_EQ(FindReaderProfile(Profile.Name), &Profile);
    // A profile without an extension counts as writing M3u, which is also what a run without
    // reader options gets.
    const TPlaylistExtension Written = Profile.Extension.value_or(TPlaylistExtension::M3u);
    const auto& Read = Profile.Reads.Extensions;
    // An empty list sets no limit and passes with any extension.
    EXPECT_TRUE(Read.empty() || std::find(Read.begin(), Read.end(), Written) != Read.end()) << Profile.Name;
    EXPECT_TRUE(Profile.Form != TPathForm::FileUri || Profile.Reads.TakesFileUris) << Profile.Name;
    EXPECT_TRUE(Profile.Separator == '/' || Profile.Reads.BackslashSeparates) << Profile.Name;
    // A reader that keeps the carriage return would take it as part of the path, so CR LF is ruled
    // out for it.
    EXPECT_TRUE(Profile.LineEnd != TLineEnd::CrLf || !Profile.Reads.KeepsCarriageReturn) << Profile.Name;
    // A cap equal to the reader's passes and a higher one fails; without a limit in Reads there is
    // nothing to compare.
    EXPECT_TRUE(!Profile.Reads.MaxEntries || Profile.MaxEntries <= Profile.Reads.MaxEntries) << Profile.Name;
  }
}

struct TRefusedCase {
  const char* Says;
  std::vector<std::string> Arguments;
  // Compared as a whole, so a row pins the exact wording, including which part of the argument is
  // quoted: '/srv=' whole in one row, just the folder '/srv/../music' in another.
  std::string Error;
};
void PrintTo(const TRefusedCase& Row, std::ostream* Out) { *Out << Row.Says; }

class RefusedReaderOptions : public testing::TestWithParam<TRefusedCase> {};

TEST_P(RefusedReaderOptions, SayWhy) {
  const auto Parsed = ParsedAsARun(GetParam().Arguments);
  // Stops a row that parses after all, as std::get in the next line would throw on the wrong
  // alternative.
  ASSERT_TRUE(std::holds_alternative<TUsageError>(Parsed));
  EXPECT_EQ(std::get<TUsageError>(Parsed).Text, GetParam().Error);
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedReaderOptions, testing::Values(
    TRefusedCase{"an unknown reader", {"--for", "winamp"},
                 "unknown reader 'winamp' for --for (known: mpd, mopidy, navidrome, jellyfin, plex, kodi, dlna, vlc, "
                 "gstreamer, foobar2000, rockbox, android, car)"},
    TRefusedCase{"a relative base", {"--relative-to", "music"}, "--relative-to takes an absolute folder, not 'music'"},
    TRefusedCase{"a map without a target", {"--map", "/srv="},
                 "--map takes FROM=TO, FROM an absolute folder and TO not empty, not '/srv='"},
    TRefusedCase{"a map from a relative folder", {"--map", "srv=/x"},
                 "--map takes FROM=TO, FROM an absolute folder and TO not empty, not 'srv=/x'"},
    // Maps and bases compare text with the walked (plain) folders: such a
    // one would never match, and every line would go out unmapped.
    TRefusedCase{"a map from a folder named through a parent part", {"--map", "/srv/../music=/x"},
                 "--map: '/srv/../music' names its folder with a \".\" or \"..\" part or a doubled \"/\""},
    TRefusedCase{"a base named with a doubled slash", {"--relative-to", "/srv//music"},
                 "--relative-to: '/srv//music' names its folder with a \".\" or \"..\" part or a doubled \"/\""},
    TRefusedCase{"another separator", {"--separator", ":"}, "--separator takes / or \\, not ':'"},
    TRefusedCase{"an unknown encoding", {"--encoding", "KLINGON-8"}, "--encoding: unknown encoding 'KLINGON-8'"},
    TRefusedCase{"an unknown extension", {"--central-ext", "pls"}, "--central-ext takes m3u or m3u8, not 'pls'"},
    TRefusedCase{"a uri with backslashes", {"--uri", "--separator", "\\"},
                 "--uri cannot be combined with a \\ separator: a URI separates folders with /"},
    TRefusedCase{"an entry cap of none", {"--max-entries", "0"},
                 "--max-entries takes a number of entries from 1 up, not '0'"},
    TRefusedCase{"a byte order mark on a code page", {"--bom", "--encoding", "CP1252"}, "--bom marks UTF-8 text only"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// ---- The whole program: what is written and what is said ----

TEST(ReaderForms, LeaveOutWhatTheFormCannotNameAndSaySo) {
  TTempTree Tree;
  Tree.WriteFile("music/Café/1.mp3", "no tag");
  // Windows-1252 has a byte for é and none for 日本, so of two tracks in one folder one can be
  // written and the other cannot.
  Tree.WriteFile("music/Café/日本.mp3", "no tag");
  Tree.MakeFolder("central");
  const TCliResult Result =
      RunCli({"--central", Tree.Path("central"), "--folder-names", "--encoding", "WINDOWS-1252", "--relative-to",
              Tree.Path("music"), "--central-ext", "m3u8", "--json", Tree.Path("music")});
  // Leaving a track out is reported but does not fail the run.
  EXPECT_EQ(Result.Status, 0);
  // The playlist's name stays UTF-8 on disk while its content is in the code page: é is the single
  // byte E9 there, not C3 A9. The folder given to --relative-to is gone from the line.
  EXPECT_EQ(Tree.ReadFile("central/Café.m3u8"), "Caf\xE9/1.mp3\n");
  EXPECT_NE(Result.Out.find(R"({"event":"file_left_out","folder":")" + Tree.Path("music/Café/") + R"(","path":")" +
                            Tree.Path("music/Café/日本.mp3") + R"(","reason":"not_encodable","destination":"central"})"),
            std::string::npos)
      << Result.Out;
  // Just the start is compared, so this message has to come first and more may follow.
  EXPECT_TRUE(Result.Err.starts_with("corvane-cli: left out " + Tree.Path("music/Café/日本.mp3") +
                                     ": its path holds a character the playlist's encoding cannot (central playlist)\n"))
      << Result.Err;
}

TEST(ReaderForms, MapAndUriNameTheLibraryAsTheReaderSeesIt) {
  TTempTree Tree;
  // These characters mean something in a URI: # starts a fragment, % starts an escape, and a space
  // may not stand there as it is. The leading space would also show up any trimming.
  Tree.WriteFile("music/#Tags/ 1 %20.mp3", "no tag");
  Tree.MakeFolder("central");
  const TCliResult Result = RunCli({"--central", Tree.Path("central"), "--folder-names", "--uri", "--map",
                                    Tree.Path("music") + "=/srv/Music", "--quiet", Tree.Path("music")});
  EXPECT_EQ(Result.Status, 0) << Result.Err;
  // The mapped folder replaces the temporary one, # becomes %23, a space becomes %20, and the % of
  // the literal "%20" becomes %25, which gives %2520. Left as %20 it would be decoded to a space
  // and name another file. The playlist's own name is not escaped.
  EXPECT_EQ(Tree.ReadFile("central/#Tags.m3u"), "file:///srv/Music/%23Tags/%201%20%2520.mp3\n");
}

}  // namespace

namespace {

// On a card blind to case "Abba.m3u" and "ABBA.m3u" are one file: the
// second gets its own number, as would an accent encoded another way.
TEST(ReaderForms, NumberCentralNamesAsACaseBlindFileSystemComparesThem) {
  TTempTree Tree;
  // C3 A9 is é as one code point; e followed by CC 81 is the same letter with a combining accent.
  // The numbered parents keep each pair apart on the test's own disk and settle which of the two
  // comes second.
  for (const char* Folder : {"1/Abba", "2/ABBA", "3/Caf\xC3\xA9", "4/Cafe\xCC\x81", "5/Gold"})
    Tree.WriteFile("music/" + std::string(Folder) + "/1.mp3", "no tag");
  Tree.MakeFolder("central");
  // Both rounds write into the same central folder, the second over names left by the first, hence
  // --overwrite.
  for (const bool Folded : {false, true}) {
    std::vector<std::string> Arguments{"--central", Tree.Path("central"), "--folder-names", "--overwrite", "--quiet",
                                       "--print", Tree.Path("music")};
    if (Folded) Arguments.insert(Arguments.begin(), "--fat-names");
    const TCliResult Result = RunCli(Arguments);
    EXPECT_EQ(Result.Status, 0) << Result.Err;
    const std::string C = Tree.Path("central/");
    // Folded, ABBA meets Abba and becomes "ABBA (2)", and the decomposed Café meets the composed
    // one. Numbers are counted per name, so the second pair gets a 2 again and Gold stays bare.
    // Unfolded, the five names differ byte for byte and are kept.
    EXPECT_EQ(Result.Out, Folded ? C + "Abba.m3u\n" + C + "ABBA (2).m3u\n" + C + "Caf\xC3\xA9.m3u\n" + C +
                                       "Cafe\xCC\x81 (2).m3u\n" + C + "Gold.m3u\n"
                                 : C + "Abba.m3u\n" + C + "ABBA.m3u\n" + C + "Caf\xC3\xA9.m3u\n" + C +
                                       "Cafe\xCC\x81.m3u\n" + C + "Gold.m3u\n");
  }
}

}  // namespace

namespace {

// A deep folder's own playlist on a card: its name is cut so that the
// whole path stays within what Windows allows there.
TEST(ReaderForms, CutAPlaylistNameThatWouldPassTheWindowsPathLimit) {
  TTempTree Tree;
  const std::string Album(60, 'a');
  std::string Folder = "music/";
  // Adds folders of 21 bytes until the path below the mount, with the album folder counted in,
  // comes to at least 230 bytes. This evens out how long the temporary folder's own path is.
  while (corvane::PathBelowMountRoot(Tree.Root()).size() + Folder.size() + Album.size() + 1 < 230)
    Folder += std::string(20, 'f') + "/";
  Folder += Album + "/";
  Tree.WriteFile(Folder + "1.mp3", "no tag");
  const TCliResult Result =
      RunCli({"--every", "--folder-names", "--for", "car", "--print", "--quiet", Tree.Path("music")});
  EXPECT_EQ(Result.Status, 0) << Result.Err;
  // What is left for the name: the limit less the folder's path with its closing slash, less the
  // four characters of ".m3u". The subtraction is unsigned, so a folder already past the limit
  // would wrap to a huge number, which the ASSERT below turns down.
  const std::size_t Room =
      corvane::MaxWindowsPathUnits - corvane::PathBelowMountRoot(Tree.Path(Folder)).size() - std::string(".m3u").size();
  // Makes sure the 60-letter name does not fit. Otherwise substr would return it whole and the
  // test would pass without any cut.
  ASSERT_LT(Room, Album.size());
  EXPECT_EQ(Result.Out, Tree.Path(Folder) + Album.substr(0, Room) + ".m3u\n");
}

}  // namespace

namespace {

// A playlist Corvane did not write, read back as VLC would: the entry cut
// at its "#" is named, the run writes nothing and ends with status 1.
TEST(Check, NamesEveryEntryAReaderWouldDropAndFailsForIt) {
  TTempTree Tree;
  Tree.WriteFile("music/#Tags/1.mp3", "no tag");
  Tree.WriteFile("music/A/1.mp3", "no tag");
  // One absolute and one relative entry. The second is resolved from lists/, the playlist's own
  // folder, so it is found and counts as an entry without being reported.
  Tree.WriteFile("lists/mine.m3u", "#EXTM3U\n" + Tree.Path("music/#Tags/1.mp3") + "\n../music/A/1.mp3\n");
  const TCliResult Result = RunCli({"--check", "vlc", "--json", Tree.Path("lists/mine.m3u")});
  EXPECT_EQ(Result.Status, 1);
  EXPECT_EQ(Result.Out, R"({"event":"entry_dropped","playlist":")" + Tree.Path("lists/mine.m3u") +
                            R"(","line":2,"entry":")" + Tree.Path("music/#Tags/1.mp3") + R"(","path":")" +
                            Tree.Path("music/") + R"(","reason":"url_fragment"})" + "\n" +
                            R"({"event":"check_summary","reader":"vlc","playlists":1,"entries":2,"dropped":1,"unreadable":0})" +
                            "\n");
  // With --json the events go to standard output, and the text for people, summary included, still
  // goes to standard error.
  EXPECT_EQ(Result.Err, "corvane-cli: vlc would drop " + Tree.Path("lists/mine.m3u") + ":2 " +
                            Tree.Path("music/#Tags/1.mp3") + ": it takes \"#\" as the start of a URL fragment\n" +
                            "checked 1 playlists as vlc reads them: 2 entries, 1 would be dropped\n");
  EXPECT_EQ(Tree.FindAll(".m3u").size(), 1u);
}

// Written for the reader and read back as it: nothing to drop.
TEST(Check, PassesWhatAProfileWroteForItsReader) {
  TTempTree Tree;
  // A #, a leading space and a literal %20 trip different readers; the é in the next name has to
  // fit the car profile's code page.
  Tree.WriteFile("music/#Tags/ 1 %20.mp3", "no tag");
  Tree.WriteFile("music/Café/1.mp3", "no tag");
  Tree.MakeFolder("central");
  // The readers share one central folder, hence --overwrite. --check is followed by another option
  // and so names no reader: the one to check against comes from --for.
  for (const char* Reader : {"vlc", "mopidy", "gstreamer", "dlna", "kodi", "car"}) {
    const TCliResult Result = RunCli({"--central", Tree.Path("central"), "--every", "--overwrite", "--for", Reader,
                                      "--check", "--quiet", Tree.Path("music")});
    EXPECT_EQ(Result.Status, 0) << Reader << ": " << Result.Err;
  }
}

}  // namespace
