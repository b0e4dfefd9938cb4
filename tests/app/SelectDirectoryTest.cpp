/*
 * Drives the folder chooser through the two buttons that open it, with a modal driver answering
 * the dialogs. A test registers an action, clicks a button and, inside that action, types, clicks
 * or opens folders. Questions and errors raised by the dialog are answered by further expectations
 * while the chooser is still open. The process's current folder is shared state: the chooser
 * starts there and may move it, so the fixture sets it for each test and puts it back.
 */
#include "app/Unit1.h"

#include "ModalDriver.h"
#include "TestName.h"
#include "QtPrinting.h"

#include <QAccessible>
#include <QDir>
#include <QFileDialog>
#include <QUrl>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Must equal the dialog's window title, since the driver matches on it.
const QString ChooserTitle = QStringLiteral("Select Directory");

// Finds the edit by object name, as the other helpers find their controls, so these names are part
// of what the dialog must keep.
QString NameShown(QWidget& Dialog) {
  return Dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text();
}

void TypeName(QWidget& Dialog, const QString& Name) {
  Dialog.findChild<QLineEdit*>(QStringLiteral("nameEdit"))->setText(Name);
}

QAbstractItemView& FolderList(QWidget& Dialog) {
  return *Dialog.findChild<QAbstractItemView*>(QStringLiteral("folderList"));
}

// The entry for Name in the folder list; the list fills in the background,
// so this waits a little for it.
QModelIndex FolderItem(QWidget& Dialog, const QString& Name) {
  // Waits up to five seconds while events are processed, which lets the background loading deliver
  // its rows. An invalid index means the name did not turn up.
  QAbstractItemView& List = FolderList(Dialog);
  auto Find = [&] {
    // Read anew on each attempt, because the list's root changes when another folder is opened.
    const QModelIndex Root = List.rootIndex();
    for (int Row = 0; Row < List.model()->rowCount(Root); ++Row) {
      const QModelIndex Index = List.model()->index(Row, 0, Root);
      if (Index.data().toString() == Name) return Index;
    }
    return QModelIndex();
  };
  if (!QTest::qWaitFor([&] { return Find().isValid(); }, 5000)) return {};
  // Searches again instead of keeping the index found while waiting, since a plain model index may
  // not outlast a change of the model.
  return Find();
}

void DoubleClickFolder(QWidget& Dialog, const QString& Name) {
  QAbstractItemView& List = FolderList(Dialog);
  const QModelIndex Item = FolderItem(Dialog, Name);
  // Ends just this helper; the calling action goes on after a failure.
  ASSERT_TRUE(Item.isValid()) << "no folder " << Name.toStdString() << " in the list";
  // As a mouse delivers it: a click, then the second press as a double click.
  const QPoint Centre = List.visualRect(Item).center();
  // Sent to the viewport, because item views take mouse events there and visualRect uses its
  // coordinates.
  QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, Centre);
  QTest::mouseDClick(List.viewport(), Qt::LeftButton, {}, Centre);
}

// The window with the process's current folder moved into a fresh temporary
// tree, and central saving on so that both choosers can be used.
class FolderChooserTest : public testing::Test {
protected:
  // Home is read before the current folder changes, so the destructor can restore it.
  FolderChooserTest() : Home(QDir::currentPath()) {
    // Links are resolved, because the current folder may be reported by its real path; otherwise
    // comparisons with Here could fail where the temporary folder is reached through a link.
    Here = QDir(Temp.path()).canonicalPath();
    QDir::setCurrent(Here);
    Form->show();
    Form->CheckBox2->setChecked(true);
  }
  // Runs before the members are destroyed, so the process has left the temporary tree by the time
  // it is deleted.
  ~FolderChooserTest() override { QDir::setCurrent(Home); }

  void MakeFolder(const QString& Relative) { ASSERT_TRUE(QDir(Here).mkpath(Relative)); }
  bool FolderExists(const QString& Relative) const { return QFileInfo(Here + '/' + Relative).isDir(); }

  // Clicks a chooser button and answers its dialog with Action.
  void Choose(QPushButton* Button, TModalDriver::TAction Action) {
    // Registered before the click, which does not return until the dialog has closed. AllAnswered
    // then also covers expectations added inside the action.
    Driver.Expect(ChooserTitle, std::move(Action));
    Button->click();
    EXPECT_TRUE(Driver.AllAnswered());
  }

  // Expects the question about a missing folder and answers it.
  void AnswerConfirm(const char* ButtonName) {
    // Call this before the click that raises the question. It is normally used inside a chooser's
    // action, adding to the driver while that action runs.
    Driver.Expect(QStringLiteral("Confirm"), [ButtonName](QWidget& Window) {
      auto& Box = static_cast<QMessageBox&>(Window);
      EXPECT_EQ(Box.text(), "The specified directory does not exist. Create it?");
      EXPECT_EQ(Box.icon(), QMessageBox::Question);
      // A failure leaves the lambda without a click; the driver then reports the open box and
      // closes it.
      ASSERT_EQ(Box.buttons().size(), 2);
      EXPECT_EQ(Box.findChild<QAbstractButton*>("yesButton")->text(), "&Yes");
      EXPECT_EQ(Box.findChild<QAbstractButton*>("noButton")->text(), "&No");
      ClickButton(Window, ButtonName);
    });
  }

  QTemporaryDir Temp;
  const QString Home;
  QString Here;
  TModalDriver Driver;
  // Declared after the driver, so the window goes first and the driver is still there while it
  // does.
  std::unique_ptr<TForm1> Form = std::make_unique<TForm1>();
};

struct TChooserRow {
  const char* Says;
  // Pointers to members let one test body run against either button, with the edit it should fill
  // and the one it should leave alone.
  QPushButton* TForm1::*Button;
  QLineEdit* TForm1::*Edit;
  QLineEdit* TForm1::*OtherEdit;
};

void PrintTo(const TChooserRow& Row, std::ostream* Out) {
  *Out << Row.Says;
}

class EachChooserTest : public FolderChooserTest, public testing::WithParamInterface<TChooserRow> {};

TEST_P(EachChooserTest, OpensAtTheCurrentFolderAndOkFillsItsEditWithTheNameAsTyped) {
  MakeFolder("Music");
  (Form.get()->*GetParam().OtherEdit)->setText("untouched");
  Choose(Form.get()->*GetParam().Button, [&](QWidget& Dialog) {
    EXPECT_EQ(NameShown(Dialog), Here);
    TypeName(Dialog, "Music");
    ClickButton(Dialog, "okButton");
  });
  // The relative name is kept as typed and is not expanded to a full path.
  EXPECT_EQ((Form.get()->*GetParam().Edit)->text(), "Music");
  EXPECT_EQ((Form.get()->*GetParam().OtherEdit)->text(), "untouched");
  EXPECT_EQ(QDir::currentPath(), Here) << "OK alone does not move the current folder";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EachChooserTest,
    testing::Values(TChooserRow{"root folder button fills the root folder", &TForm1::Button1, &TForm1::rootfolderEdit,
                                &TForm1::onefolderEdit},
                    TChooserRow{"central folder button fills the central folder", &TForm1::Button2,
                                &TForm1::onefolderEdit, &TForm1::rootfolderEdit}),
    [](const testing::TestParamInfo<TChooserRow>& Info) { return TestName(Info.param.Says); });

struct TDismissRow {
  const char* Says;
  // A plain function pointer; the rows' lambdas convert to it because they capture nothing.
  void (*Dismiss)(QWidget& Dialog);
};

void PrintTo(const TDismissRow& Row, std::ostream* Out) {
  *Out << Row.Says;
}

class DismissedChooserTest : public FolderChooserTest, public testing::WithParamInterface<TDismissRow> {};

TEST_P(DismissedChooserTest, LeavesTheEditUnchanged) {
  MakeFolder("Music");
  Form->rootfolderEdit->setText("/my/music");
  Choose(Form->Button1, [&](QWidget& Dialog) {
    // Typed before dismissing, so there is a valid new name that could wrongly reach the edit.
    TypeName(Dialog, "Music");
    GetParam().Dismiss(Dialog);
  });
  EXPECT_EQ(Form->rootfolderEdit->text(), "/my/music");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DismissedChooserTest,
    testing::Values(TDismissRow{"cancel button", [](QWidget& D) { ClickButton(D, "cancelButton"); }},
                    TDismissRow{"escape key", [](QWidget& D) { QTest::keyClick(&D, Qt::Key_Escape); }},
                    TDismissRow{"closing the dialog", [](QWidget& D) { D.close(); }}),
    [](const testing::TestParamInfo<TDismissRow>& Info) { return TestName(Info.param.Says); });

// Centred on the screen, not over the window, wherever the window was moved.
TEST_F(FolderChooserTest, OpensCentredOnTheScreenWhereverTheWindowIs) {
  // Puts the window in the corner, so centring over the window and centring on the screen give
  // different results.
  Form->move(0, 0);
  Choose(Form->Button1, [](QWidget& Dialog) {
    EXPECT_EQ(Dialog.frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
    CloseWindow(Dialog);
  });
}

TEST_F(FolderChooserTest, MissingFolderIsCreatedWithItsParentsOnlyAfterYes) {
  Choose(Form->Button1, [&](QWidget& Dialog) {
    // Three missing levels, relative to the current folder, which the fixture set to the temporary
    // tree.
    TypeName(Dialog, "new/deeper/leaf");
    // The same dialog is confirmed twice. No must leave the disk untouched and the dialog open;
    // the second question, answered Yes, creates the whole chain and lets OK finish.
    AnswerConfirm("noButton");
    ClickButton(Dialog, "okButton");
    EXPECT_TRUE(Dialog.isVisible()) << "No returns to the dialog";
    EXPECT_FALSE(FolderExists("new"));

    AnswerConfirm("yesButton");
    ClickButton(Dialog, "okButton");
  });
  EXPECT_TRUE(FolderExists("new/deeper/leaf"));
  EXPECT_EQ(Form->rootfolderEdit->text(), "new/deeper/leaf");
}

TEST_F(FolderChooserTest, EmptyNameConfirmedEndsInTheErrorBoxAndTheEditKeepsItsText) {
  Form->rootfolderEdit->setText("/my/music");
  QString ErrorShown;
  QMessageBox::Icon ErrorIcon = QMessageBox::NoIcon;
  // The error comes last, after the chooser and the question, but can be registered first because
  // titles decide the match, not order.
  Driver.Expect("Corvane", [&](QWidget& Box) {
    ErrorShown = static_cast<QMessageBox&>(Box).text();
    ErrorIcon = static_cast<QMessageBox&>(Box).icon();
    ClickButton(Box, "okButton");
  });
  Choose(Form->Button1, [&](QWidget& Dialog) {
    // An empty name counts as a folder that does not exist, so the question appears first and the
    // error follows the Yes.
    TypeName(Dialog, "");
    AnswerConfirm("yesButton");
    ClickButton(Dialog, "okButton");
  });
  EXPECT_EQ(ErrorShown, "Unable to create directory.");
  EXPECT_EQ(ErrorIcon, QMessageBox::Critical);
  EXPECT_EQ(Form->rootfolderEdit->text(), "/my/music");
}

TEST_F(FolderChooserTest, FolderThatCannotBeCreatedIsStillReturnedWithoutAnError) {
  const QString Impossible = QStringLiteral("/proc/corvane-no-such/leaf");  // no folder can be made under /proc
  Choose(Form->Button2, [&](QWidget& Dialog) {
    TypeName(Dialog, Impossible);
    AnswerConfirm("yesButton");
    ClickButton(Dialog, "okButton");
  });
  EXPECT_FALSE(QFileInfo(Impossible).exists());
  // The edit receives the path even though the folder is missing. Compare the empty name, which
  // ends in an error and changes nothing.
  EXPECT_EQ(Form->onefolderEdit->text(), Impossible);
}

TEST_F(FolderChooserTest, FolderOpenedInOneChooserIsWhereTheNextOneOpens) {
  MakeFolder("Albums/Live");
  Choose(Form->Button1, [&](QWidget& Dialog) {
    // Opening a folder moves the process's current folder at once, and the cancel below does not
    // take that back.
    DoubleClickFolder(Dialog, "Albums");
    EXPECT_EQ(NameShown(Dialog), Here + "/Albums");
    ClickButton(Dialog, "cancelButton");
  });
  EXPECT_EQ(QDir::currentPath(), Here + "/Albums") << "the dialog moved the current folder";

  Choose(Form->Button2, [&](QWidget& Dialog) {
    EXPECT_EQ(NameShown(Dialog), Here + "/Albums");
    // Waits for the new folder's entries to load before one of them is made current.
    ASSERT_TRUE(FolderItem(Dialog, "Live").isValid());
    // Enter in the folder list opens the folder; it does not press OK.
    FolderList(Dialog).setCurrentIndex(FolderItem(Dialog, "Live"));
    QTest::keyClick(&FolderList(Dialog), Qt::Key_Return);
    EXPECT_TRUE(Dialog.isVisible());
    EXPECT_EQ(NameShown(Dialog), Here + "/Albums/Live");
    EXPECT_EQ(QDir::currentPath(), Here + "/Albums/Live");
    // No typing was needed: opening a folder put its full path in the name edit, and OK returns
    // that.
    ClickButton(Dialog, "okButton");
  });
  EXPECT_EQ(Form->onefolderEdit->text(), Here + "/Albums/Live");
  EXPECT_EQ(Form->rootfolderEdit->text(), "") << "cancelled chooser left its edit alone";
}

TEST_F(FolderChooserTest, IsQtsOwnFolderDialogWithPlacesAndEveryControlNamedForAssistiveTools) {
  Choose(Form->Button1, [&](QWidget& Window) {
    auto& Dialog = static_cast<QFileDialog&>(Window);
    EXPECT_EQ(Dialog.fileMode(), QFileDialog::Directory);
    // Qt's own widgets are required here, since a native dialog would offer no child controls to
    // find by name.
    EXPECT_TRUE(Dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(Dialog.sidebarUrls().contains(QUrl::fromLocalFile(QDir::homePath())));
    EXPECT_TRUE(Dialog.sidebarUrls().contains(QUrl::fromLocalFile("/")));
    for (QWidget* Control : Dialog.findChildren<QWidget*>()) {
      // Hidden controls and those that cannot take the focus are passed over; the rest need a name
      // a screen reader can speak.
      if (!Control->isVisible() || Control->focusPolicy() == Qt::NoFocus) continue;
      QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(Control);
      ASSERT_NE(Accessible, nullptr);
      EXPECT_FALSE(Accessible->text(QAccessible::Name).isEmpty())
          << Control->metaObject()->className() << " " << Control->objectName().toStdString();
    }
    ClickButton(Dialog, "cancelButton");
  });
}

}  // namespace
