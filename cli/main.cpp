// corvane-cli: the window's run from a terminal, with no display.
#include "cli/CliObserver.h"
#include "cli/CommandLine.h"
#include "cli/ErrorText.h"
#include "cli/JsonEvents.h"
#include "cli/JsonText.h"
#include "cli/OutputWriter.h"
#include "cli/PlaylistChecker.h"
#include "cli/ProgressLine.h"
#include "cli/Stderr.h"
#include "cli/StopSignals.h"
#include "cli/SummaryText.h"
#include "cli/TerminalText.h"
#include "cli/Watch.h"
#include "playlist/CollectionRules.h"
#include "playlist/PlaylistEngine.h"
#include "playlist/RunObserver.h"
#include "playlist/SyncRun.h"
#include "id3/Id3v1Tag.h"
#include "tags/TodaysTagReader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

using namespace corvane;

namespace {

using TClock = std::chrono::steady_clock;
using corvane::TMachineOutput;

// Uses the steady clock, which a change of the system's date or time does not move, so a duration
// cannot come out negative.
double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// A descriptor 0, 1 or 2 the caller closed would be the next file opened,
// and a playlist would get the program's output or errors. Each is held by
// /dev/null instead; standard output read-only, so that writing to it fails
// as writing to the closed one would have (EBADF).
void HoldClosedStandardFds() {
  // Rising order matters because open returns the lowest free number: with 1 and 2 both closed,
  // /dev/null opens as 1 in the first of those turns and as 2 in the next, with nothing to move.
  for (const int Fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // F_GETFD fails with EBADF for a number that is not open. An open descriptor, or one that
    // fails for another reason, is left as it is.
    if (::fcntl(Fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int Null = ::open("/dev/null", Fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
    // Where open gave another number, dup2 puts /dev/null at Fd and the spare is closed. When Null
    // is Fd it has to stay open, since closing it would free the number again. A failed open
    // leaves Fd closed.
    if (Null >= 0 && Null != Fd) {
      ::dup2(Null, Fd);
      ::close(Null);
    }
  }
}

// isatty gives 0 for a file or a pipe and for a closed descriptor alike, so each of these counts
// as no terminal.
bool IsTerminal(int Fd) {
  return ::isatty(Fd) == 1;
}

// The error number comes from the writer and not from the global errno, which calls made since the
// failure may have changed. Callers use this once Finish has returned false or State is no longer
// Open.
std::string OutputErrorText(const corvane::TOutputWriter& Out) {
  return std::string("cannot write to standard output: ") + std::strerror(Out.Errno());
}

// The finder's pump: a stop signal stops the run as the window's Cancel
// does, so the folder in progress gets no playlist; so does output that
// can no longer be written, as there is no point going on.
class TStopPump : public TMessagePump {
public:
  // Both are kept by reference and must outlive the pump. Run declares them before it, and the
  // engine or sync that is given the pump's address is made after it, so each is destroyed before
  // what it points to.
  TStopPump(std::stop_source& Stop, const corvane::TOutputWriter& Out) : FStop(Stop), FOut(Out) {}
  // This only asks for the stop; the run sees it through its token and ends in its own time.
  // Asking again on a later call changes nothing, so no flag is kept here.
  void ProcessMessages() override {
    if (corvane::StopSignal() || FOut.State() != corvane::TOutputState::Open) FStop.request_stop();
  }
  // Stops go through FStop alone, so this answer does not change with them.
  bool Terminated() const override { return false; }

private:
  std::stop_source& FStop;
  const corvane::TOutputWriter& FOut;
};

// Writes Text to standard output and closes it; 1 when that failed.
int WriteAndClose(const std::string& Text) {
  // There is no stop descriptor to give (-1): help and version are printed before CatchSignals is
  // called, so a signal still has its ordinary effect on them.
  corvane::TOutputWriter Out(STDOUT_FILENO, -1, corvane::TOutputBuffering::Blocks);
  Out.Write(Text);
  // Text held in the buffer may reach the descriptor only now, so a full disk can show here first.
  // The result of Write alone would not tell.
  if (Out.Finish()) return 0;
  SayError(OutputErrorText(Out));
  return 1;
}

// Opens with UsageLine, which main also prints after a usage error, so the two agree. The raw
// string keeps quotes and backslashes as typed and ends at its HELP mark. Options, defaults and
// statuses are plain text here, so a change to one of them shows up only once this text is edited
// too.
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
  --name FORMAT    name playlists by FORMAT, e.g. "%artist% - %year% - %album%"
                   (%albumartist% %artist% %album% %disc% %year% %folder%)
  --albums         also one playlist for each album kept as disc folders
                   (CD1, CD2...), in disc then track order, in the album's folder
  --albums-only    as --albums, and such discs get no playlists of their own
  --parents N      also a playlist of everything below for each folder up to
                   N levels above folders of music, named after the folder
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

For the program that reads the playlists (each option wins over --for's):
  --for READER     write as READER reads: mpd, mopidy, navidrome, jellyfin,
                   plex, kodi, dlna, vlc, gstreamer, foobar2000, rockbox,
                   android, car
  --relative-to DIR  lines relative to DIR (MPD's music folder)
  --map FROM=TO    write TO where a path starts with FROM (repeatable)
  --uri            file:// URIs, percent-encoded
  --separator '\'   backslashes between folders
  --encoding ENC   text in ENC (e.g. WINDOWS-1252); --central-encoding ENC
                   for the central folder's only
  --central-ext m3u|m3u8  the central folder's own extension
  --bom            a UTF-8 byte order mark first
  --fat-names      names and path lengths as FAT, NTFS and SMB take them
  --max-entries N  at most N entries a playlist (the rest reported)
  --check [READER] read the playlists written, and any given as ROOTs,
                   back as READER would; name each entry it would drop
                   (status 1 if any)
  A file a line cannot name in the form asked for is left out and reported.

  --sync           bring the playlists Corvane wrote (those its manifest
                   .corvane-manifest records, unedited) in line with the
                   tree: rewrite, rename, remove, write the missing ones;
                   never touch a playlist a person wrote or edited
  --watch          sync, then keep syncing as the trees change (inotify)
  --exclude GLOB   leave out what GLOB names (gitignore style; repeatable)
  --no-ignore-files  do not leave out folders holding .nomedia, nor what
                   .ignore and .ndignore patterns name
  --help           show this text
  --version        show the version

Exit status: 0 done, 1 a playlist or the output could not be written,
2 bad options or a ROOT that is not a folder, 129 SIGHUP, 130 SIGINT,
131 SIGQUIT, 141 the reader of the output went away, 143 SIGTERM.
)HELP";
}

// The summary, broken between its parts where stderr is a terminal too
// narrow for it; the last column stays free, as on the progress line.
std::string SummaryFor(const corvane::TRunSummary& Summary, bool DryRun) {
  const std::string Text = corvane::SummaryText(Summary, DryRun);
  // A file or a pipe has no width to fit, so it gets the text as it is.
  if (!IsTerminal(STDERR_FILENO)) return Text;
  winsize Size{};
  // 80 columns are assumed where the ioctl fails or the terminal gives its width as 0. The text is
  // then wrapped at 79.
  const int Width = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0 ? Size.ws_col : 80;
  return corvane::WrapToColumns(Text, Width - 1);
}

// Written, Rewritten and Renamed are separate counts, and the playlists figure is their sum: 3, 2
// and 1 give "6 playlists written (3 new, 2 rewritten, 1 renamed)". A dry run shows the same
// counts as "to write".
std::string SyncSummaryLine(const corvane::TSyncReport& Report, bool DryRun, double Seconds) {
  char Text[320];
  std::snprintf(Text, sizeof Text,
                "%d files, %d playlists %s (%d new, %d rewritten, %d renamed), %d removed, %d unchanged, "
                "%d folders read, %d folders skipped (hold a playlist Corvane did not write)",
                Report.Files, Report.Written + Report.Rewritten + Report.Renamed, DryRun ? "to write" : "written",
                Report.Written, Report.Rewritten, Report.Renamed, Report.Removed, Report.Kept, Report.FoldersRead,
                Report.FoldersSkipped);
  // Copied out first, because the same buffer is used again for the seconds. Unreadable folders
  // are mentioned only when there are some.
  std::string Line = Text;
  if (Report.FoldersUnreadable > 0) Line += ", " + std::to_string(Report.FoldersUnreadable) + " folders unreadable";
  std::snprintf(Text, sizeof Text, ", %.2f s", Seconds);
  return Line + Text;
}

// --sync: the playlists Corvane owns brought in line with the tree once;
// --watch: then kept so as the tree changes.
int RunSync(const TCommandLine& Line, corvane::TOutputWriter& Out, TProgressLine& Progress, TCliObserver& Observer,
            std::stop_source& Stop, TStopPump& Pump) {
  // TSyncRun takes its reader by reference and has to be given one under either set of rules,
  // where the engine in Run can be left to use its own. Tags is declared before Sync so that it
  // outlives it.
  const std::unique_ptr<corvane::TTagReader> Tags =
      Line.Options.Rules == TCollectionRules::Today ? corvane::MakeTodaysTagReader()
                                                    : std::make_unique<corvane::TId3v1Tag>();
  // Asked before the first round, so that no playlist is renamed or rewritten on the strength of
  // tags that could not be read.
  if (const std::optional<std::string> Missing = Tags->CannotRead()) {
    SayError(*Missing);
    return 1;
  }
  corvane::TSyncRun Sync(*Tags, &Pump);
  const bool Quiet = Line.Chatter == corvane::TChatter::Quiet;
  bool Failed = false;
  // One round of syncing. Without --watch it runs a single time with no busy folders; WatchAndSync
  // calls it first for the whole tree and then after changes, naming the folders it must leave
  // alone.
  const auto Once = [&](const TRunOptions& Options, const std::set<std::string>& Busy) {
    const auto Start = TClock::now();
    const corvane::TSyncReport Report = Sync.Run(Options, Observer, Stop.get_token(), Busy);
    // The progress line is wiped before anything else goes to stderr, or the next message would
    // run on from it.
    Progress.Clear();
    const double Seconds = SecondsSince(Start);
    // A watch goes through rounds for as long as it lasts, so they get no closing record here and
    // no summary line below. Their errors are still shown.
    if (Line.Output == TMachineOutput::JsonLines && !Line.Watch) Out.Write(corvane::JsonLine(Report, Seconds));
    if (Report.Error) {
      SayError(*Report.Error);
      // Failed is not reset by a later good round, so the exit status still tells of a failure
      // early in a long watch.
      Failed = true;
    }
    if (Report.FoldersFailed > 0) Failed = true;
    if (!Quiet && !Line.Watch) WriteToStderr(SyncSummaryLine(Report, Line.Options.DryRun, Seconds) + "\n");
    return Report;
  };
  if (Line.Watch)
    corvane::WatchAndSync(Line.Options, Stop, Once,
                          [&](const std::string& Text) {
                            // --quiet also silences what the watch says it could not do, while
                            // errors from the syncs themselves are shown regardless.
                            if (!Quiet) SayError(Text);
                          });
  else
    Once(Line.Options, {});
  // Buffered output goes out before the program can end by a signal, and a write that fails only
  // now is still seen by the State test below.
  Out.Finish();
  // A signal is the usual way for a watch to end, and it takes precedence over the output error
  // and over Failed.
  if (const std::optional<int> Signal = corvane::StopSignal()) corvane::EndBySignal(*Signal);
  if (Out.State() != corvane::TOutputState::Open) {
    SayError(OutputErrorText(Out));
    return 1;
  }
  return Failed ? 1 : 0;
}

// --check given playlists and no folder: reads them back and writes nothing.
int CheckOnly(const TCommandLine& Line, const std::vector<std::string>& Playlists) {
  // Signals are set up before the writer is made, as the writer is given StopFd. Run keeps the
  // same order.
  corvane::CatchSignals();
  corvane::TOutputWriter Out(STDOUT_FILENO, corvane::StopFd(),
                             IsTerminal(STDOUT_FILENO) ? corvane::TOutputBuffering::Records
                                                       : corvane::TOutputBuffering::Blocks);
  const corvane::TCheckSummary Summary = corvane::CheckPlaylists(Playlists, Line, Out, SayError);
  if (Line.Output == TMachineOutput::JsonLines) Out.Write(corvane::CheckSummaryJson(Summary, Line));
  // The result is kept and not acted on at once, so the check's summary still reaches stderr when
  // standard output has failed. That failure then gives status 1 whatever the check found.
  const bool Written = Out.Finish();
  if (Line.Chatter != corvane::TChatter::Quiet) WriteToStderr(corvane::CheckSummaryLine(Summary, Line) + "\n");
  if (!Written) {
    SayError(OutputErrorText(Out));
    return 1;
  }
  // An unreadable playlist counts as a failure too: its entries were not looked at, so 0 dropped
  // says nothing about them.
  return Summary.Dropped > 0 || Summary.Unreadable > 0 ? 1 : 0;
}

// With --check, the regular files among the ROOTs are playlists to read back.
std::vector<std::string> PlaylistArguments(TCommandLine& Line) {
  std::vector<std::string> Playlists, Folders;
  for (const std::string& Root : Line.Options.RootFolders.value_or(std::vector<std::string>{})) {
    // stat follows links, so a link to a playlist file counts as a playlist. A path that cannot be
    // found goes with the folders, where RootThatIsNotAFolder reports it; otherwise a mistyped
    // name would pass unnoticed.
    struct stat Status{};
    (::stat(Root.c_str(), &Status) == 0 && S_ISREG(Status.st_mode) ? Playlists : Folders).push_back(Root);
  }
  // The roots are held twice, as a list and as one joined string, and the playlists have to go
  // from both.
  Line.Options.RootFolders = Folders;
  Line.Options.RootFolder.clear();
  // A separator is added only once something is there: "Music" and "Live" give "Music;Live", with
  // none at either end.
  for (const std::string& Root : Folders) Line.Options.RootFolder += (Line.Options.RootFolder.empty() ? "" : ";") + Root;
  return Playlists;
}

// Each worker thread takes address space for its stack and for its
// allocator's own region (32 MiB). Under a low limit ("ulimit -v") the
// workers would leave the walk none, and the run would end out of memory
// where the walk alone goes through: only as many start as fit beside
// what the walk and the libraries take.
void FitWorkersToAddressSpace(TPlaylistEngine& Engine) {
  rlimit Limit{};
  // With no limit, or one that cannot be read, the engine keeps the worker counts it has.
  if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return;
  constexpr rlim_t ForTheWalk = 96ull << 20, PerWorker = 64ull << 20;
  // The comparison comes first because rlim_t is unsigned: below 96 MiB the subtraction would wrap
  // round to a huge number. A limit of 512 MiB leaves 416, enough for 6 workers; 150 MiB leaves
  // 54, enough for none.
  const int Fit = Limit.rlim_cur <= ForTheWalk ? 0 : static_cast<int>((Limit.rlim_cur - ForTheWalk) / PerWorker);
  // Taking the smaller value can only lower a count, so a roomy limit starts no more workers than
  // the engine had chosen.
  Engine.ReadAheadWorkers = std::min(Engine.ReadAheadWorkers, Fit);
  Engine.SlowStorageWorkers = std::min(Engine.SlowStorageWorkers, Fit);
  Engine.ColdDiskWorkers = std::min(Engine.ColdDiskWorkers, Fit);
}

// Line is taken by value because PlaylistArguments edits its roots. Requests that cannot run are
// turned away before anything is written. After the run, records go to standard output first, that
// output is finished, the reports for a person follow on stderr, and the exit status is settled
// last.
int Run(TCommandLine Line) {
  const std::vector<std::string> PlaylistsGiven = Line.Check ? PlaylistArguments(Line) : std::vector<std::string>{};
  // PlaylistArguments has set RootFolders whenever Check is on, so it can be dereferenced here;
  // without Check the right side is not evaluated.
  if (Line.Check && Line.Options.RootFolders->empty()) return CheckOnly(Line, PlaylistsGiven);
  // Status 2 is for a request that was wrong from the start. What goes wrong once the run is under
  // way gives 1.
  if (const std::optional<TOptionsProblem> Problem = corvane::FirstOptionsProblem(Line.Options)) {
    SayError(corvane::OptionsProblemText(*Problem, Line.Options));
    return 2;
  }
  if (const std::optional<std::string> Root = corvane::RootThatIsNotAFolder(Line.Options)) {
    SayError("no such folder: " + *Root);
    return 2;
  }

  corvane::CatchSignals();
  // Output is passed on by records where it is followed as it comes: at a terminal, or in a watch,
  // whose quiet spells could leave a part-filled block waiting for hours.
  const bool OutToTerminal = IsTerminal(STDOUT_FILENO);
  corvane::TOutputWriter Out(STDOUT_FILENO, corvane::StopFd(),
                             OutToTerminal || Line.Watch ? corvane::TOutputBuffering::Records : corvane::TOutputBuffering::Blocks);
  const bool Quiet = Line.Chatter == corvane::TChatter::Quiet;
  // Redirected stderr gets no progress line, as a file would only collect its redraws.
  TProgressLine Progress(!Quiet && IsTerminal(STDERR_FILENO));
  TCliObserver Observer(Line, Out, Progress, OutToTerminal);

  std::stop_source Stop;
  TStopPump Pump(Stop, Out);
  // Sync parts from the ordinary run here: it has its own reader, reports and exit status, and
  // nothing below applies to it.
  if (Line.Sync) return RunSync(Line, Out, Progress, Observer, Stop, Pump);
  // Today's rules read every tag format; the window's read ID3v1 only, the engine's own reader.
  std::unique_ptr<corvane::TTagReader> TodaysTags;
  if (Line.Options.Rules == TCollectionRules::Today) {
    TodaysTags = corvane::MakeTodaysTagReader();
    // Before anything is written: without its helper no file's tag reads.
    if (const std::optional<std::string> Missing = TodaysTags->CannotRead()) {
      SayError(*Missing);
      return 1;
    }
  }
  TPlaylistEngine Engine(&Pump, std::move(TodaysTags));
  // This has to come between making the engine, whose worker counts it cuts down, and Run, which
  // works with them.
  FitWorkersToAddressSpace(Engine);
  const TRunReport Report = Engine.Run(Line.Options, Observer, Stop.get_token());
  Progress.Clear();

  // A reference to the observer's own summary: what it gathered during the run stays, and the
  // totals the engine reports are filled in.
  corvane::TRunSummary& Summary = Observer.Summary();
  Summary.Files = Report.Files;
  Summary.Skipped = Report.FoldersSkipped;
  Summary.Unreadable = Report.FoldersUnreadable;
  // The error that ended the run may have cost a folder that FoldersFailed does not include: 2
  // folders passed over and a third that ended the run give 3.
  Summary.Failed = Report.FoldersFailed + (Report.ErrorFailedAFolder ? 1 : 0);
  // A stop that came after the walk's last look still ends the program by
  // its signal, so the summary says the run was cancelled too.
  Summary.Cancelled = Report.Cancelled || corvane::StopSignal().has_value();
  // Taken before the check below, so the time shown leaves out reading the playlists back.
  Summary.Seconds = SecondsSince(Progress.Start());
  if (Line.Output == TMachineOutput::JsonLines) {
    // The failure is written ahead of the summary, so a program reading the records meets the
    // cause before the totals.
    if (Report.Failure) Out.Write(corvane::JsonLine(*Report.Failure));
    Out.Write(corvane::JsonLine(Summary));
  }
  // What was written, and any playlist given, read back as the reader would.
  std::optional<corvane::TCheckSummary> Checked;
  if (Line.Check) {
    std::vector<std::string> Playlists = Observer.Written();
    // Playlists given by name join those the run wrote, so one check and one summary cover both.
    Playlists.insert(Playlists.end(), PlaylistsGiven.begin(), PlaylistsGiven.end());
    Checked = corvane::CheckPlaylists(Playlists, Line, Out, SayError);
    if (Line.Output == TMachineOutput::JsonLines) Out.Write(corvane::CheckSummaryJson(*Checked, Line));
  }
  // Finished before the messages to stderr, so the last records are out and the state tested below
  // is final.
  Out.Finish();

  // Errors and the count of failed folders are shown even with --quiet; it holds back the
  // summaries.
  if (Report.Failure) SayError(corvane::ErrorText(Report.Failure->Message, Report.Failure->Path, Report.Failure->Errno));
  if (!Quiet) WriteToStderr(SummaryFor(Summary, Line.Options.DryRun) + "\n");
  if (Checked && !Quiet) WriteToStderr(corvane::CheckSummaryLine(*Checked, Line) + "\n");
  if (Summary.Failed > 0)
    SayError(std::to_string(Summary.Failed) + (Summary.Failed == 1 ? " folder failed" : " folders failed"));

  // Tested once all reports are out, and ahead of the output's state, so the caller learns of the
  // signal and does not get a plain status 1.
  if (const std::optional<int> Signal = corvane::StopSignal()) corvane::EndBySignal(*Signal);
  // Where SIGPIPE was being ignored, a reader that left is treated as any other output error below
  // and gives status 1.
  const bool ReaderLeft = Out.State() == corvane::TOutputState::BrokenPipe;
  // As SIGPIPE would have ended it, but only now that the run has cleaned up.
  if (ReaderLeft && !corvane::PipeSignalWasIgnored()) corvane::EndBySignal(SIGPIPE);
  if (Out.State() != corvane::TOutputState::Open) {
    SayError(OutputErrorText(Out));
    return 1;
  }
  // Without --check, Checked is empty and this is false.
  const bool WouldDrop = Checked && (Checked->Dropped > 0 || Checked->Unreadable > 0);
  return Report.Error || Report.FoldersFailed > 0 || WouldDrop ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[]) {
  // Has to come before anything that might open a file, which would otherwise be given one of the
  // closed numbers.
  HoldClosedStandardFds();
  const auto Parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // The error and the usage line both go to stderr, so a program reading standard output gets
  // nothing it could take for a result.
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) {
    SayError(Error->Text);
    WriteToStderr(UsageLine);
    return 2;
  }
  const auto& Line = std::get<TCommandLine>(Parsed);
  // Help and version return from here before any ROOT is looked at, so neither needs a folder that
  // exists.
  switch (Line.Action) {
  case TCommandLine::TAction::Help: return WriteAndClose(HelpText());
  case TCommandLine::TAction::Version: return WriteAndClose(std::string("corvane-cli ") + CORVANE_VERSION + "\n");
  case TCommandLine::TAction::Run: break;
  }
  return Run(Line);
}
