#include "tags/AudioTypes.h"

#include <gtest/gtest.h>
#include <taglib/fileref.h>

#include <ostream>
#include <string>

#include "TestName.h"

using namespace corvane;

namespace {

struct TNameRow {
  const char* Says;
  std::string Name;
  bool Audio;
};
void PrintTo(const TNameRow& Row, std::ostream* Out) { *Out << Row.Says; }

class AudioName : public testing::TestWithParam<TNameRow> {};

TEST_P(AudioName, IsKnownByItsExtension) { EXPECT_EQ(corvane::IsAudioFileName(GetParam().Name), GetParam().Audio); }

INSTANTIATE_TEST_SUITE_P(Rows, AudioName, testing::Values(
    TNameRow{"mp3", "01 Song.mp3", true},
    TNameRow{"flac in upper case", "01 Song.FLAC", true},
    TNameRow{"opus", "a.opus", true},
    TNameRow{"m4a in mixed case", "a.M4a", true},
    TNameRow{"wma", "a.wma", true},
    TNameRow{"a resource fork beside the real file", "._01 Song.mp3", false},
    TNameRow{"a playlist", "Album.m3u", false},
    TNameRow{"a cover picture", "cover.jpg", false},
    TNameRow{"a name that is only an extension", ".flac", false},
    TNameRow{"a name without an extension", "mp3", false},
    TNameRow{"an extension as part of a longer one", "a.mp3x", false}),
    [](const auto& Info) { return TestName(Info.param.Says); });

TEST(AudioTypesTest, EveryTypeIsOneTagLibReads) {
  const TagLib::StringList Known = TagLib::FileRef::defaultFileExtensions();
  for (std::string_view Extension : corvane::AudioExtensions()) {
    if (Extension == "mp2") continue;  // read by the MPEG reader, not guessed from its name
    // DSD: found by the reader itself, parsed by TagLib's ID3v2 reader;
    // Matroska and WebM: listed, their tags not read.
    if (Extension == "dsf" || Extension == "dff" || Extension == "mka" || Extension == "webm") continue;
    EXPECT_TRUE(Known.contains(TagLib::String(std::string(Extension)))) << Extension;
  }
}

struct TFilterRow {
  const char* Says;
  std::string List;
  std::vector<std::string> Kept, Dropped;
};
void PrintTo(const TFilterRow& Row, std::ostream* Out) { *Out << Row.Says; }

class TypeFilter : public testing::TestWithParam<TFilterRow> {};

TEST_P(TypeFilter, KeepsOnlyTheNamedTypes) {
  const auto Parsed = corvane::TAudioTypeFilter::Parse(GetParam().List);
  ASSERT_TRUE(std::holds_alternative<corvane::TAudioTypeFilter>(Parsed));
  const auto& Filter = std::get<corvane::TAudioTypeFilter>(Parsed);
  for (const auto& Name : GetParam().Kept) EXPECT_TRUE(Filter.Keeps(Name)) << Name;
  for (const auto& Name : GetParam().Dropped) EXPECT_FALSE(Filter.Keeps(Name)) << Name;
}

INSTANTIATE_TEST_SUITE_P(Rows, TypeFilter, testing::Values(
    TFilterRow{"mp3 keeps to mp3 files", "mp3", {"a.mp3", "b.MP3"}, {"a.flac", "a.ogg", "._a.mp3", "a.txt"}},
    TFilterRow{"a list in any spelling", "flac, .OGG,*.opus", {"a.flac", "a.ogg", "a.opus"}, {"a.mp3", "a.m4a"}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TBadListRow {
  const char* Says;
  std::string List, Word;
};
void PrintTo(const TBadListRow& Row, std::ostream* Out) { *Out << Row.Says; }

class BadTypeList : public testing::TestWithParam<TBadListRow> {};

TEST_P(BadTypeList, NamesTheWordThatIsNoType) {
  const auto Parsed = corvane::TAudioTypeFilter::Parse(GetParam().List);
  ASSERT_TRUE(std::holds_alternative<corvane::TUnknownAudioType>(Parsed));
  EXPECT_EQ(std::get<corvane::TUnknownAudioType>(Parsed).Word, GetParam().Word);
}

INSTANTIATE_TEST_SUITE_P(Rows, BadTypeList, testing::Values(
    TBadListRow{"a type that is no audio", "mp3,jpg", "jpg"},
    TBadListRow{"an empty list", " , ", ""}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
