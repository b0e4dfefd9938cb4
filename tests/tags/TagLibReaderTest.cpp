/*
 * Checks the tag reader against generated files in a temporary folder: the texts each format
 * gives, durations, misses for damaged or unsuitable entries, one reader shared between threads,
 * and how much of a file comes in from the disk. Most tests are tables whose bodies write a file,
 * read it with TTagLibReader and compare the outcome, which is either a tag or a miss. The
 * cold-read tests depend on their order: write the file, drop it from the page cache, read the
 * tag, then ask which pages are in memory. The tests on damaged headers and plain sizes take
 * TagLib's own full read as the reference.
 */
#include "tags/TagLibReader.h"

#include "tags/TagLibFields.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <thread>
#include <vector>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include "AudioFixtures.h"
#include "Id3v1Block.h"
#include "PageCache.h"
#include "TempTree.h"
#include "TestName.h"

using namespace corvane;

namespace corvane {
// Shows a tag in failure messages (found by argument lookup).
inline void PrintTo(const TTrackTag& Tag, std::ostream* Out) {
  const auto Number = [](const std::optional<int>& N) { return N ? std::to_string(*N) : std::string("-"); };
  *Out << "{title '" << Tag.Title << "', artist '" << Tag.Artist << "', album '" << Tag.Album << "', album artist '"
       << Tag.AlbumArtist << "', track " << Number(Tag.Track) << ", disc " << Number(Tag.Disc) << "/"
       << Number(Tag.DiscTotal) << ", seconds " << Number(Tag.DurationSeconds) << "}";
}
}  // namespace corvane

namespace {

using corvane::TTagDetail;
using corvane::TTagMiss;
using corvane::TTagMissKind;
using corvane::TTrackTag;

// A miss is recorded as a failure without ending the test, and an empty tag is returned so that
// the caller can go on. A row that expects an empty tag therefore still fails on a miss.
TTrackTag TagOf(const corvane::TTagOutcome& Outcome) {
  if (const auto* Miss = std::get_if<TTagMiss>(&Outcome))
    ADD_FAILURE() << "expected a tag, got a miss with errno " << Miss->Errno;
  return std::holds_alternative<TTrackTag>(Outcome) ? std::get<TTrackTag>(Outcome) : TTrackTag{};
}

enum class TAudio { Mpeg, Flac, OggVorbis, Opus, M4a };

// The switch has no default, so a compiler can warn when a new kind of audio is left out; the
// return after it only serves values outside the enum.
std::string AudioBytes(TAudio Audio, int Seconds) {
  switch (Audio) {
    case TAudio::Mpeg: return fixture::MpegAudio(Seconds);
    case TAudio::Flac: return fixture::FlacAudio(Seconds);
    case TAudio::OggVorbis: return fixture::OggVorbisAudio(Seconds);
    case TAudio::Opus: return fixture::OpusAudio(Seconds);
    case TAudio::M4a: return fixture::M4aAudio(Seconds);
  }
  return {};
}

// Fits a text to a fixed ID3v1 field: longer texts are cut at 30 bytes, shorter ones filled up
// with zero bytes. "Song" becomes its 4 bytes and 26 zeros. The cut counts bytes, not characters.
std::string Field30(const std::string& Text) {
  std::string Field = Text.substr(0, 30);
  Field.resize(30, '\0');
  return Field;
}

// An ID3v1.1 block: texts, and the track in the comment's last byte.
std::string Id3v1(const std::string& Title, const std::string& Artist, const std::string& Album, int Track = 0) {
  // ID3v1.1 takes the last comment byte as the track only when the byte before it is zero, which
  // this filling ensures. A Track of 0 means that no track is given.
  std::string Comment(30, '\0');
  Comment[29] = static_cast<char>(Track);
  // Every block carries the year 2001. A row that expects no year beside such a block thus also
  // shows that nothing of the ID3v1 tag was mixed in.
  return Id3v1Block({"TAG", Field30(Title), Field30(Artist), Field30(Album), "2001", Comment, 12});
}

// ---- What each format's tags give ----

struct TFormatRow {
  const char* Says;
  const char* Name;
  TAudio Audio;
  std::optional<TFixtureTag> Tag;  // none: the file stays untagged
  TFixtureTexts Texts;
  std::string Id3v1;  // an ID3v1 block appended after tagging, or nothing
  TTrackTag Expected;
};
void PrintTo(const TFormatRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ReaderFormats : public testing::TestWithParam<TFormatRow> {};

// Each file is read twice, once by its path and once from an open descriptor, and both must give
// the same tag.
TEST_P(ReaderFormats, GiveTheTagTexts) {
  const TFormatRow& Row = GetParam();
  const TTempTree Dir;
  Dir.WriteFile(Row.Name, AudioBytes(Row.Audio, 3));
  if (Row.Tag) TagAudioFile(Dir.Path(Row.Name), *Row.Tag, Row.Texts);
  // An ID3v1 block is looked for in the last 128 bytes of a file, so it has to be the last thing
  // written.
  if (!Row.Id3v1.empty()) Dir.WriteFile(Row.Name, Dir.ReadFile(Row.Name) + Row.Id3v1);

  const corvane::TTagLibReader Reader;
  EXPECT_EQ(TagOf(Reader.Read(Dir.Path(Row.Name), TTagDetail::Texts)), Row.Expected);
  // The same from a file opened beforehand, as the read-ahead opens those it fetched.
  corvane::TOpenedFile File{corvane::TUniqueFd(::open(Dir.Path(Row.Name).c_str(), O_RDONLY | O_CLOEXEC)), {}};
  // The status must be filled in before the hand-over, since it travels with the descriptor in the
  // same struct and starts out empty.
  ASSERT_EQ(::fstat(File.Fd.Get(), &File.Status), 0);
  // The move gives the descriptor away, so File must not be used after this line.
  EXPECT_EQ(TagOf(Reader.ReadOpened(std::move(File), Dir.Path(Row.Name), TTagDetail::Texts)), Row.Expected);
}

// The spaces around the title make each row that uses these texts check trimming too. The disc
// total sits inside "2/3", so the separate total at the end stays empty.
const TFixtureTexts Full{" Song  ", "Band", "Record", "Band & Friends", "3/12", "2/3", ""};
const TTrackTag FullTag{"Song", "Band", "Record", "Band & Friends", 3, 2, 3, std::nullopt};
// Its first 30 bytes are "A Title Longer Than Thirty Byt", which is what the ID3v1 block in the
// row below holds.
const std::string LongTitle = "A Title Longer Than Thirty Bytes Is Cut";

// The shared texts and tags are defined above this table because objects in one file are
// initialised from top to bottom and the rows copy them. In an expected tag the eighth value is
// the length in seconds, the tenth the side and the eleventh the year. The Windows-1252 bytes F3
// and F6 must come back as UTF-8 "ó" and "ö".
const TFormatRow FormatRows[] = {
    {"id3v2 3 gives texts trimmed album artist track and disc", "a.mp3", TAudio::Mpeg, TFixtureTag::Id3v23, Full, "",
     FullTag},
    {"id3v2 4 keeps japanese and cyrillic texts as utf 8", "b.mp3", TAudio::Mpeg, TFixtureTag::Id3v24,
     {"夜に駆ける", "Кино", "Группа крови", "ヨルシカ", "7", "", ""}, "",
     {"夜に駆ける", "Кино", "Группа крови", "ヨルシカ", 7, std::nullopt, std::nullopt, std::nullopt}},
    {"apev2 alone gives album artist track and disc", "c.mp3", TAudio::Mpeg, TFixtureTag::Ape, Full, "", FullTag},
    {"flac vorbis comments take the disc total from its own field", "d.flac", TAudio::Flac, TFixtureTag::Native,
     {"Song", "Band", "Record", "Band & Friends", "3", "1", "2"}, "",
     {"Song", "Band", "Record", "Band & Friends", 3, 1, 2, std::nullopt}},
    {"ogg vorbis comments give the texts", "e.ogg", TAudio::OggVorbis, TFixtureTag::Native, Full, "", FullTag},
    {"opus comments give the texts", "f.opus", TAudio::Opus, TFixtureTag::Native, Full, "", FullTag},
    {"m4a atoms give album artist track and disc", "g.m4a", TAudio::M4a, TFixtureTag::Native, Full, "", FullTag},
    {"a stale id3v1 beside a full id3v2 gives way to the id3v2", "h.mp3", TAudio::Mpeg, TFixtureTag::Id3v23, Full,
     Id3v1("Track 01", "Unknown Artist", "Unknown Album", 1), FullTag},
    {"an id3v1 title cut to 30 bytes gives way to the whole id3v2 title", "i.mp3", TAudio::Mpeg, TFixtureTag::Id3v24,
     {LongTitle, "Band", "Record", "", "", "", ""}, Id3v1(LongTitle, "Band", "Record"),
     {LongTitle, "Band", "Record", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
    {"id3v1 alone is read as the last resort with windows 1252 text", "j.mp3", TAudio::Mpeg, std::nullopt, {},
     Id3v1("J\xF3ga", "Bj\xF6rk", "Homogenic", 4),
     {"Jóga", "Björk", "Homogenic", "", 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2001}},
    {"an untagged flac gives empty texts", "k.flac", TAudio::Flac, std::nullopt, {}, "", TTrackTag{}},
    {"a vinyl side's number gives its side", "l.mp3", TAudio::Mpeg, TFixtureTag::Id3v24,
     {"Song", "Band", "Record", "", "B2", "", ""}, "",
     {"Song", "Band", "Record", "", 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2}},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReaderFormats, testing::ValuesIn(FormatRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// ---- DSD audio: the ID3v2 tag found in the format's own structure ----

const TFixtureTexts DsdTexts{"Song", "Band", "Record", "", "4", "", ""};

TTrackTag DsdTag(std::optional<int> Seconds) {
  TTrackTag Tag{"Song", "Band", "Record", "", 4, std::nullopt, std::nullopt, Seconds};
  return Tag;
}

// Bytes with the little-endian 64-bit value at Offset replaced.
std::string WithField(std::string Bytes, std::size_t Offset, std::uint64_t Value) {
  // The lowest byte goes first: 40 is written as 28 hex followed by seven zeros. The string is not
  // made longer, so it must already reach eight bytes past Offset.
  for (int I = 0; I < 8; ++I) Bytes[Offset + static_cast<std::size_t>(I)] = static_cast<char>((Value >> (8 * I)) & 0xFF);
  return Bytes;
}

// Expected is a whole outcome, so tags and misses fit in one table and are compared in the same
// way.
struct TDsdRow {
  const char* Says;
  const char* Name;
  std::function<std::string()> Bytes;
  TTagDetail Detail;
  corvane::TTagOutcome Expected;
};
void PrintTo(const TDsdRow& Row, std::ostream* Out) { *Out << Row.Says; }

class DsdTags : public testing::TestWithParam<TDsdRow> {};

// The variant is compared as it stands, so a row fails on the wrong kind of outcome as well as on
// wrong texts.
TEST_P(DsdTags, AreFoundWhereTheFormatKeepsThemAndNeverReadPastTheEnd) {
  const TTempTree Dir;
  Dir.WriteFile(GetParam().Name, GetParam().Bytes());
  const corvane::TTagLibReader Reader;
  EXPECT_EQ(Reader.Read(Dir.Path(GetParam().Name), GetParam().Detail), GetParam().Expected);
}

// An errno of 0 says that no system call failed: the file could be read, but its contents don't
// hold together.
const corvane::TTagOutcome DamagedOutcome = TTagMiss{TTagMissKind::Unreadable, 0};

// A DSF header keeps the position of its tag as eight little-endian bytes at offset 20, after a
// 4-byte marker and two 8-byte sizes. The rows that change it try a place past the end, the
// largest 64-bit value and a place inside the file where no tag starts. The largest value matters
// because sums with it wrap around: adding 10 gives 9, which would look like a place inside the
// file.
const TDsdRow DsdRows[] = {
    {"a dsf tag is read at the offset its header gives", "a.dsf",
     [] { return fixture::DsfAudio(3, Id3v2Bytes(DsdTexts)); }, TTagDetail::Texts, DsdTag(std::nullopt)},
    {"a dsf header gives the length", "a.dsf", [] { return fixture::DsfAudio(3, Id3v2Bytes(DsdTexts)); },
     TTagDetail::WithDuration, DsdTag(3)},
    {"a dsdiff tag is read from its id3 chunk", "a.dff",
     [] { return fixture::DsdiffAudio(0, Id3v2Bytes(DsdTexts)); }, TTagDetail::Texts, DsdTag(std::nullopt)},
    {"a dsdiff file gives the length of its sound", "a.dff",
     [] { return fixture::DsdiffAudio(1, Id3v2Bytes(DsdTexts)); }, TTagDetail::WithDuration, DsdTag(1)},
    {"an untagged dsf gives empty texts", "a.dsf", [] { return fixture::DsfAudio(3, ""); }, TTagDetail::Texts,
     TTrackTag{}},
    {"an untagged dsdiff gives empty texts", "a.dff", [] { return fixture::DsdiffAudio(0, ""); }, TTagDetail::Texts,
     TTrackTag{}},
    {"a dsf header pointing past the end is a miss", "a.dsf",
     [] {
       // The intact size is needed to aim 100 bytes past the end, so the bytes are kept first.
       const std::string Bytes = fixture::DsfAudio(3, Id3v2Bytes(DsdTexts));
       return WithField(Bytes, 20, Bytes.size() + 100);
     },
     TTagDetail::Texts, DamagedOutcome},
    {"a dsf header pointing at the last byte of any offset is a miss", "a.dsf",
     [] { return WithField(fixture::DsfAudio(3, Id3v2Bytes(DsdTexts)), 20, ~std::uint64_t{0}); }, TTagDetail::Texts,
     DamagedOutcome},
    {"a dsf tag cut short is a miss", "a.dsf",
     [] {
       // The offset in the header still points inside the file; it is the tag's own size that now
       // reaches past the end.
       const std::string Bytes = fixture::DsfAudio(3, Id3v2Bytes(DsdTexts));
       return Bytes.substr(0, Bytes.size() - 20);
     },
     TTagDetail::Texts, DamagedOutcome},
    {"a dsf header pointing at no tag is a miss", "a.dsf",
     [] { return WithField(fixture::DsfAudio(3, Id3v2Bytes(DsdTexts)), 20, 40); }, TTagDetail::Texts, DamagedOutcome},
    {"a dsdiff chunk running past the end is a miss", "a.dff",
     [] {
       // The chunk's stated size stays as it was, so it claims five bytes more than the file has.
       const std::string Bytes = fixture::DsdiffAudio(0, Id3v2Bytes(DsdTexts));
       return Bytes.substr(0, Bytes.size() - 5);
     },
     TTagDetail::Texts, DamagedOutcome},
    {"a file named dsf that is none is a miss", "a.dsf", [] { return fixture::MpegAudio(1); }, TTagDetail::Texts,
     DamagedOutcome},
};
INSTANTIATE_TEST_SUITE_P(Rows, DsdTags, testing::ValuesIn(DsdRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// A file over a megabyte long with a long tag at either end: an ID3v2 tag
// at the front, or an APE tag at the end before a stale ID3v1 block, that
// runs past the first or last few kilobytes, or past a whole read window.
TEST(TagLibReaderTest, ReadsALongTagAtEitherEndOfALongFile) {
  // Two kinds of tag with two title lengths give four cases. A title of 6,000 bytes is longer than
  // one 4,096-byte page, and 40,000 is the length meant to outgrow a read window.
  for (const auto Tag : {TFixtureTag::Id3v24, TFixtureTag::Ape})
  for (const std::size_t TitleLength : {std::size_t{6000}, std::size_t{40000}}) {
    // The case is not part of the test's name, so the trace tells which of the four failed.
    SCOPED_TRACE(testing::Message() << (Tag == TFixtureTag::Ape ? "ape " : "id3v2 ") << TitleLength);
    const TTempTree Dir;
    Dir.WriteFile("long.mp3", fixture::MpegAudio(90));
    const std::string Title(TitleLength, 'T');
    TagAudioFile(Dir.Path("long.mp3"), Tag, {Title, "Band", "Record", "", "5", "", ""});
    // The block goes behind whatever the tagging wrote. An APE tag at the end is then no longer
    // last, and the reader has to look in front of the 128 bytes of ID3v1 to find it.
    Dir.WriteFile("long.mp3", Dir.ReadFile("long.mp3") + Id3v1("Stale", "Unknown Artist", "Unknown Album", 1));

    const corvane::TTagLibReader Reader;
    // The parentheses around the expected tag keep the commas inside its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(TagOf(Reader.Read(Dir.Path("long.mp3"), TTagDetail::Texts)),
              (TTrackTag{Title, "Band", "Record", "", 5, std::nullopt, std::nullopt, std::nullopt}));
  }
}

// ---- Durations ----

struct TDurationRow {
  const char* Says;
  const char* Name;
  TAudio Audio;
};
void PrintTo(const TDurationRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ReaderDuration : public testing::TestWithParam<TDurationRow> {};

// Reads the same file with both levels of detail: asking for the duration must not cost the texts,
// and asking for the texts alone must leave the duration unset.
TEST_P(ReaderDuration, IsReadOnlyWhenAskedFor) {
  const TTempTree Dir;
  Dir.WriteFile(GetParam().Name, AudioBytes(GetParam().Audio, 3));
  // MP3 has no single native tag in these fixtures, so its row names ID3v2.4, while the other
  // formats take their own kind.
  TagAudioFile(Dir.Path(GetParam().Name), GetParam().Audio == TAudio::Mpeg ? TFixtureTag::Id3v24 : TFixtureTag::Native,
               {"Song", "Band", "Record", "", "1", "", ""});
  const corvane::TTagLibReader Reader;

  const TTrackTag WithDuration = TagOf(Reader.Read(Dir.Path(GetParam().Name), TTagDetail::WithDuration));
  EXPECT_EQ(WithDuration.DurationSeconds, 3);
  EXPECT_EQ(WithDuration.Title, "Song");
  EXPECT_EQ(TagOf(Reader.Read(Dir.Path(GetParam().Name), TTagDetail::Texts)).DurationSeconds, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReaderDuration, testing::Values(
    TDurationRow{"mp3 length from its frames", "a.mp3", TAudio::Mpeg},
    TDurationRow{"flac length from its stream info", "b.flac", TAudio::Flac},
    TDurationRow{"ogg vorbis length from its last page", "c.ogg", TAudio::OggVorbis},
    TDurationRow{"opus length from its last page less the pre skip", "d.opus", TAudio::Opus},
    TDurationRow{"m4a length from its media header", "e.m4a", TAudio::M4a}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// ---- Entries that give no tag ----

enum class TEntry { NamedPipe, Folder, Missing, DamagedFlac, DamagedM4a, UnknownExtension };

// Opened tells whether the read may open the entry at all, which the miss itself can't show: a
// text file by name and a damaged FLAC give the same miss.
struct TMissRow {
  const char* Says;
  TEntry Entry;
  const char* Name;
  TTagMiss Expected;
  bool Opened;
};
void PrintTo(const TMissRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ReaderMisses : public testing::TestWithParam<TMissRow> {};

TEST_P(ReaderMisses, OpenOnlyRegularFilesAndSayWhy) {
  const TMissRow& Row = GetParam();
  const TTempTree Dir;
  const std::string Path = Dir.Path(Row.Name);
  switch (Row.Entry) {
    // Opening a pipe for reading waits until someone writes to it, so a reader that opened it
    // would hang here.
    case TEntry::NamedPipe: ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); break;
    case TEntry::Folder: Dir.MakeFolder(Row.Name); break;
    case TEntry::Missing: break;
    // Only the four-byte marker "fLaC" is spoiled; the rest of the file stays intact.
    case TEntry::DamagedFlac: Dir.WriteFile(Row.Name, "fLaX" + fixture::FlacAudio(3).substr(4)); break;
    case TEntry::DamagedM4a: Dir.WriteFile(Row.Name, fixture::M4aAudio(3).substr(0, 100)); break;
    case TEntry::UnknownExtension: Dir.WriteFile(Row.Name, fixture::MpegAudio(1)); break;
  }
  // The watch starts after the entry has been made, so the opens done while writing it are not
  // counted. Without IN_NONBLOCK the read below would wait for ever in the rows where nothing is
  // opened.
  const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  // A watch on the folder also reports opens of the entries inside it, so it works for an entry
  // that doesn't exist.
  ASSERT_GE(::inotify_add_watch(Watch, Dir.RootWithoutSlash().c_str(), IN_OPEN), 0);

  const corvane::TTagLibReader Reader;
  const auto Outcome = Reader.Read(Path, TTagDetail::WithDuration);
  ASSERT_TRUE(std::holds_alternative<TTagMiss>(Outcome));
  EXPECT_EQ(std::get<TTagMiss>(Outcome), Row.Expected);

  alignas(inotify_event) char Events[4096];
  // One event or more means that something was opened. With none waiting, the call returns -1 and
  // the flag is false.
  const bool SawOpen = ::read(Watch, Events, sizeof Events) > 0;
  ::close(Watch);
  EXPECT_EQ(SawOpen, Row.Opened);
}

// What an entry is comes before what it is called: a pipe named x.mka is NotAFile, while a regular
// a.mka is Unreadable, and neither is opened. Since a.mka stays closed, it doesn't matter that it
// holds MPEG audio.
const TMissRow MissRows[] = {
    {"a named pipe called x flac is not opened", TEntry::NamedPipe, "x.flac", {TTagMissKind::NotAFile, 0}, false},
    {"a folder called x mp3 is not opened", TEntry::Folder, "x.mp3", {TTagMissKind::NotAFile, 0}, false},
    {"a missing file gives its errno", TEntry::Missing, "gone.mp3", {TTagMissKind::Unreadable, ENOENT}, false},
    {"a flac without its marker is damaged", TEntry::DamagedFlac, "bad.flac", {TTagMissKind::Unreadable, 0}, true},
    {"an m4a cut inside its atoms is damaged", TEntry::DamagedM4a, "bad.m4a", {TTagMissKind::Unreadable, 0}, true},
    {"a name of no audio type is not opened", TEntry::UnknownExtension, "notes.txt", {TTagMissKind::Unreadable, 0},
     false},
    {"a named pipe called x mka is no track though matroska is not read", TEntry::NamedPipe, "x.mka",
     {TTagMissKind::NotAFile, 0}, false},
    {"matroska audio is listed without its tag being read", TEntry::UnknownExtension, "a.mka",
     {TTagMissKind::Unreadable, 0}, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReaderMisses, testing::ValuesIn(MissRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// ---- Threads ----

TEST(TagLibReaderTest, ThreadsSharingOneReaderEachGetTheWholeTag) {
  // Two formats are used so that threads in different parsing code overlap on the one reader.
  const TTempTree Dir;
  Dir.WriteFile("a.mp3", fixture::MpegAudio(1));
  TagAudioFile(Dir.Path("a.mp3"), TFixtureTag::Id3v24, Full);
  Dir.WriteFile("b.flac", fixture::FlacAudio(1));
  TagAudioFile(Dir.Path("b.flac"), TFixtureTag::Native, Full);
  const corvane::TTagLibReader Reader;

  // Sized before the threads start, so the elements never move. Each thread writes only its own
  // element, which makes a lock unnecessary.
  std::vector<TTrackTag> Seen(8);
  std::vector<std::thread> Threads;
  for (std::size_t I = 0; I < Seen.size(); ++I)
    Threads.emplace_back([&, I] {
      for (int Round = 0; Round < 20; ++Round) Seen[I] = TagOf(Reader.Read(Dir.Path(I % 2 ? "a.mp3" : "b.flac"), TTagDetail::Texts));
    });
  // All threads must have ended before Seen is read below.
  for (auto& Thread : Threads) Thread.join();
  for (const auto& Tag : Seen) EXPECT_EQ(Tag, FullTag);
}

// Size is simply a number handed to the reader; these rows need no file on the disk.
struct TRangesRow {
  const char* Says;
  const char* Name;
  std::uint64_t Size;
  TTagDetail Detail;
  std::vector<corvane::TByteRange> Expected;
};
void PrintTo(const TRangesRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ReaderFirstReads : public testing::TestWithParam<TRangesRow> {};

// What a cold disk is asked for ahead: the windows the read fills first.
TEST_P(ReaderFirstReads, AreWhereTheReaderLooks) {
  // The ranges follow from the name, the size and the detail alone, and their order counts in the
  // comparison.
  const TRangesRow& Row = GetParam();
  EXPECT_EQ(corvane::TTagLibReader().RangesReadFirst(Row.Name, Row.Size, Row.Detail), Row.Expected);
}

// 4,194,304 bytes, so the last kilobyte starts at 4,193,280.
constexpr std::uint64_t Long = 4 << 20;
constexpr auto Texts = TTagDetail::Texts;
// MP3 and FLAC names add the last kilobyte even for texts, since an APE or ID3v1 tag may sit
// there. With 4,500 bytes that kilobyte starts at 3,476 and shares 620 bytes with the first page.
// With 3,000 bytes the front range already covers the file, so no second one follows. The name
// "a.MP3" shows that the case of the extension doesn't matter.
INSTANTIATE_TEST_SUITE_P(Rows, ReaderFirstReads, testing::Values(
    TRangesRow{"a long mp3 gives its first page and its last kilobyte", "a.MP3", Long, Texts,
               {{0, 4096}, {Long - 1024, 1024}}},
    TRangesRow{"flac gives sixteen kilobytes at the front", "a.flac", Long, Texts, {{0, 16384}, {Long - 1024, 1024}}},
    TRangesRow{"ogg opus and mp4 tags are read from the front alone", "a.opus", Long, Texts, {{0, 4096}}},
    TRangesRow{"a duration asked for adds the last kilobyte", "a.m4a", Long, TTagDetail::WithDuration,
               {{0, 4096}, {Long - 1024, 1024}}},
    TRangesRow{"a file shorter than a page is read whole once", "a.wv", 3000, Texts, {{0, 3000}}},
    TRangesRow{"the last kilobyte may overlap the front", "a.mp3", 4500, Texts, {{0, 4096}, {3476, 1024}}},
    TRangesRow{"an empty file gives nothing", "a.mp3", 0, Texts, {}},
    TRangesRow{"a name that is no audio type gives nothing", "cover.jpg", Long, Texts, {}}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TColdRow {
  const char* Says;
  const char* Name;
  TAudio Audio;
  TFixtureTag Tag;
};
void PrintTo(const TColdRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ColdTagReads : public testing::TestWithParam<TColdRow> {};

// A page the read needs that was not fetched ahead waits for the disk on its
// own, and a page fetched but never read is a disk read for nothing: a tag
// read from a cold disk brings in exactly the ranges read first.
TEST_P(ColdTagReads, BringInExactlyTheRangesReadFirst) {
  const TColdRow& Row = GetParam();
  const TTempTree Dir;
  const std::string Path = Dir.Path(Row.Name);
  Dir.WriteFile(Row.Name, AudioBytes(Row.Audio, 3));
  TagAudioFile(Path, Row.Tag, Full);
  // A megabyte long, as real files are longer than their tags. The bytes
  // are written out: the page cache fills a hole's pages without the disk.
  constexpr off_t Size = 1 << 20;
  std::string Bytes = Dir.ReadFile(Row.Name);
  if (Row.Audio == TAudio::M4a) fixture::StretchMediaData(Bytes, Size);
  // Filled up to 1,048,576 bytes, which is 256 pages of 4,096.
  Bytes.resize(Size, '\0');
  Dir.WriteFile(Row.Name, Bytes);
  // Comes after the last write and before the read under test, because writing leaves the file's
  // pages in memory and would hide what the read brings in.
  if (!DropFromMemory(Path)) GTEST_SKIP() << "this file system keeps every file in memory";

  const corvane::TTagLibReader Reader;
  EXPECT_EQ(TagOf(Reader.Read(Path, Texts)), FullTag);
  // One flag for each page, set when a range touches it. The last kilobyte starts at 1,047,552,
  // inside page 255, and ends where page 256 would begin, so only page 255 is marked for it.
  std::vector<bool> Fetched(Size / 4096);
  for (const corvane::TByteRange& Range : Reader.RangesReadFirst(Row.Name, Size, Texts))
    for (std::uint64_t Page = Range.Offset / 4096; Page * 4096 < Range.Offset + Range.Length; ++Page) Fetched[Page] = true;
  // Equality works both ways: a page read without being announced fails the test, and so does an
  // announced page that was never read.
  EXPECT_EQ(PagesInMemory(Path), Fetched);
}

INSTANTIATE_TEST_SUITE_P(Rows, ColdTagReads, testing::Values(
    TColdRow{"mp3 with id3v2", "a.mp3", TAudio::Mpeg, TFixtureTag::Id3v24},
    TColdRow{"flac", "a.flac", TAudio::Flac, TFixtureTag::Native},
    TColdRow{"ogg vorbis", "a.ogg", TAudio::OggVorbis, TFixtureTag::Native},
    TColdRow{"opus", "a.opus", TAudio::Opus, TFixtureTag::Native},
    TColdRow{"m4a", "a.m4a", TAudio::M4a, TFixtureTag::Native}),
    [](const auto& Info) { return TestName(Info.param.Says); });

struct TCoverRow {
  const char* Says;
  const char* Name;
  TagLib::ID3v2::Version Version;  // of an MP3's tag
  // Matters for the MP3 rows only, as does Version; the other formats get their cover through
  // AddCover.
  bool PictureFirst;
};
void PrintTo(const TCoverRow& Row, std::ostream* Out) { *Out << Row.Says; }

// 128 pages of 4,096 bytes, enough to leave a wide stretch of picture that touches no text.
constexpr unsigned CoverPictureSize = 512 * 1024;

// A short file of Row's type with the three texts and a large cover.
void WriteWithCover(const TTempTree& Dir, const TCoverRow& Row, unsigned PictureSize = CoverPictureSize) {
  // gtest's ASSERT macros work only in functions that return void, and a failure ends this helper
  // but not the test that called it.
  const std::string Path = Dir.Path(Row.Name);
  const std::string Name = Row.Name;
  if (!Name.ends_with(".mp3")) {
    Dir.WriteFile(Row.Name, AudioBytes(Name.ends_with(".flac") ? TAudio::Flac : TAudio::M4a, 3));
    TagAudioFile(Path, TFixtureTag::Native, {"Title", "Artist", "Album", "", "", "", ""});
    AddCover(Path, PictureSize);
    return;
  }
  // The frames' order and the tag's version as the row says.
  Dir.WriteFile(Row.Name, AudioBytes(TAudio::Mpeg, 3));
  // The false skips the audio properties, which are not needed to write a tag.
  TagLib::MPEG::File File(Path.c_str(), false);
  // The true makes TagLib create an ID3v2 tag when the file has none, so the pointer can be used
  // at once.
  TagLib::ID3v2::Tag* Tag = File.ID3v2Tag(true);
  auto* Picture = new TagLib::ID3v2::AttachedPictureFrame;
  Picture->setMimeType("image/jpeg");
  // TagLib copies the bytes into its vector, so the temporary picture may go at the end of the
  // statement.
  Picture->setPicture(TagLib::ByteVector(CoverPicture(PictureSize).data(), PictureSize));
  // Frames are written in the order they were added. Just one of the two addFrame calls runs,
  // because the tag then owns the picture and would delete it twice if it were added twice.
  if (Row.PictureFirst) Tag->addFrame(Picture);
  Tag->setTitle("Title");
  Tag->setArtist("Artist");
  Tag->setAlbum("Album");
  if (!Row.PictureFirst) Tag->addFrame(Picture);
  // StripOthers leaves the ID3v2 tag as the only one in the file, and the last argument picks
  // version 2.3 or 2.4.
  ASSERT_TRUE(File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, Row.Version));
}

class CoverArt : public testing::TestWithParam<TCoverRow> {};

// A cover is most of a bought file's tags and none of what the run needs:
// a cold read brings in the texts and leaves the picture on the disk.
TEST_P(CoverArt, IsLeftOnTheDiskWhileTheTextsAreRead) {
  const TCoverRow& Row = GetParam();
  const TTempTree Dir;
  const std::string Path = Dir.Path(Row.Name);
  WriteWithCover(Dir, Row);
  const std::string Bytes = Dir.ReadFile(Row.Name);
  // Looks for the first 4,096 bytes of the cover, which works as long as a short cover is the
  // beginning of a longer one; the assertion below stops the test if it isn't.
  const std::size_t PictureAt = Bytes.find(CoverPicture(4096));
  ASSERT_NE(PictureAt, std::string::npos);
  // Must follow the ReadFile above, which itself pulled the whole file into memory.
  if (!DropFromMemory(Path)) GTEST_SKIP() << "this file system keeps every file in memory";

  const TTrackTag Read = TagOf(corvane::TTagLibReader().Read(Path, Texts));
  EXPECT_EQ(std::tie(Read.Title, Read.Artist, Read.Album), std::tie("Title", "Artist", "Album"));
  const std::optional<std::vector<bool>> Pages = PagesInMemory(Path);
  // The check leaves five pages free at each end. For a picture starting in page p it covers p + 5
  // up to but not including p + 123, which is 118 pages, and none may be in memory.
  ASSERT_TRUE(Pages);
  // The picture's inner pages; those at its edges may share a page with texts.
  EXPECT_EQ(std::count(Pages->begin() + static_cast<std::ptrdiff_t>(PictureAt / 4096 + 5),
                       Pages->begin() + static_cast<std::ptrdiff_t>((PictureAt + CoverPictureSize) / 4096 - 5), true),
            0);
}

// With the picture first, the texts lie behind it, so the reader has to step over the picture
// without reading it to find them.
INSTANTIATE_TEST_SUITE_P(Rows, CoverArt, testing::Values(
    TCoverRow{"mp3 version 2.3 with the picture first", "a.mp3", TagLib::ID3v2::v3, true},
    TCoverRow{"mp3 version 2.4 with the picture last", "a.mp3", TagLib::ID3v2::v4, false},
    TCoverRow{"flac with a picture block", "a.flac", TagLib::ID3v2::v4, true},
    TCoverRow{"m4a with a cover atom", "a.m4a", TagLib::ID3v2::v4, true}),
    [](const auto& Info) { return TestName(Info.param.Says); });

// Where the size and flag bytes of each ID3v2 frame header, FLAC block
// header or MP4 atom around the cover sit in the file.
std::vector<std::size_t> HeaderBytes(const std::string& Bytes, const std::string& Name) {
  std::vector<std::size_t> At;
  // Goes through unsigned char because plain char may be signed, and a byte of 80 hex or more
  // would then turn into a huge size.
  const auto Byte = [&](std::size_t Offset) { return static_cast<std::size_t>(static_cast<unsigned char>(Bytes[Offset])); };
  // Four bytes of Bits bits each: 7 for syncsafe sizes, 8 for plain ones.
  const auto Number = [&](std::size_t Offset, int Bits) {
    // The highest byte comes first. The bytes 00 00 02 01 give 2 * 128 + 1 = 257 with 7 bits and 2
    // * 256 + 1 = 513 with 8.
    std::size_t Value = 0;
    for (std::size_t I = Offset; I < Offset + 4; ++I) Value = Value << Bits | Byte(I);
    return Value;
  };
  if (Name.ends_with(".mp3")) {
    // The size in the tag header leaves out the header's own 10 bytes, so they are added to get
    // the end.
    const std::size_t End = 10 + Number(6, 7);
    // A zero where a frame's name should start means padding, which ends the walk, as does a rest
    // too short for a frame header.
    for (std::size_t Frame = 10; Frame + 10 <= End && Bytes[Frame] != 0;) {
      // Bytes 4 to 7 are the frame's size and 8 and 9 its flags; the four letters of its name are
      // left alone.
      for (std::size_t I = 4; I < 10; ++I) At.push_back(Frame + I);
      // Byte 3 of the file is the tag's version: 2.4 stores frame sizes in 7-bit parts, 2.3 as
      // plain numbers.
      Frame += 10 + Number(Frame + 4, Bytes[3] == 4 ? 7 : 8);
    }
  } else if (Name.ends_with(".flac")) {
    // The first block follows the four-byte marker at the start of the file.
    for (std::size_t Block = 4; Block + 4 <= Bytes.size();) {
      for (std::size_t I = 0; I < 4; ++I) At.push_back(Block + I);
      if (Byte(Block) & 0x80) break;  // the last block
      // The four bytes read hold the block's type first and a three-byte length after it, so the
      // mask drops the type. 04 00 10 00 gives 4,096, and the next header is 4,100 bytes on.
      Block += 4 + (Number(Block, 8) & 0xFFFFFF);
    }
  } else {
    // An atom's size is the four bytes before its name. Each name is searched for from the start
    // of the file and its first place taken; a name that is not found adds nothing.
    for (const char* Atom : {"moov", "udta", "meta", "ilst", "covr", "data"})
      if (const std::size_t Found = Bytes.find(Atom); Found != std::string::npos && Found >= 4)
        for (std::size_t I = Found - 4; I < Found; ++I) At.push_back(I);
  }
  return At;
}

// The fields of the file's main tag as TagLib reads it, every byte; none
// when TagLib finds no such tag.
std::optional<TTagFields> ReadWhole(const std::string& Path) {
  // File owns the object and Tag only points into it. The fields are returned as values, before
  // File is destroyed.
  std::unique_ptr<TagLib::File> File;
  TagLib::Tag* Tag = nullptr;
  if (Path.ends_with(".mp3")) {
    auto* Mpeg = new TagLib::MPEG::File(Path.c_str(), false);
    File.reset(Mpeg);
    if (Mpeg->isValid()) Tag = Mpeg->ID3v2Tag();
  } else if (Path.ends_with(".flac")) {
    auto* Flac = new TagLib::FLAC::File(Path.c_str(), false);
    File.reset(Flac);
    if (Flac->isValid()) Tag = Flac->xiphComment();
  } else {
    auto* Mp4 = new TagLib::MP4::File(Path.c_str(), false);
    File.reset(Mp4);
    if (Mp4->isValid()) Tag = Mp4->tag();
  }
  // A file that TagLib calls invalid leaves Tag null and ends here too.
  if (Tag == nullptr) return std::nullopt;
  return FieldsOfTag(*Tag);
}

// A damaged header may make TagLib place frames, blocks or atoms elsewhere
// than the stream that leaves covers unread expects. Whatever TagLib then
// makes of the file, the reader must give what it gives reading every byte.
TEST_P(CoverArt, WithAHeaderByteChangedIsReadAsTagLibReadsEveryByte) {
  const TCoverRow& Row = GetParam();
  const TTempTree Dir;
  // The file is written anew four times for each header byte, so the picture is kept smaller than
  // in the cold-read test.
  WriteWithCover(Dir, Row, 64 * 1024);
  const std::string Intact = Dir.ReadFile(Row.Name);
  const std::string Path = Dir.Path(Row.Name);
  for (const std::size_t At : HeaderBytes(Intact, Row.Name)) {
    // Each value flips a single bit. 80 hex is the bit that a syncsafe byte must leave clear, and
    // in the first byte of a FLAC block header it marks the last block.
    for (const unsigned char Flip : {0x01, 0x08, 0x40, 0x80}) {
      // Starts from the intact bytes each time, so no two changes ever add up.
      std::string Damaged = Intact;
      Damaged[At] = static_cast<char>(Damaged[At] ^ Flip);
      Dir.WriteFile(Row.Name, Damaged);
      const std::optional<TTagFields> Whole = ReadWhole(Path);
      const corvane::TTagOutcome Outcome = corvane::TTagLibReader().Read(Path, Texts);
      const auto* Read = std::get_if<TTrackTag>(&Outcome);
      // The texts are compared only when both sides produced a tag; a change that makes either of
      // them give up is passed over.
      if (!Whole || !Read) continue;
      EXPECT_EQ(std::tie(Read->Title, Read->Artist, Read->Album),
                std::tie(Whole->Title, Whole->Artist, Whole->Album))
          << "byte " << At << " changed by " << int{Flip};
    }
  }
}

// Some taggers write version 2.4 frame sizes as plain numbers, which a
// walk that takes them as the standard says may place elsewhere than
// TagLib does. Whatever TagLib makes of such a tag, the reader gives what
// TagLib gives when it reads every byte.
TEST(CoverArt, WithAPlainSizeIsReadAsTagLibReadsIt) {
  // Lays out a frame by hand: four letters of name, four bytes of size, two zero flag bytes, then
  // the payload. Size is taken as given, so it need not match the payload.
  const auto Frame = [](const std::string& Id, const std::string& Size, const std::string& Payload) {
    return Id + Size + std::string(2, '\0') + Payload;
  };
  // 00 01 00 10: 65,552 as a plain number, 16,400 as a syncsafe one.
  const std::string PictureSize("\x00\x01\x00\x10", 4);
  // The parts before the filling take 1 + 10 + 1 + 1 + 1 = 14 bytes: encoding, type name, its end,
  // picture kind and an empty description. The payload is thus 65,552 bytes long, the size read as
  // a plain number.
  const std::string Picture = std::string(1, '\0') + "image/jpeg" + std::string(1, '\0') + "\x03" +
                              std::string(1, '\0') + std::string(65552 - 14, '\xAB');
  // The text frames have a size of 6, one encoding byte and five letters. "Album" stands in a
  // literal of its own because its A is a hex digit and would join the \x03. TALB comes after the
  // picture, so a walk that took 16,400 as the size would land in the picture's filling and not at
  // this frame.
  const std::string Body = Frame("TIT2", std::string("\0\0\0\x06", 4), "\x03Title") +
                           Frame("APIC", PictureSize, Picture) +
                           Frame("TALB", std::string("\0\0\0\x06", 4), "\x03" "Album") + std::string(1000, '\0');
  std::string Header("ID3\x04\0\0", 6);
  // Writes the tag's size in four 7-bit parts, highest first. The body has 16 + 65,562 + 16 +
  // 1,000 = 66,594 bytes, which gives 00 04 08 22 in hex. Shift has to be signed, as it drops
  // below zero to end the loop.
  for (int Shift = 21; Shift >= 0; Shift -= 7) Header += static_cast<char>((Body.size() >> Shift) & 0x7F);
  const TTempTree Dir;
  const std::string Path = Dir.Path("a.mp3");
  Dir.WriteFile("a.mp3", Header + Body + AudioBytes(TAudio::Mpeg, 3));

  TagLib::MPEG::File Whole(Path.c_str(), false);
  // Makes sure that there is an ID3v2 tag before its pointer is followed below.
  ASSERT_TRUE(Whole.hasID3v2Tag());
  const TTrackTag Read = TagOf(corvane::TTagLibReader().Read(Path, Texts));
  // The expected texts come from TagLib's own read and not from fixed strings, so the test holds
  // whichever way TagLib takes the size. The true asks for UTF-8, the encoding of the reader's
  // texts.
  EXPECT_EQ(Read.Title, Whole.ID3v2Tag()->title().to8Bit(true));
  EXPECT_EQ(Read.Album, Whole.ID3v2Tag()->album().to8Bit(true));
}

}  // namespace
