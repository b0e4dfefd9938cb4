#include "app/MenuBar.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

using namespace corvane;

const char* const TerminalProgramText =
    "corvane-cli runs the same engine from a terminal, under today's rules unless --classic asks for these. "
    "It adds a choice of audio types, relative paths, extended entries, .m3u8 files, a choice of line ends, "
    "dry runs, going on past a folder that cannot be written, and output for other programs.\n\n"
    "Its manual, man corvane-cli:\n" CORVANE_CLI_MANUAL;

const char* const AboutText =
    "Corvane " CORVANE_VERSION "\n\n"
    "Makes one M3U playlist for every folder of music.\n"
    "Classic rules: .mp3 files, named after their ID3v1 tags.\n"
    "Today's collections: every audio type and tag format, albums, discs and play order, "
    "as corvane-cli makes them.\n\n"
    "Start with today's rules: corvane --rules today";

namespace {

// A box that leaves the window working, so that a run goes on while it is
// read; it goes with the window.
void ShowInformation(QWidget& Window, const char* Text) {
  auto* Box = new QMessageBox(QMessageBox::Information, QStringLiteral("Corvane"), QString::fromUtf8(Text),
                              QMessageBox::NoButton, &Window);
  Box->setAttribute(Qt::WA_DeleteOnClose);
  Box->setWindowModality(Qt::NonModal);
  QPushButton* Ok = Box->addButton(QMessageBox::Ok);
  Ok->setObjectName(QStringLiteral("okButton"));
  Box->setDefaultButton(Ok);
  Box->setEscapeButton(Ok);
  Box->show();
}

}  // namespace

TCollectionRules TMenuBar::Chosen() const {
  return TodaysRules->isChecked() ? TCollectionRules::Today : TCollectionRules::Classic;
}

void TMenuBar::Choose(TCollectionRules Rules) {
  (Rules == TCollectionRules::Today ? TodaysRules : ClassicRules)->setChecked(true);
}

TMenuBar CreateMenuBar(QWidget& Window) {
  TMenuBar Menus;
  Menus.Bar = new QMenuBar(&Window);
  Menus.Bar->setObjectName(QStringLiteral("menuBar"));
  // In the window on every desktop: a bar moved to the desktop's own would
  // leave the controls below a gap.
  Menus.Bar->setNativeMenuBar(false);

  Menus.Rules = Menus.Bar->addMenu(QStringLiteral("&Rules"));
  auto* Choice = new QActionGroup(Menus.Rules);
  Choice->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
  Menus.ClassicRules = Menus.Rules->addAction(QStringLiteral("&Classic: .mp3 files and ID3v1 tags"));
  Menus.TodaysRules = Menus.Rules->addAction(QStringLiteral("&Today's collections: every audio type and tag format"));
  for (QAction* Item : {Menus.ClassicRules, Menus.TodaysRules}) {
    Item->setCheckable(true);
    Choice->addAction(Item);
  }
  Menus.ClassicRules->setChecked(true);

  Menus.Help = Menus.Bar->addMenu(QStringLiteral("&Help"));
  Menus.TerminalProgram = Menus.Help->addAction(QStringLiteral("The &terminal program, corvane-cli"));
  Menus.Help->addSeparator();
  Menus.About = Menus.Help->addAction(QStringLiteral("&About Corvane"));
  QObject::connect(Menus.TerminalProgram, &QAction::triggered, &Window,
                   [&Window] { ShowInformation(Window, TerminalProgramText); });
  QObject::connect(Menus.About, &QAction::triggered, &Window, [&Window] { ShowInformation(Window, AboutText); });

  // A menu is a window of its own and would not take the window's font.
  for (QMenu* Menu : {Menus.Rules, Menus.Help}) Menu->setFont(Window.font());
  // Screen readers read each item's text; the bar, its menus and the button
  // that would show the menus it has no room for get names of their own.
  Menus.Bar->setAccessibleName(QStringLiteral("Rules and help"));
  Menus.Rules->setAccessibleName(QStringLiteral("Rules"));
  Menus.Help->setAccessibleName(QStringLiteral("Help"));
  for (QWidget* More : Menus.Bar->findChildren<QWidget*>(QStringLiteral("qt_menubar_ext_button")))
    More->setAccessibleName(QStringLiteral("More menus"));
  Menus.Bar->setGeometry(0, 0, Window.width(), Menus.Bar->sizeHint().height());
  return Menus;
}
