// corvane-cli with no option but where to save, on the collections people
// have today: each row one folder as a tagger, a phone or another system
// leaves it, and the playlist it must get, name and entries.
#include "AudioFixtures.h"
#include "CliProcess.h"
#include "Id3v1Block.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>

namespace {

using TFiles = std::map<std::string, std::string>;

// What a row's entry is made as.
enum class TMade {
  Mp3,          // MPEG audio with an ID3v2.4 tag
  Flac,         // the others with their own tags
  OggVorbis,
  Opus,
  M4a,
  NamedPipe,    // a FIFO, which nothing may open
  AppleDouble,  // the resource fork another system writes as "._name"
  Cut,          // a copy cut short before its header: no tag can be read
  Dsf,          // DSD audio, its ID3v2 tag where the header points
  Dsdiff,       // DSD audio, its ID3v2 tag in an "ID3 " chunk
  Mka,          // Matroska audio (also as WebM), whose tags are not read
};

// Rows fill this by position, so a new field belongs at the end, with a default. An untagged entry
// stops after its second value; one that sets Seconds but has no ID3v1 block writes {} in between.
struct TEntry {
  std::string Path;  // below the run's root
  TMade Made;
  TFixtureTexts Texts = {};  // none at all: the file stays untagged
  std::string Id3v1 = {};    // an ID3v1 block appended after the tag
  // Handed to the fixtures as the length of the sound. It shows in a playlist through --extended,
  // where 65 becomes "#EXTINF:65".
  int Seconds = 1;
};

// Where the run's root lives.
enum class TTarget {
  TempFolder,
  VfatImage,  // a FAT file system mounted from an image, which refuses some characters
};

// Filled by position as well: a row that sets Target has to write {} for Options first, as the FAT
// row does.
struct TTodayCase {
  std::string Says;
  std::vector<TEntry> Entries;
  // The complete set of playlists the run may leave: one too many fails the row just like one too
  // few. In the "--types mp3" row the folder flaconly/ is tested by having no playlist here.
  TFiles Playlists;  // path below the root and bytes; "{root}" is the root
  std::vector<std::string> Options = {};  // besides --every and --quiet
  TTarget Target = TTarget::TempFolder;
};
// Prints a row as its sentence; googletest's fallback would dump the struct's bytes into the
// failure message.
void PrintTo(const TTodayCase& Row, std::ostream* Out) { *Out << Row.Says; }

// Replaces every {root} in the text, one for each entry in a longer playlist. The test passes a
// root that ends in a slash, so a row writes "{root}comp/01.mp3" and gets the full path of
// music/comp/01.mp3.
std::string Expand(std::string Text, const std::string& Root) {
  // The search goes on from where the root was put in, so a root that itself held "{root}" would
  // keep this loop going for ever.
  for (auto At = Text.find("{root}"); At != std::string::npos; At = Text.find("{root}", At))
    Text.replace(At, 6, Root);
  return Text;
}

// A playlist's bytes: each line ended by LF.
std::string Lines(const std::vector<std::string>& Each) {
  // The last line gets its LF too, so a playlist is expected to end in a line break. The row on CR
  // LF spells out its bytes itself, as this helper knows no other line end.
  std::string Text;
  for (const std::string& Line : Each) Text += Line + "\n";
  return Text;
}

// Gives the untagged sound that Make starts from. DSF and DSDIFF come out empty because their
// fixtures build sound and tag in one go, and the pipe and AppleDouble kinds leave Make before
// this is called. With no default case, a compiler that checks switches over enums can point out a
// new kind that has no bytes yet.
std::string AudioBytes(TMade Made, int Seconds) {
  switch (Made) {
    case TMade::Mp3: return fixture::MpegAudio(Seconds);
    case TMade::Flac: return fixture::FlacAudio(Seconds);
    case TMade::OggVorbis: return fixture::OggVorbisAudio(Seconds);
    case TMade::Opus: return fixture::OpusAudio(Seconds);
    case TMade::M4a: return fixture::M4aAudio(Seconds);
    // A FLAC file does not start like this, so there is no tag to read and the run has to go by
    // the name: "03 - c.flac" is expected between the tracks tagged 2 and 4.
    case TMade::Cut: return std::string(64, 'x');
    // The rows of this kind give no texts, so their playlist is named after the folder, as in
    // "Live Set.m3u".
    case TMade::Mka: return std::string("\x1A\x45\xDF\xA3", 4) + std::string(60, '\0');
    case TMade::Dsf:
    case TMade::Dsdiff:
    case TMade::NamedPipe:
    case TMade::AppleDouble: break;
  }
  return {};
}

// Decides whether Make tags a file at all; one filled text is enough. Date is not among the texts
// looked at, so an entry with nothing but a date stays untagged. The rows that use Dated give a
// title and more besides.
bool IsEmpty(const TFixtureTexts& Texts) {
  return Texts.Title.empty() && Texts.Artist.empty() && Texts.Album.empty() && Texts.AlbumArtist.empty() &&
         Texts.TrackNumber.empty() && Texts.DiscNumber.empty() && Texts.DiscTotal.empty();
}

// Puts one entry into the tree at Relative, which already includes the base folder. It returns
// void because ASSERT_EQ demands that of the function it stands in; a failure there ends this
// function, not the test that called it.
void Make(const TTempTree& Tree, const std::string& Relative, const TEntry& Entry) {
  switch (Entry.Made) {
    case TMade::NamedPipe:
      // mkfifo does not create missing folders. Relative holds a slash in any case, as the caller
      // puts the base folder in front.
      Tree.MakeFolder(Relative.substr(0, Relative.rfind('/')));
      // An ordinary open for reading would wait here for a writer that never comes. A run that
      // tries it hangs until the time limit in RunWithin ends it, which the test reports as a
      // stall.
      ASSERT_EQ(::mkfifo(Tree.Path(Relative).c_str(), 0644), 0) << Relative;
      return;
    // The length 8 has to be given: the header starts with a zero byte, so a string built without
    // a length would be empty. With the filler the file comes to 4096 bytes.
    case TMade::AppleDouble:
      // The header such a file starts with, and filler where its entries would be.
      Tree.WriteFile(Relative, std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(4088, '\0'));
      return;
    default: break;
  }
  // Tagged beside the tree and copied in whole, as a file reaches a card or a share.
  const TTempTree Staging;
  // The staged name is "file" and the entry's own extension, so "Odd: Folder/01.mp3" is tagged as
  // "file.mp3" and the characters a row tries out in its path play no part in the tagging. An
  // entry that gets this far needs an extension, or substr would have no valid start.
  const std::string Staged = "file" + Relative.substr(Relative.rfind('.'));  // TagLib goes by the extension
  // For the two DSD kinds this writes an empty file, which one of the lines below replaces.
  Staging.WriteFile(Staged, AudioBytes(Entry.Made, Entry.Seconds));
  // DSD formats hold their ID3v2 tag inside their own structure.
  if (Entry.Made == TMade::Dsf) Staging.WriteFile(Staged, fixture::DsfAudio(Entry.Seconds, Id3v2Bytes(Entry.Texts)));
  if (Entry.Made == TMade::Dsdiff) Staging.WriteFile(Staged, fixture::DsdiffAudio(0, Id3v2Bytes(Entry.Texts)));
  // A cut copy has no structure that could take a tag, and the DSD files already got theirs from
  // the fixtures. Tagging them again here would go through a different path than the one the rows
  // are about.
  const bool TaggedHere = Entry.Made != TMade::Cut && Entry.Made != TMade::Dsf && Entry.Made != TMade::Dsdiff;
  // Entries without texts stay untagged, which is how rows try names taken from the folder and
  // albums that only some files name. The version of the MP3 tag is fixed, while the other kinds
  // get whatever tag their format calls its own.
  if (!IsEmpty(Entry.Texts) && TaggedHere)
    TagAudioFile(Staging.Path(Staged), Entry.Made == TMade::Mp3 ? TFixtureTag::Id3v24 : TFixtureTag::Native,
                 Entry.Texts);
  // ID3v1 is looked for in the last 128 bytes of a file, so the block has to be added after the
  // tagging and at the very end. Where a row gives no block, the staged bytes go in unchanged.
  Tree.WriteFile(Relative, Staging.ReadFile(Staged) + Entry.Id3v1);
}

// Cuts to 30 bytes, not characters, and fills up with zeros, the fixed width of an ID3v1 text.
// LongAlbum comes out as "An Album Whose Name Runs Past " with its last space, the stump that must
// give way to the whole ID3v2 album.
std::string Field30(const std::string& Text) {
  std::string Field = Text.substr(0, 30);
  Field.resize(30, '\0');
  return Field;
}

// An ID3v1.1 block with the track in the comment's last byte.
std::string Id3v1(const std::string& Title, const std::string& Artist, const std::string& Album, int Track) {
  // Starts as thirty zero bytes, so the byte before the track number stays zero. That zero is what
  // tells ID3v1.1 from a comment that runs through the whole field.
  std::string Comment(30, '\0');
  // The track has a single byte, so numbers up to 255 fit.
  Comment[29] = static_cast<char>(Track);
  // The fields come to 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes, the fixed size of the block.
  return Id3v1Block({"TAG", Field30(Title), Field30(Artist), Field30(Album), "2001", Comment, 12});
}

// Runs corvane-cli, its output kept in Scratch; a run still going after
// half a minute has stalled, and is killed.
TCliResult RunWithin(const std::vector<std::string>& Arguments, const TTempTree& Scratch) {
  // Files and not pipes: a run that says a lot could fill a pipe and stop there while this process
  // waits for it to end, and that would look like a stall.
  const auto Open = [&Scratch](const char* Name) {
    return ::open(Scratch.Path(Name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  // Scratch is a tree apart from the one being walked, so these two files are neither seen by the
  // run nor searched for playlists.
  const int Out = Open("out"), Err = Open("err");
  const pid_t Child = StartCli(Arguments, Out, Err);
  ::close(Out);
  ::close(Err);
  TCliResult Result;
  // No value from AwaitCli becomes -1, which the test reads as a stalled run.
  Result.Status = AwaitCli(Child, std::chrono::seconds(30)).value_or(-1);
  // Read after the wait, when the child no longer adds to either file.
  Result.Out = Scratch.ReadFile("out");
  Result.Err = Scratch.ReadFile("err");
  return Result;
}

class TodaysCollection : public testing::TestWithParam<TTodayCase> {
protected:
  // Runs before the members are destroyed, and it has to: Tree cannot remove fat/ while a file
  // system is mounted on it. googletest calls it also when the test body ended early, so a failed
  // ASSERT does not leave the mount behind.
  void TearDown() override {
    if (FMounted) {
      EXPECT_EQ(RunProgram({"umount", Tree.Path("fat")}).Status, 0);
    }
  }

  // A fresh FAT file system of a few megabytes mounted at fat/; why not,
  // when this machine cannot (no root, no mkfs.vfat, no driver to mount it).
  std::optional<std::string> MountFat() {
    // The reasons are returned and not asserted, because a machine that cannot mount an image says
    // nothing about corvane-cli. The caller turns them into a skip.
    if (::geteuid() != 0) return "mounting a FAT image needs root";
    Tree.WriteFile("fat.img");
    // 16 << 20 is 16,777,216 bytes. truncate stretches the empty file without writing data, so on
    // file systems with sparse files the image takes up little room at first.
    if (::truncate(Tree.Path("fat.img").c_str(), 16 << 20) != 0) return "no room for a FAT image";
    const TCliResult Made = RunProgram({"mkfs.vfat", "-n", "MUSIC", Tree.Path("fat.img")});
    if (Made.Status != 0) return "mkfs.vfat (dosfstools) is missing or failed: " + Made.Err;
    Tree.MakeFolder("fat");
    // The kernel's driver where it has one, else the FUSE one (fusefat), which
    // refuses the same characters.
    const TCliResult Kernel =
        RunProgram({"mount", "-t", "vfat", "-o", "loop,utf8", Tree.Path("fat.img"), Tree.Path("fat")});
    // fusefat is started only when the kernel's mount failed, as || stops at the first success.
    // Whichever worked sets FMounted, and TearDown goes by that.
    FMounted = Kernel.Status == 0 || RunProgram({"fusefat", "-o", "rw+", Tree.Path("fat.img"), Tree.Path("fat")}).Status == 0;
    if (!FMounted) return "cannot mount a FAT image here (no vfat driver, no fusefat): " + Kernel.Err;
    return std::nullopt;
  }

  // Holds the folder the run walks: music/ for most rows, or the FAT image beside its mount point
  // fat/.
  TTempTree Tree;
  TTempTree Scratch;
  bool FMounted = false;
};

// Makes the row's files, runs the program over them once and compares the playlists found
// afterwards with the expected ones. A row thus judges what is on disk at the end, together with
// the status and an empty error output.
TEST_P(TodaysCollection, GetsItsNameAndEntries) {
  const TTodayCase& Row = GetParam();
  std::string Base = "music";
  if (Row.Target == TTarget::VfatImage) {
    // GTEST_SKIP returns from the function it stands in, so it has to be here in the test body.
    // Inside MountFat it would leave the helper alone and the test would go on without a mount.
    if (const std::optional<std::string> Why = MountFat()) GTEST_SKIP() << *Why;
    Base = "fat";
  }
  // Files are made in the order of the row. Several rows list later tracks first, so a program
  // that took files in the order they were made would fail them.
  for (const TEntry& Entry : Row.Entries) Make(Tree, Base + "/" + Entry.Path, Entry);
  std::vector<std::string> Arguments{"--every", "--quiet"};
  Arguments.insert(Arguments.end(), Row.Options.begin(), Row.Options.end());
  Arguments.push_back(Tree.Path(Base));

  const TCliResult Result = RunWithin(Arguments, Scratch);
  // Kept apart from an ordinary failure and ended here, since the output and playlists of a
  // stalled run are unfinished and comparing them would only hide the cause.
  ASSERT_NE(Result.Status, -1) << "the run stalled";
  EXPECT_EQ(Result.Status, 0) << Result.Err;
  // A good run under --quiet says nothing, so any warning fails the row even if its playlists are
  // right. This holds for the rows with a pipe and a cut copy too.
  EXPECT_EQ(Result.Err, "");
  TFiles Expected, Written;
  // The base folder goes in front of the keys to match the paths FindAll gives: "comp/x.m3u" is
  // looked up as "music/comp/x.m3u". Entries are absolute by default, hence the full root in the
  // bytes; the row with --relative has no {root} in its lines.
  for (const auto& [Path, Bytes] : Row.Playlists) Expected[Base + "/" + Path] = Expand(Bytes, Tree.Path(Base + "/"));
  // Searches the whole tree and not just the folders a row names, so a stray playlist is found as
  // well, for instance one under .Trash-1000.
  for (const std::string& Path : Tree.FindAll(".m3u")) Written[Path] = Tree.ReadFile(Path);
  // Comparing the maps covers paths and bytes together, so a missing, an extra and a differing
  // playlist all fail here, and the message shows both sides.
  EXPECT_EQ(Written, Expected);
}

// The parameters follow what rows need most, not the order of the fields: Number comes before
// AlbumArtist here and goes behind it in the result. They are all strings, so a swap would compile
// unnoticed. Numbers are passed as a tagger writes them, such as "1", "3/12", "A1" or nothing, and
// a disc such as "1/2" goes whole into one field.
TFixtureTexts Track(std::string Title, std::string Artist, std::string Album, std::string Number,
                    std::string AlbumArtist = {}, std::string Disc = {}) {
  return {std::move(Title), std::move(Artist), std::move(Album), std::move(AlbumArtist), std::move(Number),
          std::move(Disc), {}};
}

// Takes the texts by value and gives back the changed copy, so it can wrap a Track call inside a
// row. In the row on the name format "1999-04-01" and "1999" have to agree on the year 1999.
TFixtureTexts Dated(TFixtureTexts Texts, std::string Date) {
  Texts.Date = std::move(Date);
  return Texts;
}

// Tracks 1 to 12 of one album, named "Track N.mp3".
std::vector<TEntry> TwelveTracks() {
  // Counts down from 12, so neither the order of creation nor plain name order (1, 10, 11, 12, 2)
  // gives the expected list. The number carries its total, so "10/12" has to be read as 10.
  std::vector<TEntry> Entries;
  for (int N = 12; N >= 1; --N)
    Entries.push_back({"twelve/Track " + std::to_string(N) + ".mp3", TMade::Mp3,
                       Track("Song " + std::to_string(N), "Band", "Twelve", std::to_string(N) + "/12")});
  return Entries;
}

// Counts up on its own and does not sort what TwelveTracks made, so the expected order does not
// rest on a comparison that could share a mistake with the program.
std::vector<std::string> TwelveLines() {
  std::vector<std::string> Each;
  for (int N = 1; N <= 12; ++N) Each.push_back("{root}twelve/Track " + std::to_string(N) + ".mp3");
  return Each;
}

// 42 bytes, 12 more than an ID3v1 field holds.
const std::string LongAlbum = "An Album Whose Name Runs Past Thirty Bytes";

// Rows that look alike differ in what decides the outcome. Singles by three artists give
// "singles.m3u", by one "Anna - singles.m3u". Tracks tagged A1, A2, B1, D1 go by those numbers,
// but a plain 1, 2, 1, 2 repeats within the folder, so file names decide. The folder "Disk 2" wins
// over a disc tag of 1, while the folder Two takes its 2 from the tag. With --albums, set/ gets a
// playlist above its discs and artist/ gets none, as One and Two are different albums.
INSTANTIATE_TEST_SUITE_P(Rows, TodaysCollection, testing::Values(
    TTodayCase{"a compilation without an album artist is by various artists",
               {{"comp/01.mp3", TMade::Mp3, Track("One", "Anna", "Summer Hits", "1")},
                {"comp/02.mp3", TMade::Mp3, Track("Two", "Ben", "Summer Hits", "2")},
                {"comp/03.mp3", TMade::Mp3, Track("Three", "Cleo", "Summer Hits", "3")}},
               {{"comp/Various Artists - Summer Hits.m3u",
                 Lines({"{root}comp/01.mp3", "{root}comp/02.mp3", "{root}comp/03.mp3"})}}},
    TTodayCase{"a compilation with a shared album artist is by that artist",
               {{"mix/01.mp3", TMade::Mp3, Track("One", "Anna", "Mixtape", "1", "DJ Night")},
                {"mix/02.mp3", TMade::Mp3, Track("Two", "Ben feat. Cleo", "Mixtape", "2", "DJ Night")}},
               {{"mix/DJ Night - Mixtape.m3u", Lines({"{root}mix/01.mp3", "{root}mix/02.mp3"})}}},
    TTodayCase{"two discs of one album in two folders each name their disc",
               {{"set/CD1/01.flac", TMade::Flac, Track("A", "Band", "Set", "1", "", "1/2")},
                {"set/CD1/02.flac", TMade::Flac, Track("B", "Band", "Set", "2", "", "1/2")},
                {"set/CD2/01.flac", TMade::Flac, Track("C", "Band", "Set", "1", "", "2/2")}},
               {{"set/CD1/Band - Set (Disc 1).m3u", Lines({"{root}set/CD1/01.flac", "{root}set/CD1/02.flac"})},
                {"set/CD2/Band - Set (Disc 2).m3u", Lines({"{root}set/CD2/01.flac"})}}},
    TTodayCase{"a folder of singles is named after the folder",
               {{"singles/b.mp3", TMade::Mp3, Track("Hit", "Anna", "Hit - Single", "1")},
                {"singles/a.mp3", TMade::Mp3, Track("Tune", "Ben", "Tune - Single", "1")},
                {"singles/c.mp3", TMade::Mp3, Track("Song", "Cleo", "Song - Single", "1")}},
               {{"singles/singles.m3u", Lines({"{root}singles/a.mp3", "{root}singles/b.mp3", "{root}singles/c.mp3"})}}},
    TTodayCase{"japanese names in id3v2 4 name the playlist as they are",
               {{"jp/01.mp3", TMade::Mp3, Track("夜に駆ける", "ヨルシカ", "夏草が邪魔をする", "1")},
                {"jp/02.mp3", TMade::Mp3, Track("言って。", "ヨルシカ", "夏草が邪魔をする", "2")}},
               {{"jp/ヨルシカ - 夏草が邪魔をする.m3u", Lines({"{root}jp/01.mp3", "{root}jp/02.mp3"})}}},
    TTodayCase{"cyrillic names in id3v2 4 name the playlist as they are",
               {{"Кино/01.mp3", TMade::Mp3, Track("Группа крови", "Кино", "Группа крови", "1")},
                {"Кино/02.mp3", TMade::Mp3, Track("Закрой за мной дверь", "Кино", "Группа крови", "2")}},
               {{"Кино/Кино - Группа крови.m3u", Lines({"{root}Кино/01.mp3", "{root}Кино/02.mp3"})}}},
    TTodayCase{"a stale id3v1 unknown artist beside a full id3v2 gives way to it",
               {{"stale/01.mp3", TMade::Mp3, Track("One", "Band", "Record", "1"),
                 Id3v1("Track 01", "Unknown Artist", "Unknown Album", 1)},
                {"stale/02.mp3", TMade::Mp3, Track("Two", "Band", "Record", "2"),
                 Id3v1("Track 02", "Unknown Artist", "Unknown Album", 2)}},
               {{"stale/Band - Record.m3u", Lines({"{root}stale/01.mp3", "{root}stale/02.mp3"})}}},
    TTodayCase{"an id3v1 album cut to 30 bytes gives way to the whole id3v2 album",
               {{"long/01.mp3", TMade::Mp3, Track("One", "Band", LongAlbum, "1"), Id3v1("One", "Band", LongAlbum, 1)},
                {"long/02.mp3", TMade::Mp3, Track("Two", "Band", LongAlbum, "2"), Id3v1("Two", "Band", LongAlbum, 2)}},
               {{"long/Band - " + LongAlbum + ".m3u", Lines({"{root}long/01.mp3", "{root}long/02.mp3"})}}},
    TTodayCase{"a flac folder",
               {{"flac/02.flac", TMade::Flac, Track("Two", "Band", "Lossless", "2")},
                {"flac/01.flac", TMade::Flac, Track("One", "Band", "Lossless", "1")}},
               {{"flac/Band - Lossless.m3u", Lines({"{root}flac/01.flac", "{root}flac/02.flac"})}}},
    TTodayCase{"an ogg vorbis folder",
               {{"ogg/01.ogg", TMade::OggVorbis, Track("One", "Band", "Open", "1")},
                {"ogg/02.ogg", TMade::OggVorbis, Track("Two", "Band", "Open", "2")}},
               {{"ogg/Band - Open.m3u", Lines({"{root}ogg/01.ogg", "{root}ogg/02.ogg"})}}},
    TTodayCase{"an opus folder",
               {{"opus/01.opus", TMade::Opus, Track("One", "Band", "Small", "1")},
                {"opus/02.opus", TMade::Opus, Track("Two", "Band", "Small", "2")}},
               {{"opus/Band - Small.m3u", Lines({"{root}opus/01.opus", "{root}opus/02.opus"})}}},
    TTodayCase{"an m4a folder",
               {{"m4a/01.m4a", TMade::M4a, Track("One", "Band", "Bought", "1")},
                {"m4a/02.m4a", TMade::M4a, Track("Two", "Band", "Bought", "2")}},
               {{"m4a/Band - Bought.m3u", Lines({"{root}m4a/01.m4a", "{root}m4a/02.m4a"})}}},
    TTodayCase{"mixed types without track numbers are listed in one name order",
               {{"mixed/10 Late.m4a", TMade::M4a, Track("Late", "Band", "Mixed", "")},
                {"mixed/03 Outro.flac", TMade::Flac, Track("Outro", "Band", "Mixed", "")},
                {"mixed/02 Song.mp3", TMade::Mp3, Track("Song", "Band", "Mixed", "")},
                {"mixed/01 Intro.ogg", TMade::OggVorbis, Track("Intro", "Band", "Mixed", "")}},
               {{"mixed/Band - Mixed.m3u", Lines({"{root}mixed/01 Intro.ogg", "{root}mixed/02 Song.mp3",
                                                  "{root}mixed/03 Outro.flac", "{root}mixed/10 Late.m4a"})}}},
    TTodayCase{"track numbers come before file names",
               {{"numbered/a.mp3", TMade::Mp3, Track("Last", "Band", "Numbered", "2")},
                {"numbered/b.mp3", TMade::Mp3, Track("First", "Band", "Numbered", "1")}},
               {{"numbered/Band - Numbered.m3u", Lines({"{root}numbered/b.mp3", "{root}numbered/a.mp3"})}}},
    TTodayCase{"tracks 1 to 12 go in number order not 1 10 11 12 2", TwelveTracks(),
               {{"twelve/Band - Twelve.m3u", Lines(TwelveLines())}}},
    TTodayCase{"apple double files beside the tracks are not listed",
               {{"apple/01.flac", TMade::Flac, Track("One", "Band", "Copied", "1")},
                {"apple/._01.flac", TMade::AppleDouble},
                {"apple/02.flac", TMade::Flac, Track("Two", "Band", "Copied", "2")},
                {"apple/._02.flac", TMade::AppleDouble}},
               {{"apple/Band - Copied.m3u", Lines({"{root}apple/01.flac", "{root}apple/02.flac"})}}},
    TTodayCase{"a named pipe called x flac is neither opened nor listed and the run goes on",
               {{"pipe/01.flac", TMade::Flac, Track("One", "Band", "Piped", "1")},
                {"pipe/02.flac", TMade::Flac, Track("Two", "Band", "Piped", "2")},
                {"pipe/03.flac", TMade::Flac, Track("Three", "Band", "Piped", "3")},
                {"pipe/x.flac", TMade::NamedPipe},
                {"pipe/later/01.flac", TMade::Flac, Track("One", "Band", "Later", "1")}},
               {{"pipe/Band - Piped.m3u",
                 Lines({"{root}pipe/01.flac", "{root}pipe/02.flac", "{root}pipe/03.flac"})},
                {"pipe/later/Band - Later.m3u", Lines({"{root}pipe/later/01.flac"})}}},
    TTodayCase{"a hidden trash folder with music is not walked",
               {{".Trash-1000/files/Old/01.mp3", TMade::Mp3, Track("Gone", "Band", "Deleted", "1")},
                {"kept/01.mp3", TMade::Mp3, Track("Here", "Band", "Kept", "1")}},
               {{"kept/Band - Kept.m3u", Lines({"{root}kept/01.mp3"})}}},
    TTodayCase{"characters fat refuses in an album become underscores",
               {{"live/01.mp3", TMade::Mp3, Track("One", "Band", R"(Live: Who? "Me"*)", "1")}},
               {{"live/Band - Live_ Who_ _Me__.m3u", Lines({"{root}live/01.mp3"})}}},
    TTodayCase{"a run onto a fat file system never stops on a name",
               {{"live/01.mp3", TMade::Mp3, Track("One", "", R"(Live: Who? "Me"*)", "1")},
                {"plain/01.flac", TMade::Flac, Track("One", "Band", "Plain", "1")}},
               {{"live/Live_ Who_ _Me__.m3u", Lines({"{root}live/01.mp3"})},
                {"plain/Band - Plain.m3u", Lines({"{root}plain/01.flac"})}},
               {}, TTarget::VfatImage},
    TTodayCase{"types mp3 lists only the mp3 files",
               {{"types/01.mp3", TMade::Mp3, Track("One", "Band", "Both", "1")},
                {"types/02.flac", TMade::Flac, Track("Two", "Band", "Both", "2")},
                {"types/03.mp3", TMade::Mp3, Track("Three", "Band", "Both", "3")},
                {"flaconly/01.flac", TMade::Flac, Track("One", "Band", "Lossless", "1")}},
               {{"types/Band - Both.m3u", Lines({"{root}types/01.mp3", "{root}types/03.mp3"})}},
               {"--types", "mp3"}},
    TTodayCase{"extended entries give whole seconds and artist and title",
               {{"ext/01.mp3", TMade::Mp3, Track("One", "Band", "Timed", "1"), {}, 3},
                {"ext/02.flac", TMade::Flac, Track("Two", "Guest", "Timed", "2", "Band"), {}, 65},
                {"ext/03.ogg", TMade::OggVorbis, Track("Three", "", "Timed", "3"), {}, 7}},
               {{"ext/Band - Timed.m3u", Lines({"#EXTM3U", "#EXTINF:3,Band - One", "{root}ext/01.mp3",
                                                "#EXTINF:65,Guest - Two", "{root}ext/02.flac",
                                                "#EXTINF:7,Three", "{root}ext/03.ogg"})}},
               {"--extended"}},
    TTodayCase{"eol crlf gives the window's line ends under today's rules",
               {{"crlf/01.flac", TMade::Flac, Track("One", "Band", "Ends", "1")},
                {"crlf/02.flac", TMade::Flac, Track("Two", "Band", "Ends", "2")}},
               {{"crlf/Band - Ends.m3u", "{root}crlf/01.flac\r\n{root}crlf/02.flac\r\n"}},
               {"--eol", "crlf"}},
    TTodayCase{"a record numbered by side plays side by side",
               {{"lp/w.mp3", TMade::Mp3, Track("One", "Band", "Vinyl", "A1")},
                {"lp/x.mp3", TMade::Mp3, Track("Three", "Band", "Vinyl", "B1")},
                {"lp/y.mp3", TMade::Mp3, Track("Two", "Band", "Vinyl", "A2")},
                {"lp/a.mp3", TMade::Mp3, Track("Four", "Band", "Vinyl", "D1")}},
               {{"lp/Band - Vinyl.m3u",
                 Lines({"{root}lp/w.mp3", "{root}lp/y.mp3", "{root}lp/x.mp3", "{root}lp/a.mp3"})}}},
    TTodayCase{"numbers restarting on each side go by name not a1 b1 a2 b2",
               {{"sides/A1 Intro.flac", TMade::Flac, Track("Intro", "Band", "Sides", "1")},
                {"sides/A2 Song.flac", TMade::Flac, Track("Song", "Band", "Sides", "2")},
                {"sides/B1 Turn.flac", TMade::Flac, Track("Turn", "Band", "Sides", "1")},
                {"sides/B2 End.flac", TMade::Flac, Track("End", "Band", "Sides", "2")}},
               {{"sides/Band - Sides.m3u", Lines({"{root}sides/A1 Intro.flac", "{root}sides/A2 Song.flac",
                                                 "{root}sides/B1 Turn.flac", "{root}sides/B2 End.flac"})}}},
    TTodayCase{"a hidden track numbered 0 plays last",
               {{"hid/00 Hidden.mp3", TMade::Mp3, Track("Hidden", "Band", "Hid", "0")},
                {"hid/01 One.mp3", TMade::Mp3, Track("One", "Band", "Hid", "1")},
                {"hid/02 Two.mp3", TMade::Mp3, Track("Two", "Band", "Hid", "2")}},
               {{"hid/Band - Hid.m3u", Lines({"{root}hid/01 One.mp3", "{root}hid/02 Two.mp3", "{root}hid/00 Hidden.mp3"})}}},
    TTodayCase{"a cut copy whose tag cannot be read plays where its name's number puts it",
               {{"cut/01 - a.flac", TMade::Flac, Track("A", "Band", "Cut", "1")},
                {"cut/02 - b.flac", TMade::Flac, Track("B", "Band", "Cut", "2")},
                {"cut/03 - c.flac", TMade::Cut},
                {"cut/04 - d.flac", TMade::Flac, Track("D", "Band", "Cut", "4")}},
               {{"cut/Band - Cut.m3u", Lines({"{root}cut/01 - a.flac", "{root}cut/02 - b.flac", "{root}cut/03 - c.flac",
                                             "{root}cut/04 - d.flac"})}}},
    TTodayCase{"cd1 and cd2 folders without disc tags name their discs",
               {{"set/CD1/01.flac", TMade::Flac, Track("A", "Band", "Set", "1")},
                {"set/CD2/01.flac", TMade::Flac, Track("B", "Band", "Set", "1")}},
               {{"set/CD1/Band - Set (Disc 1).m3u", Lines({"{root}set/CD1/01.flac"})},
                {"set/CD2/Band - Set (Disc 2).m3u", Lines({"{root}set/CD2/01.flac"})}}},
    TTodayCase{"a disc number without a total in a titled disc folder names its disc",
               {{"box/Disc 1 - Early/01.flac", TMade::Flac, Track("A", "Band", "Box", "1", "", "1")},
                {"box/Disk 2/01.flac", TMade::Flac, Track("B", "Band", "Box", "1", "", "1")}},
               {{"box/Disc 1 - Early/Band - Box (Disc 1).m3u", Lines({"{root}box/Disc 1 - Early/01.flac"})},
                {"box/Disk 2/Band - Box (Disc 2).m3u", Lines({"{root}box/Disk 2/01.flac"})}}},
    TTodayCase{"an album every tagged file names wins over more untagged files",
               {{"half/01.mp3", TMade::Mp3, Track("A", "Band", "Most", "1")},
                {"half/02.mp3", TMade::Mp3, Track("B", "Band", "Most", "2")},
                {"half/03.mp3", TMade::Mp3},
                {"half/04.mp3", TMade::Mp3},
                {"half/05.mp3", TMade::Mp3}},
               {{"half/Band - Most.m3u", Lines({"{root}half/01.mp3", "{root}half/02.mp3", "{root}half/03.mp3",
                                              "{root}half/04.mp3", "{root}half/05.mp3"})}}},
    TTodayCase{"an album ending in dots keeps them before the extension",
               {{"dots/01.flac", TMade::Flac, Track("A", "Band", "And So It Goes...", "1")}},
               {{"dots/Band - And So It Goes....m3u", Lines({"{root}dots/01.flac"})}}},
    TTodayCase{"singles of one artist name the artist before the folder",
               {{"singles/b.mp3", TMade::Mp3, Track("Hit", "Anna", "Hit - Single", "1")},
                {"singles/a.mp3", TMade::Mp3, Track("Tune", "Anna", "Tune - Single", "1")}},
               {{"singles/Anna - singles.m3u", Lines({"{root}singles/a.mp3", "{root}singles/b.mp3"})}}},
    TTodayCase{"dsf and dsdiff files are named after their id3v2 tags",
               {{"dsd/02.dff", TMade::Dsdiff, Track("B", "Band", "High Rate", "2")},
                {"dsd/01.dsf", TMade::Dsf, Track("A", "Band", "High Rate", "1")}},
               {{"dsd/Band - High Rate.m3u", Lines({"{root}dsd/01.dsf", "{root}dsd/02.dff"})}}},
    TTodayCase{"a name format takes the album artist year and album",
               {{"fmt/01.mp3", TMade::Mp3, Dated(Track("A", "Guest", "Made", "1", "Band"), "1999-04-01")},
                {"fmt/02.mp3", TMade::Mp3, Dated(Track("B", "Band", "Made", "2", "Band"), "1999")}},
               {{"fmt/Band - 1999 - Made.m3u", Lines({"{root}fmt/01.mp3", "{root}fmt/02.mp3"})}},
               {"--name", "%albumartist% - %year% - %album%"}},
    TTodayCase{"a name format's empty fields leave no dangling dash and the name is made safe",
               {{"Odd: Folder/01.mp3", TMade::Mp3}, {"Odd: Folder/02.mp3", TMade::Mp3}},
               {{"Odd: Folder/Odd_ Folder.m3u", Lines({"{root}Odd: Folder/01.mp3", "{root}Odd: Folder/02.mp3"})}},
               {"--name", "%artist% - %album% %year%"}},
    TTodayCase{"an album kept as disc folders gets one playlist in disc then track order",
               {{"set/CD2/01.flac", TMade::Flac, Track("C", "Band", "Set", "1")},
                {"set/CD1/02.flac", TMade::Flac, Track("B", "Band", "Set", "2")},
                {"set/CD1/01.flac", TMade::Flac, Track("A", "Band", "Set", "1")}},
               {{"set/CD1/Band - Set (Disc 1).m3u", Lines({"{root}set/CD1/01.flac", "{root}set/CD1/02.flac"})},
                {"set/CD2/Band - Set (Disc 2).m3u", Lines({"{root}set/CD2/01.flac"})},
                {"set/Band - Set.m3u", Lines({"{root}set/CD1/01.flac", "{root}set/CD1/02.flac", "{root}set/CD2/01.flac"})}},
               {"--albums"}},
    TTodayCase{"an album playlist over disc folders tagged with their discs lists relative extended entries",
               {{"box/Disc Two/01.mp3", TMade::Mp3, Track("C", "Band", "Box", "1", "", "2/2"), {}, 5},
                {"box/Disc One/01.mp3", TMade::Mp3, Track("A", "Band", "Box", "1", "", "1/2"), {}, 3}},
               {{"box/Disc One/Band - Box (Disc 1).m3u", Lines({"#EXTM3U", "#EXTINF:3,Band - A", "01.mp3"})},
                {"box/Disc Two/Band - Box (Disc 2).m3u", Lines({"#EXTM3U", "#EXTINF:5,Band - C", "01.mp3"})},
                {"box/Band - Box.m3u", Lines({"#EXTM3U", "#EXTINF:3,Band - A", "Disc One/01.mp3", "#EXTINF:5,Band - C",
                                              "Disc Two/01.mp3"})}},
               {"--albums", "--relative", "--extended"}},
    TTodayCase{"albums only gives the set one playlist and its discs none",
               {{"set/CD2/01.flac", TMade::Flac, Track("C", "Band", "Set", "1")},
                {"set/CD1/01.flac", TMade::Flac, Track("A", "Band", "Set", "1")},
                {"lone/Disc 2/01.flac", TMade::Flac, Track("D", "Band", "Lone", "1")}},
               {{"set/Band - Set.m3u", Lines({"{root}set/CD1/01.flac", "{root}set/CD2/01.flac"})},
                {"lone/Disc 2/Band - Lone (Disc 2).m3u", Lines({"{root}lone/Disc 2/01.flac"})}},
               {"--albums-only"}},
    TTodayCase{"a name format names the album playlist too without its disc",
               {{"set/CD1/01.flac", TMade::Flac, Dated(Track("A", "Band", "Set", "1"), "2001")},
                {"set/CD2/01.flac", TMade::Flac, Dated(Track("B", "Band", "Set", "1"), "2001")}},
               {{"set/CD1/2001 - Set 1.m3u", Lines({"{root}set/CD1/01.flac"})},
                {"set/CD2/2001 - Set 2.m3u", Lines({"{root}set/CD2/01.flac"})},
                {"set/2001 - Set.m3u", Lines({"{root}set/CD1/01.flac", "{root}set/CD2/01.flac"})}},
               {"--albums", "--name", "%year% - %album% %disc%"}},
    TTodayCase{"folders of different albums get no album playlist",
               {{"artist/One/01.flac", TMade::Flac, Track("A", "Band", "One", "1", "", "1")},
                {"artist/Two/01.flac", TMade::Flac, Track("B", "Band", "Two", "1", "", "2")}},
               {{"artist/One/Band - One.m3u", Lines({"{root}artist/One/01.flac"})},
                {"artist/Two/Band - Two (Disc 2).m3u", Lines({"{root}artist/Two/01.flac"})}},
               {"--albums"}},
    TTodayCase{"parent playlists two levels up hold everything below in walk order",
               {{"Artist/Second/01.mp3", TMade::Mp3, Track("C", "Artist", "Second", "1")},
                {"Artist/First/02.mp3", TMade::Mp3, Track("B", "Artist", "First", "2")},
                {"Artist/First/01.mp3", TMade::Mp3, Track("A", "Artist", "First", "1")},
                {"Other/Only/01.mp3", TMade::Mp3, Track("D", "Other", "Only", "1")}},
               {{"Artist/First/Artist - First.m3u", Lines({"{root}Artist/First/01.mp3", "{root}Artist/First/02.mp3"})},
                {"Artist/Second/Artist - Second.m3u", Lines({"{root}Artist/Second/01.mp3"})},
                {"Other/Only/Other - Only.m3u", Lines({"{root}Other/Only/01.mp3"})},
                {"Artist/Artist.m3u", Lines({"{root}Artist/First/01.mp3", "{root}Artist/First/02.mp3",
                                             "{root}Artist/Second/01.mp3"})},
                {"Other/Other.m3u", Lines({"{root}Other/Only/01.mp3"})},
                {"music.m3u", Lines({"{root}Artist/First/01.mp3", "{root}Artist/First/02.mp3",
                                     "{root}Artist/Second/01.mp3", "{root}Other/Only/01.mp3"})}},
               {"--parents", "2"}},
    TTodayCase{"a folder with tracks of its own gets no parent playlist but the one above it does",
               {{"Artist/single.mp3", TMade::Mp3, Track("S", "Artist", "Single", "1")},
                {"Artist/Album/01.mp3", TMade::Mp3, Track("A", "Artist", "Album", "1")}},
               {{"Artist/Artist - Single.m3u", Lines({"{root}Artist/single.mp3"})},
                {"Artist/Album/Artist - Album.m3u", Lines({"{root}Artist/Album/01.mp3"})},
                {"music.m3u", Lines({"{root}Artist/single.mp3", "{root}Artist/Album/01.mp3"})}},
               {"--parents", "1"}},
    TTodayCase{"matroska audio and webm are listed and named after their folder",
               {{"Live Set/01 Open.mka", TMade::Mka}, {"Live Set/02 Close.webm", TMade::Mka},
                {"Live Set/03 Encore.mka", TMade::Mka}},
               {{"Live Set/Live Set.m3u", Lines({"{root}Live Set/01 Open.mka", "{root}Live Set/02 Close.webm",
                                                 "{root}Live Set/03 Encore.mka"})}}}),
    [](const testing::TestParamInfo<TTodayCase>& Info) { return TestName(Info.param.Says); });

}  // namespace
