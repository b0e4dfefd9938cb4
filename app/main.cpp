#include "app/AppCommandLine.h"
#include "app/GraphicalSession.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char* argv[]) {
  // Before the display is looked for: --help and a mistyped option need none.
  const auto Parsed = ParseAppCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* Error = std::get_if<TAppUsageError>(&Parsed)) {
    std::fprintf(stderr, "corvane: %s\n%s", Error->Text.c_str(), AppUsageLine);
    return 2;
  }
  const auto& Line = std::get<TAppCommandLine>(Parsed);
  if (Line.Help) {
    std::fputs(AppHelpText().c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  if (const auto Missing = MissingGraphicalSession()) {
    std::fprintf(stderr, "%s\n", Missing->c_str());
    return 1;
  }
  QApplication Application(argc, argv);
  // The display name defaults to this. Setting it explicitly would make Qt
  // append " - Corvane" to every window title.
  QApplication::setApplicationName(QStringLiteral("Corvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/corvane/corvane.png")));

  TForm1 Form1;
  Form1.Menus.Choose(Line.Rules);
  Form1.show();
  return QApplication::exec();
}
