/*
 * Runs ExtractToken and Trim over one table of rows each. A row becomes a test of its own, its
 * results compared whole with the expected texts. Its Says text names the test through TestName,
 * so two texts must still differ once anything but letters and digits is an underscore.
 */
#include "findfile/ssStringUtil.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TestName.h"

using namespace corvane;

namespace {

struct TTokenRow {
  const char* Says;
  std::string Text;
  const char* Delims;
  std::string Token;
  std::string Rest;
};
void PrintTo(const TTokenRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ExtractTokenTest : public testing::TestWithParam<TTokenRow> {};

TEST_P(ExtractTokenTest, SplitsAtTheFirstDelimiter) {
  const TTokenRow& Row = GetParam();
  std::string S = Row.Text;
  // Starts with junk, so an ExtractToken that leaves Token alone when the token is empty fails
  // here.
  std::string Token = "stale";
  corvane::ExtractToken(S, Row.Delims, Token);
  EXPECT_EQ(Token, Row.Token);
  EXPECT_EQ(S, Row.Rest);
}

// Delims is a set of characters, not a string to find: in "a,b;c" with ";," the comma at index 1
// wins, although the semicolon comes first in the set.
const TTokenRow TokenRows[] = {
    {"two parts split at the delimiter", "a;b", ";", "a", "b"},
    {"no delimiter hands over everything", "abc", ";", "abc", ""},
    {"a leading delimiter gives an empty token", ";x", ";", "", "x"},
    {"only the first of two delimiters is consumed", "a;;b", ";", "a", ";b"},
    {"a trailing delimiter leaves nothing", "a;", ";", "a", ""},
    {"an empty text gives an empty token", "", ";", "", ""},
    {"the earliest of several delimiter characters wins", "a,b;c", ";,", "a", "b;c"},
    {"blanks are kept for the caller to trim", " a ; b", ";", " a ", " b"},
};

INSTANTIATE_TEST_SUITE_P(Rows, ExtractTokenTest, testing::ValuesIn(TokenRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

struct TTrimRow {
  const char* Says;
  std::string Text;
  std::string Trimmed;
};
void PrintTo(const TTrimRow& Row, std::ostream* Out) { *Out << Row.Says; }

class TrimTest : public testing::TestWithParam<TTrimRow> {};

TEST_P(TrimTest, DropsLowBytesAtBothEnds) { EXPECT_EQ(corvane::Trim(GetParam().Text), GetParam().Trimmed); }

// The NUL row passes its length of 7 because a plain literal would end at the leading NUL. The
// 0xA0 row catches a comparison through signed char, where that byte is negative and so below a
// space.
const TTrimRow TrimRows[] = {
    {"spaces go at both ends", "  x  ", "x"},
    {"control characters and NUL go", std::string("\0\t\n x\x01\x1f", 7), "x"},
    {"inner blanks stay", " a b ", "a b"},
    {"bytes above 127 are not blanks", "\xA0x\xA0", "\xA0x\xA0"},
    {"all blank becomes empty", " \t ", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, TrimTest, testing::ValuesIn(TrimRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
