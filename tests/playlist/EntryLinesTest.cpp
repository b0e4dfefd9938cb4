// How a line names its file: bases, maps, URIs, separators, encodings.
#include "playlist/EntryLines.h"
#include "playlist/TextEncoding.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <functional>
#include <string>
#include <variant>

using namespace corvane;

namespace {

using TLine = std::variant<std::string, TLeftOutReason>;

// One row of the table: a folder and file name, the settings that differ from a default reader
// form, and what Line must return. Expected holds either the written text or the reason the file
// is left out, so both outcomes go through one comparison.
struct TLineCase {
  const char* Says;
  std::string Folder, Name;
  // A function rather than a finished form, so that a row states only what it changes. It may be
  // empty; the test then keeps the default form.
  std::function<void(TReaderForm&)> Form;
  TLine Expected;
  // Where the playlist goes, and how lines are laid out there.
  std::string SaveFolder = "/central/";
  // The rows are filled by position, so one that sets Encoding must spell out SaveFolder and Paths
  // as well, even where it wants their defaults.
  TPathStyle Paths = TPathStyle::Walked;
  std::optional<std::string> Encoding = std::nullopt;
};
// GoogleTest finds this overload by its argument's type and prints the sentence when a row fails,
// instead of the struct's raw bytes.
void PrintTo(const TLineCase& Row, std::ostream* Out) { *Out << Row.Says; }

class EntryLine : public testing::TestWithParam<TLineCase> {};

TEST_P(EntryLine, NamesItsFileInTheFormAsked) {
  const TLineCase& Row = GetParam();
  TReaderForm Form;
  if (Row.Form) Row.Form(Form);
  // The folder, the save folder and the form are fixed once per object, and only the name varies
  // per call. Reasons that come from the folder alone, such as OutsideBase, still show up as the
  // result of Line.
  const TEntryLines Lines(Row.Folder, Row.SaveFolder, Row.Paths, Form, Row.Encoding);
  // Variants are equal only if they hold the same alternative with the same value, so a left-out
  // reason can never pass for a written line.
  EXPECT_EQ(Lines.Line(Row.Name), Row.Expected);
}

const auto Nothing = [](TReaderForm&) {};
const auto Uri = [](TReaderForm& Form) { Form.Form = TPathForm::FileUri; };
const auto Backslash = [](TReaderForm& Form) { Form.Separator = '\\'; };
// The base ends in a slash. That is what separates /srv/music/A/, which lies below it, from
// /srv/musical/A/, which merely shares its letters.
const auto ToMusic = [](TReaderForm& Form) { Form.RelativeTo = "/srv/music/"; };
// Two overlapping maps. /srv/music/deep/A/ starts with both and must become /elsewhere/A/, while
// /srv/music/A/ starts only with the second and becomes /music/A/.
const auto Mapped = [](TReaderForm& Form) {
  Form.Maps = {{"/srv/music/deep/", "/elsewhere/"}, {"/srv/music/", "/music/"}};
};

// With TPathStyle::Relative the path is counted from the save folder: from /central/ to /m/A/ it
// climbs once and descends, giving ../m/A/1.mp3, and from /m/A/ itself only the bare name remains.
// Such a name gets ./ when it starts with #, which readers take for a comment, or with a blank.
// Take care when adding bytes to a row: a \x escape in C++ swallows every hex digit after it, so a
// following letter from a to f needs a split string.
INSTANTIATE_TEST_SUITE_P(Rows, EntryLine, testing::Values(
    TLineCase{"a walked path is written as it is", "/srv/music/A/", "1.mp3", Nothing, "/srv/music/A/1.mp3"},
    TLineCase{"a bare name starting with a space gets ./", "/m/A/", " 1.mp3", Nothing, "./ 1.mp3", "/m/A/",
              TPathStyle::Relative},
    TLineCase{"a bare name starting with a tab gets ./", "/m/A/", "\t1.mp3", Nothing, "./\t1.mp3", "/m/A/",
              TPathStyle::Relative},
    TLineCase{"a bare name starting with # gets ./", "/m/A/", "#9.mp3", Nothing, "./#9.mp3", "/m/A/",
              TPathStyle::Relative},
    TLineCase{"a bare name with # or a space inside is left alone", "/m/A/", "a #9 b.mp3", Nothing, "a #9 b.mp3",
              "/m/A/", TPathStyle::Relative},
    TLineCase{"a path from the central folder keeps its folders", "/m/A/", "1.mp3", Nothing, "../m/A/1.mp3",
              "/central/", TPathStyle::Relative},
    TLineCase{"relative to a base the path starts below it", "/srv/music/A/B/", "1.mp3", ToMusic, "A/B/1.mp3"},
    TLineCase{"relative to a base a first folder named with # gets ./", "/srv/music/#Tags/", "1.mp3", ToMusic,
              "./#Tags/1.mp3"},
    TLineCase{"a file outside the base is left out", "/srv/other/A/", "1.mp3", ToMusic, TLeftOutReason::OutsideBase},
    TLineCase{"a folder that only starts like the base is outside it", "/srv/musical/A/", "1.mp3", ToMusic,
              TLeftOutReason::OutsideBase},
    TLineCase{"the longest map that starts the path wins", "/srv/music/deep/A/", "1.mp3", Mapped,
              "/elsewhere/A/1.mp3"},
    TLineCase{"a shorter map rewrites the rest", "/srv/music/A/", "1.mp3", Mapped, "/music/A/1.mp3"},
    TLineCase{"a folder with a parent part is never matched by text", "/srv/x/../music/A/", "1.mp3", Mapped,
              TLeftOutReason::UnplainPath},
    TLineCase{"a folder with a dot part is never matched by text", "/srv/music/./A/", "1.mp3", ToMusic,
              TLeftOutReason::UnplainPath},
    TLineCase{"a path no map starts stays", "/srv/musical/A/", "1.mp3", Mapped, "/srv/musical/A/1.mp3"},
    TLineCase{"a base given as the library is seen elsewhere still applies after mapping", "/srv/music/A/", "1.mp3",
              [](TReaderForm& Form) {
                // Maps run before the base is taken off: /srv/music/A/1.mp3 becomes
                // /music/A/1.mp3, and removing /music/ leaves A/1.mp3. In the other order the
                // folder would count as outside the base.
                Form.Maps = {{"/srv/music/", "/music/"}};
                Form.RelativeTo = "/music/";
              },
              "A/1.mp3"},
    TLineCase{"a URI keeps the unreserved and the folder separators",
              "/m/Az-09._~/", "x.mp3", Uri, "file:///m/Az-09._~/x.mp3"},
    TLineCase{"a URI encodes gen-delims", "/m/", "#?[]@:.mp3", Uri, "file:///m/%23%3F%5B%5D%40%3A.mp3"},
    TLineCase{"a URI encodes sub-delims", "/m/", "!$&'()*+,;=.mp3", Uri, "file:///m/%21%24%26%27%28%29%2A%2B%2C%3B%3D.mp3"},
    TLineCase{"a URI encodes a space, a percent sign and the rest of ASCII", "/m/", " %20\"<>\\^`{|}.mp3", Uri,
              "file:///m/%20%2520%22%3C%3E%5C%5E%60%7B%7C%7D.mp3"},
    TLineCase{"a URI encodes control bytes", "/m/", "a\tb\x7F.mp3", Uri, "file:///m/a%09b%7F.mp3"},
    TLineCase{"a URI encodes UTF-8 byte by byte", "/m/Café/", "日.mp3", Uri, "file:///m/Caf%C3%A9/%E6%97%A5.mp3"},
    TLineCase{"a URI encodes bytes that are not UTF-8", "/m/", "\xFF\x80.mp3", Uri, "file:///m/%FF%80.mp3"},
    TLineCase{"a relative URI is a reference without a scheme", "/m/A/", " #1.mp3", Uri, "%20%231.mp3", "/m/A/",
              TPathStyle::Relative},
    TLineCase{"a mapped URI names the reader's path", "/srv/music/A/", "1 2.mp3",
              [](TReaderForm& Form) {
                // The path is mapped first and percent-encoded afterwards, so the map is written
                // in plain characters and the space in "1 2.mp3" still ends up as %20.
                Form.Form = TPathForm::FileUri;
                Form.Maps = {{"/srv/music/", "/music/"}};
              },
              "file:///music/A/1%202.mp3"},
    TLineCase{"a URI after a drive mapping names the drive", "/srv/music/A/", "1 2.mp3",
              [](TReaderForm& Form) {
                Form.Form = TPathForm::FileUri;
                Form.Maps = {{"/srv/music/", "D:/Music/"}};
              },
              "file:///D:/Music/A/1%202.mp3"},
    TLineCase{"windows separators go between every part", "/m/A/", "1.mp3", Backslash, "..\\m\\A\\1.mp3",
              "/central/", TPathStyle::Relative},
    TLineCase{"windows separators after a drive mapping", "/srv/music/A/", "1.mp3",
              [](TReaderForm& Form) {
                // The map's target is written with / and still comes out as D:\Music\, because
                // separators are changed after mapping, over the whole path.
                Form.Separator = '\\';
                Form.Maps = {{"/srv/music/", "D:/Music/"}};
              },
              "D:\\Music\\A\\1.mp3"},
    TLineCase{"windows separators guard a bare name as .\\", "/m/A/", "#1.mp3", Backslash, ".\\#1.mp3", "/m/A/",
              TPathStyle::Relative},
    TLineCase{"a backslash in a name cannot be told from a separator", "/m/A/", "AC\\DC.mp3", Backslash,
              TLeftOutReason::BackslashInName},
    TLineCase{"a backslash in a folder's name too", "/m/AC\\DC/", "1.mp3", Backslash,
              TLeftOutReason::BackslashInName},
    TLineCase{"a backslash is a plain byte with / separators", "/m/A/", "AC\\DC.mp3", Nothing, "/m/A/AC\\DC.mp3"},
    TLineCase{"a code page holds the characters it has", "/m/Café/", "é.mp3", Nothing, "/m/Caf\xE9/\xE9.mp3",
              "/central/", TPathStyle::Walked, "WINDOWS-1252"},
    TLineCase{"windows-1252 holds the euro sign at 0x80", "/m/", "€.mp3", Nothing, "/m/\x80.mp3", "/central/",
              TPathStyle::Walked, "WINDOWS-1252"},
    TLineCase{"a character a code page lacks is left out", "/m/", "日本.mp3", Nothing, TLeftOutReason::NotEncodable,
              "/central/", TPathStyle::Walked, "WINDOWS-1252"},
    TLineCase{"bytes that are not UTF-8 cannot be recoded", "/m/", "\xE9.mp3", Nothing, TLeftOutReason::NotEncodable,
              "/central/", TPathStyle::Walked, "ISO-8859-1"},
    TLineCase{"UTF-8 asked for keeps the names' own bytes", "/m/", "\xE9.mp3", Nothing, "/m/\xE9.mp3", "/central/",
              TPathStyle::Walked, "UTF-8"},
    TLineCase{"a URI is plain ASCII in any encoding", "/m/", "日本.mp3", Uri, "file:///m/%E6%97%A5%E6%9C%AC.mp3",
              "/central/", TPathStyle::Walked, "WINDOWS-1252"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST(PlaylistBody, LeavesOutWhatNoLineCanNameAndKeepsTheRestsInfoLines) {
  TReaderForm Form;
  // The mark is written because the form asks for it, whatever the encoding: the expected text
  // starts with EF BB BF although the names after it are single ISO-8859-1 bytes.
  Form.Bom = true;
  TPlaylistLayout Layout;
  Layout.Entries = TEntryStyle::Extended;
  Layout.LineEnd = TLineEnd::Lf;
  // Info lines belong to names by position. Dropping the second name must drop "#EXTINF:2,x" with
  // it, or ü.mp3 would be shown as x. An info line names no file, so a character the encoding
  // lacks is only replaced by a question mark there.
  const TPlaylistBody Body = PlaylistBody({"/m/A/", {"1.mp3", "日.mp3", "ü.mp3"}}, "/c/", Layout, Form,
                                          std::string("ISO-8859-1"), {"#EXTINF:1,Ünd - 日", "#EXTINF:2,x", "#EXTINF:3,y"});
  EXPECT_EQ(Body.Text, "\xEF\xBB\xBF#EXTM3U\n#EXTINF:1,\xDCnd - ?\n/m/A/1.mp3\n#EXTINF:3,y\n/m/A/\xFC.mp3\n");
  // Counts entries, not lines of text: five lines are written here, but only two of them name
  // files.
  EXPECT_EQ(Body.Listed, 2);
  EXPECT_EQ(Body.LeftOut, (std::vector<TEntryLeftOut>{{"日.mp3", TLeftOutReason::NotEncodable}}));
}

TEST(PlaylistBody, ListsNoMoreThanTheCapAndReportsTheRest) {
  TReaderForm Form;
  // With room for two, 1.mp3 takes the first place, 日.mp3 fails to encode and takes none, 2.mp3
  // takes the second, and 3.mp3 is over the cap. Counting before encoding would lose 2.mp3.
  Form.MaxEntries = 2;
  TPlaylistLayout Layout;
  Layout.LineEnd = TLineEnd::Lf;
  // A file no line can name takes no place under the cap.
  const TPlaylistBody Body = PlaylistBody({"/m/A/", {"1.mp3", "日.mp3", "2.mp3", "3.mp3"}}, "/c/", Layout, Form,
                                          std::string("ISO-8859-1"), {});
  EXPECT_EQ(Body.Text, "/m/A/1.mp3\n/m/A/2.mp3\n");
  EXPECT_EQ(Body.Listed, 2);
  // The left-out files keep the order of the folder's names, each with its own reason.
  EXPECT_EQ(Body.LeftOut, (std::vector<TEntryLeftOut>{{"日.mp3", TLeftOutReason::NotEncodable},
                                                      {"3.mp3", TLeftOutReason::OverEntryCap}}));
}

TEST(TextEncoding, ReadsBackWhatItWrote) {
  // Both é and € are one byte in WINDOWS-1252, E9 and 80, so this fails if either direction treats
  // the code page as ISO-8859-1, which has no euro sign.
  EXPECT_EQ(DecodedToUtf8(*Encoded("Café €", "WINDOWS-1252"), "WINDOWS-1252"), "Café €");
  EXPECT_EQ(DecodedToUtf8("Caf\xE9", "ISO-8859-1"), "Café");
  // In UTF-8 the byte E9 opens a three-byte character, and nothing follows it here. Decoding must
  // report failure rather than hand the byte through.
  EXPECT_EQ(DecodedToUtf8("Caf\xE9", "UTF-8"), std::nullopt);
  EXPECT_TRUE(KnownEncoding("CP1252"));
  EXPECT_FALSE(KnownEncoding("NO-SUCH-CODE-PAGE"));
}

// A playlist's line breaks, "#EXTM3U" and ASCII names are written as they
// are, and a name must never silently become another's.
TEST(TextEncoding, RefusesWhatWouldWriteAnotherName) {
  // The first three use more than one byte per character and IBM037 gives ASCII letters other
  // bytes, so "#EXTM3U" would not survive. The // suffixes tell iconv to replace or drop
  // characters, which changes names.
  for (const char* Name : {"UTF16", "UCS2", "WCHAR_T", "IBM037", "ISO-8859-1//TRANSLIT", "ISO-8859-1//IGNORE"})
    EXPECT_FALSE(KnownEncoding(Name)) << Name;
  // Transliteration could turn Łódź-like names into plain letters, here "Lodz", which may be a
  // different file.
  EXPECT_EQ(Encoded("\xC5\x81odz", "ISO-8859-1//TRANSLIT"), std::nullopt);
  // A converter that skips what it cannot convert reports it with its
  // input used up: nothing is read past the text.
  EXPECT_LT(EncodedOrMarked("\xC5\x81x", "ISO-8859-1//IGNORE").size(), 3u);
}

}  // namespace
