// corvane-cli: the window's run from a terminal, with no display.
#include "cli/CommandLine.h"
#include "cli/ErrorText.h"
#include "cli/JsonEvents.h"
#include "cli/OutputWriter.h"
#include "cli/StopSignals.h"
#include "cli/TerminalText.h"
#include "playlist/PlaylistEngine.h"
#include "playlist/RunObserver.h"
#include "tags/TodaysTagReader.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace corvane;

namespace {

using TClock = std::chrono::steady_clock;
using corvane::TMachineOutput;

constexpr const char* Prefix = "corvane-cli: ";

double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// Everything written to stderr goes whole or as far as it can; there is
// nowhere left to report a failure there.
void WriteToStderr(std::string_view Text) {
  while (!Text.empty()) {
    const ssize_t Written = ::write(STDERR_FILENO, Text.data(), Text.size());
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return;
    Text.remove_prefix(static_cast<std::size_t>(Written));
  }
}

// An error line for a person: the program's name first, control bytes shown as "?".
void SayError(const std::string& Text) {
  WriteToStderr(Prefix + corvane::ForTerminal(Text) + "\n");
}

// A descriptor 0, 1 or 2 the caller closed would be the next file opened,
// and a playlist would get the program's output or errors. Each is held by
// /dev/null instead; standard output read-only, so that writing to it fails
// as writing to the closed one would have (EBADF).
void HoldClosedStandardFds() {
  for (const int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int Null = ::open("/dev/null", Fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    if (Null >= 0 && Null != Fd) {
      ::dup2(Null, Fd);
      ::close(Null);
    }
  }
}

bool IsTerminal(int Fd) {
  return ::isatty(Fd) == 1;
}

std::string OutputErrorText(const corvane::TOutputWriter& Out) {
  return std::string("cannot write to standard output: ") + std::strerror(Out.Errno());
}

// Progress on one refreshed terminal line, at most ten times a second, cut
// to the terminal's width so that it never wraps, and redrawn at once after
// the terminal was resized.
class TProgressLine {
public:
  explicit TProgressLine(bool Show) : FShow(Show) { ReadWidth(); }

  void Show(int Files, int Playlists, const std::string& Folder) {
    if (!FShow) return;
    const bool Resized = corvane::TakeResize();
    if (Resized) ReadWidth();
    const auto Now = TClock::now();
    if (FShown && !Resized && Now - FLastShown < std::chrono::milliseconds(100)) return;
    FLastShown = Now;
    FShown = true;
    const double Seconds = SecondsSince(FStart);
    char Counts[96];
    std::snprintf(Counts, sizeof Counts, "%d files, %d playlists, %.0f files/s, ", Files, Playlists,
                  Seconds > 0 ? Files / Seconds : 0.0);
    // The last column stays free: writing there wraps on some terminals.
    const int Room = FWidth - 1 - static_cast<int>(std::strlen(Counts));
    std::string Line = Room > 0 ? Counts + corvane::LastColumns(corvane::ForTerminal(Folder), Room)
                                : std::string(Counts).substr(0, static_cast<std::size_t>(std::max(FWidth - 1, 0)));
    WriteToStderr("\r" + Line + "\033[K");
  }

  // Clears the progress line before anything else goes to stderr.
  void Clear() {
    if (FShown) WriteToStderr("\r\033[K");
    FShown = false;
  }

  TClock::time_point Start() const { return FStart; }

private:
  void ReadWidth() {
    winsize Size{};
    FWidth = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
  }

  bool FShow;
  int FWidth = 80;
  bool FShown = false;
  TClock::time_point FStart = TClock::now();
  TClock::time_point FLastShown;
};

// What the run tells the person at the terminal and the program reading
// standard output.
class TCliObserver : public corvane::TRunObserver {
public:
  TCliObserver(const TCommandLine& Line, corvane::TOutputWriter& Out, TProgressLine& Progress, bool OutToTerminal)
      : FOutput(Line.Output), FDryRun(Line.Options.DryRun), FQuiet(Line.Chatter == corvane::TChatter::Quiet),
        FOutToTerminal(OutToTerminal), FOut(Out), FProgress(Progress) {}

  void FileCounted(int Files, int Playlists, const std::string& Folder) override {
    FFolder = Folder;
    FProgress.Show(Files, Playlists, Folder);
  }

  void PlaylistWritten(const corvane::TPlaylistWritten& Playlist) override {
    switch (Playlist.Outcome) {
    case corvane::TWriteOutcome::New: ++FSummary.New; break;
    case corvane::TWriteOutcome::Replaced: ++FSummary.Replaced; break;
    case corvane::TWriteOutcome::Unchanged: ++FSummary.Unchanged; break;
    case corvane::TWriteOutcome::DryRun: ++FSummary.DryRun; break;
    }
    switch (FOutput) {
    case TMachineOutput::JsonLines: FOut.Write(corvane::JsonLine(Playlist)); break;
    case TMachineOutput::NulPaths: FOut.Write(Playlist.Path + '\0'); break;
    case TMachineOutput::Paths: WritePathLine(Playlist.Path); break;
    case TMachineOutput::None:
      if (FDryRun) WritePathLine(Playlist.Path);
      break;
    }
  }

  void FolderSkipped(const corvane::TFolderSkipped& Skipped) override {
    if (FOutput == TMachineOutput::JsonLines) FOut.Write(corvane::JsonLine(Skipped));
    if (Skipped.Reason == corvane::TSkipReason::HoldsPlaylist || FQuiet) return;
    FProgress.Clear();
    SayError("cannot read folder " + Skipped.Folder + ": " + std::strerror(Skipped.Errno));
  }

  void FileLeftOut(const corvane::TFileLeftOut& LeftOut) override {
    if (FOutput == TMachineOutput::JsonLines) FOut.Write(corvane::JsonLine(LeftOut));
    if (FQuiet) return;
    FProgress.Clear();
    SayError("left out " + LeftOut.Folder + LeftOut.Name + ": a playlist line cannot hold a line break");
  }

  void TagNotRead(const corvane::TTagNotRead& NotRead) override {
    if (FOutput == TMachineOutput::JsonLines) FOut.Write(corvane::JsonLine(NotRead));
    if (FQuiet) return;
    FProgress.Clear();
    const char* Why = NotRead.Fault == corvane::TReaderFault::TimedOut      ? "the tag reader timed out on it"
                      : NotRead.Fault == corvane::TReaderFault::OutOfMemory ? "the tag reader ran out of memory on it"
                                                                            : "the tag reader crashed on it";
    SayError("tag not read from " + NotRead.Folder + NotRead.Name + ": " + Why);
  }

  void FolderFailed(const corvane::TFolderFailed& Failed) override {
    if (FOutput == TMachineOutput::JsonLines) FOut.Write(corvane::JsonLine(Failed));
    FProgress.Clear();
    SayError(corvane::ErrorText(Failed.Message, Failed.Path, Failed.Errno));
  }

  corvane::TRunSummary& Summary() { return FSummary; }
  const std::string& Folder() const { return FFolder; }

private:
  void WritePathLine(const std::string& Path) {
    FOut.Write((FOutToTerminal ? corvane::ForTerminal(Path) : Path) + "\n");
  }

  TMachineOutput FOutput;
  bool FDryRun, FQuiet, FOutToTerminal;
  corvane::TOutputWriter& FOut;
  TProgressLine& FProgress;
  corvane::TRunSummary FSummary;
  // The folder the walk is in, which a run-ending error belongs to.
  std::string FFolder;
};

// The error that ended the run, told as a folder's failure is.
struct TRunEnding {
  corvane::TFolderFailed Failure;
  // Whether a playlist could not be written, which fails its folder as
  // --keep-going would have counted it; a storage error does not.
  bool FolderFailed = false;
};

// Folder: the one the walk was in, which the error belongs to.
std::optional<TRunEnding> RunEnding(const TRunReport& Report, const std::string& Folder) {
  if (!Report.Error) return std::nullopt;
  TRunEnding Ending{{Folder, {}, 0, corvane::TFileErrorKind::CreateFile, *Report.Error}};
  try {
    if (Report.Exception) std::rethrow_exception(Report.Exception);
  } catch (const corvane::TFileError& Error) {
    Ending.Failure.Path = Error.Path();
    Ending.Failure.Errno = Error.Errno();
    Ending.Failure.Kind = Error.Kind();
    Ending.FolderFailed =
        Error.Kind() == corvane::TFileErrorKind::CreateFile || Error.Kind() == corvane::TFileErrorKind::WriteFile;
  } catch (...) {
  }
  return Ending;
}

// The finder's pump: a stop signal stops the run as the window's Cancel
// does, so the folder in progress gets no playlist; so does output that
// can no longer be written, as there is no point going on.
class TStopPump : public TMessagePump {
public:
  TStopPump(std::stop_source& Stop, const corvane::TOutputWriter& Out) : FStop(Stop), FOut(Out) {}
  void ProcessMessages() override {
    if (corvane::StopSignal() || FOut.State() != corvane::TOutputState::Open) FStop.request_stop();
  }
  bool Terminated() const override { return false; }

private:
  std::stop_source& FStop;
  const corvane::TOutputWriter& FOut;
};

// Writes Text to standard output and closes it; 1 when that failed.
int WriteAndClose(const std::string& Text) {
  corvane::TOutputWriter Out(STDOUT_FILENO, -1, corvane::TOutputBuffering::Blocks);
  Out.Write(Text);
  if (Out.Finish()) return 0;
  SayError(OutputErrorText(Out));
  return 1;
}

std::string HelpText() {
  return std::string(UsageLine) + R"HELP(
Writes one M3U playlist for every folder under the ROOT folders that holds
audio files. Each ROOT is one folder, taken whole even if its name holds
";"; it must exist.

By default every audio type counts (mp3, flac, ogg, opus, m4a, wma, ape,
wv, mpc, wav, aiff and the like; "._" files and folders starting with "."
are left out), every tag format is read, the files are listed by disc and
track number (files without a number after those with one), then by name
with numbers in number order, and lines end in LF. Artists and albums
match in any case. A playlist is named after the album more than half of
its files name:
  "Artist - Album"         every file names the same album artist, or the
                           same artist ("Band feat. Guest" counts as Band)
  "Various Artists - Hits" the album's files name different artists
  "Band - Set (Disc 2)"    a folder holding one disc of several
  the folder's name        no album has such a majority (a folder of singles)
Characters FAT, NTFS and SMB refuse become "_": an album `Live: Who? "Me"*`
gives "Live_ Who_ _Me__".

  --classic        the Corvane window's run: .mp3 files only, in listing
                   order, named after the ID3v1 tag of the last file that
                   has one, CR LF line ends
  --types LIST     only these audio types, e.g. "mp3,flac" (not with --classic)
  --every          save each playlist into its own folder
  --central DIR    also save every playlist into DIR
  --folder-names   name playlists after their folder, not the tags
  --overwrite      write even into folders that already hold a playlist
                   (a playlist whose bytes would not change is left alone)
  --dry-run        print the playlists that would be written; write nothing
  --quiet          no progress and no summary on stderr
  --relative       bare file names in a folder's own playlist, paths
                   relative to DIR in central playlists
  --extended       #EXTM3U header and an #EXTINF line before each file
                   (length in seconds and "Artist - Title")
  --eol crlf|lf    line ends (default lf; crlf with --classic)
  --m3u8           name playlists .m3u8
  --keep-going, -k report a playlist that cannot be written and go on
  --print          print the path of every playlist written, one a line
  --null, -0       as --print, each path ended by a NUL byte
  --json           print every event as one JSON object a line
  --help           show this text
  --version        show the version

Exit status: 0 done, 1 a playlist or the output could not be written,
2 bad options or a ROOT that is not a folder, 129 SIGHUP, 130 SIGINT,
131 SIGQUIT, 141 the reader of the output went away, 143 SIGTERM.
)HELP";
}

std::string SummaryLine(const corvane::TRunSummary& Summary, const TRunReport& Report, bool DryRun) {
  char Text[256];
  if (DryRun)
    std::snprintf(Text, sizeof Text, "%d files, %d playlists to write", Summary.Files, Summary.DryRun);
  else
    std::snprintf(Text, sizeof Text, "%d files, %d playlists written (%d new, %d replaced, %d unchanged)",
                  Summary.Files, Summary.New + Summary.Replaced + Summary.Unchanged, Summary.New, Summary.Replaced,
                  Summary.Unchanged);
  std::string Line = Text;
  std::snprintf(Text, sizeof Text, ", %d folders skipped (already hold a playlist)", Report.FoldersSkipped);
  Line += Text;
  if (Report.FoldersUnreadable > 0) Line += ", " + std::to_string(Report.FoldersUnreadable) + " folders unreadable";
  std::snprintf(Text, sizeof Text, ", %.2f s", Summary.Seconds);
  return Line + Text;
}

// The first ROOT that is not a folder, if any: a share that is not mounted
// must fail the run before anything is written.
std::optional<std::string> MissingRoot(const TRunOptions& Options) {
  for (const std::string& Root : Options.RootFolders.value_or(std::vector<std::string>{})) {
    struct stat Status{};
    if (::stat(Root.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode)) return Root;
  }
  return std::nullopt;
}

int Run(const TCommandLine& Line) {
  if (const std::optional<std::string> Problem = corvane::CheckRunOptions(Line.Options)) {
    SayError(*Problem);
    return 2;
  }
  if (const std::optional<std::string> Root = MissingRoot(Line.Options)) {
    SayError("no such folder: " + *Root);
    return 2;
  }

  corvane::CatchSignals();
  const bool OutToTerminal = IsTerminal(STDOUT_FILENO);
  corvane::TOutputWriter Out(STDOUT_FILENO, corvane::StopFd(),
                             OutToTerminal ? corvane::TOutputBuffering::Records : corvane::TOutputBuffering::Blocks);
  const bool Quiet = Line.Chatter == corvane::TChatter::Quiet;
  TProgressLine Progress(!Quiet && IsTerminal(STDERR_FILENO));
  TCliObserver Observer(Line, Out, Progress, OutToTerminal);

  std::stop_source Stop;
  TStopPump Pump(Stop, Out);
  // Today's rules read every tag format; the window's read ID3v1 only, the engine's own reader.
  TPlaylistEngine Engine(&Pump, Line.Options.Rules == TCollectionRules::Today
                                    ? corvane::MakeTodaysTagReader()
                                    : nullptr);
  const TRunReport Report = Engine.Run(Line.Options, Observer, Stop.get_token());
  Progress.Clear();

  corvane::TRunSummary& Summary = Observer.Summary();
  Summary.Files = Report.Files;
  Summary.Skipped = Report.FoldersSkipped;
  Summary.Unreadable = Report.FoldersUnreadable;
  const std::optional<TRunEnding> Ending = RunEnding(Report, Observer.Folder());
  Summary.Failed = Report.FoldersFailed + (Ending && Ending->FolderFailed ? 1 : 0);
  // A stop that came after the walk's last look still ends the program by
  // its signal, so the summary says the run was cancelled too.
  Summary.Cancelled = Report.Cancelled || corvane::StopSignal().has_value();
  Summary.Seconds = SecondsSince(Progress.Start());
  if (Line.Output == TMachineOutput::JsonLines) {
    if (Ending) Out.Write(corvane::JsonLine(Ending->Failure));
    Out.Write(corvane::JsonLine(Summary));
  }
  Out.Finish();

  if (Ending) SayError(corvane::ErrorText(Ending->Failure.Message, Ending->Failure.Path, Ending->Failure.Errno));
  if (!Quiet) WriteToStderr(SummaryLine(Summary, Report, Line.Options.DryRun) + "\n");
  if (Summary.Failed > 0)
    SayError(std::to_string(Summary.Failed) + (Summary.Failed == 1 ? " folder failed" : " folders failed"));

  if (const std::optional<int> Signal = corvane::StopSignal()) corvane::EndBySignal(*Signal);
  const bool ReaderLeft = Out.State() == corvane::TOutputState::BrokenPipe;
  // As SIGPIPE would have ended it, but only now that the run has cleaned up.
  if (ReaderLeft && !corvane::PipeSignalWasIgnored()) corvane::EndBySignal(SIGPIPE);
  if (Out.State() != corvane::TOutputState::Open) {
    SayError(OutputErrorText(Out));
    return 1;
  }
  return Report.Error || Report.FoldersFailed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
  HoldClosedStandardFds();
  const auto Parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) {
    SayError(Error->Text);
    WriteToStderr(UsageLine);
    return 2;
  }
  const auto& Line = std::get<TCommandLine>(Parsed);
  switch (Line.Action) {
  case TCommandLine::TAction::Help: return WriteAndClose(HelpText());
  case TCommandLine::TAction::Version: return WriteAndClose(std::string("corvane-cli ") + CORVANE_VERSION + "\n");
  case TCommandLine::TAction::Run: break;
  }
  return Run(Line);
}
