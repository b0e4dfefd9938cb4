// How the window meets the desktop around it: themes, assistive tools and the keyboard.
#include "app/Unit1.h"

#include "ModalDriver.h"
#include "TestName.h"
#include "TempTree.h"

#include <QAccessible>
#include <QApplication>
#include <QGroupBox>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Relative luminance and contrast ratio as accessibility guidelines define them.
double Luminance(const QColor& Colour) {
  // Undoes the sRGB gamma of one channel, since the weights below hold only for linear light. They
  // add up to 1, so black gives 0 and white gives 1.
  auto Linear = [](double Channel) {
    return Channel <= 0.03928 ? Channel / 12.92 : std::pow((Channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * Linear(Colour.redF()) + 0.7152 * Linear(Colour.greenF()) + 0.0722 * Linear(Colour.blueF());
}

double Contrast(const QColor& A, const QColor& B) {
  const double L1 = Luminance(A), L2 = Luminance(B);
  // The lighter colour goes on top, so the order of the arguments does not matter. The ratio runs
  // from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
  return (std::max(L1, L2) + 0.05) / (std::min(L1, L2) + 0.05);
}

// A dark theme as desktops ship them: light text on dark faces and fields,
// dimmed text in the disabled group.
QPalette DarkPalette() {
  QPalette Dark;
  for (QPalette::ColorGroup Group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    Dark.setColor(Group, QPalette::Window, QColor(49, 54, 59));
    Dark.setColor(Group, QPalette::WindowText, QColor(239, 240, 241));
    Dark.setColor(Group, QPalette::Base, QColor(35, 38, 41));
    Dark.setColor(Group, QPalette::AlternateBase, QColor(49, 54, 59));
    Dark.setColor(Group, QPalette::Text, QColor(239, 240, 241));
    Dark.setColor(Group, QPalette::Button, QColor(49, 54, 59));
    Dark.setColor(Group, QPalette::ButtonText, QColor(239, 240, 241));
  }
  // These replace values that the loop has just set for the disabled group, so they must stay
  // after it.
  Dark.setColor(QPalette::Disabled, QPalette::Text, QColor(101, 101, 101));
  Dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(161, 163, 165));
  Dark.setColor(QPalette::Disabled, QPalette::Base, QColor(30, 33, 36));
  return Dark;
}

// Sets the application's palette for one test, as a theme would.
class TThemeScope {
public:
  // The old palette is copied into FSaved before the body replaces it, and the destructor puts it
  // back, so one row's theme does not carry over into the next test.
  explicit TThemeScope(const QPalette& Palette) : FSaved(QApplication::palette()) { QApplication::setPalette(Palette); }
  ~TThemeScope() { QApplication::setPalette(FSaved); }

private:
  QPalette FSaved;
};

struct TThemeRow {
  const char* Says;
  bool Dark;
  bool SwitchedWhileOpen;
};

void PrintTo(const TThemeRow& Row, std::ostream* Out) {
  *Out << Row.Says;
}

class ThemeTest : public testing::TestWithParam<TThemeRow> {};

// The typed central folder must stay readable whether central saving is on or off.
TEST_P(ThemeTest, CentralEditTextStandsOutFromItsBackgroundInBothStates) {
  // The light row takes the palette the application already has, so setting it again changes
  // nothing and the row tests the default colours.
  const QPalette Theme = GetParam().Dark ? DarkPalette() : QApplication::palette();
  // Just one of Early and Late is filled in a row. Early is set before the form is built, so the
  // form starts under the theme; Late is set after show(), so the open window has to follow the
  // change.
  std::unique_ptr<TThemeScope> Early;
  if (!GetParam().SwitchedWhileOpen) Early = std::make_unique<TThemeScope>(Theme);
  TForm1 Form;
  Form.show();
  std::unique_ptr<TThemeScope> Late;
  if (GetParam().SwitchedWhileOpen) Late = std::make_unique<TThemeScope>(Theme);
  QCoreApplication::processEvents();  // a new theme reaches the widgets through the event loop
  Form.onefolderEdit->setText("/music/lists");

  for (bool Central : {false, true}) {
    Form.CheckBox2->setChecked(Central);
    const QPalette& Edit = Form.onefolderEdit->palette();
    // The edit is disabled while central saving is off, so its colours then come from the disabled
    // group, where a dark theme dims the text.
    const QPalette::ColorGroup Group = Central ? QPalette::Active : QPalette::Disabled;
    // 4.5 is the contrast that WCAG level AA asks of normal text.
    EXPECT_GE(Contrast(Edit.color(Group, QPalette::Text), Edit.color(Group, QPalette::Base)), 4.5)
        << (Central ? "enabled" : "disabled");
    // Contrast alone would also pass with a fixed pair of colours that ignores the theme, so the
    // enabled edit must have the theme's own field colour too.
    if (Central) {
      EXPECT_EQ(Edit.color(Group, QPalette::Base), Theme.color(QPalette::Active, QPalette::Base));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ThemeTest,
                         testing::Values(TThemeRow{"light theme", false, false},
                                         TThemeRow{"dark theme from the start", true, false},
                                         TThemeRow{"dark theme chosen while the window is open", true, true}),
                         [](const testing::TestParamInfo<TThemeRow>& Info) { return TestName(Info.param.Says); });

class AssistiveToolsTest : public testing::Test {
protected:
  // Form has a default member initializer, which runs before this body, so it already exists here.
  AssistiveToolsTest() { Form->show(); }

  static QAccessibleInterface& Accessible(QWidget* Widget) {
    QAccessibleInterface* Interface = QAccessible::queryAccessibleInterface(Widget);
    EXPECT_NE(Interface, nullptr);
    return *Interface;
  }
  static QString Name(QWidget* Widget) { return Accessible(Widget).text(QAccessible::Name); }

  std::unique_ptr<TForm1> Form = std::make_unique<TForm1>();
};

TEST_F(AssistiveToolsTest, EveryControlHasANameOfItsOwnRatherThanItsGroupsTitle) {
  for (QWidget* Control : Form->findChildren<QWidget*>()) {
    // Names the class and object in a failure message, because the loop covers many widgets and
    // the assertion alone would not tell which one failed.
    const QString Description =
        QStringLiteral("%1 %2").arg(Control->metaObject()->className(), Control->objectName());
    const QString Own = Name(Control);
    EXPECT_FALSE(Own.isEmpty()) << Description.toStdString();
    // A control directly inside a group box must not merely repeat the box's title, or a screen
    // reader could not tell it from its neighbours.
    if (auto* Group = qobject_cast<QGroupBox*>(Control->parentWidget())) {
      EXPECT_NE(Own, Group->title()) << Description.toStdString();
    }
  }
}

TEST_F(AssistiveToolsTest, ControlsSayWhatTheyAreFor) {
  const struct {
    QWidget* Control;
    const char* Name;
  } Rows[] = {
      {Form->rootfolderEdit, "Root folder"},
      {Form->onefolderEdit, "Central playlist folder"},
      {Form->Button1, "Choose the root folder"},
      {Form->Button2, "Choose the central folder"},
      {Form->nromp3label, "Number of mp3's processed"},
      {Form->nroplaylabel, "Number of playlists made"},
  };
  for (const auto& Row : Rows) EXPECT_EQ(Name(Row.Control), Row.Name);
  EXPECT_EQ(Form->Button1->toolTip(), "Choose the root folder");
  EXPECT_EQ(Form->Button2->toolTip(), "Choose the central folder");
}

// A counter's name gains a colon and the value once it has text. While it is blank, as in the test
// above, the name is the description alone.
TEST_F(AssistiveToolsTest, CountersReadWithTheirValuesAndTheStatusLineWithItsText) {
  Form->nromp3label->setText("120");
  Form->nroplaylabel->setText("6");
  Form->Label2->setText("Finished");
  EXPECT_EQ(Name(Form->nromp3label), "Number of mp3's processed: 120");
  EXPECT_EQ(Name(Form->nroplaylabel), "Number of playlists made: 6");
  EXPECT_EQ(Name(Form->Label2), "Finished");
}

TEST_F(AssistiveToolsTest, TheWindowIsAWindowAndTheBusyBarIsBusyOnlyWhileItSweeps) {
  EXPECT_EQ(Accessible(Form.get()).role(), QAccessible::Window);
  EXPECT_EQ(Accessible(Form.get()).text(QAccessible::Name), Form->windowTitle());
  // One interface is kept through all three checks, so its busy state has to follow the bar's
  // enabled state live instead of being fixed when the interface was queried.
  QAccessibleInterface& Bar = Accessible(Form->WaitingGradient1);
  EXPECT_EQ(Bar.role(), QAccessible::ProgressBar);
  EXPECT_FALSE(Bar.state().busy);
  Form->WaitingGradient1->setEnabled(true);
  EXPECT_TRUE(Bar.state().busy);
  Form->WaitingGradient1->setEnabled(false);
  EXPECT_FALSE(Bar.state().busy);
}

class KeyboardTest : public testing::Test {
protected:
  KeyboardTest() {
    Form->show();
    Form->activateWindow();
    // Key tests set the focus on single controls, and a widget gets the keyboard focus only in the
    // active window, so the fixture waits for activation first.
    EXPECT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Form->rootfolderEdit->setText(QString::fromStdString(Tree.RootWithoutSlash()));
    Form->CheckBox1->setChecked(true);
    // This one tagged track is what makes a run give exactly one playlist, "a/A - X.m3u", which
    // the start button test looks for.
    Tree.WriteTaggedMp3("a/1.mp3", "A", "X");
  }

  // Tree is declared before Form, so it is destroyed after it and the folder outlives the window
  // that works on it.
  TTempTree Tree;
  std::unique_ptr<TForm1> Form = std::make_unique<TForm1>();
};

struct TEnterRow {
  const char* Says;
  Qt::Key Key;
  Qt::KeyboardModifiers Modifiers;
};

void PrintTo(const TEnterRow& Row, std::ostream* Out) {
  *Out << Row.Says;
}

// KeyboardTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class EnterKeyTest : public KeyboardTest, public testing::WithParamInterface<TEnterRow> {};

TEST_P(EnterKeyTest, OnTheFocusedStartButtonStartsARun) {
  Form->Button3->setFocus();
  QTest::keyClick(Form->Button3, GetParam().Key, GetParam().Modifiers);
  // Nothing waits between the key click and these checks, so the run has to be finished by the
  // time the click returns.
  EXPECT_EQ(Form->Label2->text(), "Finished");
  EXPECT_EQ(Form->nroplaylabel->text(), "1");
  EXPECT_TRUE(Tree.Exists("a/A - X.m3u"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnterKeyTest,
    testing::Values(TEnterRow{"return key", Qt::Key_Return, Qt::NoModifier},
                    TEnterRow{"keypad enter", Qt::Key_Enter, Qt::KeypadModifier}),
    [](const testing::TestParamInfo<TEnterRow>& Info) { return TestName(Info.param.Says); });

TEST_F(KeyboardTest, EnterOnAFolderButtonOpensTheChooserAndEnterInAnEditDoesNothing) {
  TModalDriver Driver;
  // The answer must be registered before the key click, because the dialog opens during that
  // click.
  Driver.Expect("Select Directory", [](QWidget& Dialog) { CloseWindow(Dialog); });
  Form->Button1->setFocus();
  QTest::keyClick(Form->Button1, Qt::Key_Return);
  EXPECT_TRUE(Driver.AllAnswered());

  Form->rootfolderEdit->setFocus();
  QTest::keyClick(Form->rootfolderEdit, Qt::Key_Return);
  // "Working" is the status the window starts with, and a finished run would have left "Finished"
  // here.
  EXPECT_EQ(Form->Label2->text(), "Working") << "no run started";
}

TEST_F(KeyboardTest, CtrlQClosesTheWindowAsItsCloseBoxDoes) {
  QTest::keyClick(Form.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(Form->isVisible());
  // Hiding the window is not enough: the pump must also report the end, as it does after close().
  EXPECT_TRUE(Form->Pump().Terminated());
}

}  // namespace
