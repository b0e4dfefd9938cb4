/*
 * Pins down the file mask rules of WildcardMatch, one table row for each case. The test passes a
 * row's pattern and name to the matcher and compares the plain yes or no. Rows often come in near
 * pairs, a name that matches beside one that misses by a character, so loosening a rule breaks the
 * second of the pair.
 */
#include "findfile/Wildcard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TestName.h"

using namespace corvane;

namespace {

struct TMatchRow {
  const char* Says;
  const char* Pattern;
  std::string Name;
  bool Matches;
};
// gtest calls this to print a parameter, so listings show the sentence and not the row's raw
// bytes.
void PrintTo(const TMatchRow& Row, std::ostream* Out) { *Out << Row.Says; }

class WildcardMatchTest : public testing::TestWithParam<TMatchRow> {};

TEST_P(WildcardMatchTest, AnswersAsTheRowSays) {
  const TMatchRow& Row = GetParam();
  EXPECT_EQ(corvane::WildcardMatch(Row.Pattern, Row.Name), Row.Matches) << Row.Pattern << " vs " << Row.Name;
}

// A final ".*" may match nothing, so "track.*" takes "track" but not "tracks", whose "s" is no
// dot. The bytes C3 A9 and C3 89 are a small and a capital e acute in UTF-8, which stay different
// because folding stops at ASCII. The 20000-letter miss guards running time: a matcher that goes
// back to every earlier star would try a huge number of ways to share the letters out before
// giving up on the "b".
const TMatchRow MatchRows[] = {
    {"an extension mask matches its files", "*.mp3", "song.mp3", true},
    {"letters compare without case", "*.mp3", "SONG.MP3", true},
    {"the mask's case does not matter either", "*.Mp3", "song.mP3", true},
    {"a longer extension does not match", "*.mp3", "song.mp3x", false},
    {"a shorter extension does not match", "*.mp3", "song.mp", false},
    {"the extension must follow a dot", "*.mp3", "songmp3", false},
    {"a star matches an empty run", "*.mp3", ".mp3", true},
    {"a star may swallow dots", "*.mp3", "a.b.mp3", true},
    {"a question mark takes exactly one byte", "a?c", "abc", true},
    {"a question mark does not take none", "a?c", "ac", false},
    {"a question mark does not take two", "a?c", "abbc", false},
    {"a question mark in the extension matches at this level", "*.mp?", "x.mp3", true},
    {"a lone star matches a name with a dot", "*", "a.b", true},
    {"star dot star matches a name without a dot", "*.*", "README", true},
    {"star dot star matches a dot file", "*.*", ".hidden", true},
    {"a trailing dot star matches the bare stem", "track.*", "track", true},
    {"a trailing dot star still needs the stem", "track.*", "tracks", false},
    {"literal text must match whole", "song", "song2", false},
    {"an empty pattern matches nothing", "", "a", false},
    {"bytes above ASCII are not case folded", "\xC3\xA9.mp3", "\xC3\x89.mp3", false},
    {"bytes above ASCII match themselves", "\xC3\xA9*", "\xC3\xA9t\xC3\xA9.mp3", true},
    {"many stars against a long near miss end without blowing up", "*a*a*a*a*a*a*a*a*b",
     std::string(20000, 'a'), false},
    {"many stars against a long hit", "*a*a*a*a*b", std::string(20000, 'a') + "b", true},
};

INSTANTIATE_TEST_SUITE_P(Rows, WildcardMatchTest, testing::ValuesIn(MatchRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
