/*
 * Checks, row by row, the functions that turn tags and folder names into playlist names and into
 * the lines written in a playlist. A row holds a sentence, the input and the expected result; the
 * test calls one function with the input and compares, and the sentence becomes the test's name
 * through TestName and its text in a failure. Rows share no state, so each states its rule alone.
 * Album and singles rows build their tags with Track and WithArtists, entry lines with Timed.
 */
#include "tags/AlbumRules.h"
#include "tags/SafeFileName.h"
#include "playlist/ExtInf.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "TestName.h"

using namespace corvane;

namespace {

using corvane::TTrackTag;

TTrackTag Track(std::string Artist, std::string Album, std::string AlbumArtist = "", std::optional<int> Disc = {},
                std::optional<int> DiscTotal = {}) {
  TTrackTag Tag;
  Tag.Title = "Song";
  // Joint credits are judged by how the tracks differ: Ana Roe alone on one track reduces Ana Roe
  // & Ben Sky on another to Ana Roe, but Ana & Ben on both tracks stays the duo, and duos without
  // a common partner give Various Artists.
  Tag.Artist = std::move(Artist);
  // Spellings that differ only in case, or in how an accent is encoded, count as one name. The
  // rows expect the spelling of most files, or the first file's on a tie.
  Tag.Album = std::move(Album);
  // An album artist goes before the track artists, even when only some files carry one, but Band
  // against The Band cancel out and the artist the tracks share decides.
  Tag.AlbumArtist = std::move(AlbumArtist);
  // Disc 2 alone is enough for a suffix, but disc 1 without a total is weak evidence: in a folder
  // named Disk 2 it gives way and the name ends in (Disc 2).
  Tag.Disc = Disc;
  // A total of 2 makes disc 1 count, even against a folder named CD2; a total of 1 means there is
  // no disc to name, even in a folder named CD1.
  Tag.DiscTotal = DiscTotal;
  return Tag;
}

// A tag naming two artists as values of their own, as the reader gives it.
TTrackTag WithArtists(const std::string& First, const std::string& Second, std::string Album) {
  // Artist gets the joined text while the first name is also kept apart, so the rules can tell two
  // separate values from a single name containing a comma. Ana Roe and Ben Sky give the artist
  // "Ana Roe, Ben Sky" with Ana Roe as the first.
  TTrackTag Tag = Track(First + ", " + Second, std::move(Album));
  Tag.FirstOfArtists = First;
  return Tag;
}

// ---- Album names ----

struct TAlbumRow {
  // Has to stay unique within its table once characters other than letters and digits become
  // underscores, as GoogleTest refuses two parameters with the same name.
  const char* Says;
  std::vector<TTrackTag> Tags;
  std::optional<std::string> Expected;
  std::string Folder = {};  // the folder's own name
};
// GoogleTest finds this by argument-dependent lookup in the row's own namespace; without it a
// failing row would be shown as raw bytes. The other row types have one for the same reason.
void PrintTo(const TAlbumRow& Row, std::ostream* Out) { *Out << Row.Says; }

class AlbumName : public testing::TestWithParam<TAlbumRow> {};

TEST_P(AlbumName, IsWhatAPersonWouldCallTheFolder) {
  // The corvane prefix is needed because the fixture has the function's name and hides it in the
  // test body.
  EXPECT_EQ(corvane::AlbumName(GetParam().Tags, GetParam().Folder), GetParam().Expected);
}

// The share of files naming an album comes first. Two of four naming Record are enough and one of
// three is not, while two of five pass because no tagged file names another album; Record and
// Other on one file each tie and give none. Discs 1 and 2 found together count as the whole set,
// so no suffix is added.
INSTANTIATE_TEST_SUITE_P(Rows, AlbumName, testing::Values(
    TAlbumRow{"an album every file naming one names wins over more untagged files",
              {Track("Band", "Record"), Track("Band", "Record"), Track("", ""), Track("", ""), Track("", "")},
              "Band - Record"},
    TAlbumRow{"one tagged file among untagged ones does not name the folder",
              {Track("Band", "Record"), Track("", ""), Track("", "")}, std::nullopt},
    TAlbumRow{"a folder named cd2 says the disc when the tags name none",
              {Track("Band", "Record"), Track("Band", "Record")}, "Band - Record (Disc 2)", "CD2"},
    TAlbumRow{"disc one without a total in a folder named disc 1 says its disc",
              {Track("Band", "Record", "", 1)}, "Band - Record (Disc 1)", "Disc 1 - The Early Years"},
    TAlbumRow{"the disc one ffmpeg writes on every disc gives way to the folder",
              {Track("Band", "Record", "", 1), Track("Band", "Record", "", 1)}, "Band - Record (Disc 2)", "Disk 2"},
    TAlbumRow{"a disc of a set in the tags wins over the folder",
              {Track("Band", "Record", "", 1, 2)}, "Band - Record (Disc 1)", "CD2"},
    TAlbumRow{"a set of one in the tags leaves the folder unread",
              {Track("Band", "Record", "", 1, 1)}, "Band - Record", "CD1"},
    TAlbumRow{"a year after cd in the folder is no disc",
              {Track("Band", "Record")}, "Band - Record", "Mix CD 2005"},
    TAlbumRow{"albums differing only in the disc they end with are one set",
              {Track("Band", "Record (Disc 1)"), Track("Band", "Record (Disc 1)"), Track("Band", "Record (Disc 2)"),
               Track("Band", "Record [CD 2]")},
              "Band - Record", "Disc 1"},
    TAlbumRow{"partners credited together on some tracks leave the one they share",
              {Track("Ana Roe", "Nights"), Track("Ana Roe & Ben Sky", "Nights"), Track("Ana Roe x Cleo", "Nights"),
               Track("Ana Roe vs. Dax", "Nights")},
              "Ana Roe - Nights"},
    TAlbumRow{"a duo on every track stays the duo",
              {Track("Ana & Ben", "Nights"), Track("Ana & Ben feat. Cleo", "Nights")}, "Ana & Ben - Nights"},
    TAlbumRow{"duos sharing no partner are various artists",
              {Track("Ana & Ben", "Hits"), Track("Cleo & Dax", "Hits")}, "Various Artists - Hits"},
    TAlbumRow{"one artist album", {Track("Band", "Record"), Track("Band", "Record")}, "Band - Record"},
    TAlbumRow{"tracks of many artists without an album artist are various artists",
              {Track("A", "Hits 2001"), Track("B", "Hits 2001"), Track("C", "Hits 2001")},
              "Various Artists - Hits 2001"},
    TAlbumRow{"a shared album artist names a compilation",
              {Track("A", "Mix", "DJ Night"), Track("B", "Mix", "DJ Night")}, "DJ Night - Mix"},
    TAlbumRow{"an album artist on some files only still names the album",
              {Track("Band feat. X", "Record", "Band"), Track("Band", "Record")}, "Band - Record"},
    TAlbumRow{"album artists that disagree leave the shared artist",
              {Track("Band", "Record", "Band"), Track("Band", "Record", "The Band")}, "Band - Record"},
    TAlbumRow{"artists differing only in case are one artist spelled as most files spell it",
              {Track("the beatles", "Abbey Road"), Track("The Beatles", "Abbey Road"),
               Track("The Beatles", "Abbey Road")},
              "The Beatles - Abbey Road"},
    TAlbumRow{"albums differing only in case are one album spelled as the first file spells it on a tie",
              {Track("Band", "Abbey Road"), Track("Band", "abbey road")}, "Band - Abbey Road"},
    TAlbumRow{"accented albums differing only in case are one album",
              {Track("Zaz", "Été indien"), Track("Zaz", "ÉTÉ INDIEN")},
              "Zaz - Été indien"},
    TAlbumRow{"cyrillic artists differing only in case are one artist",
              {Track("Кино", "Ночь"), Track("КИНО", "Ночь")}, "Кино - Ночь"},
    TAlbumRow{"accents written as one character or with a combining mark are one name",
              {Track("Zo\u00eb K\u00e4lin", "\u00d6resund"), Track("Zoe\u0308 Ka\u0308lin", "O\u0308resund")},
              "Zo\u00eb K\u00e4lin - \u00d6resund"},
    TAlbumRow{"bytes that are not utf 8 still match their own spelling",
              {Track("B\xf6" "rk", "D\xe9" "but"), Track("B\xf6" "rk", "D\xe9" "but")}, "B\xf6" "rk - D\xe9" "but"},
    TAlbumRow{"album artists differing only in case name a compilation",
              {Track("A", "Mix", "DJ Night"), Track("B", "Mix", "DJ NIGHT")}, "DJ Night - Mix"},
    TAlbumRow{"disc two of a two disc album says its disc",
              {Track("Band", "Record", "", 2, 2), Track("Band", "Record", "", 2, 2)}, "Band - Record (Disc 2)"},
    TAlbumRow{"disc one with a total of two says its disc",
              {Track("Band", "Record", "", 1, 2), Track("Band", "Record", "", 1)}, "Band - Record (Disc 1)"},
    TAlbumRow{"disc two without a total says its disc", {Track("Band", "Record", "", 2)}, "Band - Record (Disc 2)"},
    TAlbumRow{"disc one of one adds nothing", {Track("Band", "Record", "", 1, 1)}, "Band - Record"},
    TAlbumRow{"an album that names its disc gets no second one",
              {Track("Band", "Record CD2", "", 2, 2)}, "Band - Record CD2"},
    TAlbumRow{"both discs in one folder are the whole set",
              {Track("Band", "Record", "", 1, 2), Track("Band", "Record", "", 2, 2)}, "Band - Record"},
    TAlbumRow{"a folder of singles has no album",
              {Track("A", "Single A"), Track("B", "Single B"), Track("C", "Single C")}, std::nullopt},
    TAlbumRow{"the album of most files wins over a stray",
              {Track("Band", "Record"), Track("Band", "Record"), Track("Other", "Other")}, "Band - Record"},
    TAlbumRow{"two albums in equal parts give none",
              {Track("Band", "Record"), Track("Band", "Other")}, std::nullopt},
    TAlbumRow{"an album on fewer than half the files gives none",
              {Track("Band", "Record"), Track("Band", ""), Track("Band", "")}, std::nullopt},
    TAlbumRow{"a half tagged album is still the album",
              {Track("Band", "Record"), Track("Band", "Record"), Track("", ""), Track("", "")}, "Band - Record"},
    TAlbumRow{"guests on some tracks leave the lead artist",
              {Track("Santana", "Supernatural"), Track("Santana feat. Rob Thomas", "Supernatural"),
               Track("Santana Featuring The Product G&B", "Supernatural"),
               Track("Santana (with Eric Clapton)", "Supernatural")},
              "Santana - Supernatural"},
    TAlbumRow{"guests in square brackets leave the lead artist",
              {Track("Santana", "Supernatural"), Track("Santana [feat. Rob Thomas]", "Supernatural"),
               Track("Santana [Ft. Everlast]", "Supernatural"), Track("Santana [with Eric Clapton]", "Supernatural")},
              "Santana - Supernatural"},
    TAlbumRow{"a second artist named as a value of its own is a guest too",
              {Track("Cleo Marr", "Split Lines"), WithArtists("Cleo Marr", "Dax Ul", "Split Lines"),
               WithArtists("Cleo Marr", "Eve Pol", "Split Lines")},
              "Cleo Marr - Split Lines"},
    TAlbumRow{"a duo named as two values on every track is the duo",
              {WithArtists("Ana Roe", "Ben Sky", "Two Rooms"), WithArtists("Ana Roe", "Ben Sky", "Two Rooms")},
              "Ana Roe, Ben Sky - Two Rooms"},
    TAlbumRow{"tracks whose first artists differ are still various",
              {WithArtists("Ana Roe", "Ben Sky", "Hits"), WithArtists("Cleo Marr", "Ben Sky", "Hits")},
              "Various Artists - Hits"},
    TAlbumRow{"artists that only share a first word are still various",
              {Track("The Cure", "Hits"), Track("The Smiths", "Hits")}, "Various Artists - Hits"},
    TAlbumRow{"files that name no album give none", {Track("Band", ""), Track("Band", "")}, std::nullopt},
    TAlbumRow{"no files give none", {}, std::nullopt},
    TAlbumRow{"non latin names pass as they are",
              {Track("Кино", "Группа крови"), Track("Кино", "Группа крови")}, "Кино - Группа крови"},
    TAlbumRow{"japanese names pass as they are", {Track("宇多田ヒカル", "First Love")}, "宇多田ヒカル - First Love"},
    TAlbumRow{"an album without any artist is the album alone", {Track("", "Record"), Track("", "Record")},
              "Record"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TDiscTextRow {
  const char* Says;
  std::string Album;
  // True where an album needs no further disc suffix: the AlbumName row for Record CD2, disc 2 of
  // 2, expects nothing after it.
  bool Names;
};
void PrintTo(const TDiscTextRow& Row, std::ostream* Out) { *Out << Row.Says; }

class DiscInAlbumText : public testing::TestWithParam<TDiscTextRow> {};

TEST_P(DiscInAlbumText, IsFoundOnlyAsAWordWithANumber) {
  EXPECT_EQ(corvane::NamesItsDisc(GetParam().Album), GetParam().Names);
}

// The word has to stand alone on its left, so ABCD 2 does not count, while digits may be joined to
// it, spaced or dashed. A roman numeral counts in Disc II but not when fused as in CDI, which
// would otherwise read as disc 1.
INSTANTIATE_TEST_SUITE_P(Rows, DiscInAlbumText, testing::Values(
    TDiscTextRow{"disc and a number", "Record (Disc 2)", true},
    TDiscTextRow{"cd joined to its number", "Record CD2", true},
    TDiscTextRow{"cd and a spaced number", "Record cd 2", true},
    TDiscTextRow{"disk and a dash", "Record [Disk-1]", true},
    TDiscTextRow{"disc and a roman numeral", "Record Disc II", true},
    TDiscTextRow{"cd fused with a letter is a word", "CDI Classics", false},
    TDiscTextRow{"cd inside a word", "ABCD 2", false},
    TDiscTextRow{"a word starting with disc", "Discovery 2", false},
    TDiscTextRow{"disc without a number", "Disc Jockey", false},
    TDiscTextRow{"an album without a disc", "Record", false}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TSinglesRow {
  const char* Says;
  std::vector<TTrackTag> Tags;
  std::string Folder;
  std::optional<std::string> Expected;
};
void PrintTo(const TSinglesRow& Row, std::ostream* Out) { *Out << Row.Says; }

class NameOfSingles : public testing::TestWithParam<TSinglesRow> {};

TEST_P(NameOfSingles, NamesTheOneArtistBeforeTheFolder) {
  EXPECT_EQ(corvane::NameOfSingles(GetParam().Tags, GetParam().Folder), GetParam().Expected);
}

// One file naming the artist is too few, and files naming none do not object: Anna, Anna and an
// untagged file give Anna - Singles, but Anna and an untagged file give nothing. A shared album
// artist outranks differing track artists, so The Show wins over both guests. Anna and anna count
// as one artist, and the folder Anna - B-Sides already says it, so no second Anna is put before
// it.
INSTANTIATE_TEST_SUITE_P(Rows, NameOfSingles, testing::Values(
    TSinglesRow{"singles of one artist", {Track("Anna", "Hit"), Track("Anna", "Tune"), Track("", "")}, "Singles",
                "Anna - Singles"},
    TSinglesRow{"episodes of one show named by album artist",
                {Track("Guest A", "Ep 1", "The Show"), Track("Guest B", "Ep 2", "The Show")}, "2024",
                "The Show - 2024"},
    TSinglesRow{"a folder already holding the artist's name", {Track("Anna", "Hit"), Track("anna", "Tune")},
                "Anna - B-Sides", std::nullopt},
    TSinglesRow{"singles of several artists", {Track("Anna", "Hit"), Track("Ben", "Tune")}, "Singles", std::nullopt},
    TSinglesRow{"one file naming the artist is not enough", {Track("Anna", "Hit"), Track("", "")}, "Singles",
                std::nullopt}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TFolderDiscRow {
  const char* Says;
  std::string Folder;
  std::optional<int> Disc;
};
void PrintTo(const TFolderDiscRow& Row, std::ostream* Out) { *Out << Row.Says; }

class DiscInFolderName : public testing::TestWithParam<TFolderDiscRow> {};

TEST_P(DiscInFolderName, IsReadAsAPersonReadsIt) {
  EXPECT_EQ(corvane::DiscNamedIn(GetParam().Folder), GetParam().Disc);
}

// Roman numerals are turned into numbers, so Disk IV gives 4, and text after the number is no
// hindrance, as in Disc 1 - The Early Years. The 1999 after CD is taken for a year and gives
// nothing.
INSTANTIATE_TEST_SUITE_P(Rows, DiscInFolderName, testing::Values(
    TFolderDiscRow{"cd joined to its number", "CD2", 2},
    TFolderDiscRow{"disc and a title", "Disc 1 - The Early Years", 1},
    TFolderDiscRow{"disk and a roman numeral", "Disk IV", 4},
    TFolderDiscRow{"an album and its disc", "Record (Disc 3)", 3},
    TFolderDiscRow{"a folder without a disc", "Record", std::nullopt},
    TFolderDiscRow{"a year is no disc", "Hits CD 1999", std::nullopt}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// ---- Safe file names ----

struct TSafeRow {
  const char* Says;
  std::string Name, Expected;
};
void PrintTo(const TSafeRow& Row, std::ostream* Out) { *Out << Row.Says; }

class SafeName : public testing::TestWithParam<TSafeRow> {};

TEST_P(SafeName, FitsEveryFileSystem) { EXPECT_EQ(corvane::SafeFileName(GetParam().Name), GetParam().Expected); }

// Replacement goes by character: the two bytes C2 80 of a C1 control become one underscore, and C2
// A0, the first code beyond that range, stays. Dots and spaces are replaced only in a name made of
// nothing else, so ". ." becomes three underscores while "Album. . " keeps its ending. A device
// name is caught by its stem, because Windows reserves LPT1 with an extension too, and the
// underscore goes before the dot. Literals are split where a letter after a hex escape would be
// read as one more digit of it.
INSTANTIATE_TEST_SUITE_P(Rows, SafeName, testing::Values(
    TSafeRow{"a plain name passes", "Band - Record", "Band - Record"},
    TSafeRow{"characters windows refuses become underscores", "a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
    TSafeRow{"a slash cannot reach another folder", "AC/DC - ../x", "AC_DC - .._x"},
    TSafeRow{"control bytes become underscores", "A\tB\nC\x7F", "A_B_C_"},
    TSafeRow{"c1 controls in utf 8 become one underscore each but a no break space stays",
             "A\xC2\x80" "B\xC2\x9F" "\xC2\xA0" "C\xC2\x85", "A_B_\xC2\xA0" "C_"},
    TSafeRow{"trailing dots stay before the extension that follows", "And So It Goes...", "And So It Goes..."},
    TSafeRow{"trailing dots and spaces stay before the extension", "Album. . ", "Album. . "},
    TSafeRow{"a name of dots and spaces alone becomes underscores", ". .", "___"},
    TSafeRow{"dots inside stay", "Vol. 1.5", "Vol. 1.5"},
    TSafeRow{"a parent step alone is made harmless", "..", "__"},
    TSafeRow{"a device name gets an underscore", "con", "con_"},
    TSafeRow{"a device name before an extension gets an underscore", "LPT1.m3u", "LPT1_.m3u"},
    TSafeRow{"a longer name holding a device name passes", "Console", "Console"},
    TSafeRow{"utf 8 passes unchanged", "Кино - 夜", "Кино - 夜"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TSafeWithinRow {
  const char* Says;
  std::string Name;
  // Counts bytes and not characters: Café is four characters but five bytes in UTF-8.
  std::size_t MaxBytes;
  std::string Expected;
};
void PrintTo(const TSafeWithinRow& Row, std::ostream* Out) { *Out << Row.Says; }

class SafeNameWithin : public testing::TestWithParam<TSafeWithinRow> {};

TEST_P(SafeNameWithin, IsCutWithoutLosingItsSafety) {
  EXPECT_EQ(corvane::SafeFileNameWithin(GetParam().Name, GetParam().MaxBytes), GetParam().Expected);
}

// At 4 bytes Café would end in half of its last character, so the cut goes back to 3. CONSOLE cut
// at 3 is the device CON, and the usual underscore would make it 4 bytes, so CO is left. Eight
// stray continuation bytes hold no character start to go back to, and going back regardless would
// leave an empty name, so they are cut right at the limit.
INSTANTIATE_TEST_SUITE_P(Rows, SafeNameWithin, testing::Values(
    TSafeWithinRow{"a name within the limit is only made safe", "a:b", 3, "a_b"},
    TSafeWithinRow{"a character the limit would split is left out", "Caf\xC3\xA9", 4, "Caf"},
    TSafeWithinRow{"a cut that bares a device name leaves one character more out", "CONSOLE", 3, "CO"},
    TSafeWithinRow{"bytes that are no utf 8 are cut at the limit", std::string(8, '\x80'), 4, std::string(4, '\x80')}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// ---- Extended entries ----

struct TExtInfRow {
  const char* Says;
  // No tag and a tag without texts are separate cases: both show the file name, but the tag can
  // still give its seconds, as 5 does in the row with empty texts.
  std::optional<TTrackTag> Tag;
  std::string Expected;
};
void PrintTo(const TExtInfRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ExtInf : public testing::TestWithParam<TExtInfRow> {};

TEST_P(ExtInf, ShowsSecondsAndTitle) { EXPECT_EQ(corvane::ExtInfLine("03 Song.flac", GetParam().Tag), GetParam().Expected); }

TTrackTag Timed(std::string Artist, std::string Title, std::optional<int> Seconds) {
  TTrackTag Tag;
  Tag.Artist = std::move(Artist);
  Tag.Title = std::move(Title);
  Tag.DurationSeconds = Seconds;
  return Tag;
}

// A line break inside a title would turn the rest into a line of its own, which a player reads as
// a path. Carriage return and line feed each become a space, hence the two spaces before Two. A
// length of -1 is the format's usual mark for unknown, and the file name stands in without its
// extension.
INSTANTIATE_TEST_SUITE_P(Rows, ExtInf, testing::Values(
    TExtInfRow{"artist title and seconds", Timed("Band", "Song", 183), "#EXTINF:183,Band - Song"},
    TExtInfRow{"unknown length is minus one", Timed("Band", "Song", std::nullopt), "#EXTINF:-1,Band - Song"},
    TExtInfRow{"a title alone", Timed("", "Song", 5), "#EXTINF:5,Song"},
    TExtInfRow{"an empty tag shows the file name", Timed("", "", 5), "#EXTINF:5,03 Song"},
    TExtInfRow{"no tag shows the file name", std::nullopt, "#EXTINF:-1,03 Song"},
    TExtInfRow{"line breaks in a tag stay on one line", Timed("Band", "Song\r\nTwo", 1), "#EXTINF:1,Band - Song  Two"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
