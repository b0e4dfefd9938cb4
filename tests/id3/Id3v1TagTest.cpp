/*
 * Checks how TId3v1Tag reads the 128-byte block at the end of a track. Rows of one table give a
 * file's bytes with the result and fields to expect; each test first loads other values into the
 * tag, then reads the row's entry with that same tag and compares. Rows with a real file are read
 * once more through a descriptor the test opens itself. A second table uses inotify to see whether
 * a read opens the entry at all. The single tests cover the state before any read, assigning a
 * file name and the genre numbers.
 */
#include "id3/Id3v1Tag.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <variant>

#include "Id3v1Block.h"
#include "TempTree.h"
#include "TestName.h"

using namespace corvane;

namespace {

using namespace std::string_literals;

// A 30-byte text field: the text, then NUL filling.
std::string Text30(const std::string& Text) {
  std::string Field = Text;
  // Resizing pads a short text and cuts one longer than 30 bytes, so the fields after it keep
  // their offsets.
  Field.resize(30, '\0');
  return Field;
}

// The parts add up to 128 bytes: 3 for the marker, three texts of 30, 4 for the year, 30 for the
// comment and 1 for the genre.
std::string FullBlock(unsigned char Genre = grRock) {
  return Id3v1Block({"TAG", Text30("Song"), Text30("Band"), Text30("Record"), "1999", Text30("Notes"),
               Genre});
}

// Audio-like bytes in front of the tag. They open with a block of their own
// so a reader that looks at the start of the file instead of its end fails.
const std::string Audio =
    Id3v1Block({"TAG", Text30("Wrong"), Text30("Wrong"), Text30("Wrong"), "0000", Text30("Wrong"), 1}) +
    std::string(400, '\x55');

// Expected after a read that succeeds but finds no tag: the old values are cleared. A read that
// fails expects Previous instead.
const TId3v1Fields NoTag{};

// What the reader holds from the read that comes before each row.
const TId3v1Fields Previous{Text30("Old song"), Text30("Old artist"), Text30("Old album"),
                             "1970", Text30("Old comment"), grJazz};

enum class TFixture { File, Missing, Folder };

// Says also becomes the test's name, and gtest wants those unique, so two rows must still differ
// once TestName has turned spaces and punctuation into underscores.
struct TCase {
  const char* Says;
  TFixture Kind;
  std::string Bytes;
  bool Result;
  TId3v1Fields Expected;
};

// Keeps test names readable instead of a dump of the row's bytes.
void PrintTo(const TCase& Case, std::ostream* Out) { *Out << Case.Says; }

// A file without a tag still gives true; false is for an entry that cannot be read as a file.
// Texts keep their NULs and spaces to the full 30 bytes, but the year ends at its first NUL. The
// year row patches offset 93, which is 3 for the marker plus three texts of 30, and turns "1999"
// into "76" and two NULs, so "76" is expected. Literals with a NUL inside need the s suffix, or
// the string would end there.
const TCase Cases[] = {
    {"full tag after audio fills every field", TFixture::File, Audio + FullBlock(), true,
     {Text30("Song"), Text30("Band"), Text30("Record"), "1999", Text30("Notes"), grRock}},
    {"artist of four letters keeps its twenty six nuls", TFixture::File,
     Audio + Id3v1Block({"TAG", Text30("S"), "Abba" + std::string(26, '\0'), Text30("A"), "1976",
                    Text30("C"), grPop}),
     true, {Text30("S"), "Abba" + std::string(26, '\0'), Text30("A"), "1976", Text30("C"), grPop}},
    {"space filled fields keep their spaces", TFixture::File,
     Id3v1Block({"TAG", "Title" + std::string(25, ' '), std::string(30, ' '), Text30("A"), "2001",
           "Comment" + std::string(22, ' ') + "\x07", grBlues}),
     true,
     {"Title" + std::string(25, ' '), std::string(30, ' '), Text30("A"), "2001",
      "Comment" + std::string(22, ' ') + "\x07", grBlues}},
    {"file without tag gives empty texts and no genre", TFixture::File, Audio + std::string(128, 'x'),
     true, NoTag},
    {"lower case marker is no tag", TFixture::File, Audio + FullBlock().replace(0, 3, "tag"), true,
     NoTag},
    {"marker cut by nul is no tag", TFixture::File, Audio + FullBlock().replace(0, 3, "TA\0"s), true,
     NoTag},
    {"two digit year stops at its first nul", TFixture::File,
     Audio + FullBlock().replace(93, 4, "76\0\0"s), true,
     {Text30("Song"), Text30("Band"), Text30("Record"), "76", Text30("Notes"), grRock}},
    {"genre byte 255 is kept unchanged", TFixture::File, Audio + FullBlock(255), true,
     {Text30("Song"), Text30("Band"), Text30("Record"), "1999", Text30("Notes"),
      static_cast<std::uint8_t>(255)}},
    {"file of exactly 128 bytes is the block", TFixture::File, FullBlock(grFolk), true,
     {Text30("Song"), Text30("Band"), Text30("Record"), "1999", Text30("Notes"), grFolk}},
    {"empty file has no tag", TFixture::File, "", true, NoTag},
    {"three byte file saying tag has no tag", TFixture::File, "TAG", true, NoTag},
    {"file 127 bytes long starting with tag has no tag", TFixture::File, FullBlock().substr(0, 127), true,
     NoTag},
    {"missing file fails and keeps previous values", TFixture::Missing, "", false, Previous},
    {"folder fails and keeps previous values", TFixture::Folder, "", false, Previous},
};

// Writes Bytes as Name in Dir and gives its full path.
std::string WriteTrack(const TTempTree& Dir, const std::string& Name, const std::string& Bytes) {
  Dir.WriteFile(Name, Bytes);
  return Dir.Path(Name);
}

// Genres are compared as int so that a failure prints a number, also for a byte such as 255.
// EXPECT rather than ASSERT lets one run report each field that differs.
void ExpectFields(const TId3v1Tag& Tag, const TId3v1Fields& Expected) {
  EXPECT_EQ(Tag.SongName(), Expected.SongName);
  EXPECT_EQ(Tag.Artist(), Expected.Artist);
  EXPECT_EQ(Tag.Album(), Expected.Album);
  EXPECT_EQ(Tag.Year(), Expected.Year);
  EXPECT_EQ(Tag.Comment(), Expected.Comment);
  EXPECT_EQ(static_cast<int>(Tag.Genre()), static_cast<int>(Expected.Genre));
}

class ReadTagTest : public ::testing::TestWithParam<TCase> {
protected:
  // A File row calls this three times in one test, so it has to give the same path and bytes each
  // time.
  std::string Fixture(const TCase& Case) const {
    switch (Case.Kind) {
      case TFixture::File:
        return WriteTrack(Dir, "track.mp3", Case.Bytes);
      case TFixture::Missing:
        return Dir.Path("missing.mp3");
      case TFixture::Folder:
        Dir.MakeFolder("folder.mp3");
        return Dir.Path("folder.mp3");
    }
    return {};
  }

  // Every row reads after a tag with other values, so stale fields show.
  void ReadPrevious() {
    const std::string Path = WriteTrack(
        Dir, "previous.mp3", Id3v1Block({"TAG", Previous.SongName, Previous.Artist, Previous.Album,
                              Previous.Year, Previous.Comment, Previous.Genre}));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(Tag.ReadTag(Path));
    ExpectFields(Tag, Previous);
  }

  TTempTree Dir;
  // Shared by ReadPrevious and the test body; with a fresh tag in the body, values left over from
  // the earlier read could not show.
  TId3v1Tag Tag;
};

TEST_P(ReadTagTest, ReadsTheLastBlock) {
  const TCase& Case = GetParam();
  ReadPrevious();
  EXPECT_EQ(Tag.ReadTag(Fixture(Case)), Case.Result);
  ExpectFields(Tag, Case.Expected);
  if (Case.Kind != TFixture::File) return;
  // The same from a file opened beforehand, as the read-ahead's workers open it.
  corvane::TOpenedFile File{corvane::TUniqueFd(::open(Fixture(Case).c_str(), O_RDONLY | O_CLOEXEC)), {}};
  // This also catches a failed open, since fstat on descriptor -1 fails. Status must be filled
  // before File is moved into the reader.
  ASSERT_EQ(::fstat(File.Fd.Get(), &File.Status), 0);
  const corvane::TTagOutcome Read = Tag.ReadOpened(std::move(File), Fixture(Case), corvane::TTagDetail::Texts);
  const auto* Opened = std::get_if<corvane::TTrackTag>(&Read);
  // Rows without a tag must get a TTrackTag too, with empty texts, and not another alternative of
  // the outcome.
  ASSERT_NE(Opened, nullptr);
  EXPECT_EQ(Opened->Title, Case.Expected.SongName);
  EXPECT_EQ(Opened->Artist, Case.Expected.Artist);
  EXPECT_EQ(Opened->Album, Case.Expected.Album);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadTagTest, ::testing::ValuesIn(Cases),
                         [](const auto& Info) { return TestName(Info.param.Says); });

// Opening some entries has effects of its own (a tape rewinds when closed),
// so the reader looks at an entry's type first and opens regular files only.
// The system reports every open of the watched entry.
enum class TEntryKind { RegularFile, Folder, NamedPipe, LinkToNamedPipe };

// Opened is checked twice: as the result ReadTag must return and as whether the system reported an
// open.
struct TEntryRow {
  const char* Says;
  TEntryKind Kind;
  bool Opened;
};
void PrintTo(const TEntryRow& Row, std::ostream* Out) { *Out << Row.Says; }

class ReadTagEntryTest : public ::testing::TestWithParam<TEntryRow> {
protected:
  // Makes the row's entry as "entry.mp3" and gives the path to watch (a link's target).
  std::string MakeEntry(TEntryKind Kind) const {
    switch (Kind) {
      case TEntryKind::RegularFile:
        return WriteTrack(Dir, "entry.mp3", Audio + FullBlock());
      case TEntryKind::Folder:
        Dir.MakeFolder("entry.mp3");
        return Dir.Path("entry.mp3");
      case TEntryKind::NamedPipe:
        // EXPECT is used because ASSERT does not compile in a function that returns a value.
        EXPECT_EQ(::mkfifo(Dir.Path("entry.mp3").c_str(), 0600), 0);
        return Dir.Path("entry.mp3");
      case TEntryKind::LinkToNamedPipe:
        EXPECT_EQ(::mkfifo(Dir.Path("pipe").c_str(), 0600), 0);
        Dir.Link("pipe", "entry.mp3");
        // An open through the link reaches the pipe itself, so that is where the event is
        // reported.
        return Dir.Path("pipe");
    }
    return {};
  }

  TTempTree Dir;
};

TEST_P(ReadTagEntryTest, OpensOnlyRegularFiles) {
  const TEntryRow& Row = GetParam();
  const std::string Watched = MakeEntry(Row.Kind);
  // The watch starts only after MakeEntry, because writing the regular file opens it and would
  // count as an open by the reader. IN_NONBLOCK makes the read below return at once when there is
  // no event, instead of hanging in the rows that expect none.
  const int Watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(Watch, 0);
  ASSERT_GE(::inotify_add_watch(Watch, Watched.c_str(), IN_OPEN), 0);

  TId3v1Tag Tag;
  EXPECT_EQ(Tag.ReadTag(Dir.Path("entry.mp3")), Row.Opened);
  if (!Row.Opened) {
    EXPECT_EQ(Tag.Genre(), grBlues) << "the properties keep their values";
  }

  // The kernel fills this buffer with inotify_event records, hence the alignment. Only IN_OPEN was
  // asked for, so getting any bytes is enough and the records need no parsing.
  alignas(inotify_event) char Events[4096];
  const bool SawOpen = ::read(Watch, Events, sizeof Events) > 0;
  ::close(Watch);
  EXPECT_EQ(SawOpen, Row.Opened);
}

const TEntryRow EntryRows[] = {
    {"a regular file is opened and read", TEntryKind::RegularFile, true},
    {"a folder is not opened", TEntryKind::Folder, false},
    {"a named pipe is not opened", TEntryKind::NamedPipe, false},
    {"a link to a named pipe is not opened", TEntryKind::LinkToNamedPipe, false},
};
INSTANTIATE_TEST_SUITE_P(Rows, ReadTagEntryTest, ::testing::ValuesIn(EntryRows),
                         [](const auto& Info) { return TestName(Info.param.Says); });

TEST(Id3v1TagTest, BeforeAnyReadTextsAreEmptyAndGenreIsBlues) {
  const TId3v1Tag Tag;
  ExpectFields(Tag, TId3v1Fields{{}, {}, {}, {}, {}, grBlues});
  EXPECT_EQ(Tag.FileName(), "");
}

TEST(Id3v1TagTest, AssigningFileNameStoresItAndReadsTheTag) {
  const TTempTree Dir;
  const std::string Path = WriteTrack(Dir, "song.mp3", Audio + FullBlock(grCountry));
  TId3v1Tag Tag;
  Tag.SetFileName(Path);
  EXPECT_EQ(Tag.FileName(), Path);
  EXPECT_EQ(Tag.Artist(), Text30("Band"));
  EXPECT_EQ(Tag.Genre(), grCountry);

  // A name that cannot be opened is still stored; the values stay.
  Tag.SetFileName(Dir.Path("gone.mp3"));
  EXPECT_EQ(Tag.FileName(), Dir.Path("gone.mp3"));
  EXPECT_EQ(Tag.Artist(), Text30("Band"));
}

TEST(Id3v1TagTest, GenresFollowTheStandardNumbering) {
  // The enum value is the very byte stored in the tag, so a shifted entry would misname genres in
  // existing files. The samples are spread over the list to show where a shift begins: if numbers
  // are counted up and one genre between grRock and grTrance is lost, grTrance becomes 30 while
  // grRock stays 17.
  const struct {
    TGenre Genre;
    int Number;
  } Numbers[] = {
      {grBlues, 0},         {grClassicRock, 1}, {grRock, 17},      {grTrance, 31},
      {grPsychedelic, 67},  {grHardRock, 79},   {grFolk, 80},      {grBebop, 85},
      {grHumour, 100},      {grPunkRock, 121},  {grEuroHouse, 124}, {grDanceHall, 125},
      {grNone, 126},
  };
  for (const auto& Row : Numbers) EXPECT_EQ(static_cast<int>(Row.Genre), Row.Number);
}

}  // namespace
