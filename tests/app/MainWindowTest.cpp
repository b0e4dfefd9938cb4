/*
 * Drives the real main window with simulated mouse and keyboard input and checks its starting
 * state, fixed layout, focus order, menus and accessibility. MainWindowTest makes and shows a
 * fresh form for each test, so no test sees another's changes. CaptionFitTest builds on it to
 * measure captions against the room their controls leave, in the font in use. Two tests use a
 * TApplicationPump without a window to check that it handles pending events and notices the
 * application quitting.
 */
#include "app/Unit1.h"

#include <QAccessible>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QCoreApplication>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

class MainWindowTest : public testing::Test {
protected:
  // Form's initializer has run by the time this body does. Showing the window matters because
  // isVisible() is false for every child of a hidden window.
  MainWindowTest() { Form->show(); }

  std::unique_ptr<TForm1> Form = std::make_unique<TForm1>();
};

// The form is shown, so the progress display counts as invisible here only if it is hidden itself.
TEST_F(MainWindowTest, StartsIdleWithStatusWorkingBlankCountersAndCentralSavingOff) {
  EXPECT_EQ(Form->Label2->text(), "Working");
  EXPECT_TRUE(Form->Label2->isVisible());
  EXPECT_EQ(Form->nromp3label->text(), "");
  EXPECT_EQ(Form->nroplaylabel->text(), "");
  EXPECT_FALSE(Form->WaitingGradient1->isVisible());
  EXPECT_FALSE(Form->WaitingGradient1->Animating());
  EXPECT_EQ(Form->Button3->text(), "Start");

  EXPECT_FALSE(Form->CheckBox1->isChecked());
  EXPECT_FALSE(Form->CheckBox2->isChecked());
  EXPECT_FALSE(Form->CheckBox3->isChecked());
  EXPECT_EQ(Form->RadioGroup1->ItemIndex(), 0);
  EXPECT_EQ(Form->rootfolderEdit->text(), "");
  EXPECT_TRUE(Form->rootfolderEdit->isEnabled());
  EXPECT_TRUE(Form->Button1->isEnabled());
  EXPECT_FALSE(Form->onefolderEdit->isEnabled());
  EXPECT_FALSE(Form->Button2->isEnabled());
}

TEST_F(MainWindowTest, IsAFixedSizeWindowWithoutMinimiseOrMaximise) {
  // The client area below the menu bar keeps the window's layout size.
  EXPECT_EQ(Form->size(), QSize(344, Form->ClientTop() + 381));
  // The bar takes the top ClientTop() pixels and the layout starts below it: a bar 22 pixels high
  // would make the window 403 high.
  EXPECT_EQ(Form->Menus.Bar->geometry(), QRect(0, 0, 344, Form->ClientTop()));
  EXPECT_GT(Form->ClientTop(), 0);
  // Equal minimum and maximum sizes are what keep the window from being resized.
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(Form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(Form->windowTitle().startsWith("Corvane 1.1"));
}

TEST_F(MainWindowTest, OwnsAFinderForMp3FilesThatReportsToTheWindow) {
  EXPECT_EQ(Form->FindFile1.FileMask(), "*.mp3");
  EXPECT_TRUE(Form->FindFile1.RecurseDirectories);
  EXPECT_TRUE(static_cast<bool>(Form->FindFile1.OnFileFound));
  // One handler set among the three is enough to fail this.
  EXPECT_FALSE(Form->FindFile1.OnBeforeDirSearched || Form->FindFile1.OnAfterDirSearched || Form->FindFile1.OnCancel);
}

// The text goes in while the edit is still disabled, then has to survive being enabled and
// disabled again.
TEST_F(MainWindowTest, CentralFolderCheckBoxTogglesEditAndButtonTogetherAndTheEditKeepsItsText) {
  Form->onefolderEdit->setText("/music/lists");

  // The box is switched on with the mouse and off with the keyboard, so both ways must reach the
  // code that enables the edit and its button. ASSERT stops the test if the box did not change,
  // since the checks after it would then say nothing.
  QTest::mouseClick(Form->CheckBox2, Qt::LeftButton);
  ASSERT_TRUE(Form->CheckBox2->isChecked());
  EXPECT_TRUE(Form->onefolderEdit->isEnabled());
  EXPECT_TRUE(Form->Button2->isEnabled());

  QTest::keyClick(Form->CheckBox2, Qt::Key_Space);
  ASSERT_FALSE(Form->CheckBox2->isChecked());
  EXPECT_FALSE(Form->onefolderEdit->isEnabled());
  EXPECT_FALSE(Form->Button2->isEnabled());

  EXPECT_EQ(Form->onefolderEdit->text(), "/music/lists");
}

TEST_F(MainWindowTest, TabGoesThroughTheControlsInOrder) {
  const std::vector<QWidget*> Expected = {Form->rootfolderEdit, Form->Button1,       Form->CheckBox1,
                                          Form->CheckBox2,      Form->onefolderEdit, Form->Button2,
                                          Form->RadioGroup1,    Form->CheckBox3,     Form->Button3};
  // The focus chain holds every widget; keep the controls above, counting
  // RadioGroup1's buttons as the group.
  std::vector<QWidget*> Chain;
  // The focus chain is a ring, so the walk ends when it is back at its first widget. The do-while
  // handles that widget before comparing; a plain while would stop at once.
  QWidget* Next = Form->rootfolderEdit;
  do {
    QWidget* Control = Next->parentWidget() == Form->RadioGroup1 ? Form->RadioGroup1 : Next;
    // Neighbouring repeats are folded: the group's two radio buttons in a row give RadioGroup1
    // once. A control met again later in the chain is added a second time and fails the
    // comparison.
    if (std::count(Expected.begin(), Expected.end(), Control) && (Chain.empty() || Chain.back() != Control))
      Chain.push_back(Control);
    Next = Next->nextInFocusChain();
  } while (Next != Form->rootfolderEdit);
  EXPECT_EQ(Chain, Expected);
}

// The check before close() shows that closing is what changes the answer. close() delivers its
// event directly, so no event loop has to run, but the form must still exist afterwards for its
// pump to be asked.
TEST_F(MainWindowTest, ClosingTheWindowTellsTheFinderTheApplicationIsEnding) {
  EXPECT_FALSE(Form->Pump().Terminated());
  Form->close();
  EXPECT_TRUE(Form->Pump().Terminated());
}

// The bar's items as a person and a screen reader meet them: text with
// its mnemonic, whether it can be checked and is, whether it can be used.
struct TMenuItem {
  QString Text;
  bool Checkable, Checked, Enabled;
  bool operator==(const TMenuItem&) const = default;
};
// Prints an item as "&Help" with its quotes, followed by its check state if it has one and by
// "disabled" if it cannot be used.
void PrintTo(const TMenuItem& Item, std::ostream* Out) {
  *Out << '"' << Item.Text.toStdString() << '"' << (Item.Checkable ? (Item.Checked ? " checked" : " unchecked") : "")
       << (Item.Enabled ? "" : " disabled");
}

// Takes a QWidget because the menu bar and the menus both keep their items as widget actions.
// Separators are skipped, so adding one does not change what the tests expect.
std::vector<TMenuItem> ItemsOf(const QWidget& Menu) {
  std::vector<TMenuItem> Items;
  for (const QAction* Action : Menu.actions())
    if (!Action->isSeparator())
      Items.push_back({Action->text(), Action->isCheckable(), Action->isChecked(), Action->isEnabled()});
  return Items;
}

TEST_F(MainWindowTest, MenuBarOffersTheRulesWithClassicChosenAndHelp) {
  EXPECT_EQ(ItemsOf(*Form->Menus.Bar), (std::vector<TMenuItem>{{"&Rules", false, false, true}, {"&Help", false, false, true}}));
  EXPECT_EQ(ItemsOf(*Form->Menus.Rules),
            (std::vector<TMenuItem>{{"&Classic: .mp3 files and ID3v1 tags", true, true, true},
                                    {"&Today's collections: every audio type and tag format", true, false, true}}));
  EXPECT_EQ(ItemsOf(*Form->Menus.Help), (std::vector<TMenuItem>{{"The &terminal program, corvane-cli", false, false, true},
                                                                {"&About Corvane", false, false, true}}));
  EXPECT_EQ(Form->Menus.Chosen(), corvane::TCollectionRules::Classic);
  // The newline and slash after the colon make sure the manual's path starts a line of its own.
  EXPECT_NE(std::string(TerminalProgramText).find("man corvane-cli:\n/"), std::string::npos) << "the manual and its path";

  // trigger() acts like choosing the item without opening the menu. The second trigger below hits
  // an item already checked, which a lone checkable action would answer by unchecking itself.
  Form->Menus.TodaysRules->trigger();
  EXPECT_FALSE(Form->Menus.ClassicRules->isChecked()) << "the two rules exclude each other";
  EXPECT_EQ(Form->Menus.Chosen(), corvane::TCollectionRules::Today);
  Form->Menus.TodaysRules->trigger();
  EXPECT_TRUE(Form->Menus.TodaysRules->isChecked()) << "a chosen rule stays chosen";
}

TEST_F(MainWindowTest, AltOpensTheBarAndTheMnemonicsOpenTheMenusAndChooseTheRules) {
  Form->activateWindow();
  // Keyboard focus exists only in the active window, so without this wait the hasFocus() check
  // could fail for reasons outside the menus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->rootfolderEdit->setFocus();
  // keyClick sends press and release with no other key between, which is what makes the bar take
  // the focus.
  QTest::keyClick(Form->rootfolderEdit, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_TRUE(Form->Menus.Bar->hasFocus()) << "Alt alone gives the bar the keyboard";
  // Leaves the bar again, so that Alt+R below starts from the edit as it would for a user.
  QTest::keyClick(Form->Menus.Bar, Qt::Key_Escape);

  QTest::keyClick(Form->rootfolderEdit, Qt::Key_R, Qt::AltModifier);
  ASSERT_TRUE(Form->Menus.Rules->isVisible()) << "Alt+R opens Rules";
  // Inside an open menu the mnemonic works without Alt. The key goes to the menu itself, hence the
  // ASSERT before it that the menu is open.
  QTest::keyClick(Form->Menus.Rules, Qt::Key_T);
  EXPECT_FALSE(Form->Menus.Rules->isVisible());
  EXPECT_EQ(Form->Menus.Chosen(), corvane::TCollectionRules::Today) << "T chooses today's collections";

  QTest::keyClick(Form->rootfolderEdit, Qt::Key_H, Qt::AltModifier);
  EXPECT_TRUE(Form->Menus.Help->isVisible()) << "Alt+H opens Help";
  // Closes the popup so that it is not left open when the form is destroyed.
  QTest::keyClick(Form->Menus.Help, Qt::Key_Escape);
}

TEST_F(MainWindowTest, ScreenReadersHearEachMenuItemsNameAndState) {
  // Qt keeps these interfaces in its own cache and owns them, so the test must not delete them.
  QAccessibleInterface* Bar = QAccessible::queryAccessibleInterface(Form->Menus.Bar);
  ASSERT_NE(Bar, nullptr);
  EXPECT_EQ(Bar->role(), QAccessible::MenuBar);
  ASSERT_EQ(Bar->childCount(), 2);
  // Names are read out without the mnemonic mark: the item whose text is "&Rules" is heard as
  // "Rules".
  EXPECT_EQ(Bar->child(0)->text(QAccessible::Name), "Rules");
  EXPECT_EQ(Bar->child(1)->text(QAccessible::Name), "Help");
  QAccessibleInterface* Rules = QAccessible::queryAccessibleInterface(Form->Menus.Rules);
  ASSERT_NE(Rules, nullptr);
  ASSERT_EQ(Rules->childCount(), 2);
  const QAccessibleInterface* Classic = Rules->child(0);
  const QAccessibleInterface* Today = Rules->child(1);
  EXPECT_EQ(Classic->role(), QAccessible::MenuItem);
  EXPECT_EQ(Classic->text(QAccessible::Name), "Classic: .mp3 files and ID3v1 tags");
  EXPECT_EQ(Today->text(QAccessible::Name), "Today's collections: every audio type and tag format");
  EXPECT_TRUE(Classic->state().checkable && Classic->state().checked);
  EXPECT_TRUE(Today->state().checkable && !Today->state().checked);
  // The state is asked for again after the change, so it must follow the action and not be what it
  // was at the first query.
  Form->Menus.Rules->menuAction()->setEnabled(false);
  EXPECT_TRUE(Bar->child(0)->state().disabled);
}

TEST(ApplicationPumpTest, HandlesPendingEventsWhenAskedTo) {
  TApplicationPump Pump;
  bool Handled = false;
  // A timer of 0 ms does not fire at once; it waits for events to be handled. Handled can
  // therefore turn true only inside ProcessMessages().
  QTimer::singleShot(0, [&] { Handled = true; });
  Pump.ProcessMessages();
  EXPECT_TRUE(Handled);
  EXPECT_FALSE(Pump.Terminated());
}

TEST(ApplicationPumpTest, CountsTheApplicationQuittingAsTerminating) {
  TApplicationPump Pump;
  // quit() has no effect before a loop runs, so it is queued to fire inside exec(), which then
  // returns. The pump is made first so that it exists while the application quits.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_TRUE(Pump.Terminated());
}

// Every caption must be whole in the window's font at the fixed geometry,
// including the texts a run puts into the status line, counters and button.
class CaptionFitTest : public MainWindowTest {
protected:
  // The mark is drawn as an underline and takes no width of its own, so measuring it would make
  // captions look too wide.
  static QString Plain(QString Text) { return Text.remove('&'); }

  // Width left for the caption inside the control.
  static int TextRoom(QWidget& Control) {
    // The style computes its rectangles from this option, so it must first take over the control's
    // size, font and state.
    QStyleOptionButton Option;
    Option.initFrom(&Control);
    // The contents rectangle leaves out the indicator and the gap beside it, which the caption
    // cannot use.
    if (qobject_cast<QCheckBox*>(&Control))
      return Control.style()->subElementRect(QStyle::SE_CheckBoxContents, &Option, &Control).width();
    if (qobject_cast<QRadioButton*>(&Control))
      return Control.style()->subElementRect(QStyle::SE_RadioButtonContents, &Option, &Control).width();
    // The margin is lost on both sides: a button 75 pixels wide with a margin of 6 has room for
    // 63.
    if (qobject_cast<QPushButton*>(&Control))
      return Control.width() - 2 * Control.style()->pixelMetric(QStyle::PM_ButtonMargin, &Option, &Control);
    return Control.contentsRect().width();
  }

  // Measures Text as one line, whether or not the control shows it now, so texts that appear only
  // during a run can be tested without one. Width is compared with the room for the caption,
  // height with the whole control.
  static void ExpectFits(QWidget& Control, const QString& Text) {
    const QFontMetrics Metrics = Control.fontMetrics();
    EXPECT_LE(Metrics.horizontalAdvance(Plain(Text)), TextRoom(Control))
        << '"' << Text.toStdString() << "\" is cut off in " << Control.objectName().toStdString() << " "
        << Control.metaObject()->className();
    EXPECT_LE(Metrics.height(), Control.height()) << '"' << Text.toStdString() << "\" is too tall";
  }
};

TEST_F(CaptionFitTest, EveryLabelCheckBoxAndRadioCaptionFitsItsControl) {
  int Checked = 0;
  for (QLabel* Label : Form->findChildren<QLabel*>()) {
    // The two counters are blank at the start and are skipped here; TextsOfARunFitTheirControls
    // measures them with a number.
    if (Label->text().isEmpty()) continue;
    ExpectFits(*Label, Label->text());
    ++Checked;
  }
  for (QAbstractButton* Button : Form->findChildren<QAbstractButton*>()) {
    // QMenuBar has a tool button of its own for items that do not fit. It carries no caption of
    // the form and would upset the count.
    if (qobject_cast<QPushButton*>(Button) || Form->Menus.Bar->isAncestorOf(Button)) continue;
    ExpectFits(*Button, Button->text());
    ++Checked;
  }
  // Guards against a search that finds too little and so passes without measuring: 4 + 3 + 2 = 9.
  // Adding or removing a captioned control means changing this number.
  EXPECT_EQ(Checked, 9) << "four labels with text, three check boxes, two radio buttons";
}

TEST_F(CaptionFitTest, TextsOfARunFitTheirControls) {
  ExpectFits(*Form->Label2, "Finished");
  ExpectFits(*Form->Label2, "Cancelled...");
  // The largest 32-bit int, ten digits long, stands for the longest count a label may have to
  // show.
  ExpectFits(*Form->nromp3label, "2147483647");
  ExpectFits(*Form->nroplaylabel, "2147483647");
  ExpectFits(*Form->Button3, "Cancel");
  ExpectFits(*Form->Button3, "Start");
}

TEST_F(CaptionFitTest, LabelsEndBeforeTheCountersBeside) {
  // Uses the width of the text, not the label's right edge, because a label may be wider than what
  // it shows and reach under the counter without harm.
  EXPECT_LT(Form->Label3->x() + Form->Label3->fontMetrics().horizontalAdvance(Form->Label3->text()),
            Form->nromp3label->x());
  EXPECT_LT(Form->Label4->x() + Form->Label4->fontMetrics().horizontalAdvance(Form->Label4->text()),
            Form->nroplaylabel->x());
}

}  // namespace
