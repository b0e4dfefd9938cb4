/*
 * Checks how a playlist's name is derived from a folder path and from raw artist and album fields.
 * Each of the three suites is a table: a row struct holds the inputs and the exact expected text,
 * one test body compares them, and a new case is a new row. The suites meet in one value: the bare
 * separator " - " that two empty fields produce in the second is what makes the third fall back
 * from tags to the folder's name.
 */
#include "playlist/PlaylistNaming.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <string>

using namespace corvane;

namespace {

struct TFolderCase {
  // Becomes the test's name through TestName, so it must differ from the other rows of its suite:
  // GoogleTest rejects duplicate names.
  const char* Says;
  std::string Folder, Expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the row type's
// namespace. Without it a failing row would be shown as raw bytes.
void PrintTo(const TFolderCase& Row, std::ostream* Out) { *Out << Row.Says; }

class DecodePath : public testing::TestWithParam<TFolderCase> {};

// The result is what stands between the last two separators: "/music/Album/" gives "Album", while
// "/music//" has nothing between them and gives an empty name. Every row ends in a separator.
TEST_P(DecodePath, GivesTheFolderOwnName) {
  EXPECT_EQ(corvane::decodepath(GetParam().Folder), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecodePath, testing::Values(
    TFolderCase{"nested folder gives its last name", "/music/Album/", "Album"},
    TFolderCase{"relative folder gives its last name", "music/Live 1999/", "Live 1999"},
    TFolderCase{"single relative folder gives itself", "music/", "music"},
    TFolderCase{"file system root gives nothing", "/", ""},
    TFolderCase{"doubled separator gives nothing", "/music//", ""}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TTagCase {
  const char* Says;
  // std::string rather than const char*, because rows carry nul bytes inside a field and a C
  // string would end at the first one.
  std::string Artist, Album, Expected;
};
void PrintTo(const TTagCase& Row, std::ostream* Out) { *Out << Row.Says; }

class TagName : public testing::TestWithParam<TTagCase> {};

TEST_P(TagName, IsSafeAsAFileName) {
  EXPECT_EQ(corvane::MakeTagName(GetParam().Artist, GetParam().Album), GetParam().Expected);
}

using namespace std::string_literals;

// Many rows fill a field to exactly 30 bytes, since a character can be cut there. 26 x, C3 A9, a
// space and C3 make 30: the lone C3 is dropped, then the space. If another stray byte such as E9
// is present, the same final C3 is read as Windows-1252 and becomes C3 83. Literals such as
// "\x7""C" are split because a hex escape would otherwise swallow the C.
INSTANTIATE_TEST_SUITE_P(Rows, TagName, testing::Values(
    TTagCase{"plain fields are joined", "Artist", "Album", "Artist - Album"},
    TTagCase{"nul and space filling is trimmed", "Abba"s + std::string(26, '\0'), "Gold   "s + std::string(23, '\0'), "Abba - Gold"},
    TTagCase{"control bytes at the ends are trimmed", "\t Abba\x01", "\x1fGold\r\n", "Abba - Gold"},
    TTagCase{"empty fields give the bare separator", std::string(30, '\0'), std::string(30, ' '), " - "},
    TTagCase{"only an album starts with the separator", "", "Gold", " - Gold"},
    TTagCase{"only an artist ends with the separator", "Abba", "", "Abba - "},
    TTagCase{"slash becomes underscore", "AC/DC", "Back in Black", "AC_DC - Back in Black"},
    TTagCase{"parent folder steps cannot leave the folder", "../../x", "..", ".._.._x - .."},
    TTagCase{"field ends at its first nul", "Abba\0/etc/passwd"s, "Gold", "Abba - Gold"},
    TTagCase{"control bytes inside become underscores", "A\tB\x7""C", "D\x1b""E", "A_B_C - D_E"},
    TTagCase{"latin 1 text becomes utf 8", "Bj\xF6rk", "Debut", "Bj\xC3\xB6rk - Debut"},
    TTagCase{"windows 1252 punctuation becomes utf 8", "Caf\xE9\x80", "\x93Hi\x94", "Caf\xC3\xA9\xE2\x82\xAC - \xE2\x80\x9CHi\xE2\x80\x9D"},
    TTagCase{"utf 8 text passes unchanged", "Bj\xC3\xB6rk", "Debut", "Bj\xC3\xB6rk - Debut"},
    TTagCase{"utf 8 sequences stay and only the other bytes are read as windows 1252", "Bj\xC3\xB6rk \xE9t\xE9", "\x93Hom\xC3\xA9\x94",
          "Bj\xC3\xB6rk \xC3\xA9t\xC3\xA9 - \xE2\x80\x9CHom\xC3\xA9\xE2\x80\x9D"},
    TTagCase{"utf 8 field filled to its end loses a character cut by that end",
          "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir og tr\xC3", std::string(26, 'x') + "\xC3\xA9\xE2\x82",
          "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir og tr - " + std::string(26, 'x') + "\xC3\xA9"},
    TTagCase{"a space the dropped character leaves at the end goes with it", std::string(26, 'x') + "\xC3\xA9 \xC3",
          "D", std::string(26, 'x') + "\xC3\xA9 - D"},
    TTagCase{"latin 1 field filled to its end keeps its last byte", std::string(29, 'x') + "\xE9", "Debut",
          std::string(29, 'x') + "\xC3\xA9 - Debut"},
    TTagCase{"cut sequence in a field that ends earlier is read as windows 1252", "Bj\xC3\xB6rk\xC3"s + std::string(24, '\0'), "D",
          "Bj\xC3\xB6rk\xC3\x83 - D"},
    TTagCase{"cut sequence in a full field with other stray bytes is read as windows 1252",
          "\xE9" + std::string(26, 'x') + "\xC3\xB6\xC3", "D",
          "\xC3\xA9" + std::string(26, 'x') + "\xC3\xB6\xC3\x83 - D"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TNameCase {
  const char* Says;
  TNaming Naming;
  std::string TagName, Folder, Expected;
};

void PrintTo(const TNameCase& Row, std::ostream* Out) { *Out << Row.Says; }

class PlaylistNameRule : public testing::TestWithParam<TNameCase> {};

// Under ByTags just the exact text " - " counts as no tags, so " - Gold" is kept as it is. "/" has
// no last name to offer, which is where "root" comes in.
TEST_P(PlaylistNameRule, PicksTagOrFolder) {
  const auto& Row = GetParam();
  EXPECT_EQ(corvane::PlaylistName(Row.Naming, Row.TagName, Row.Folder), Row.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaylistNameRule, testing::Values(
    TNameCase{"tags name the folder when present", TNaming::ByTags, "Abba - Gold", "/m/x/", "Abba - Gold"},
    TNameCase{"bare separator falls back to the folder", TNaming::ByTags, " - ", "/m/x/", "x"},
    TNameCase{"album only keeps the leading separator", TNaming::ByTags, " - Gold", "/m/x/", " - Gold"},
    TNameCase{"folder naming ignores tags", TNaming::ByFolder, "Abba - Gold", "/m/x/", "x"},
    TNameCase{"root folder is called root", TNaming::ByFolder, "", "/", "root"},
    TNameCase{"root folder without tags is called root", TNaming::ByTags, " - ", "/", "root"}),
    [](const testing::TestParamInfo<TNameCase>& Info) { return TestName(Info.param.Says); });

} // namespace
