// Names as corvane-cli shows them to a person and writes them for a program.
#include "cli/ErrorText.h"
#include "cli/JsonText.h"
#include "cli/SummaryText.h"
#include "cli/TerminalText.h"

#include "TestName.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace corvane;

namespace {

// One name in its two forms. The terminal form may lose bytes, as several different ones become a
// question mark; the JSON form has to keep them apart. Bytes is a std::string, so it can hold a
// NUL.
struct TTextCase {
  std::string Says, Bytes, ForTerminal, Json;
};
void PrintTo(const TTextCase& Row, std::ostream* Out) { *Out << Row.Says; }

class NameText : public testing::TestWithParam<TTextCase> {};

// Both forms are made from the same bytes, so a row shows side by side what a person sees and what
// a program can get back.
TEST_P(NameText, IsSafeOnATerminalAndExactInJson) {
  EXPECT_EQ(corvane::ForTerminal(GetParam().Bytes), GetParam().ForTerminal);
  EXPECT_EQ(corvane::JsonString(GetParam().Bytes), GetParam().Json);
}

INSTANTIATE_TEST_SUITE_P(Rows, NameText, testing::Values(
    TTextCase{"plain ascii stays", "Abba - Gold", "Abba - Gold", R"("Abba - Gold")"},
    TTextCase{"utf8 stays", "Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5", "Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5",
              "\"Bj\xC3\xB6rk \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
    TTextCase{"escape sequences lose their control bytes", "\x1b]2;PWNED\x07\x1b[2J", "?]2;PWNED??[2J", R"("\u001b]2;PWNED\u0007\u001b[2J")"},
    TTextCase{"line breaks tabs and delete", "a\nb\r\tc\x7F", "a?b??c?", R"("a\nb\u000d\tc\u007f")"},
    TTextCase{"a c1 control written in utf8", "a\xC2\x9B" "2J\xC2\xA0", "a?2J\xC2\xA0", "\"a\xC2\x9B" "2J\xC2\xA0\""},
    TTextCase{"quotes and backslashes", R"(a"b\c)", R"(a"b\c)", R"("a\"b\\c")"},
    TTextCase{"latin1 bytes are no utf8", "Bj\xF6rk", "Bj?rk", R"("Bj\udcf6rk")"},
    TTextCase{"a cut sequence at the end", "ab\xE2\x82", "ab??", R"("ab\udce2\udc82")"},
    TTextCase{"overlong and surrogate forms", "\xC0\xAF\xED\xA0\x80", "?????", R"("\udcc0\udcaf\udced\udca0\udc80")"},
    TTextCase{"past the last code point", "\xF4\x90\x80\x80", "????", R"("\udcf4\udc90\udc80\udc80")"},
    TTextCase{"a nul byte", std::string("a\0b", 3), "a?b", R"("a\u0000b")"}),
    [](const testing::TestParamInfo<TTextCase>& Info) { return TestName(Info.param.Says); });

struct TCutCase {
  std::string Says, Text;
  // The width in screen columns, which differs from the number of bytes and of characters once a
  // name goes beyond ASCII.
  int Columns;
  std::string Cut;
};
void PrintTo(const TCutCase& Row, std::ostream* Out) { *Out << Row.Says; }

class LastColumns : public testing::TestWithParam<TCutCase> {};

// The end of a path is kept because it tells more about where a run is than its start does, which
// many paths share.
TEST_P(LastColumns, KeepTheEndWithinTheWidth) {
  EXPECT_EQ(corvane::LastColumns(GetParam().Text, GetParam().Columns), GetParam().Cut);
}

// The dots take three columns of the width. At 10, seven are left for a/gold/. In the third row
// the text needs 8 columns of 7: four remain after the dots, the last character and the slash take
// three, and the next character would need two more. In the fourth only one column remains, too
// few for a wide character, so the dots stand alone and the width is not filled.
INSTANTIATE_TEST_SUITE_P(Rows, LastColumns, testing::Values(
    TCutCase{"text that fits stays", "/music/a/", 9, "/music/a/"},
    TCutCase{"a long path keeps its end", "/music/abba/gold/", 10, "...a/gold/"},
    TCutCase{"characters beyond ascii count two columns", "/m/\xE6\x97\xA5\xE6\x9C\xAC/", 7, "...\xE6\x9C\xAC/"},
    TCutCase{"a wide character is never cut in half", "/\xE6\x97\xA5\xE6\x9C\xAC", 4, "..."},
    TCutCase{"no room even for the dots", "/music/", 2, ".."}),
    [](const testing::TestParamInfo<TCutCase>& Info) { return TestName(Info.param.Says); });

struct TErrorCase {
  std::string Says, Message, Path;
  // An errno value, with 0 for an error that no system call caused. The rows expect the C
  // library's usual English wording for the others.
  int Errno;
  std::string Text;
};
void PrintTo(const TErrorCase& Row, std::ostream* Out) { *Out << Row.Says; }

class ErrorText : public testing::TestWithParam<TErrorCase> {};

// The order is fixed: message, then path, then cause, joined by a colon and a space.
TEST_P(ErrorText, KeepsTheRunsTextAndAddsWhatItLeavesOut) {
  EXPECT_EQ(corvane::ErrorText(GetParam().Message, GetParam().Path, GetParam().Errno), GetParam().Text);
}

// A part is added only if the message lacks it. "Stream write error" with ENOSPC gains both,
// "/m/x: cannot list" already has its path and gains the cause alone, and the create error has
// both and stays. An empty path and errno 0 add nothing, not even a colon.
INSTANTIATE_TEST_SUITE_P(Rows, ErrorText, testing::Values(
    TErrorCase{"a write error gains its file and cause", "Stream write error", "/m/a.m3u", ENOSPC,
               "Stream write error: /m/a.m3u: No space left on device"},
    TErrorCase{"a create error that says both stays", "Cannot create file \"/m/a.m3u\". Permission denied", "/m/a.m3u", EACCES,
               "Cannot create file \"/m/a.m3u\". Permission denied"},
    TErrorCase{"a text naming the file gains only the cause", "/m/x: cannot list", "/m/x", EIO, "/m/x: cannot list: Input/output error"},
    TErrorCase{"an error with no system call gains only the file", "Stream write error", "/m/a.m3u", 0, "Stream write error: /m/a.m3u"},
    TErrorCase{"an error knowing neither stays", "disk full", "", 0, "disk full"}),
    [](const testing::TestParamInfo<TErrorCase>& Info) { return TestName(Info.param.Says); });

struct TWrapCase {
  std::string Says, Text;
  // The longest line allowed, in columns. A line may fill it exactly: "1 file, 2 playlists," is 20
  // wide and stays whole at 20.
  int Columns;
  std::string Wrapped;
};
void PrintTo(const TWrapCase& Row, std::ostream* Out) { *Out << Row.Says; }

class WrapToColumns : public testing::TestWithParam<TWrapCase> {};

// A break takes the place of a space, and the comma before it stays on the upper line.
TEST_P(WrapToColumns, BreaksBetweenPartsAndNeverInAWord) {
  EXPECT_EQ(corvane::WrapToColumns(GetParam().Text, GetParam().Columns), GetParam().Wrapped);
}

// The parts are what commas outside parentheses divide. "2 written (1 new, 1 replaced)," takes 30
// of 33 columns, so it moves to a new line whole instead of being split at its inner comma. Only a
// part too long for a line of its own is broken at spaces, and a single word longer than the width
// is left to stick out.
INSTANTIATE_TEST_SUITE_P(Rows, WrapToColumns, testing::Values(
    TWrapCase{"text that fits stays one line", "1 file, 2 s", 11, "1 file, 2 s"},
    TWrapCase{"a line breaks after a comma", "1 file, 2 playlists, 3 s", 20, "1 file, 2 playlists,\n3 s"},
    TWrapCase{"a comma inside parentheses is no place to break while a part fits",
              "1 file, 2 written (1 new, 1 replaced), 3 s", 33, "1 file,\n2 written (1 new, 1 replaced),\n3 s"},
    TWrapCase{"a part longer than a line breaks at its spaces", "1 file, 12 folders skipped (already hold one)", 20,
              "1 file,\n12 folders skipped\n(already hold one)"},
    TWrapCase{"a word longer than a line stays whole", "a, averyveryverylongword b", 8, "a,\naveryveryverylongword\nb"},
    TWrapCase{"characters beyond ascii count two columns", "\xE6\x97\xA5\xE6\x9C\xAC, ab", 5,
              "\xE6\x97\xA5\xE6\x9C\xAC,\nab"}),
    [](const testing::TestParamInfo<TWrapCase>& Info) { return TestName(Info.param.Says); });

struct TSummaryCase {
  std::string Says;
  corvane::TRunSummary Summary;
  // Whether the run was a dry one, which selects the wording. The number of playlists such a run
  // would write is in Summary.DryRun.
  bool DryRun;
  std::string Text;
};
void PrintTo(const TSummaryCase& Row, std::ostream* Out) { *Out << Row.Says; }

class SummaryText : public testing::TestWithParam<TSummaryCase> {};

// Each count picks its own singular or plural, and the verb follows it: 1 folder holds, 2 folders
// hold. Zero takes the plural.
TEST_P(SummaryText, CountsInWordsSingularForOne) {
  EXPECT_EQ(corvane::SummaryText(GetParam().Summary, GetParam().DryRun), GetParam().Text);
}

// The playlists written are the sum of the kinds, so New 3 and Replaced 2 read as 5 playlists.
// Unchanged is not set here, and the rows expect it as 0.
corvane::TRunSummary Counts(int Files, int New, int Replaced, int Skipped, int Unreadable, bool Cancelled = false,
                            int DryRun = 0) {
  corvane::TRunSummary Summary;
  Summary.Files = Files;
  Summary.New = New;
  Summary.Replaced = Replaced;
  Summary.Skipped = Skipped;
  Summary.Unreadable = Unreadable;
  Summary.Cancelled = Cancelled;
  Summary.DryRun = DryRun;
  // A fixed time makes the whole line comparable and shows the two decimals: 1.5 becomes 1.50 s.
  Summary.Seconds = 1.5;
  return Summary;
}

// Unreadable folders are mentioned only when there are some, while skipped ones are told even at
// 0. A row for a new count has to settle which of the two it follows.
INSTANTIATE_TEST_SUITE_P(Rows, SummaryText, testing::Values(
    TSummaryCase{"many of each are plural", Counts(5, 3, 2, 2, 2), false,
                 "5 files, 5 playlists written (3 new, 2 replaced, 0 unchanged), "
                 "2 folders skipped (already hold a playlist), 2 folders unreadable, 1.50 s"},
    TSummaryCase{"one of each is singular", Counts(1, 1, 2, 1, 1), false,
                 "1 file, 3 playlists written (1 new, 2 replaced, 0 unchanged), "
                 "1 folder skipped (already holds a playlist), 1 folder unreadable, 1.50 s"},
    TSummaryCase{"one playlist written is singular", Counts(2, 0, 1, 0, 0), false,
                 "2 files, 1 playlist written (0 new, 1 replaced, 0 unchanged), "
                 "0 folders skipped (already hold a playlist), 1.50 s"},
    TSummaryCase{"a dry run counts the playlists to write", Counts(1, 0, 0, 0, 0, false, 1), true,
                 "1 file, 1 playlist to write, 0 folders skipped (already hold a playlist), 1.50 s"},
    TSummaryCase{"an interrupted run says so first", Counts(4, 0, 2, 0, 0, true), false,
                 "interrupted: 4 files, 2 playlists written (0 new, 2 replaced, 0 unchanged), "
                 "0 folders skipped (already hold a playlist), 1.50 s"}),
    [](const testing::TestParamInfo<TSummaryCase>& Info) { return TestName(Info.param.Says); });

TEST(OptionsProblemText, NamesTheMissingFolderAndTheOptionsThatChooseAPlace) {
  corvane::TRunOptions Options;
  // The message takes the folder from the options, so the same options that failed the check have
  // to be handed over.
  Options.CentralFolder = "/missing";
  EXPECT_EQ(corvane::OptionsProblemText(corvane::TOptionsProblem::CentralFolderMissing, Options),
            "Central playlist folder doesn't exists: /missing");
  // Default options are enough here, as this message contains nothing from them. The command-line
  // rows expect both texts again after the program's name, so a change of wording touches those as
  // well.
  EXPECT_EQ(corvane::OptionsProblemText(corvane::TOptionsProblem::NoPlaceToSave, {}),
            "Choose the place where to save playlists: --every (into each folder), --central DIR (into DIR), or both");
}

} // namespace
