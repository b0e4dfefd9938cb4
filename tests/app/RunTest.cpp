// Whole runs through the real window on temporary trees.
#include "app/ErrorBox.h"
#include "app/Unit1.h"
#include "base/ScopeExit.h"
#include "io/FileSystemCalls.h"
#include "playlist/RunPresenter.h"

#include "ModalDriver.h"
#include "TempTree.h"
#include "TestName.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <cerrno>

#include <memory>
#include <set>

namespace {

using TFiles = std::set<std::string>;

// Each test builds a small tree of tagged files, sets the form's widgets as a user would, clicks
// the start button and then compares labels and playlists on disk with what the run should leave.
// The click returns only when the run is over, so checks can follow it directly. For the same
// reason an expected message box has to be registered with a modal driver before the click, and
// anything that must happen during the walk goes through AfterFile.
class RunTest : public testing::Test {
protected:
  RunTest() {
    // A child of a hidden window reports isVisible() as false, so without this the check in
    // ExpectIdle that the busy bar is hidden would pass whatever the run did.
    Form->show();
    // Every entry gets its pump, so queued input lands where a test puts it.
    Form->Pump().SetMinimumInterval(std::chrono::milliseconds(0));
    Form->rootfolderEdit->setText(QString::fromStdString(Tree.Path("music")));
    Tree.MakeFolder("central");
  }

  // Also ticks CheckBox2, so a test that wants the text but not the option has to untick it
  // afterwards, as RunChecks does.
  void UseCentralFolder(const std::string& Text) {
    Form->CheckBox2->setChecked(true);
    Form->onefolderEdit->setText(QString::fromStdString(Text));
  }

  // Runs Action after the Nth file the finder reports, inside the walk.
  void AfterFile(int N, std::function<void()> Action) {
    // The init-capture copies the form's own handler before the assignment replaces it, so the
    // form still receives each file. Count lives in the closure and is not reset between runs, so
    // Action happens once, at the Nth file counted since this call.
    Form->FindFile1.OnFileFound = [this, N, Action, Handler = Form->FindFile1.OnFileFound,
                                   Count = 0](auto&&... Args) mutable {
      // The form's handler goes first: when Action runs, file N has already been counted and added
      // to its folder.
      Handler(Args...);
      if (++Count == N) Action();
    };
  }

  void Start() { Form->Button3->click(); }

  // Folders a, b, c of two files each, tagged "a - X" and so on.
  void WriteThreeAlbumsOfTwoFiles() const {
    // Six files in all, and the third one walked is b/1.mp3. AfterFile(3) therefore acts when
    // folder a is complete, b has one of its two files and c has not been reached.
    for (const std::string Folder : {"a", "b", "c"})
      for (const char* File : {"/1.mp3", "/2.mp3"}) Tree.WriteTaggedMp3("music/" + Folder + File, Folder, "X");
  }

  // Every playlist under the tree, relative to it.
  TFiles Playlists() const {
    // A set makes comparisons independent of the order in which the tree is searched, and a
    // missing or an extra playlist both fail the test.
    TFiles Found;
    for (const auto& Path : Tree.FindAll(".m3u")) Found.insert(Path);
    return Found;
  }

  // Checks that the controls are back as they were before the run. The central folder's edit and
  // button are compared with CheckBox2 rather than with a fixed value, so the check holds with
  // central saving on or off.
  void ExpectIdle(const char* Status) const {
    EXPECT_EQ(Form->Button3->text(), "Start");
    EXPECT_EQ(Form->Label2->text(), Status);
    EXPECT_FALSE(Form->WaitingGradient1->isVisible());
    EXPECT_FALSE(Form->WaitingGradient1->Animating());
    EXPECT_TRUE(Form->GroupBox1->isEnabled());
    EXPECT_TRUE(Form->rootfolderEdit->isEnabled());
    EXPECT_EQ(Form->onefolderEdit->isEnabled(), Form->CheckBox2->isChecked());
    EXPECT_EQ(Form->Button2->isEnabled(), Form->CheckBox2->isChecked());
  }

  // Takes text, not numbers, because the labels are empty until a run fills them: "" means no run
  // has begun, while "0" is the result of a run that found nothing.
  void ExpectCounters(const char* Mp3, const char* Playlists) const {
    EXPECT_EQ(Form->nromp3label->text(), Mp3);
    EXPECT_EQ(Form->nroplaylabel->text(), Playlists);
  }

  // Declared before Form so that it is built first and destroyed last; the window is gone before
  // its temporary folder is.
  TTempTree Tree;
  std::unique_ptr<TForm1> Form = std::make_unique<TForm1>();
};

TEST_F(RunTest, RootWithoutMp3FilesFinishesWithZeroCounters) {
  Tree.WriteFile("music/a/cover.jpg", "x");
  Form->CheckBox1->setChecked(true);
  Start();
  ExpectIdle("Finished");
  ExpectCounters("0", "0");
  EXPECT_EQ(Playlists(), TFiles{});
}

// Folders a and b/c each get a playlist beside their tracks and one in the central folder: four
// files on disk, yet the counter reads 2 because it counts folders served, not files written.
TEST_F(RunTest, BothDestinationsWriteTwoFilesButCountOnePlaylistPerFolder) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/b/c/1.mp3", "Blur", "Parklife");
  Tree.WriteFile("music/b/notes.txt", "x");
  Form->CheckBox1->setChecked(true);
  UseCentralFolder(Tree.Path("central"));
  Start();
  ExpectIdle("Finished");
  ExpectCounters("3", "2");
  EXPECT_EQ(Playlists(), (TFiles{"music/a/Abba - Gold.m3u", "central/Abba - Gold.m3u",
                                 "music/b/c/Blur - Parklife.m3u", "central/Blur - Parklife.m3u"}))
      << "a folder holding only subfolders gets no playlist of its own";
}

TEST_F(RunTest, PlaylistHoldsTheWalkedPathsInOrderWithCrLfAndNothingElse) {
  // Written in the reverse of the expected order, so a playlist in order of creation would fail.
  // The capitals in the other file's extension check that matching ignores case.
  Tree.WriteTaggedMp3("music/Album/02 b.mp3", "A", "B");
  Tree.WriteTaggedMp3("music/Album/01 a.MP3", "A", "B");
  Tree.WriteFile("music/Album/cover.jpg", "x");
  Form->CheckBox1->setChecked(true);
  // The root ends in a separator here; the expected lines would not match if the walk added a
  // second one, as in "music//Album".
  Form->rootfolderEdit->setText(QString::fromStdString(Tree.Path("music/")));
  Start();
  EXPECT_EQ(Tree.ReadFile("music/Album/A - B.m3u"),
            Tree.Path("music/Album/01 a.MP3") + "\r\n" + Tree.Path("music/Album/02 b.mp3") + "\r\n");
}

// One row of the naming table. NamingIndex is the choice in RadioGroup1, where 0 names by tag and
// 1 by folder; Artist and Album tag the second file; Expected is the bare file name, without its
// folder.
struct TNamingCase {
  const char* Says;
  int NamingIndex;
  std::string Artist, Album, Expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's sentence in failures
// instead of the bytes of the struct.
void PrintTo(const TNamingCase& Row, std::ostream* Out) { *Out << Row.Says; }

class RunNaming : public RunTest, public testing::WithParamInterface<TNamingCase> {};

// The first file is tagged "Other - Tag", so a name taken from the first tag fails the rows. With
// an empty second tag the result is Folder.m3u: the earlier tag is not used as a substitute.
TEST_P(RunNaming, NamesThePlaylistFromTheLastTagOrTheFolder) {
  Tree.WriteTaggedMp3("music/Folder/1.mp3", "Other", "Tag");
  Tree.WriteTaggedMp3("music/Folder/2.mp3", GetParam().Artist, GetParam().Album);
  Form->CheckBox1->setChecked(true);
  Form->RadioGroup1->SetItemIndex(GetParam().NamingIndex);
  Start();
  EXPECT_EQ(Playlists(), TFiles{"music/Folder/" + GetParam().Expected});
}

// In the slash row each "/" becomes "_" and the dots stay: "AC/DC" and "../../x" give "AC_DC -
// .._.._x.m3u", a single file name that cannot lead out of the folder.
INSTANTIATE_TEST_SUITE_P(Rows, RunNaming, testing::Values(
    TNamingCase{"full tag names it", 0, "Abba", "Gold", "Abba - Gold.m3u"},
    TNamingCase{"empty tag falls back to the folder", 0, "", "", "Folder.m3u"},
    TNamingCase{"album only starts with the separator", 0, "", "Gold", " - Gold.m3u"},
    TNamingCase{"artist only ends with the separator", 0, "Abba", "", "Abba - .m3u"},
    TNamingCase{"slash in a tag stays in the folder", 0, "AC/DC", "../../x", "AC_DC - .._.._x.m3u"},
    TNamingCase{"folder naming ignores the tag", 1, "Abba", "Gold", "Folder.m3u"}),
    [](const testing::TestParamInfo<TNamingCase>& Info) { return TestName(Info.param.Says); });

// In the first run folder a is passed over for its mine.m3u, though its track still counts: 2
// files, 1 playlist. With central saving on, a is served in the central folder only and still gets
// no second playlist of its own, so the count becomes 2.
TEST_F(RunTest, FolderWithAPlaylistIsSkippedUnlessCentralSavingIsOn) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteFile("music/a/mine.m3u", "mine\r\n");
  Tree.WriteTaggedMp3("music/b/1.mp3", "Blur", "Parklife");
  Form->CheckBox1->setChecked(true);
  Start();
  ExpectCounters("2", "1");
  EXPECT_EQ(Playlists(), (TFiles{"music/a/mine.m3u", "music/b/Blur - Parklife.m3u"}));

  // Without this, b would already hold a playlist at the second run, and finding that file
  // afterwards would not show that the second run wrote it.
  Tree.Remove("music/b/Blur - Parklife.m3u");
  UseCentralFolder(Tree.Path("central"));
  Start();
  ExpectCounters("2", "2");
  EXPECT_EQ(Playlists(), (TFiles{"music/a/mine.m3u", "central/Abba - Gold.m3u", "music/b/Blur - Parklife.m3u",
                                 "central/Blur - Parklife.m3u"}));
  EXPECT_EQ(Tree.ReadFile("music/a/mine.m3u"), "mine\r\n");
}

TEST_F(RunTest, OverwritingReplacesTheSameNamedPlaylistAndLeavesOthersAlone) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteFile("music/a/Abba - Gold.m3u", "stale\r\n");
  Tree.WriteFile("music/a/mine.m3u", "mine\r\n");
  Form->CheckBox1->setChecked(true);
  // This option makes the run write into a folder that already holds playlists, which the test
  // above shows being skipped without it.
  Form->CheckBox3->setChecked(true);
  Start();
  ExpectCounters("1", "1");
  EXPECT_EQ(Tree.ReadFile("music/a/Abba - Gold.m3u"), Tree.Path("music/a/1.mp3") + "\r\n");
  EXPECT_EQ(Tree.ReadFile("music/a/mine.m3u"), "mine\r\n");
}

TEST_F(RunTest, CentralFolderTextEndingInASeparatorStillReachesTheFolder) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  UseCentralFolder(Tree.Path("central/"));
  Start();
  EXPECT_EQ(Playlists(), TFiles{"central/Abba - Gold.m3u"});
}

// One refused start. Every and Central are the two destination boxes; an empty CentralText or Root
// leaves that edit empty instead of pointing it at the tree itself.
struct TCheckCase {
  const char* Says;
  bool Every, Central;
  std::string CentralText, Root, Message;
};
void PrintTo(const TCheckCase& Row, std::ostream* Out) { *Out << Row.Says; }

class RunChecks : public RunTest, public testing::WithParamInterface<TCheckCase> {};

TEST_P(RunChecks, RefuseToStartWithAMessageAndChangeNothing) {
  const auto& Row = GetParam();
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Form->CheckBox1->setChecked(Row.Every);
  UseCentralFolder(Row.CentralText.empty() ? "" : Tree.Path(Row.CentralText));
  // Has to come after UseCentralFolder, which ticks the box; the rows with Central false would
  // otherwise start with it on.
  Form->CheckBox2->setChecked(Row.Central);
  Form->rootfolderEdit->setText(Row.Root.empty() ? "" : QString::fromStdString(Tree.Path(Row.Root)));
  QString Shown;
  TModalDriver Driver;
  // Registered before Start because the box is modal and opens inside the click. The handler must
  // close it, or the click would not return.
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    EXPECT_EQ(static_cast<QMessageBox&>(Box).icon(), QMessageBox::NoIcon);
    CloseWindow(Box);
  });
  Start();
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(), Row.Message);
  EXPECT_EQ(Form->Button3->text(), "Start");
  // "Working" is the label's text before a first run, so together with the empty counters it shows
  // that the refusal came before the run touched the window.
  EXPECT_EQ(Form->Label2->text(), "Working");
  ExpectCounters("", "");
  EXPECT_TRUE(Form->GroupBox1->isEnabled());
  EXPECT_EQ(Playlists(), TFiles{});
}

// Rows with several faults at once fix the order of the checks. The first lacks both the central
// folder and a root and reports the central folder; the third lacks a destination and a root and
// reports the destination. The root is thus checked last.
INSTANTIATE_TEST_SUITE_P(Rows, RunChecks, testing::Values(
    TCheckCase{"missing central folder comes first", false, true, "nowhere", "", "Central playlist folder doesn't exists"},
    TCheckCase{"empty central folder is missing", true, true, "", "music", "Central playlist folder doesn't exists"},
    TCheckCase{"no destination chosen", false, false, "", "", "Choose the place where to save playlists"},
    TCheckCase{"no root folder", true, false, "", "", "You must choose root folder"}),
    [](const testing::TestParamInfo<TCheckCase>& Info) { return TestName(Info.param.Says); });

TEST_F(RunTest, CancelDuringTheWalkKeepsWhatWasMadeAndDropsTheFolderInProgress) {
  WriteThreeAlbumsOfTwoFiles();
  Form->CheckBox1->setChecked(true);
  // Queued, so the click arrives through the event pump during the walk as a user's would, not
  // from inside the finder's callback. While a run is on, the same button cancels it.
  AfterFile(3, [this] { QMetaObject::invokeMethod(Form->Button3, &QPushButton::click, Qt::QueuedConnection); });
  Start();
  ExpectIdle("Cancelled...");
  // Three files were seen, but only folder a was complete. The one track already gathered for b is
  // dropped, so one playlist is counted and written.
  ExpectCounters("3", "1");
  EXPECT_EQ(Playlists(), TFiles{"music/a/a - X.m3u"});
}

TEST_F(RunTest, TheRulesCannotChangeDuringARunAsTheOptionsCannot) {
  WriteThreeAlbumsOfTwoFiles();
  Form->CheckBox1->setChecked(true);
  // Starts as true so that the test fails if the action is never reached.
  bool EnabledDuringTheWalk = true;
  AfterFile(3, [&] { EnabledDuringTheWalk = Form->Menus.Rules->menuAction()->isEnabled(); });
  Start();
  EXPECT_FALSE(EnabledDuringTheWalk);
  EXPECT_TRUE(Form->Menus.Rules->menuAction()->isEnabled());
  EXPECT_TRUE(Form->Menus.Help->menuAction()->isEnabled());
}

// Each run follows the rules chosen when it starts, whatever the last one followed.
TEST_F(RunTest, EachRunFollowsTheRulesChosenWhenItStarts) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  // The length 4 is needed because the literal begins with a NUL, at which a plain conversion to
  // std::string would stop. The expected texts below show that the classic rules list this file
  // and today's rules leave it out.
  Tree.WriteFile("music/a/._1.mp3", std::string("\x00\x05\x16\x07", 4) + std::string(60, '\0'));
  Form->CheckBox1->setChecked(true);
  // The three runs write the same playlist name in the same folder; without overwriting, the later
  // ones would find a playlist there and skip the folder.
  Form->CheckBox3->setChecked(true);
  const std::string Track = Tree.Path("music/a/1.mp3"), Junk = Tree.Path("music/a/._1.mp3");
  // The classic rules list in the listing's order, which the file system decides.
  const struct {
    // The playlist's complete text must equal one member of this set, so line ends are compared as
    // well as entries.
    QAction* Rules;
    std::set<std::string> Playlists;
  } Runs[] = {
      {Form->Menus.TodaysRules, {Track + "\n"}},
      {Form->Menus.ClassicRules, {Junk + "\r\n" + Track + "\r\n", Track + "\r\n" + Junk + "\r\n"}},
      {Form->Menus.TodaysRules, {Track + "\n"}},
  };
  for (const auto& Run : Runs) {
    Run.Rules->trigger();
    Start();
    ExpectIdle("Finished");
    EXPECT_TRUE(Run.Playlists.contains(Tree.ReadFile("music/a/Abba - Gold.m3u")))
        << Run.Rules->text().toStdString() << ": " << Tree.ReadFile("music/a/Abba - Gold.m3u");
  }
}

// corvane-cli ends with exit 2 there; the window says the same in its error box.
TEST_F(RunTest, UnderTodaysRulesARootThatIsNotAFolderIsAnErrorAndNothingRuns) {
  Tree.WriteFile("music/a.mp3", "x");
  Form->rootfolderEdit->setText(QString::fromStdString(Tree.Path("music/a.mp3")));
  Form->CheckBox1->setChecked(true);
  Form->Menus.TodaysRules->trigger();
  QString Shown;
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    // The critical icon sets this error apart from the refusals in RunChecks, whose box has no
    // icon.
    EXPECT_EQ(static_cast<QMessageBox&>(Box).icon(), QMessageBox::Critical);
    CloseWindow(Box);
  });
  Start();
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(), "no such folder: " + Tree.Path("music/a.mp3") + ".");
  EXPECT_EQ(Form->Label2->text(), "Working") << "no run began";
  ExpectCounters("", "");
  EXPECT_TRUE(Form->GroupBox1->isEnabled());
}

TEST_F(RunTest, ClosingTheWindowDuringTheWalkWritesTheFolderInProgress) {
  WriteThreeAlbumsOfTwoFiles();
  Form->CheckBox1->setChecked(true);
  // Closing differs from cancelling at the same point: b is finished with the one track found so
  // far, giving 2 playlists instead of 1, and the label reads "Finished".
  AfterFile(3, [this] { Form->close(); });
  Start();
  ExpectCounters("3", "2");
  EXPECT_EQ(Form->Label2->text(), "Finished");
  EXPECT_EQ(Playlists(), (TFiles{"music/a/a - X.m3u", "music/b/b - X.m3u"}));
  EXPECT_EQ(Tree.ReadFile("music/b/b - X.m3u"), Tree.Path("music/b/1.mp3") + "\r\n");
}

TEST_F(RunTest, WriteErrorIsShownAndTheWindowReturnsToIdle) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  // A folder standing at the playlist's own path makes creating the file fail with "Is a
  // directory", whichever user runs the tests.
  Tree.MakeFolder("music/a/Abba - Gold.m3u/blocker");
  Form->CheckBox1->setChecked(true);
  Form->CheckBox3->setChecked(true);
  QString Shown;
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    CloseWindow(Box);
  });
  Start();
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(),
            "Cannot create file \"" + Tree.Path("music/a/Abba - Gold.m3u") + "\". Is a directory.");
  ExpectIdle("Finished");
  // The counter includes the playlist whose file could not be created.
  ExpectCounters("1", "1");
}

// Runs the application's event loop, as the program does, until the program
// ends (0) or Limit passes (1).
int RunEventLoop(std::chrono::milliseconds Limit) {
  // Local to the call, so a timer that has not fired is destroyed on return and cannot end a later
  // loop.
  QTimer Watchdog;
  Watchdog.setSingleShot(true);
  QObject::connect(&Watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  Watchdog.start(Limit);
  return QCoreApplication::exec();
}

TEST_F(RunTest, ARunThatEndsWithTheWindowOpenLeavesTheProgramRunning) {
  WriteThreeAlbumsOfTwoFiles();
  Form->CheckBox1->setChecked(true);
  // The click is queued because exec() blocks; it then happens inside the running loop, as in the
  // program. Here the limit running out, result 1, is the success.
  QTimer::singleShot(0, Form->Button3, &QPushButton::click);
  EXPECT_EQ(RunEventLoop(std::chrono::milliseconds(500)), 1) << "the program ended";
  ExpectIdle("Finished");
}

// Closing the main window ends the event loop. The error of the last write
// must still be shown, and answered, before it ends.
TEST_F(RunTest, ClosingTheWindowWhileTheLastWriteFailsShowsTheErrorBeforeTheProgramEnds) {
  WriteThreeAlbumsOfTwoFiles();
  // Folder b is the one in progress when the window closes at the third file, so its closing write
  // is the one that fails.
  Tree.MakeFolder("music/b/b - X.m3u/blocker");
  Form->CheckBox1->setChecked(true);
  AfterFile(3, [this] { Form->close(); });
  QString Shown;
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    CloseWindow(Box);
  });
  QTimer::singleShot(0, Form->Button3, &QPushButton::click);
  EXPECT_EQ(RunEventLoop(std::chrono::seconds(30)), 0) << "the program did not end";
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(), "Cannot create file \"" + Tree.Path("music/b/b - X.m3u") + "\". Is a directory.");
  EXPECT_EQ(Playlists(), TFiles{"music/a/a - X.m3u"});
}

// Takes the place of the write call and fails as POSIX write does on a full disk: it returns -1
// and leaves the reason in errno.
ssize_t DiskFull(int, const void*, std::size_t) {
  errno = ENOSPC;
  return -1;
}

// A close as the window system hands it over: queued until the
// application next handles events. A pump too rare to run during the walk
// leaves it queued while the finishing flush fails, as on a loaded machine;
// the error box must not swallow it (Ctrl+Q would reach the box instead).
struct TPendingCloseCase {
  const char* Says;
  std::function<void(QWindow*)> RequestClose;
};
void PrintTo(const TPendingCloseCase& Row, std::ostream* Out) { *Out << Row.Says; }

class RunClosedPending : public RunTest, public testing::WithParamInterface<TPendingCloseCase> {};

TEST_P(RunClosedPending, EndsTheProgramOnceTheFinishingFlushsErrorIsAnswered) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  Tree.WriteTaggedMp3("music/a/2.mp3", "Abba", "Gold");
  UseCentralFolder(Tree.Path("central"));
  Form->activateWindow();
  // The key row needs an active window to receive the shortcut, so the test stops here if the
  // window does not become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // Overrides the fixture's interval of 0, so the pump does not deliver the queued close while
  // files are being walked.
  Form->Pump().SetMinimumInterval(std::chrono::hours(1));
  // A copy of the real calls with only Write replaced. It is static because its address is handed
  // over and used beyond this statement.
  static corvane::TFileSystemCalls FullDisk = corvane::RealFileSystemCalls();
  FullDisk.Write = DiskFull;
  corvane::UseFileSystemCalls(&FullDisk);
  // Puts the real calls back however the test ends, so that later tests do not inherit the full
  // disk.
  const corvane::TScopeExit RealCallsAgain([] { corvane::UseFileSystemCalls(nullptr); });
  AfterFile(1, [this] { GetParam().RequestClose(Form->windowHandle()); });
  QString Shown;
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    // The close must be handled before the box opens; once the modal box is up, it would block
    // input to the window behind it.
    EXPECT_FALSE(Form->isVisible()) << "the close waited behind the box";
    CloseWindow(Box);
  });
  QTimer::singleShot(0, Form->Button3, &QPushButton::click);
  EXPECT_EQ(RunEventLoop(std::chrono::seconds(1)), 0) << "the program did not end";
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown, "Stream write error.");
  EXPECT_FALSE(Form->isVisible());
  EXPECT_EQ(Playlists(), TFiles{});
}

INSTANTIATE_TEST_SUITE_P(Rows, RunClosedPending, testing::Values(
    TPendingCloseCase{"the title bar's close button", [](QWindow* Window) { QWindowSystemInterface::handleCloseEvent(Window); }},
    TPendingCloseCase{"Ctrl+Q", [](QWindow* Window) {
      // Unlike the close event of the row above, which goes straight to the window, the key press
      // has to pass through shortcut handling before it becomes a close.
      QWindowSystemInterface::handleKeyEvent(Window, QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
      QWindowSystemInterface::handleKeyEvent(Window, QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier);
    }}),
    [](const testing::TestParamInfo<TPendingCloseCase>& Info) { return TestName(Info.param.Says); });

// On an X server, a close the user sent after the error box was shown but
// before it could be seen comes to the window as CloseAfterTheBox, the
// toolkit having dropped the event itself; it must end the program as a
// close during the run does, once the box is answered.
TEST_F(RunTest, ACloseSentBeforeTheErrorBoxCouldBeSeenEndsTheProgramOnceItIsAnswered) {
  Tree.WriteTaggedMp3("music/a/1.mp3", "Abba", "Gold");
  UseCentralFolder(Tree.Path("central"));
  static corvane::TFileSystemCalls FullDisk = corvane::RealFileSystemCalls();
  FullDisk.Write = DiskFull;
  corvane::UseFileSystemCalls(&FullDisk);
  const corvane::TScopeExit RealCallsAgain([] { corvane::UseFileSystemCalls(nullptr); });
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Form->CloseAfterTheBox();
    // Gives a close that acts too early the chance to show itself: the window must still be there
    // while the box waits for its answer.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form->isVisible()) << "the window went before the box was answered";
    CloseWindow(Box);
  });
  QTimer::singleShot(0, Form->Button3, &QPushButton::click);
  EXPECT_EQ(RunEventLoop(std::chrono::seconds(1)), 0) << "the program did not end";
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(RunTest, AnErrorAboutAFolderWithAVeryLongNameShowsTheWholePath) {
  // The name is 252 bytes, just within the 255 that common file systems allow, and has no space at
  // which the box could break the line.
  const std::string Long = "music/" + std::string(252, 'n');
  Tree.WriteTaggedMp3(Long + "/1.mp3", "Abba", "Gold");
  Tree.MakeFolder(Long + "/Abba - Gold.m3u/blocker");
  Form->CheckBox1->setChecked(true);
  QString Shown;
  TModalDriver Driver;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    // Has to run before CloseWindow, while the box is still on screen with its final layout.
    ExpectWholeTextShown(static_cast<QMessageBox&>(Box));
    Shown = MessageOf(static_cast<QMessageBox&>(Box));
    CloseWindow(Box);
  });
  Start();
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(), "Cannot create file \"" + Tree.Path(Long + "/Abba - Gold.m3u") + "\". Is a directory.");
}

} // namespace
