// The window and corvane-cli with the same choices on the same tree write
// the same playlists, byte for byte.
#include "app/Unit1.h"

#include "CliProcess.h"
#include "TempTree.h"
#include "TestName.h"

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

namespace {

using TFiles = std::map<std::string, std::string>;

// One set of choices stated twice, as states of the form's controls and as command line arguments.
// The two halves have to mean the same thing in each row, or the comparison says nothing.
struct TMatchCase {
  std::string Says;
  bool Every, Central, Overwrite;
  int NamingIndex;
  std::vector<std::string> Arguments; // before the central folder and the root
};
void PrintTo(const TMatchCase& Row, std::ostream* Out) { *Out << Row.Says; }

class WindowAndCli : public testing::TestWithParam<TMatchCase> {
protected:
  WindowAndCli() {
    Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
    // A line feed inside the file name, so the name would break into two lines if written to a
    // playlist as it is.
    Tree.WriteTaggedMp3("music/a/2\nfake.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/cd1/1.mp3", "Abba", "Gold");
    Tree.WriteTaggedMp3("music/deep/x/y/1.mp3", "Blur", "Parklife");
    // Hostile tags: a slash, control bytes, climbing dots, Windows-1252.
    Tree.WriteTaggedMp3("music/hostile/1.mp3", "AC/DC\x01", "../../x\x93");
    // A FIFO with an mp3 name. A plain blocking open for reading waits for a writer, and none ever
    // comes, so a run that opened it would hang.
    EXPECT_EQ(::mkfifo(Tree.Path("music/hostile/2.mp3").c_str(), 0644), 0);
    Tree.WriteTaggedMp3("music/nl\nfolder/1.mp3", "Nl", "Folder");
    Tree.WriteFile("music/plain/1.mp3", "no tag");
    Tree.WriteTaggedMp3("music/own/1.mp3", "Own", "Playlist");
    Tree.WriteFile("music/own/mine.m3u", "mine\r\n");
    Tree.MakeFolder("central");
  }

  // Every playlist the run made, with its bytes; then they are removed so
  // the next run starts from the same tree.
  TFiles TakePlaylists() const {
    TFiles Found;
    for (const auto& Path : Tree.FindAll(".m3u")) {
      // This playlist belongs to the starting tree, so it is neither collected nor removed and the
      // second run meets it too.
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
  {
    // The inner block destroys the form before the playlists are taken and the command line runs.
    TForm1 Form;
    Form.show();
    Form.rootfolderEdit->setText(QString::fromStdString(Tree.Path("music")));
    Form.CheckBox1->setChecked(Row.Every);
    Form.CheckBox2->setChecked(Row.Central);
    Form.onefolderEdit->setText(QString::fromStdString(Tree.Path("central")));
    Form.CheckBox3->setChecked(Row.Overwrite);
    Form.RadioGroup1->SetItemIndex(Row.NamingIndex);
    Form.Button3->click();
    // Read straight after the click, with no event loop in between, so the run has to be complete
    // when click() returns.
    ASSERT_EQ(Form.Label2->text(), "Finished");
  }
  // Has to come before RunCli: taking the playlists also clears them away, and leftovers would
  // otherwise be met by the second run and counted as its output.
  const TFiles ByWindow = TakePlaylists();

  std::vector<std::string> Arguments = Row.Arguments;
  // The root goes last. The second row becomes --classic --folder-names --overwrite --quiet
  // --central, then the central folder, then the music folder.
  if (Row.Central) Arguments.insert(Arguments.end(), {"--central", Tree.Path("central")});
  Arguments.push_back(Tree.Path("music"));
  const TCliResult Result = RunCli(Arguments);
  ASSERT_EQ(Result.Status, 0) << Result.Err;
  const TFiles ByCli = TakePlaylists();

  // Two empty maps are equal, so without this lower bound two runs that wrote nothing would pass.
  EXPECT_GE(ByWindow.size(), 6u);
  EXPECT_EQ(ByCli, ByWindow);
}

INSTANTIATE_TEST_SUITE_P(Rows, WindowAndCli, testing::Values(
    TMatchCase{"every folder and central named by tags", true, true, false, 0, {"--classic", "--every", "--quiet"}},
    TMatchCase{"central only named by folders overwriting", false, true, true, 1, {"--classic", "--folder-names", "--overwrite", "--quiet"}},
    TMatchCase{"every folder named by tags overwriting", true, false, true, 0, {"--classic", "--every", "--overwrite", "--quiet"}}),
    [](const testing::TestParamInfo<TMatchCase>& Info) { return TestName(Info.param.Says); });

} // namespace
