/*
 * Checks how errors and messages reach the user: the rule for the closing full stop, the box shown
 * when a guarded handler throws, and the plain message box. A box test registers its answer with
 * the modal driver before it triggers the box. The answer copies what it needs while the box is
 * open and then closes it, and the main assertions run on those copies afterwards.
 */
#include "app/ErrorBox.h"

#include "ModalDriver.h"
#include "TestName.h"
#include "QtPrinting.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

struct TFullStopRow {
  const char* Says;
  std::string Message;
  std::string Shown;
};

void PrintTo(const TFullStopRow& Row, std::ostream* Out) {
  *Out << Row.Says;
}

class StandardErrorTextTest : public testing::TestWithParam<TFullStopRow> {};

// The comparison goes by character code. The full stop is 0x2E, so a slash (0x2F) or a letter gets
// one added, while a hyphen (0x2D), a quote (0x22) or a space (0x20) does not.
TEST_P(StandardErrorTextTest, AddsAFullStopOnlyAfterACharacterSortingAboveIt) {
  EXPECT_EQ(StandardErrorText(GetParam().Message), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StandardErrorTextTest,
    testing::Values(
        TFullStopRow{"an empty message stays empty", "", ""},
        TFullStopRow{"a message ending in a letter gets one", "Unable to create directory",
                     "Unable to create directory."},
        TFullStopRow{"a message ending in a full stop gets no second", "Stream write error.", "Stream write error."},
        TFullStopRow{"a message ending in a slash gets one", "Cannot open /x/", "Cannot open /x/."},
        TFullStopRow{"a message ending in a quote gets none", "Cannot create file \"x\"", "Cannot create file \"x\""},
        TFullStopRow{"a message ending in a hyphen gets none", "a -", "a -"},
        TFullStopRow{"a message ending in a space gets none", "trailing ", "trailing "},
        TFullStopRow{"a message ending in a non ascii byte gets one", "Bj\xC3\xB6rk", "Bj\xC3\xB6rk."}),
    [](const testing::TestParamInfo<TFullStopRow>& Info) { return TestName(Info.param.Says); });

struct TShownBox {
  QString Title, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Buttons = 0;
};

// Returns copies, since the box may be gone when the assertions run. The cast is unchecked, so
// Window must be a QMessageBox.
TShownBox Inspect(QWidget& Window) {
  auto& Box = static_cast<QMessageBox&>(Window);
  return {Box.windowTitle(), MessageOf(Box), Box.icon(), static_cast<int>(Box.buttons().size())};
}

TEST(GuardedTest, ShowsAnEscapingErrorInTheStandardErrorBoxAndAbandonsTheHandler) {
  TModalDriver Driver;
  TShownBox Shown;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = Inspect(Box);
    ClickButton(Box, "okButton");
  });
  bool RanOn = false;
  Guarded([&] {
    throw std::runtime_error("Unable to create directory");
    RanOn = true;
  });
  EXPECT_FALSE(RanOn);
  // The thrown text has no full stop; its presence here shows that the box text went through the
  // same rule as StandardErrorText.
  EXPECT_EQ(Shown.Text, "Unable to create directory.");
  EXPECT_EQ(Shown.Icon, QMessageBox::Critical);
  EXPECT_EQ(Shown.Buttons, 1);
}

TEST(GuardedTest, ShowsNothingWhenTheHandlerSucceeds) {
  TModalDriver Driver;  // any box shown would fail the test
  int Runs = 0;
  Guarded([&] { ++Runs; });
  EXPECT_EQ(Runs, 1);
}

// A path can be one run without spaces that is far wider than the box.
TEST(GuardedTest, ShowsTheWholeOfAMessageWithALongPathAndCopiesItUnchanged) {
  const std::string Message =
      "Cannot create file \"/music/" + std::string(252, 'n') + "/Bj\xC3\xB6rk - Debut.m3u\". Permission denied";
  TModalDriver Driver;
  QString Shown, Copied;
  Driver.Expect("Corvane", [&](QWidget& Window) {
    auto& Box = static_cast<QMessageBox&>(Window);
    ExpectWholeTextShown(Box);
    Shown = MessageOf(Box);
    // QMessageBox has no accessor for its text label, so the label is found by the object name
    // that Qt gives it.
    auto* Text = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    Text->setSelection(0, static_cast<int>(Text->text().size()));
    // Copies by the keyboard shortcut, as a user would. Any character put in to make the long path
    // wrap would show up in Copied and break the comparison with the message below.
    QTest::keySequence(Text, QKeySequence::Copy);
    Copied = QGuiApplication::clipboard()->text();
    ClickButton(Box, "okButton");
  });
  Guarded([&] { throw std::runtime_error(Message); });
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.toStdString(), Message + ".");
  EXPECT_EQ(Copied.toStdString(), Message + ".");
}

class ShowMessageTest : public testing::TestWithParam<Qt::Key> {};

TEST_P(ShowMessageTest, IsAPlainBoxWithOneOkThatTheKeyPresses) {
  TModalDriver Driver;
  TShownBox Shown;
  Driver.Expect("Corvane", [&](QWidget& Box) {
    Shown = Inspect(Box);
    // The key goes to the box itself and not to its button, so Return must reach OK as the default
    // button and Escape as the only one.
    QTest::keyClick(&Box, GetParam());
  });
  ShowMessage("You must choose root folder");
  EXPECT_TRUE(Driver.AllAnswered());
  EXPECT_EQ(Shown.Text, "You must choose root folder");
  EXPECT_EQ(Shown.Icon, QMessageBox::NoIcon);
  EXPECT_EQ(Shown.Buttons, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ShowMessageTest, testing::Values(Qt::Key_Return, Qt::Key_Escape),
                         [](const testing::TestParamInfo<Qt::Key>& Info) {
                           return std::string(Info.param == Qt::Key_Return ? "enter_closes_it" : "escape_closes_it");
                         });

}  // namespace
