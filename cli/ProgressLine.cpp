/*
 * Redraws one stderr line in place from running totals and the current folder. Show measures the
 * terminal anew only after a resize, and remembers that a line is up so that Clear erases just
 * then.
 */
#include "cli/ProgressLine.h"

#include "cli/Stderr.h"
#include "cli/StopSignals.h"
#include "cli/TerminalText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

namespace corvane {

TProgressLine::TProgressLine(bool Show) : FShow(Show) { ReadWidth(); }

void TProgressLine::Show(int Files, int Playlists, const std::string& Folder) {
  if (!FShow) return;
  const bool Resized = TakeResize();
  if (Resized) ReadWidth();
  const auto Now = TClock::now();
  // A first draw, a draw after Clear and a resize do not wait out the 100 ms.
  if (FShown && !Resized && Now - FLastShown < std::chrono::milliseconds(100)) return;
  FLastShown = Now;
  FShown = true;
  const double Seconds = std::chrono::duration<double>(TClock::now() - FStart).count();
  char Counts[96];
  std::snprintf(Counts, sizeof Counts, "%d files, %d playlists, %.0f files/s, ", Files, Playlists,
                Seconds > 0 ? Files / Seconds : 0.0);
  // The last column stays free: writing there wraps on some terminals.
  const int Room = FWidth - 1 - static_cast<int>(std::strlen(Counts));
  // With 80 columns and 45 characters of counts, 34 are left for the folder; with none left, the
  // counts themselves are cut.
  std::string Line = Room > 0 ? Counts + LastColumns(ForTerminal(Folder), Room)
                              : std::string(Counts).substr(0, static_cast<std::size_t>(std::max(FWidth - 1, 0)));
  WriteToStderr("\r" + Line + "\033[K");
}

void TProgressLine::Clear() {
  if (FShown) WriteToStderr("\r\033[K");
  FShown = false;
}

void TProgressLine::ReadWidth() {
  winsize Size{};
  FWidth = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
}

}  // namespace corvane
