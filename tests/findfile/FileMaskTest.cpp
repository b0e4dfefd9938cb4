/*
 * Checks the defaults of a new finder and how it normalises its mask text. The text is split at
 * commas and semicolons, pieces are trimmed and lower cased, and the sorted result is read back
 * joined with semicolons. Rows feed one text each through SetFileMask and compare what FileMask
 * returns.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "TestName.h"
#include "findfile/SsFindFile.h"

using namespace corvane;

namespace {

TEST(FileMaskDefaultTest, ANewFinderSearchesEverythingFromTheTreeDown) {
  const TFindFile Finder;
  EXPECT_EQ(Finder.FileMask(), "*.*");
  EXPECT_TRUE(Finder.RecurseDirectories);
  EXPECT_EQ(Finder.RootDirectory, "");
  EXPECT_FALSE(Finder.Searching());
  EXPECT_FALSE(Finder.Aborted());
}

struct TMaskRow {
  const char* Says;
  const char* Text;
  const char* ReadBack;
};
void PrintTo(const TMaskRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FileMaskTest : public testing::TestWithParam<TMaskRow> {};

TEST_P(FileMaskTest, ReadsBackAsTheRowSays) {
  TFindFile Finder;
  // Replaces the default first. Otherwise a call that ignored an empty text would still read back
  // "*.*" and pass.
  Finder.SetFileMask("*.old");
  Finder.SetFileMask(GetParam().Text);
  EXPECT_EQ(Finder.FileMask(), GetParam().ReadBack);
}

// Sorting explains the leading separator: "*.mp3; " splits into "*.mp3" and a blank, the blank
// trims to an empty mask, and that sorts first, giving ";*.mp3". With "*.mp3;" nothing follows the
// separator, so no piece is added.
const TMaskRow MaskRows[] = {
    {"masks are trimmed lower cased and comma separated", " *.MP3 , *.Wav", "*.mp3;*.wav"},
    {"masks are sorted", "*.wav;*.mp3;*.Aac", "*.aac;*.mp3;*.wav"},
    {"an empty text means every file", "", "*.*"},
    {"a blank text means every file", " \t ", "*.*"},
    {"a lone separator leaves one empty mask", ";", ""},
    {"a trailing separator adds nothing", "*.mp3;", "*.mp3"},
    {"a trailing blank after a separator adds an empty mask", "*.mp3; ", ";*.mp3"},
    {"an empty piece between separators stays", "*.b;;*.a", ";*.a;*.b"},
    {"duplicates stay", "*.mp3;*.MP3", "*.mp3;*.mp3"},
    {"blanks inside a mask stay", "my song*.mp3", "my song*.mp3"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileMaskTest, testing::ValuesIn(MaskRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
