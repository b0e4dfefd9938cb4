/*
 * Checks that fields read straight from a tag object match those read from TagLib's property map
 * of the same tag. Each row of the table holds a closure that fills a tag through one of four
 * helpers, and the helper returns both reads as a pair. The test runs the closure, compares the
 * two reads with each other and then with the row's expected fields. The ID3v2, Vorbis and APE
 * tags live in memory alone, while the MP4 tag comes from a small file in a temporary folder.
 */
#include "tags/TagLibFields.h"

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/xiphcomment.h>

#include <functional>
#include <ostream>
#include <utility>

#include "AudioFixtures.h"
#include "TempTree.h"
#include "TestName.h"

namespace corvane {
// Shows fields in failure messages (found by argument lookup).
inline void PrintTo(const TTagFields& Fields, std::ostream* Out) {
  // A missing number prints as "-" so that it can't be mistaken for 0, which is a real track
  // number here.
  const auto Number = [](const std::optional<int>& N) { return N ? std::to_string(*N) : std::string("-"); };
  *Out << "{title '" << Fields.Title << "', artist '" << Fields.Artist << "', album '" << Fields.Album
       << "', album artist '" << Fields.AlbumArtist << "', track " << Number(Fields.Track) << ", disc "
       << Number(Fields.Disc) << "/" << Number(Fields.DiscTotal) << ", first of artists '"
       << Fields.FirstOfArtists.value_or("-") << "'}";
}
}  // namespace corvane

namespace {

using corvane::TTagFields;
using TagLib::String;
using TagLib::StringList;

// TagLib takes a plain char pointer as Latin-1 unless told otherwise, so the encoding is passed
// for each value.
StringList Texts(std::initializer_list<const char*> Values) {
  StringList List;
  for (const char* Value : Values) List.append(String(Value, String::UTF8));
  return List;
}

// Adds a new frame even when the tag already has one with this Id, so two calls with TPE2 leave
// two frames in the order of the calls. The tag takes ownership of the frame, which is why it is
// never deleted here.
void AddText(TagLib::ID3v2::Tag& Tag, const char* Id, std::initializer_list<const char*> Values) {
  auto* Frame = new TagLib::ID3v2::TextIdentificationFrame(Id, String::UTF8);
  Frame->setText(Texts(Values));
  Tag.addFrame(Frame);
}

// Adds a TXXX frame, whose description acts as the key. TagLib keeps the description as the
// frame's first string and the value after it.
void AddUserText(TagLib::ID3v2::Tag& Tag, const char* Description, const char* Value) {
  auto* Frame = new TagLib::ID3v2::UserTextIdentificationFrame(String::UTF8);
  Frame->setDescription(Description);
  Frame->setText(String(Value, String::UTF8));
  Tag.addFrame(Frame);
}

// One tag's fields read straight from it, then through TagLib's own
// property map.
using TBothReads = std::pair<TTagFields, TTagFields>;

// Read is a closure so that the tag is built while the test runs, not while the table is
// initialised. Says names the test and also stands for the row in failure messages.
struct TFieldsRow {
  const char* Says;
  std::function<TBothReads()> Read;
  TTagFields Expected;
};
void PrintTo(const TFieldsRow& Row, std::ostream* Out) { *Out << Row.Says; }

class FieldsStraightFromTheTag : public testing::TestWithParam<TFieldsRow> {};

// The first check alone would pass if both reads were wrong in the same way; the second pins them
// to the row's values.
TEST_P(FieldsStraightFromTheTag, AgreeWithTagLibsPropertyMap) {
  const auto [Straight, FromMap] = GetParam().Read();
  EXPECT_EQ(Straight, FromMap);
  EXPECT_EQ(Straight, GetParam().Expected);
}

// Both reads are taken while Tag is alive and are returned as values, so nothing points into it
// afterwards.
TBothReads Id3v2Reads(const std::function<void(TagLib::ID3v2::Tag&)>& Fill) {
  TagLib::ID3v2::Tag Tag;
  Fill(Tag);
  return {corvane::FieldsOfTag(Tag), corvane::FieldsOfProperties(Tag.properties())};
}

// The false keeps earlier values of the same key, so two ALBUMARTIST fields both stay. TagLib
// stores the keys in upper case, so "tracknumber" lands under TRACKNUMBER.
TBothReads XiphReads(std::initializer_list<std::pair<const char*, const char*>> Fields) {
  TagLib::Ogg::XiphComment Comment;
  for (const auto& [Key, Value] : Fields) Comment.addField(Key, String(Value, String::UTF8), false);
  return {corvane::FieldsOfTag(Comment), corvane::FieldsOfProperties(Comment.properties())};
}

// As with the Vorbis helper, false adds to an item instead of replacing it.
TBothReads ApeReads(std::initializer_list<std::pair<const char*, const char*>> Items) {
  TagLib::APE::Tag Tag;
  for (const auto& [Key, Value] : Items) Tag.addValue(Key, String(Value, String::UTF8), false);
  return {corvane::FieldsOfTag(Tag), corvane::FieldsOfProperties(Tag.properties())};
}

// Dir is declared before File, so the folder goes away only after the file has been closed. Fill
// changes the tag in memory and nothing is saved; both reads see those changes.
TBothReads Mp4Reads(const std::function<void(TagLib::MP4::Tag&)>& Fill) {
  const TTempTree Dir;
  Dir.WriteFile("a.m4a", fixture::M4aAudio(1));
  TagLib::MP4::File File(Dir.Path("a.m4a").c_str());
  Fill(*File.tag());
  return {corvane::FieldsOfTag(*File.tag()), corvane::FieldsOfProperties(File.tag()->properties())};
}

// Expected values go by position: title, artist, album, album artist, track, disc, disc total,
// first of artists, side, year. Those left off the end of a row stay unset. The first of artists
// is expected only where there are several, so "Ann" alone gives none.
const TFieldsRow FieldsRows[] = {
    {"id3v2 text and user text frames join in the frames order",
     [] {
       // The album artist becomes "Band, Friends, More": both TPE2 frames and the one-word user
       // key count as one field, in the order they were added. The key with a space is passed over
       // because the one-word key has a value.
       return Id3v2Reads([](auto& Tag) {
         AddText(Tag, "TIT2", {" Song "});
         AddText(Tag, "TPE1", {"Ann", "Bob"});
         AddText(Tag, "TPE2", {"Band"});
         AddUserText(Tag, "AlbumArtist", "Friends");
         AddText(Tag, "TPE2", {"More"});
         AddUserText(Tag, "Album Artist", "second to the one-word key");
         AddText(Tag, "TALB", {"Record"});
         AddText(Tag, "TRCK", {"3/12"});
         AddText(Tag, "TPOS", {"2"});
         AddUserText(Tag, "DISCTOTAL", "3");
         AddText(Tag, "TCOM", {"not read"});
       });
     },
     {"Song", "Ann, Bob", "Record", "Band, Friends, More", 3, 2, 3, "Ann"}},
    {"id3v2 disc frame total comes before a user text total",
     [] {
       // The user text comes first in the tag, yet the total is 2 from "1/2" and not 5, so here
       // order does not decide.
       return Id3v2Reads([](auto& Tag) {
         AddUserText(Tag, "TotalDiscs", "5");
         AddText(Tag, "TPOS", {"1/2"});
       });
     },
     {"", "", "", "", std::nullopt, 1, 2}},
    {"id3v2 user text frames may carry any text field",
     [] {
       // The user text leads the joined title because it was added first. A disc of "0" gives no
       // disc, whereas a track of "0" is kept as track 0.
       return Id3v2Reads([](auto& Tag) {
         AddUserText(Tag, "title", "From TXXX");
         AddText(Tag, "TIT2", {"From TIT2"});
         AddUserText(Tag, "totaldiscs", "4");
         AddText(Tag, "TPOS", {"0"});
       });
     },
     {"From TXXX, From TIT2", "", "", "", std::nullopt, std::nullopt, 4}},
    {"vorbis comments with several values and a total of their own",
     [] {
       // The repeated key joins to "X, Y", and "07" is read as 7.
       return XiphReads({{"TITLE", "Song"},
                         {"ALBUMARTIST", "X"},
                         {"ALBUMARTIST", "Y"},
                         {"ALBUM ARTIST", "second to the one-word key"},
                         {"tracknumber", "07"},
                         {"DISCNUMBER", "2"},
                         {"TOTALDISCS", "3"}});
     },
     {"Song", "", "", "X, Y", 7, 2, 3}},
    {"an album artist spelled apart in vorbis comments counts when none is spelled as one word",
     [] { return XiphReads({{"ARTIST", "Ann"}, {"ALBUM ARTIST", "DJ"}}); }, {"", "Ann", "", "DJ", std::nullopt, std::nullopt, std::nullopt}},
    {"ffmpeg's album_artist counts in vorbis comments",
     [] { return XiphReads({{"album_artist", "DJ"}}); }, {"", "", "", "DJ", std::nullopt, std::nullopt, std::nullopt}},
    {"ffmpeg's album_artist counts in an ape tag",
     [] { return ApeReads({{"Artist", "Ann"}, {"album_artist", "DJ"}}); }, {"", "Ann", "", "DJ", std::nullopt, std::nullopt, std::nullopt}},
    {"an id3v2 user text album artist spelled apart counts",
     [] { return Id3v2Reads([](auto& Tag) { AddUserText(Tag, "ALBUM ARTIST", "DJ"); }); }, {"", "", "", "DJ", std::nullopt, std::nullopt, std::nullopt}},
    {"a vinyl side's letter before the number gives the side",
     [] { return XiphReads({{"TRACKNUMBER", "B2"}}); },
     {"", "", "", "", 2, std::nullopt, std::nullopt, std::nullopt, 2}},
    {"a side's letter and spaces before the number in id3v2",
     [] { return Id3v2Reads([](auto& Tag) { AddText(Tag, "TRCK", {"c 3"}); }); },
     {"", "", "", "", 3, std::nullopt, std::nullopt, std::nullopt, 3}},
    {"track zero is a hidden track",
     [] { return XiphReads({{"TRACKNUMBER", "0"}}); }, {"", "", "", "", 0, std::nullopt, std::nullopt}},
    {"a number followed by more text is still the number",
     [] { return XiphReads({{"TRACKNUMBER", "3 of 12"}}); }, {"", "", "", "", 3, std::nullopt, std::nullopt}},
    {"a word for a track number is none",
     [] { return XiphReads({{"TRACKNUMBER", "Intro"}}); }, {"", "", "", "", std::nullopt, std::nullopt, std::nullopt}},
    {"a vorbis date gives the year it starts with",
     [] { return XiphReads({{"DATE", "1999-05-01"}}); },
     {"", "", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1999}},
    {"an id3v2 recording time gives its year",
     [] { return Id3v2Reads([](auto& Tag) { AddText(Tag, "TDRC", {"2003"}); }); },
     {"", "", "", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2003}},
    {"a date that starts with no year gives none",
     [] { return XiphReads({{"DATE", "May 1999"}}); }, {"", "", "", "", std::nullopt, std::nullopt, std::nullopt}},
    {"mp4 pairs give track and disc and a zero total is none",
     [] {
       // Octal escapes end after three digits, so the letter after \251 stays a letter. A hex
       // escape would swallow the A of "ART" and the a of "alb", both being hex digits.
       return Mp4Reads([](auto& Tag) {
         Tag.setItem("\251nam", TagLib::MP4::Item(StringList("Song")));
         Tag.setItem("\251ART", TagLib::MP4::Item(Texts({"Ann", "Bob"})));
         Tag.setItem("\251alb", TagLib::MP4::Item(StringList("Record")));
         Tag.setItem("aART", TagLib::MP4::Item(StringList("Band")));
         Tag.setItem("trkn", TagLib::MP4::Item(3, 12));
         // The second number of the pair is the total, and 0 there means that none is known.
         Tag.setItem("disk", TagLib::MP4::Item(2, 0));
         // The row still expects no disc total, so this item's 9 must not fill in for the zero
         // above.
         Tag.setItem("----:com.apple.iTunes:DISCTOTAL", TagLib::MP4::Item(StringList("9")));
       });
     },
     {"Song", "Ann, Bob", "Record", "Band", 3, 2, std::nullopt, "Ann"}},
};
// gtest wants each name in a suite to be unique, so two rows must not share a sentence.
INSTANTIATE_TEST_SUITE_P(Rows, FieldsStraightFromTheTag, testing::ValuesIn(FieldsRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
