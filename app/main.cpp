#include "app/GraphicalSession.h"
#include "app/Unit1.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char* argv[]) {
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
  Form1.show();
  return QApplication::exec();
}
