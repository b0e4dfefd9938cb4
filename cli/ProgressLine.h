#pragma once

#include <chrono>
#include <string>

namespace corvane {

// Progress on one refreshed terminal line, at most ten times a second, cut
// to the terminal's width so that it never wraps, and redrawn at once after
// the terminal was resized.
class TProgressLine {
public:
  using TClock = std::chrono::steady_clock;

  explicit TProgressLine(bool Show);

  void Show(int Files, int Playlists, const std::string& Folder);

  // Clears the progress line before anything else goes to stderr.
  void Clear();

  TClock::time_point Start() const { return FStart; }

private:
  void ReadWidth();

  bool FShow;
  int FWidth = 80;
  bool FShown = false;
  TClock::time_point FStart = TClock::now();
  TClock::time_point FLastShown;
};

}  // namespace corvane
