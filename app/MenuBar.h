#pragma once

#include "playlist/RunOptions.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

// The bar above the window's controls: the rules a run follows, and where
// to read more. It never changes what the controls are or do.
struct TMenuBar {
  QMenuBar* Bar = nullptr;
  QMenu* Rules = nullptr;
  QAction* ClassicRules = nullptr;  // chosen at start
  QAction* TodaysRules = nullptr;
  QMenu* Help = nullptr;
  QAction* TerminalProgram = nullptr;
  QAction* About = nullptr;

  corvane::TCollectionRules Chosen() const;
  void Choose(corvane::TCollectionRules Rules);
};

// Makes the bar at the top of Window, as wide as Window; its height is
// what the bar needs in Window's font.
TMenuBar CreateMenuBar(QWidget& Window);

// What the Help items show.
extern const char* const TerminalProgramText;
extern const char* const AboutText;
