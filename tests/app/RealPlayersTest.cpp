// Real MPEG audio through the whole program, and every playlist it writes
// played back by a real decoder.
#include "app/Unit1.h"

#include "Id3v1Block.h"
#include "TempTree.h"
#include "ToneWav.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct TRun {
  // -1 stands for a tool that crashed or gave no result in time.
  int ExitCode;
  std::string Output;
};

TRun RunTool(const QString& Program, const QStringList& Arguments) {
  QProcess Process;
  // Error output joins normal output, so one string serves both the counting and the failure
  // messages.
  Process.setProcessChannelMode(QProcess::MergedChannels);
  Process.start(Program, Arguments);
  // Also false when the program cannot be started, for example because it is not installed. The
  // limit is 60 seconds.
  if (!Process.waitForFinished(60000)) return {-1, "did not finish: " + Program.toStdString()};
  return {Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1,
          Process.readAll().toStdString()};
}

int Occurrences(const std::string& Text, const std::string& Word) {
  int Count = 0;
  // The search resumes one character after the last hit, so overlapping hits would count too.
  for (auto At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 1)) ++Count;
  return Count;
}

TEST(RealPlayers, DecodeEveryEntryOfEveryPlaylistCorvaneWrites) {
  TTempTree Tree;
  Tree.WriteFile("tone.wav", ToneWav());
  const TRun Encoded = RunTool("lame", {"--silent", QString::fromStdString(Tree.Path("tone.wav")),
                                        QString::fromStdString(Tree.Path("tone.mp3"))});
  ASSERT_EQ(Encoded.ExitCode, 0) << Encoded.Output;
  const std::string Audio = Tree.ReadFile("tone.mp3");

  const struct {
    // File is UTF-8 while the tags are single-byte Latin-1: the same letter is C3 B6 in the path
    // and F6 in the tag. The last track has an empty tag, so its playlist is named after the
    // folder, Various.
    std::string File, Artist, Album;
  } Tracks[] = {
      {"music/Abba/Gold/01 Dancing Queen.mp3", "Abba", "Gold"},
      {"music/Abba/Gold/02 Waterloo.mp3", "Abba", "Gold"},
      {"music/Bj\xC3\xB6rk/Debut/01 Human Behaviour.mp3", "Bj\xF6rk", "Debut"},
      {"music/Various/track #1 & more.mp3", "", ""},
  };
  // An ID3v1 tag sits at the very end of an MP3 file, so it is appended to the encoded audio.
  for (const auto& Track : Tracks) Tree.WriteFile(Track.File, Audio + Id3v1Block({.Artist = Track.Artist, .Album = Track.Album}));
  Tree.MakeFolder("central");

  TForm1 Form;
  Form.rootfolderEdit->setText(QString::fromStdString(Tree.Path("music")));
  Form.CheckBox1->setChecked(true);
  Form.CheckBox2->setChecked(true);
  Form.onefolderEdit->setText(QString::fromStdString(Tree.Path("central")));
  Form.Button3->click();
  ASSERT_EQ(Form.Label2->text(), "Finished");
  // Three album folders count as three playlists, although two destinations make six files.
  EXPECT_EQ(Form.nroplaylabel->text(), "3");

  const std::vector<std::string> Playlists = Tree.FindAll(".m3u");
  ASSERT_EQ(Playlists, (std::vector<std::string>{"central/Abba - Gold.m3u", "central/Bj\xC3\xB6rk - Debut.m3u",
                                                 "central/Various.m3u", "music/Abba/Gold/Abba - Gold.m3u",
                                                 "music/Bj\xC3\xB6rk/Debut/Bj\xC3\xB6rk - Debut.m3u",
                                                 "music/Various/Various.m3u"}));
  for (const std::string& Playlist : Playlists) {
    // Each entry ends in CR LF, so the line ends give the number of tracks the player must open.
    const int Entries = Occurrences(Tree.ReadFile(Playlist), "\r\n");
    const TRun Played = RunTool("mpg123", {"-t", "-@", QString::fromStdString(Tree.Path(Playlist))});
    EXPECT_EQ(Played.ExitCode, 0) << Playlist << "\n" << Played.Output;
    // Compared with the entry count, because a good exit code by itself would not show that no
    // entry was passed over.
    EXPECT_EQ(Occurrences(Played.Output, "Decoding of "), Entries) << Playlist << "\n" << Played.Output;
  }
}

} // namespace
