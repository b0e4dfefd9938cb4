// corvane-cli: the window's run from a terminal, with no display.
#include "cli/CommandLine.h"
#include "playlist/PlaylistEngine.h"

#include <chrono>
#include <csignal>
#include <stop_token>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

// Set by SIGINT or SIGTERM; the pump turns it into a Cancel.
volatile std::sig_atomic_t GStopSignal = 0;

extern "C" void OnStopSignal(int Signal) {
  GStopSignal = Signal;
}

void CatchStopSignals() {
  struct sigaction Action{};
  Action.sa_handler = OnStopSignal;
  sigemptyset(&Action.sa_mask);
  // Interrupted calls resume, so a playlist being written is finished or
  // dropped by the writer's own rules, never cut by the signal.
  Action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
}

// The finder's pump: a stop signal cancels the run as the window's Cancel
// does, so the folder in progress gets no playlist.
class TSignalPump : public TMessagePump {
public:
  explicit TSignalPump(std::stop_source& Stop) : FStop(Stop) {}
  void ProcessMessages() override {
    if (GStopSignal != 0) FStop.request_stop();
  }
  bool Terminated() const override { return false; }

private:
  std::stop_source& FStop;
};

using TClock = std::chrono::steady_clock;

// A folder name as the progress line shows it: control bytes would move the
// cursor or restyle the terminal, so each shows as "?".
std::string Printable(std::string Text) {
  for (char& C : Text)
    if (static_cast<unsigned char>(C) < 32 || C == '\x7F') C = '?';
  return Text;
}

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// Progress on one refreshed terminal line, at most ten times a second;
// in a dry run, the playlists that would be written on stdout.
class TTerminalProgress : public corvane::TRunObserver {
public:
  TTerminalProgress(bool ShowProgress, bool DryRun) : FShow(ShowProgress), FDryRun(DryRun) {}

  void FileCounted(int Files, int Playlists, const std::string& Folder) override {
    if (!FShow) return;
    const auto Now = TClock::now();
    if (FShown && Now - FLastShown < std::chrono::milliseconds(100)) return;
    FLastShown = Now;
    FShown = true;
    const double Seconds = SecondsSince(FStart);
    std::fprintf(stderr, "\r%d files, %d playlists, %.0f files/s, %s\033[K", Files, Playlists,
                 Seconds > 0 ? Files / Seconds : 0.0, Printable(Folder).c_str());
    std::fflush(stderr);
  }

  void PlaylistWritten(const corvane::TPlaylistWritten& Playlist) override {
    if (FDryRun) std::printf("%s\n", Playlist.Path.c_str());
  }

  // Clears the progress line before anything else goes to stderr.
  void Clear() {
    if (FShown) std::fputs("\r\033[K", stderr);
    FShown = false;
  }

  TClock::time_point Start() const { return FStart; }

private:
  bool FShow;
  bool FDryRun;
  bool FShown = false;
  TClock::time_point FStart = TClock::now();
  TClock::time_point FLastShown;
};

void PrintHelp() {
  std::fputs(UsageLine, stdout);
  std::fputs(R"(
Writes one M3U playlist for every folder under the ROOT folders that holds
.mp3 files, as the Corvane window does. A ROOT may hold several folders
separated by ";".

  --every          save each playlist into its own folder
  --central DIR    also save every playlist into DIR
  --folder-names   name playlists after their folder, not the ID3v1 tags
  --overwrite      write even into folders that already hold a playlist
  --dry-run        print the playlists that would be written; write nothing
  --quiet          no progress and no summary on stderr
  --relative       bare file names in a folder's own playlist, paths
                   relative to DIR in central playlists
  --extended       #EXTM3U header and an #EXTINF line before each file
  --eol crlf|lf    line ends (default crlf)
  --m3u8           name playlists .m3u8
  --help           show this text
  --version        show the version

Exit status: 0 done, 1 a playlist could not be written, 2 bad options,
130 or 143 stopped by SIGINT or SIGTERM.
)",
             stdout);
}

int Run(const TCommandLine& Line) {
  if (const std::optional<std::string> Problem = corvane::CheckRunOptions(Line.Options)) {
    std::fprintf(stderr, "%s\n", Problem->c_str());
    return 2;
  }

  std::stop_source Stop;
  TSignalPump Pump(Stop);
  TPlaylistEngine Engine(&Pump);

  TTerminalProgress Progress(!Line.Quiet && ::isatty(STDERR_FILENO) == 1, Line.Options.DryRun);
  CatchStopSignals();
  const TRunReport Report = Engine.Run(Line.Options, Progress, Stop.get_token());
  std::fflush(stdout);
  Progress.Clear();

  if (Report.Error) std::fprintf(stderr, "corvane-cli: %s\n", Report.Error->c_str());
  if (!Line.Quiet)
    std::fprintf(stderr, "%d files, %d playlists %s, %d folders skipped (already hold a playlist), %.2f s\n",
                 Report.Files, Report.Playlists, Line.Options.DryRun ? "to write" : "written",
                 Report.FoldersSkipped, SecondsSince(Progress.Start()));
  if (GStopSignal != 0) return 128 + GStopSignal;
  return Report.Error ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
  const auto Parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) {
    std::fprintf(stderr, "corvane-cli: %s\n%s", Error->Text.c_str(), UsageLine);
    return 2;
  }
  const auto& Line = std::get<TCommandLine>(Parsed);
  switch (Line.Action) {
  case TCommandLine::TAction::Help:
    PrintHelp();
    return 0;
  case TCommandLine::TAction::Version:
    std::printf("corvane-cli %s\n", CORVANE_VERSION);
    return 0;
  case TCommandLine::TAction::Run:
    break;
  }
  return Run(Line);
}
