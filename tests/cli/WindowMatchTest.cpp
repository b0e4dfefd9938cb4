// The window and corvane-cli with the same choices on the same tree write
// the same playlists, byte for byte.
#include "app/Unit1.h"

#include "AudioFixtures.h"
#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using TFiles = std::map<std::string, std::string>;

using corvane::TCollectionRules;

// Each row states its choices twice, as widget states for the window and as arguments for the
// command line. The two halves must agree, or the playlists differ because of the row and not
// because of the programs.
struct TMatchCase {
  std::string Says;
  bool Every, Central, Overwrite;
  int NamingIndex;
  std::vector<std::string> Arguments; // before the central folder and the root
  TCollectionRules Rules = TCollectionRules::Classic;
};
// GoogleTest finds this by argument-dependent lookup and prints the sentence for a failing row,
// where it would otherwise dump the struct's bytes.
void PrintTo(const TMatchCase& Row, std::ostream* Out) { *Out << Row.Says; }

class WindowAndCli : public testing::TestWithParam<TMatchCase> {
protected:
  WindowAndCli() {
    Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
    // A file name may hold a line break, but a playlist gives each path a line, so both programs
    // have to treat this name alike.
    Tree.WriteTaggedMp3("music/a/2\nfake.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/cd1/1.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/deep/x/y/1.mp3", "Blur", "Parklife");
    // Hostile tags: a slash, control bytes, climbing dots, Windows-1252.
    Tree.WriteTaggedMp3("music/hostile/1.mp3", "AC/DC\x01", "../../x\x93");
    // Opening a pipe that has no writer blocks, so a run that reads this .mp3 like a plain file
    // would hang. GoogleTest's ASSERT macros cannot be used in a constructor, hence EXPECT.
    EXPECT_EQ(::mkfifo(Tree.Path("music/hostile/2.mp3").c_str(), 0644), 0);
    Tree.WriteTaggedMp3("music/nl\nfolder/1.mp3", "Nl", "Folder");
    Tree.WriteFile("music/plain/1.mp3", "no tag");
    Tree.WriteTaggedMp3("music/own/1.mp3", "Own", "Playlist");
    Tree.WriteFile("music/own/mine.m3u", "mine\r\n");
    Tree.MakeFolder("central");
  }

  // What today's rules are for, beside the tree above: every audio type
  // with its own tags, ID3v2 alone, a compilation, two discs, and the
  // "._" files another system leaves beside each track.
  void WriteTodaysCollection() const {
    const struct {
      std::string Path;
      TFixtureTexts Texts;
    } Files[] = {
        {"today/flac/01.flac", {"Hunter", "Björk", "Homogenic", "", "1", "", ""}},
        {"today/flac/02.flac", {"Jóga", "Björk", "Homogenic", "", "2", "", ""}},
        {"today/ogg/1.ogg", {"Glósóli", "Sigur Rós", "Takk...", "", "1", "", ""}},
        {"today/opus/1.opus", {"Talk", "Coldplay", "X&Y", "", "1", "", ""}},
        {"today/m4a/1.m4a", {"Clocks", "Coldplay", "A Rush of Blood", "", "1", "", ""}},
        {"today/id3v2/CD1/02.mp3", {"Sexy Boy", "Air", "Moon Safari", "", "2", "1", "2"}},
        {"today/id3v2/CD1/01.mp3", {"La Femme", "Air", "Moon Safari", "", "1", "1", "2"}},
        {"today/id3v2/CD2/01.mp3", {"Kelly", "Air", "Moon Safari", "", "1", "2", "2"}},
        {"today/mix/1.mp3", {"One", "Alpha", "Summer Mix", "Various Artists", "1", "", ""}},
        {"today/mix/2.mp3", {"Two", "Beta", "Summer Mix", "Various Artists", "2", "", ""}},
        {"today/mix/3.mp3", {"Three", "Gamma", "Summer Mix", "Various Artists", "3", "", ""}},
    };
    for (const auto& File : Files) {
      const std::string Relative = "music/" + File.Path;
      const std::string Extension = Relative.substr(Relative.rfind('.'));
      // Each file is tagged under a plain name in a tree of its own, then its finished bytes are
      // copied to the row's path.
      const TTempTree Staging;
      const std::string Staged = "file" + Extension;  // TagLib goes by the extension
      Staging.WriteFile(Staged, Extension == ".flac" ? fixture::FlacAudio(1)
                                : Extension == ".ogg" ? fixture::OggVorbisAudio(1)
                                : Extension == ".opus" ? fixture::OpusAudio(1)
                                : Extension == ".m4a" ? fixture::M4aAudio(1)
                                                      : fixture::MpegAudio(1));
      TagAudioFile(Staging.Path(Staged), Extension == ".mp3" ? TFixtureTag::Id3v24 : TFixtureTag::Native, File.Texts);
      Tree.WriteFile(Relative, Staging.ReadFile(Staged));
      const std::size_t Slash = Relative.rfind('/');
      // For music/today/flac/01.flac this writes music/today/flac/._01.flac. The length 8 must be
      // given, since the literal begins with a zero byte and would otherwise make an empty string;
      // with the 4088 zeros the file is 4096 bytes long.
      Tree.WriteFile(Relative.substr(0, Slash + 1) + "._" + Relative.substr(Slash + 1),
                     std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(4088, '\0'));
    }
  }

  // Every playlist the run made, with its bytes; then they are removed so
  // the next run starts from the same tree.
  TFiles TakePlaylists() const {
    TFiles Found;
    for (const auto& Path : Tree.FindAll(".m3u")) {
      // This one belongs to the fixture and not to the run; removing it would give the second run
      // a different tree.
      if (Path == "music/own/mine.m3u") continue;
      Found[Path] = Tree.ReadFile(Path);
      Tree.Remove(Path);
    }
    return Found;
  }

  TTempTree Tree;
};

TEST_P(WindowAndCli, WriteTheSamePlaylists) {
  const auto& Row = GetParam();
  if (Row.Rules == TCollectionRules::Today) WriteTodaysCollection();
  {
    TForm1 Form;
    Form.show();
    Form.Menus.Choose(Row.Rules);
    Form.rootfolderEdit->setText(QString::fromStdString(Tree.Path("music")));
    Form.CheckBox1->setChecked(Row.Every);
    Form.CheckBox2->setChecked(Row.Central);
    Form.onefolderEdit->setText(QString::fromStdString(Tree.Path("central")));
    Form.CheckBox3->setChecked(Row.Overwrite);
    Form.RadioGroup1->SetItemIndex(Row.NamingIndex);
    Form.Button3->click();
    // The text is read straight after the click, so the run has to be over when click returns.
    ASSERT_EQ(Form.Label2->text(), "Finished");
  }
  // This has to come before the command line runs: with the window's playlists still in place, the
  // second run would not start from the same tree.
  const TFiles ByWindow = TakePlaylists();

  std::vector<std::string> Arguments = Row.Arguments;
  // The temporary path is not known when the rows are built, so it is added here.
  if (Row.Central) Arguments.insert(Arguments.end(), {"--central", Tree.Path("central")});
  Arguments.push_back(Tree.Path("music"));
  const TCliResult Result = RunCli(Arguments);
  ASSERT_EQ(Result.Status, 0) << Result.Err;
  const TFiles ByCli = TakePlaylists();

  // Two empty results would compare equal, so a least number of playlists is asked for as well.
  EXPECT_GE(ByWindow.size(), 6u);
  EXPECT_EQ(ByCli, ByWindow);
  if (Row.Rules == TCollectionRules::Today) {
    // The window did run today's rules: FLAC listed, "._" files not, LF line ends.
    std::string All;
    for (const auto& [Path, Bytes] : ByWindow) All += Bytes;
    // The newline is part of the search, so a line ending in CR LF would not match.
    EXPECT_NE(All.find("/today/flac/01.flac\n"), std::string::npos) << All;
    EXPECT_EQ(All.find("/._"), std::string::npos) << All;
    EXPECT_EQ(All.find('\r'), std::string::npos) << All;
  }
}

// NamingIndex 0 goes with names from tags and 1 with --folder-names. Classic rows pass --classic,
// while today's rows pass no argument for the rules. The values false, true, true, 1 thus mean no
// --every, a central folder, --overwrite and --folder-names.
INSTANTIATE_TEST_SUITE_P(Rows, WindowAndCli, testing::Values(
    TMatchCase{"every folder and central named by tags", true, true, false, 0, {"--classic", "--every", "--quiet"}},
    TMatchCase{"central only named by folders overwriting", false, true, true, 1, {"--classic", "--folder-names", "--overwrite", "--quiet"}},
    TMatchCase{"every folder named by tags overwriting", true, false, true, 0, {"--classic", "--every", "--overwrite", "--quiet"}},
    TMatchCase{"today's rules every folder and central named by tags", true, true, false, 0, {"--every", "--quiet"},
               TCollectionRules::Today},
    TMatchCase{"today's rules central only named by folders overwriting", false, true, true, 1,
               {"--folder-names", "--overwrite", "--quiet"}, TCollectionRules::Today}),
    [](const testing::TestParamInfo<TMatchCase>& Info) { return TestName(Info.param.Says); });

} // namespace
