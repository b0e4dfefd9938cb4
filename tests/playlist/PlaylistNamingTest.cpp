#include "playlist/PlaylistNaming.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TCase {
  const char* Name;
  std::string Input1, Input2, Expected;
};

std::string RowName(const testing::TestParamInfo<TCase>& Info) { return Info.param.Name; }
void PrintTo(const TCase& Row, std::ostream* Out) { *Out << Row.Name; }

class DecodePath : public testing::TestWithParam<TCase> {};

TEST_P(DecodePath, GivesTheFolderOwnName) {
  EXPECT_EQ(corvane::decodepath(GetParam().Input1), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DecodePath, testing::Values(
    TCase{"NestedFolderGivesItsLastName", "/music/Album/", "", "Album"},
    TCase{"RelativeFolderGivesItsLastName", "music/Live 1999/", "", "Live 1999"},
    TCase{"SingleRelativeFolderGivesItself", "music/", "", "music"},
    TCase{"FileSystemRootGivesNothing", "/", "", ""},
    TCase{"DoubledSeparatorGivesNothing", "/music//", "", ""}), RowName);

class TagName : public testing::TestWithParam<TCase> {};

TEST_P(TagName, IsSafeAsAFileName) {
  EXPECT_EQ(corvane::MakeTagName(GetParam().Input1, GetParam().Input2), GetParam().Expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Rows, TagName, testing::Values(
    TCase{"PlainFieldsAreJoined", "Artist", "Album", "Artist - Album"},
    TCase{"NulAndSpaceFillingIsTrimmed", "Abba"s + std::string(26, '\0'), "Gold   "s + std::string(23, '\0'), "Abba - Gold"},
    TCase{"ControlBytesAtTheEndsAreTrimmed", "\t Abba\x01", "\x1fGold\r\n", "Abba - Gold"},
    TCase{"EmptyFieldsGiveTheBareSeparator", std::string(30, '\0'), std::string(30, ' '), " - "},
    TCase{"OnlyAnAlbumStartsWithTheSeparator", "", "Gold", " - Gold"},
    TCase{"OnlyAnArtistEndsWithTheSeparator", "Abba", "", "Abba - "},
    TCase{"SlashBecomesUnderscore", "AC/DC", "Back in Black", "AC_DC - Back in Black"},
    TCase{"ParentFolderStepsCannotLeaveTheFolder", "../../x", "..", ".._.._x - .."},
    TCase{"FieldEndsAtItsFirstNul", "Abba\0/etc/passwd"s, "Gold", "Abba - Gold"},
    TCase{"ControlBytesInsideBecomeUnderscores", "A\tB\x7""C", "D\x1b""E", "A_B_C - D_E"},
    TCase{"Latin1TextBecomesUtf8", "Bj\xF6rk", "Debut", "Bj\xC3\xB6rk - Debut"},
    TCase{"Windows1252PunctuationBecomesUtf8", "Caf\xE9\x80", "\x93Hi\x94", "Caf\xC3\xA9\xE2\x82\xAC - \xE2\x80\x9CHi\xE2\x80\x9D"},
    TCase{"Utf8TextPassesUnchanged", "Bj\xC3\xB6rk", "Debut", "Bj\xC3\xB6rk - Debut"},
    TCase{"Utf8SequencesStayAndOnlyTheOtherBytesAreReadAsWindows1252", "Bj\xC3\xB6rk \xE9t\xE9", "\x93Hom\xC3\xA9\x94",
          "Bj\xC3\xB6rk \xC3\xA9t\xC3\xA9 - \xE2\x80\x9CHom\xC3\xA9\xE2\x80\x9D"},
    TCase{"Utf8FieldFilledToItsEndLosesACharacterCutByThatEnd",
          "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir og tr\xC3", std::string(26, 'x') + "\xC3\xA9\xE2\x82",
          "Bj\xC3\xB6rk Gu\xC3\xB0mundsd\xC3\xB3ttir og tr - " + std::string(26, 'x') + "\xC3\xA9"},
    TCase{"Latin1FieldFilledToItsEndKeepsItsLastByte", std::string(29, 'x') + "\xE9", "Debut",
          std::string(29, 'x') + "\xC3\xA9 - Debut"},
    TCase{"CutSequenceInAFieldThatEndsEarlierIsReadAsWindows1252", "Bj\xC3\xB6rk\xC3"s + std::string(24, '\0'), "D",
          "Bj\xC3\xB6rk\xC3\x83 - D"},
    TCase{"CutSequenceInAFullFieldWithOtherStrayBytesIsReadAsWindows1252",
          "\xE9" + std::string(26, 'x') + "\xC3\xB6\xC3", "D",
          "\xC3\xA9" + std::string(26, 'x') + "\xC3\xB6\xC3\x83 - D"}), RowName);

struct TNameCase {
  const char* Name;
  TNaming Naming;
  std::string TagName, Folder, Expected;
};

void PrintTo(const TNameCase& Row, std::ostream* Out) { *Out << Row.Name; }

class PlaylistNameRule : public testing::TestWithParam<TNameCase> {};

TEST_P(PlaylistNameRule, PicksTagOrFolder) {
  const auto& Row = GetParam();
  EXPECT_EQ(corvane::PlaylistName(Row.Naming, Row.TagName, Row.Folder), Row.Expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaylistNameRule, testing::Values(
    TNameCase{"TagsNameTheFolderWhenPresent", TNaming::ByTags, "Abba - Gold", "/m/x/", "Abba - Gold"},
    TNameCase{"BareSeparatorFallsBackToTheFolder", TNaming::ByTags, " - ", "/m/x/", "x"},
    TNameCase{"AlbumOnlyKeepsTheLeadingSeparator", TNaming::ByTags, " - Gold", "/m/x/", " - Gold"},
    TNameCase{"FolderNamingIgnoresTags", TNaming::ByFolder, "Abba - Gold", "/m/x/", "x"},
    TNameCase{"RootFolderIsCalledRoot", TNaming::ByFolder, "", "/", "root"},
    TNameCase{"RootFolderWithoutTagsIsCalledRoot", TNaming::ByTags, " - ", "/", "root"}),
    [](const testing::TestParamInfo<TNameCase>& Info) { return std::string(Info.param.Name); });

} // namespace
