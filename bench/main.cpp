// corvane_bench: times a whole playlist run on a large collection several
// ways (a plain POSIX loop, the core without a window, the real window, the
// core by today's rules, and runs again over what a run just wrote), each
// in a process of its own so that each peak RSS is its own.
#include "base/AsciiCase.h"
#include "base/UniqueFd.h"
#include "bench/Phases.h"
#include "bench/Storage.h"
#include "bench/Tree.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;

// POSIX leaves it to the program to declare this. RunPhaseProcess hands it to posix_spawn, so a
// phase's process sees the same display settings as its parent, including the platform
// DefaultToOffscreen may have set.
extern char** environ;

namespace {

// The option --phase is left out of this text: RunPhaseProcess passes it when the program starts
// itself again for one phase.
const char* const Usage = R"(usage: corvane_bench [options]
  --folders N     album folders in the made-up tree (default 5000)
  --files M       audio files per album folder (default 20)
  --tree KIND     mp3 (default: .mp3 files ending in an ID3v1 block) or
                  mixed (FLAC, Ogg Vorbis, Opus, M4A and MP3 with ID3v2 and
                  no ID3v1; album artist, disc and track numbers)
  --covers KIB    mixed tree: a cover of KIB KiB in every MP3, FLAC and M4A
                  file's tags (default 0; 300 is common in bought files)
  --root PATH     walk an existing tree instead. Playlists are written INTO
                  it, replacing same-named ones; use a copy of a collection
  --central PATH  central playlist folder (default: a temporary folder)
  --phases LIST   comma-separated, in order, from
                    loop    plain POSIX, every file's last 128 bytes read
                    floor   the core without a window, as the window runs it
                    window  the real window
                    today   the core by today's rules with the TagLib reader
                    taglib  the loop's walk reading every file's tag through
                            the TagLib reader, writing nothing
                    writes  the loop's walk reading one tag a folder and
                            writing through the run's atomic file, in order
                    floor.again    floor again over the playlists the
                                   phases before just wrote (kept for it)
                    central.again  the same, overwriting off: the folders'
                                   playlists stay, only central copies go
                    today.again    today again over what it wrote
                    today.reader   today written for a reader: --for mpd and
                                   --map ROOT=/srv/music (its own bytes)
                    today.albums   today with --albums --parents 1: also a
                                   playlist for each album kept as disc
                                   folders and each folder above albums
                    today.check    every playlist today wrote read back as
                                   --check reads it (a re-run: writes nothing)
                    sync    a first --sync (today's rules, both destinations)
                    sync.unchanged  --sync again over the tree it left
                    sync.changed    --sync after the first file of every
                                    hundredth folder got a new change stamp
                  A re-run follows its first run (floor, or today), with only
                  re-runs between. Default: loop,floor,window (mp3 tree),
                  loop,today (mixed tree; floor and window list .mp3 only)
  --repeat K      run every phase K times, interleaved, and keep the fastest
  --keep          keep the temporary folder (tree and playlists)
  --workers N     read-ahead threads of the run (0: none; default: the run's)
  --storage KIND  warm (default), cold (page cache dropped before every
                  phase; needs root) or share (every phase on a fresh mount
                  of the tree through latfs, which delays each request)
  --latfs PATH    the latfs program for --storage share (default:
                  $CORVANE_LATFS); build it from latfs.c with
                  gcc -O2 -o latfs latfs.c $(pkg-config --cflags --libs fuse3)
  --delay-us N    latfs delay per request (default 1000)
  --no-rename-flags  the share refuses rename flags, as the Linux NFS client
                  does (latfs --no-rename-flags); with --storage share only
  --today-args "OPTIONS"  more corvane-cli options for the today phases,
                  separated by spaces, e.g. "--albums --parents 1"
The window phase uses the display the environment names (DISPLAY with
QT_QPA_PLATFORM=xcb, or QT_QPA_PLATFORM=offscreen); with neither set it runs
offscreen.
)";

using TReport = std::map<std::string, std::string>;

struct TBenchOptions {
  TTreeShape Shape;
  std::string Root;
  std::string Central;
  std::vector<std::string> Phases{"loop", "floor", "window"};
  int Repeat = 1;
  bool Keep = false;
  // Below 0 means no count was asked for. RunPhaseProcess then leaves --workers off the child's
  // command line, and the child ends up with the same -1.
  int Workers = -1;
  TStorageOptions Storage;
  std::string Phase;  // set only in a phase's own process
  // Tells a list the user typed from the default one. ParseArguments may swap the default for the
  // mixed tree but must leave a typed list as it is, even one equal to the default.
  bool PhasesGiven = false;
  std::string TodayArgs;  // more corvane-cli options for the today phases
};

// Every phase: what its own process runs, the phase whose first run it
// repeats over the playlists the phases before it wrote (none for a first
// run), and which rules its bytes follow (phases with the same rules write
// the same bytes).
struct TPhase {
  const char* Name;
  TFigures (*Run)(const TPhaseInput& Input);
  const char* FirstRun;  // nullptr for a first run
  // Also the key under which RunRounds stores the first phase's playlists for comparison. Two
  // values carry more meaning: "classic" keeps a phase other than loop off the mixed tree, and
  // "gathered" exempts a phase from the folder count in SameWork.
  const char* Rules;
};

// The lambdas capture nothing, so they convert to the plain function pointer in Run. A FirstRun
// must name an entry that has no FirstRun itself, because CheckPhaseOrder remembers just such
// phases as the one a re-run may follow. The order of the entries does not decide the order of a
// run; --phases does.
const TPhase Phases[] = {
    {"loop", [](const TPhaseInput& In) { return RunLoopPhase(In, TLoopWork::LastBlocks); }, nullptr, "classic"},
    {"writes", [](const TPhaseInput& In) { return RunLoopPhase(In, TLoopWork::AtomicWrites); }, nullptr, "classic"},
    // Writes nothing.
    {"taglib", [](const TPhaseInput& In) { return RunLoopPhase(In, TLoopWork::TagLibReads); }, nullptr, "none"},
    {"floor", [](const TPhaseInput& In) { return RunFloorPhase(In, TOwnPlaylists::Replace); }, nullptr, "classic"},
    {"floor.again", [](const TPhaseInput& In) { return RunFloorPhase(In, TOwnPlaylists::Replace); }, "floor", "classic"},
    {"central.again", [](const TPhaseInput& In) { return RunFloorPhase(In, TOwnPlaylists::Keep); }, "floor", "classic"},
    {"window", [](const TPhaseInput& In) { return RunWindowPhase(In); }, nullptr, "classic"},
    {"today", [](const TPhaseInput& In) { return RunTodayPhase(In); }, nullptr, "today"},
    {"today.again", [](const TPhaseInput& In) { return RunTodayPhase(In); }, "today", "today"},
    // Paths mapped: bytes of its own.
    {"today.reader",
     [](const TPhaseInput& In) { return RunTodayPhase(In, {"--for", "mpd", "--map", In.Root + "=/srv/music"}); }, nullptr,
     "reader"},
    // More playlists than the loop's, the folders' own among them.
    {"today.albums", [](const TPhaseInput& In) { return RunTodayPhase(In, {"--albums", "--parents", "1"}); }, nullptr,
     "gathered"},
    // Reads back and writes nothing.
    {"today.check", [](const TPhaseInput& In) { return RunCheckPhase(In); }, "today", "today"},
    {"sync", [](const TPhaseInput& In) { return RunSyncPhase(In, TSyncPhase::First); }, nullptr, "today"},
    {"sync.unchanged", [](const TPhaseInput& In) { return RunSyncPhase(In, TSyncPhase::Unchanged); }, "sync", "today"},
    {"sync.changed", [](const TPhaseInput& In) { return RunSyncPhase(In, TSyncPhase::AfterAHundredthChanged); }, "sync",
     "today"},
};

// The pointer leads into the constant table above, so it stays valid for the whole program. An
// unknown name gives nullptr.
const TPhase* PhaseNamed(const std::string& Name) {
  for (const TPhase& Phase : Phases)
    if (Name == Phase.Name) return &Phase;
  return nullptr;
}

// Gives nothing both for a first run and for an unknown name, so a caller that must tell these
// apart checks the name first, as CheckPhaseOrder does.
std::optional<std::string> FirstRunOf(const std::string& Phase) {
  const TPhase* Found = PhaseNamed(Phase);
  if (!Found || !Found->FirstRun) return std::nullopt;
  return Found->FirstRun;
}

bool IsRerun(const std::string& Phase) { return FirstRunOf(Phase).has_value(); }

// Uses the table entry without testing for nullptr: the name must have passed IsPhaseName.
// CheckPhaseOrder does that test for each listed phase before it asks for the rules.
std::string RulesOf(const std::string& Phase) { return PhaseNamed(Phase)->Rules; }

// Empty items are dropped, so "loop,,today," gives loop and today. A text without any item gives
// an empty list, which RunBench answers with exit code 1.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> Items;
  std::stringstream Stream(Text);
  for (std::string Item; std::getline(Stream, Item, ',');)
    if (!Item.empty()) Items.push_back(Item);
  return Items;
}

TStorageKind StorageKind(const std::string& Text) {
  if (Text == "warm") return TStorageKind::Warm;
  if (Text == "cold") return TStorageKind::Cold;
  if (Text == "share") return TStorageKind::Share;
  throw std::invalid_argument("unknown storage " + Text);
}

// The whole text must be a number: "12x" stops at the x and is refused, and so is an empty text,
// where End does not move. A number too large for long comes back from strtol as the largest long,
// which the upper limit catches. That limit also makes the cast to int fit.
int PositiveNumber(const std::string& Text, const std::string& Option) {
  char* End = nullptr;
  const long Value = std::strtol(Text.c_str(), &End, 10);
  if (End == Text.c_str() || *End != '\0' || Value < 1 || Value > 10'000'000)
    throw std::invalid_argument(Option + " needs a positive number");
  return static_cast<int>(Value);
}

// Zero is a real choice here (no read-ahead threads), but PositiveNumber refuses it, so it is
// taken out beforehand. The parent also passes "--workers 0" on to the phase's process in this
// form.
int WorkerCount(const std::string& Text) {
  if (Text == "0") return 0;
  return PositiveNumber(Text, "--workers");
}

bool IsPhaseName(const std::string& Name) { return PhaseNamed(Name) != nullptr; }

TTreeKind TreeKind(const std::string& Text) {
  if (Text == "mp3") return TTreeKind::Mp3;
  if (Text == "mixed") return TTreeKind::Mixed;
  throw std::invalid_argument("unknown tree " + Text);
}

// Every re-run must find the playlists of its first run: the phase before
// it is that first run or another re-run after it. Phases that list only
// ".mp3" files would count other files than the loop on the mixed tree.
void CheckPhaseOrder(const TBenchOptions& Options) {
  // Stays empty until a first run has been seen, and an empty optional equals no name. A list that
  // starts with a re-run is therefore refused by the comparison below.
  std::optional<std::string> LastFirstRun;
  std::set<std::string> Seen;
  for (const std::string& Phase : Options.Phases) {
    if (!IsPhaseName(Phase)) throw std::invalid_argument("unknown phase " + Phase);
    // Results are stored by phase name, per round and for the fastest round, so a second entry of
    // the same name would mix with or overwrite the first one's figures.
    if (!Seen.insert(Phase).second) throw std::invalid_argument(Phase + " is listed twice; use --repeat");
    if (Options.Shape.Kind == TTreeKind::Mixed && RulesOf(Phase) == "classic" && Phase != "loop")
      throw std::invalid_argument(Phase + " lists .mp3 files only; the mixed tree takes loop, today, today.again, "
                                          "today.reader, today.albums, today.check, taglib");
    if (const std::optional<std::string> First = FirstRunOf(Phase)) {
      // With "floor,floor.again,central.again" both re-runs find floor here and pass. With
      // "floor,loop,floor.again" the last first run is loop, so floor.again is refused: the
      // playlists of floor would be gone by then.
      if (LastFirstRun != First)
        throw std::invalid_argument(Phase + " needs " + *First + " just before it (re-runs may stand between)");
    } else {
      // Re-runs do not change this, which is what lets several of them stand one after the other
      // behind the same first run.
      LastFirstRun = Phase;
    }
  }
}

TBenchOptions ParseArguments(int Argc, char** Argv) {
  TBenchOptions Options;
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    auto Value = [&]() -> std::string {
      if (I + 1 >= Argc) throw std::invalid_argument(Arg + " needs a value");
      return Argv[++I];
    };
    if (Arg == "--folders") Options.Shape.Albums = PositiveNumber(Value(), Arg);
    else if (Arg == "--files") Options.Shape.FilesPerAlbum = PositiveNumber(Value(), Arg);
    else if (Arg == "--tree") Options.Shape.Kind = TreeKind(Value());
    else if (Arg == "--covers") Options.Shape.CoverKiB = PositiveNumber(Value(), Arg);
    else if (Arg == "--root") Options.Root = Value();
    else if (Arg == "--central") Options.Central = Value();
    else if (Arg == "--phases") {
      Options.Phases = SplitList(Value());
      Options.PhasesGiven = true;
    }
    else if (Arg == "--repeat") Options.Repeat = PositiveNumber(Value(), Arg);
    else if (Arg == "--keep") Options.Keep = true;
    else if (Arg == "--workers") Options.Workers = WorkerCount(Value());
    else if (Arg == "--storage") Options.Storage.Kind = StorageKind(Value());
    else if (Arg == "--latfs") Options.Storage.LatfsProgram = Value();
    else if (Arg == "--delay-us") Options.Storage.DelayUs = PositiveNumber(Value(), Arg);
    else if (Arg == "--no-rename-flags") Options.Storage.RenameFlags = TRenameFlags::Refused;
    else if (Arg == "--phase") Options.Phase = Value();
    else if (Arg == "--today-args") Options.TodayArgs = Value();
    else if (Arg == "--help" || Arg == "-h") { std::cout << Usage; std::exit(0); }
    else throw std::invalid_argument("unknown option " + Arg);
  }
  // Waits until every option is read, since --tree and --phases may come in either order. A
  // phase's own process depends on it too: it is given --tree mixed but no --phases, and the usual
  // default list holds floor, which CheckPhaseOrder would refuse on that tree.
  if (!Options.PhasesGiven && Options.Shape.Kind == TTreeKind::Mixed) Options.Phases = {"loop", "today"};
  // Checked after the loop as well, so that --covers may stand before --tree mixed on the command
  // line.
  if (Options.Shape.CoverKiB > 0 && Options.Shape.Kind != TTreeKind::Mixed)
    throw std::invalid_argument("--covers is for the mixed tree");
  CheckPhaseOrder(Options);
  if (!Options.Phase.empty() && !IsPhaseName(Options.Phase)) throw std::invalid_argument("unknown phase " + Options.Phase);
  return Options;
}

// A lone "/" is kept, since taking its slash would leave an empty path. The phases join names to
// these paths with a "/" of their own.
std::string WithoutTrailingSlash(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

// The body of a phase's own process: run it and print its figures.
int RunPhaseHere(const TBenchOptions& Options) {
  // The values are matched to TPhaseInput by position, so they must keep the order of its fields:
  // root, central folder, workers, tree kind, further options.
  const TPhaseInput Input{WithoutTrailingSlash(Options.Root), WithoutTrailingSlash(Options.Central), Options.Workers,
                          Options.Shape.Kind, Options.TodayArgs};
  const TFigures Figures = PhaseNamed(Options.Phase)->Run(Input);
  // The stream's usual six digits would round a count such as 1234567 to 1.23457e+06, and SameWork
  // would compare the rounded values. Nine digits print counts below a thousand million in full.
  std::cout.precision(9);
  for (const auto& [Name, Value] : Figures) std::cout << Name << ' ' << Value << '\n';
  return 0;
}

// Splits each line at its first space, so a value may hold spaces itself. Lines without a space
// are skipped, and a repeated name keeps its last value. Values stay text because not each one is
// a number: the window phase prints its platform's name.
TReport ParseReport(const std::string& Text) {
  TReport Report;
  std::istringstream Lines(Text);
  for (std::string Line; std::getline(Lines, Line);) {
    const auto Space = Line.find(' ');
    if (Space != std::string::npos) Report[Line.substr(0, Space)] = Line.substr(Space + 1);
  }
  return Report;
}

// Reads until each write end of the pipe is closed. An interrupted read is tried again; another
// error ends the reading and gives what has arrived so far, leaving it to the child's exit status
// to tell a failure.
std::string ReadAll(int Fd) {
  std::string Text;
  char Buffer[4096];
  for (;;) {
    const ssize_t Got = ::read(Fd, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    Text.append(Buffer, static_cast<std::size_t>(Got));
  }
  return Text;
}

// Runs this program again as "--phase NAME" and reads back what it printed;
// nothing when the phase failed.
std::optional<TReport> RunPhaseProcess(const std::string& Phase, const std::string& Root, const std::string& Central,
                                       int Workers, TTreeKind Tree, const std::string& TodayArgs) {
  int Ends[2];
  // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 makes on
  // standard output does not inherit that flag, so it is the one end the phase holds.
  if (::pipe2(Ends, O_CLOEXEC) != 0) return std::nullopt;
  TUniqueFd ReadEnd(Ends[0]), WriteEnd(Ends[1]);

  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, WriteEnd.Get(), STDOUT_FILENO);
  // Argv below points into these strings, so nothing may be added to Args once its pointers are
  // taken: a growing vector could move them.
  std::vector<std::string> Args{"corvane_bench", "--phase", Phase, "--root", Root, "--central", Central};
  if (Workers >= 0) Args.insert(Args.end(), {"--workers", std::to_string(Workers)});
  if (Tree == TTreeKind::Mixed) Args.insert(Args.end(), {"--tree", "mixed"});
  if (!TodayArgs.empty()) Args.insert(Args.end(), {"--today-args", TodayArgs});
  std::vector<char*> Argv;
  for (std::string& Arg : Args) Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  pid_t Child = 0;
  // This path leads to the running program itself, whatever folder it was started from.
  // posix_spawn returns its error number instead of setting errno, which is why the message below
  // is made from Spawned.
  const int Spawned = ::posix_spawn(&Child, "/proc/self/exe", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // Must come before ReadAll: while this process holds a write end of its own, the pipe never
  // reports its end and the read would wait forever.
  WriteEnd.Close();
  if (Spawned != 0) {
    std::cerr << "cannot start the " << Phase << " phase: " << std::strerror(Spawned) << "\n";
    return std::nullopt;
  }
  // Read first, wait after. A phase that printed more than the pipe holds would block in its
  // write, and waiting for its exit before reading would then never end.
  const std::string Output = ReadAll(ReadEnd.Get());
  int Status = 0;
  while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
  }
  // Covers a phase ended by a signal as well as one that returned an error: main turns an
  // exception in the phase into exit code 2. The figures printed up to then are dropped.
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::cerr << "the " << Phase << " phase failed (status " << Status << ")\n";
    return std::nullopt;
  }
  return ParseReport(Output);
}

std::string Text(const TReport& Report, const std::string& Name) {
  const auto Found = Report.find(Name);
  return Found == Report.end() ? "?" : Found->second;
}

// A missing figure becomes NaN, which differs from every number and from itself. SameWork
// therefore reports a phase without "files" as different, while tests such as "> 0" are false for
// it and pass over figures that a phase does not report.
double Number(const TReport& Report, const std::string& Name) {
  const auto Found = Report.find(Name);
  return Found == Report.end() ? std::nan("") : std::strtod(Found->second.c_str(), nullptr);
}

void PrintLine(const std::string& Name, double Value, int Decimals) {
  std::printf("%s %.*f\n", Name.c_str(), Decimals, Value);
}

// How the share figures of a run are labelled: whether the share took
// rename flags, as that decides how every new playlist goes in place.
std::string ShareLabel(const TStorageOptions& Storage) {
  return Storage.RenameFlags == TRenameFlags::Refused ? "rename_flags_refused" : "rename_flags_taken";
}

// The share's requests by kind, then the whole run's and its own thread's
// per folder (the thread's waits are an upper bound of its round trips).
void PrintShareTraffic(const std::string& Phase, const TReport& Report, const std::string& Label) {
  const std::string Prefix = Phase + ".share." + Label + ".";
  bool Any = false;
  for (const auto& [Name, Value] : Report) {
    // The storage's figures share one map with the phase's own and are told apart by this prefix.
    // Its six characters are cut for printing, so share_total appears as "total" after the phase
    // and the label.
    if (Name.rfind("share_", 0) != 0) continue;
    std::printf("%s%s %s\n", Prefix.c_str(), Name.substr(6).c_str(), Value.c_str());
    Any = true;
  }
  const double Folders = Number(Report, "folders");
  // Written as a negation so that a missing folder count, which is NaN, stops here too, and not
  // just a zero that would be divided by.
  if (!Any || !(Folders > 0)) return;
  PrintLine(Prefix + "requests_per_folder", Number(Report, "share_total") / Folders, 1);
  PrintLine(Prefix + "requests_per_file", Number(Report, "share_total") / Number(Report, "files"), 2);
  if (Report.count("run_thread_waits"))
    PrintLine(Prefix + "run_thread_waits_per_folder", Number(Report, "run_thread_waits") / Folders, 1);
}

void PrintPhase(const std::string& Phase, const TReport& Report, const std::optional<std::string>& Share) {
  const double Files = Number(Report, "files");
  const double Seconds = Number(Report, "seconds");
  PrintLine(Phase + ".files", Files, 0);
  PrintLine(Phase + ".folders", Number(Report, "folders"), 0);
  PrintLine(Phase + ".seconds", Seconds, 3);
  PrintLine(Phase + ".cpu_seconds", Number(Report, "cpu_seconds"), 3);
  PrintLine(Phase + ".files_per_second", Seconds > 0 ? Files / Seconds : 0, 0);
  PrintLine(Phase + ".peak_rss_mb", Number(Report, "peak_rss_kb") / 1024, 1);
  // Which of these exist depends on the phase: a sync reports folders_read, for instance, and
  // RunRounds adds playlists_touched to re-runs. Absent ones are left out rather than printed as
  // NaN.
  for (const char* Count :
       {"playlists_new", "playlists_replaced", "playlists_unchanged", "playlists_touched", "folders_read",
        "playlists_checked", "entries_checked"})
    if (Report.count(Count)) PrintLine(Phase + "." + Count, Number(Report, Count), 0);
  if (Share) PrintShareTraffic(Phase, Report, *Share);
  if (Phase != "window") return;
  std::printf("window.platform %s\n", Text(Report, "platform").c_str());
  PrintLine("window.probe_interval_ms", Number(Report, "probe_interval_ms"), 0);
  PrintLine("window.probe_firings", Number(Report, "probe_firings"), 0);
  PrintLine("window.max_input_wait_ms", Number(Report, "max_input_wait_ms"), 1);
  PrintLine("window.max_counter_lag_ms", Number(Report, "max_counter_lag_ms"), 1);
  PrintLine("window.max_counter_unchanged_ms", Number(Report, "max_counter_unchanged_ms"), 1);
  PrintLine("window.max_counter_behind_files", Number(Report, "max_counter_behind_files"), 0);
}

// Every phase must have done the same work, or the times say nothing.
bool SameWork(const std::map<std::string, TReport>& Best) {
  bool Same = true;
  // The map is sorted by name, so the yardstick is the first phase in the alphabet, not the first
  // one run: with loop and floor it is floor. Best must not be empty, which RunBench ensures by
  // refusing an empty phase list.
  const auto& First = *Best.begin();
  for (const auto& [Phase, Report] : Best) {
    for (const std::string Figure : {"files", "folders"}) {
      // Gathered playlists are more than one a folder.
      if (Figure == "folders" && (RulesOf(Phase) == "gathered") != (RulesOf(First.first) == "gathered")) continue;
      if (Number(Report, Figure) != Number(First.second, Figure)) {
        std::cerr << Phase << " " << Figure << " differ from " << First.first << "\n";
        Same = false;
      }
    }
    // A phase that does not report "finished" is not held to it. The checks go on after a
    // mismatch, so one run names all the problems it has.
    if (Report.count("finished") && Number(Report, "finished") != 1) {
      std::cerr << Phase << " did not finish its run\n";
      Same = false;
    }
    if (Number(Report, "write_failures") > 0) {
      std::cerr << Phase << " failed to write some playlists\n";
      Same = false;
    }
    if (Number(Report, "read_failures") > 0) {
      std::cerr << Phase << " could not read " << Text(Report, "read_failures") << " tags\n";
      Same = false;
    }
  }
  return Same;
}

// Divides the fastest rounds of the two phases, which may be different rounds: 12 s over 8 s
// prints 1.50. The CPU ratio uses each phase's least CPU time. Nothing is printed unless both
// phases ran.
void PrintRatio(const std::string& Name, const std::map<std::string, TReport>& Best, const std::string& Over,
                const std::string& Under) {
  if (!Best.count(Over) || !Best.count(Under)) return;
  PrintLine(Name, Number(Best.at(Over), "seconds") / Number(Best.at(Under), "seconds"), 2);
  PrintLine(Name + "_cpu", Number(Best.at(Over), "cpu_seconds") / Number(Best.at(Under), "cpu_seconds"), 2);
}

// Removes the temporary folder when the run ends, unless asked to keep it.
class TWorkFolder {
public:
  explicit TWorkFolder(bool Keep) : FKeep(Keep) {
    // mkdtemp writes the name it chose over the six X's in this string, so FPath can be set only
    // after the call.
    std::string Pattern = (std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX").string();
    if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    FPath = Pattern;
  }
  // One object owns the folder. The destructor of a copy would remove it while the original still
  // uses it.
  TWorkFolder(const TWorkFolder&) = delete;
  TWorkFolder& operator=(const TWorkFolder&) = delete;
  ~TWorkFolder() {
    std::error_code Ignored;
    // The form with an error code does not throw for files it cannot remove, as an exception
    // leaving a destructor would end the program.
    if (!FKeep) std::filesystem::remove_all(FPath, Ignored);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
  bool FKeep;
};

// Writes back what the last step left dirty, so that the kernel's writeback
// of one step's files is not charged to the next phase.
void FlushToDisk(const TBenchOptions& Options) {
  // syncfs writes back the whole file system an open folder lies on, and the two folders may lie
  // on different ones. A folder that cannot be opened is passed over, since this affects the
  // timing and not the result.
  for (const std::string& Path : {Options.Root, Options.Central}) {
    const TUniqueFd Fd(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Fd.Get() >= 0) ::syncfs(Fd.Get());
  }
}

// The ending is compared in lower case, so "LIST.M3U" counts too. A file whose type cannot be read
// counts as no playlist.
bool IsPlaylistFile(const std::filesystem::directory_entry& Entry) {
  const std::string Extension = AsciiLowered(Entry.path().extension().string());
  std::error_code Ignored;
  return Extension == ".m3u" && Entry.is_regular_file(Ignored);
}

std::set<std::string> PlaylistsUnder(const TBenchOptions& Options) {
  // A set, because a central folder inside the root is walked twice, and the same path must count
  // once.
  std::set<std::string> Found;
  for (const std::string& Folder : {Options.Root, Options.Central}) {
    std::error_code Error;
    // The error code takes the place of exceptions: a folder that is missing gives an empty walk,
    // and an error on the way ends the walk of that folder while keeping what was found.
    for (std::filesystem::recursive_directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
      if (IsPlaylistFile(*It)) Found.insert(It->path().string());
  }
  return Found;
}

// The playlists a phase made, by path, with their bytes.
using TPlaylistTexts = std::map<std::string, std::string>;

TPlaylistTexts NewPlaylists(const TBenchOptions& Options, const std::set<std::string>& Before) {
  TPlaylistTexts Made;
  for (const std::string& Playlist : PlaylistsUnder(Options)) {
    // A playlist that was there before the first phase is passed over even if the phase replaced
    // it. It is then neither compared with other phases' playlists nor deleted by RemovePlaylists.
    if (Before.count(Playlist)) continue;
    std::ifstream File(Playlist, std::ios::binary);
    Made[Playlist].assign(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
  }
  return Made;
}

// Where each playlist is and when it was last written, to tell whether a
// re-run left it alone.
using TPlaylistStamps = std::map<std::string, std::pair<ino_t, std::int64_t>>;

std::optional<std::pair<ino_t, std::int64_t>> StampOf(const std::string& Path) {
  struct stat Status{};
  if (::lstat(Path.c_str(), &Status) != 0) return std::nullopt;
  // The inode number changes when a new file is renamed into place, the time when the file is
  // rewritten where it is. Seconds and nanoseconds are joined into one number: 12 s and 5 ns
  // become 12000000005.
  return std::make_pair(Status.st_ino, std::int64_t{Status.st_mtim.tv_sec} * 1'000'000'000 + Status.st_mtim.tv_nsec);
}

TPlaylistStamps StampsOf(const TPlaylistTexts& Made) {
  TPlaylistStamps Stamps;
  for (const auto& Entry : Made)
    if (const auto Stamp = StampOf(Entry.first)) Stamps[Entry.first] = *Stamp;
  return Stamps;
}

// Playlists replaced, rewritten or gone since Stamps were taken.
long Touched(const TPlaylistStamps& Stamps) {
  long Count = 0;
  // A playlist that is gone gives an empty stamp, which differs from the stored one and so counts
  // as touched. Playlists added since the stamps were taken are not looked at.
  for (const auto& [Path, Stamp] : Stamps)
    if (StampOf(Path) != Stamp) ++Count;
  return Count;
}

// Takes away the playlists a phase made, keeping those that were there
// before the first phase, so that every phase writes new files rather than
// replacing the previous phase's (a replace costs the writer a sync to disk).
void RemovePlaylists(const TPlaylistTexts& Made) {
  for (const auto& Entry : Made) ::unlink(Entry.first.c_str());
}

// Equal counts can hide a drift in order or naming: every phase must write
// the very bytes the first one did. Names the first playlist that differs.
bool SamePlaylists(const TPlaylistTexts& Made, const std::string& Phase, const TPlaylistTexts& First,
                   const std::string& FirstPhase) {
  // Both maps are sorted by path, so one step in each keeps them on the same playlist until a path
  // is found on one side alone.
  auto Mine = Made.begin();
  auto Theirs = First.begin();
  for (; Mine != Made.end() && Theirs != First.end(); ++Mine, ++Theirs) {
    if (Mine->first != Theirs->first) break;
    if (Mine->second != Theirs->second) {
      std::cerr << Phase << " wrote " << Mine->first << " other than " << FirstPhase << " did\n";
      return false;
    }
  }
  if (Mine == Made.end() && Theirs == First.end()) return true;
  // The smaller path is the one the other side lacks, as it cannot turn up later in a sorted map.
  // If one side holds a, b, d and the other a, c, the walk stops at b and c, and b is reported as
  // written by the first side alone.
  const bool OnlyMine = Theirs == First.end() || (Mine != Made.end() && Mine->first < Theirs->first);
  std::cerr << (OnlyMine ? Phase : FirstPhase) << " alone wrote " << (OnlyMine ? Mine->first : Theirs->first)
            << "\n";
  return false;
}

// Sets the variable in this process, before any phase starts, so that the phases inherit it. A
// platform or display already named in the environment is left as it is.
void DefaultToOffscreen() {
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// What the rounds measured: per phase the fastest round's figures (with the
// least CPU time of any round) and every round's wall time.
struct TRounds {
  std::map<std::string, TReport> Best;
  bool SamePlaylists = true;
  // Every re-run left the playlists it found with the same bytes untouched.
  bool UnchangedLeftAlone = true;
  // Each time is stored with a space before it, so the text can be printed straight after the
  // figure's name.
  std::map<std::string, std::string> AllSeconds;
  // Kept beside Best because that may hold different rounds for different phases, while
  // PrintRoundRatio needs two times from the same round.
  std::vector<std::map<std::string, double>> RoundSeconds;  // per round, per phase
};

void Keep(TRounds& Rounds, const std::string& Phase, const TReport& Report) {
  Rounds.AllSeconds[Phase].append(" ").append(Text(Report, "seconds"));
  auto Found = Rounds.Best.find(Phase);
  if (Found == Rounds.Best.end()) {
    Rounds.Best[Phase] = Report;
    return;
  }
  // Taken before the next line, which may overwrite the older report and its CPU time. Rounds of
  // 10 s with 8 s CPU and 9 s with 8.5 s CPU end as 9 s with 8 s CPU; all other figures come from
  // the 9 s round.
  const double LeastCpu = std::min(Number(Found->second, "cpu_seconds"), Number(Report, "cpu_seconds"));
  if (Number(Report, "seconds") < Number(Found->second, "seconds")) Found->second = Report;
  Found->second["cpu_seconds"] = std::to_string(LeastCpu);
}

// Interleaves the phases round by round, so that a disturbance from outside
// hits them alike; nothing when a phase failed.
// A re-run finds the playlists of the phases before it in place; every other
// phase starts from a tree without them.
std::optional<TRounds> RunRounds(const TBenchOptions& Options, const std::vector<std::string>& Phases,
                                 TStorage& Storage) {
  TRounds Rounds;
  // Taken once, before any phase has written. Everything later counted as made by a phase, and so
  // open to deletion, is measured against this set.
  const std::set<std::string> PlaylistsBefore = PlaylistsUnder(Options);
  // Per set of rules, the first phase and what it wrote.
  std::map<std::string, std::pair<std::string, TPlaylistTexts>> FirstMade;
  // Carries over from one phase to the next: a phase whose playlists are kept fills it, and the
  // re-run behind it reads it. CheckPhaseOrder sees to it that no round starts with a re-run, so
  // it is filled by then.
  TPlaylistStamps Stamps;
  FlushToDisk(Options);
  for (int Round = 0; Round < Options.Repeat; ++Round) {
    Rounds.RoundSeconds.emplace_back();
    for (std::size_t Index = 0; Index < Phases.size(); ++Index) {
      const std::string& Phase = Phases[Index];
      // With "today,today.again,loop" the playlists of today stay, those of today.again are
      // removed, and loop starts without any. The last phase has none after it, so each round also
      // ends with its new playlists removed.
      const bool KeepForNext = Index + 1 < Phases.size() && IsRerun(Phases[Index + 1]);
      // The storage is made ready before Place is asked for the folders, as a share is mounted
      // afresh for each phase.
      Storage.BeforePhase();
      std::optional<TReport> Report = RunPhaseProcess(Phase, Storage.Place(Options.Root),
                                                      Storage.Place(Options.Central), Options.Workers, Options.Shape.Kind,
                                                      Options.TodayArgs);
      // Called before the failure check, so the storage is tidied after a failed phase too.
      const std::map<std::string, double> Traffic = Storage.AfterPhase();
      if (!Report) return std::nullopt;
      // Added to the phase's own report so that Keep holds the traffic and the times of the same
      // round together. The cast makes them print as whole counts.
      for (const auto& [Name, Value] : Traffic) (*Report)[Name] = std::to_string(static_cast<long>(Value));
      // Looks in the real folders, not in the ones Place gave the phase. For a re-run this also
      // finds the playlists left by the phases before it, so its whole set is compared and not
      // just what it wrote.
      TPlaylistTexts Made = NewPlaylists(Options, PlaylistsBefore);
      if (IsRerun(Phase)) {
        // Must be read before Stamps is taken anew below for a following re-run, or the comparison
        // would be with this phase's own result.
        const long Moved = Touched(Stamps);
        (*Report)["playlists_touched"] = std::to_string(Moved);
        if (Moved > 0) {
          std::cerr << Phase << " wrote " << Moved << " playlists that were there already with the same bytes\n";
          Rounds.UnchangedLeftAlone = false;
        }
      }
      // Both branches need Made whole, so they come before the step below, which may move it into
      // FirstMade.
      if (KeepForNext) Stamps = StampsOf(Made);
      else RemovePlaylists(Made);
      // FirstMade lives through all rounds: the first phase of a set of rules is itself compared
      // with its own first round from the second round on. With "loop,floor,today", floor is held
      // against loop, while today starts a set of its own.
      const auto First = FirstMade.find(RulesOf(Phase));
      if (First == FirstMade.end())
        FirstMade.emplace(RulesOf(Phase), std::make_pair(Phase, std::move(Made)));
      else if (!SamePlaylists(Made, Phase, First->second.second, First->second.first))
        Rounds.SamePlaylists = false;
      FlushToDisk(Options);
      // Copies the report, so it has to follow the steps above that add the traffic and the
      // touched count.
      Keep(Rounds, Phase, *Report);
      Rounds.RoundSeconds.back()[Phase] = Number(*Report, "seconds");
    }
  }
  return Rounds;
}

// The ratio of two phases within each round, where both met the same
// disturbances; prints every round's and the median.
void PrintRoundRatio(const std::string& Name, const TRounds& Rounds, const std::string& Over,
                     const std::string& Under) {
  std::vector<double> Ratios;
  for (const auto& Round : Rounds.RoundSeconds)
    if (Round.count(Over) && Round.count(Under)) Ratios.push_back(Round.at(Over) / Round.at(Under));
  // Empty when one of the two phases was not listed, in which case no line is printed. This lets
  // PrintRounds ask for each ratio without checking which phases ran.
  if (Ratios.empty()) return;
  std::string All;
  for (double Ratio : Ratios) {
    char Text[32];
    std::snprintf(Text, sizeof Text, " %.3f", Ratio);
    All += Text;
  }
  std::printf("%s.rounds%s\n", Name.c_str(), All.c_str());
  // Sorted after the line of all ratios has been printed, so that line keeps the order of the
  // rounds.
  std::sort(Ratios.begin(), Ratios.end());
  // Three ratios 1.1, 1.2 and 1.5 give index 1 and so 1.2. With the two ratios 1.1 and 1.3 the
  // index is 1 again, and the median is the mean of indexes 0 and 1, also 1.2.
  const std::size_t Middle = Ratios.size() / 2;
  const double Median = Ratios.size() % 2 ? Ratios[Middle] : (Ratios[Middle - 1] + Ratios[Middle]) / 2;
  PrintLine(Name + ".median", Median, 3);
}

// A phase's name as part of a figure's name: "floor.again" as "floor_again".
std::string FigureName(std::string Phase) {
  std::replace(Phase.begin(), Phase.end(), '.', '_');
  return Phase;
}

void PrintRounds(const TRounds& Rounds, const std::vector<std::string>& Phases, int Repeat,
                 const std::optional<std::string>& Share) {
  // Follows the order given by the user. The lookups by name cannot fail, because RunRounds gives
  // no result unless each listed phase ran in every round.
  for (const std::string& Phase : Phases) {
    PrintPhase(Phase, Rounds.Best.at(Phase), Share);
    if (Repeat > 1) std::printf("%s.all_seconds%s\n", Phase.c_str(), Rounds.AllSeconds.at(Phase).c_str());
  }
  PrintRatio("ratio.window_floor", Rounds.Best, "window", "floor");
  PrintRatio("ratio.floor_loop", Rounds.Best, "floor", "loop");
  PrintRatio("ratio.window_loop", Rounds.Best, "window", "loop");
  PrintRatio("ratio.today_loop", Rounds.Best, "today", "loop");
  PrintRatio("ratio.taglib_loop", Rounds.Best, "taglib", "loop");
  PrintRatio("ratio.writes_loop", Rounds.Best, "writes", "loop");
  // A sync's goals are set against a first run's time.
  PrintRatio("ratio.sync_unchanged_today", Rounds.Best, "sync.unchanged", "today");
  PrintRatio("ratio.sync_changed_today", Rounds.Best, "sync.changed", "today");
  PrintRatio("ratio.sync_unchanged_sync", Rounds.Best, "sync.unchanged", "sync");
  PrintRatio("ratio.sync_changed_sync", Rounds.Best, "sync.changed", "sync");
  PrintRoundRatio("same_round.window_loop", Rounds, "window", "loop");
  PrintRoundRatio("same_round.floor_loop", Rounds, "floor", "loop");
  PrintRoundRatio("same_round.today_loop", Rounds, "today", "loop");
  PrintRoundRatio("same_round.taglib_loop", Rounds, "taglib", "loop");
  PrintRoundRatio("same_round.writes_loop", Rounds, "writes", "loop");
  PrintRoundRatio("same_round.today_reader_today", Rounds, "today.reader", "today");
  PrintRoundRatio("same_round.today_albums_today", Rounds, "today.albums", "today");
  // Each re-run against the first run it repeats, in the same round.
  for (const std::string& Phase : Phases)
    if (const std::optional<std::string> First = FirstRunOf(Phase))
      PrintRoundRatio("same_round." + FigureName(Phase) + "_" + *First, Rounds, Phase, *First);
  // Sends the figures out before SameWork writes its messages to the error stream, so that they
  // come in this order when both go to one place.
  std::fflush(stdout);
}

// Makes the tree (unless one was given) and the central folder.
void PrepareFolders(TBenchOptions& Options, const TWorkFolder& Work) {
  if (Options.Root.empty()) {
    const double Start = NowSeconds();
    MakeTree(Work.Path(), Options.Shape);
    // MakeTree puts the collection in a "music" folder below the path it is given. The central
    // folder made below lies beside it, so a walk of the tree does not meet the central copies.
    Options.Root = Work.Path() + "/music";
    PrintLine("tree.made_seconds", NowSeconds() - Start, 3);
  }
  // A central folder given by the user is taken as it is and not created here; just the temporary
  // one is.
  if (Options.Central.empty()) {
    Options.Central = Work.Path() + "/central";
    std::filesystem::create_directories(Options.Central);
  }
  std::printf("tree.kind %s\ntree.root %s\ntree.central %s\n",
              Options.Shape.Kind == TTreeKind::Mixed ? "mixed" : "mp3", Options.Root.c_str(), Options.Central.c_str());
  if (Options.Shape.CoverKiB > 0) std::printf("tree.cover_kib %d\n", Options.Shape.CoverKiB);
  if (Options.Keep) std::printf("tree.kept %s\n", Work.Path().c_str());
}

// Takes its own copy of the options, since PrepareFolders fills in the folders that were not
// given.
int RunBench(TBenchOptions Options) {
  const std::vector<std::string>& Phases = Options.Phases;
  if (Phases.empty()) return 1;
  // Both combinations are refused before the temporary folder is made. The share is set up from
  // that folder, and a tree of the user's own does not lie in it.
  if (Options.Storage.Kind == TStorageKind::Share && !Options.Root.empty())
    throw std::invalid_argument("--storage share works on the made-up tree only");
  if (Options.Storage.RenameFlags == TRenameFlags::Refused && Options.Storage.Kind != TStorageKind::Share)
    throw std::invalid_argument("--no-rename-flags needs --storage share");
  // Declared before Storage and so destroyed after it: the storage object is gone by the time the
  // folder is removed.
  const TWorkFolder Work(Options.Keep);
  PrepareFolders(Options, Work);
  DefaultToOffscreen();
  // The --latfs option wins; the environment variable is read just when the option was not given.
  if (Options.Storage.LatfsProgram.empty())
    if (const char* Latfs = std::getenv("CORVANE_LATFS")) Options.Storage.LatfsProgram = Latfs;
  const std::unique_ptr<TStorage> Storage = MakeStorage(Options.Storage, Work.Path());
  std::optional<std::string> Share;
  if (Options.Storage.Kind == TStorageKind::Share) {
    Share = ShareLabel(Options.Storage);
    std::printf("storage.share_delay_us %d\nstorage.share_rename_flags %s\n", Options.Storage.DelayUs,
                Options.Storage.RenameFlags == TRenameFlags::Refused ? "refused" : "taken");
  }
  const std::optional<TRounds> Rounds = RunRounds(Options, Phases, *Storage);
  if (!Rounds) return 1;
  PrintRounds(*Rounds, Phases, Options.Repeat, Share);
  // SameWork stands first so that its messages are printed whatever the other two say; theirs were
  // printed during the rounds.
  return SameWork(Rounds->Best) && Rounds->SamePlaylists && Rounds->UnchangedLeftAlone ? 0 : 1;
}

} // namespace

// Exit code 0 means each phase ran and did the same work, 1 that a phase failed or the phases
// differ, 2 that an exception ended the run, such as a wrong option.
int main(int Argc, char** Argv) {
  try {
    const TBenchOptions Options = ParseArguments(Argc, Argv);
    // The branch taken in the process that RunPhaseProcess starts. It makes no temporary folder
    // and no storage: the parent has prepared both and passes the paths to use.
    if (!Options.Phase.empty()) return RunPhaseHere(Options);
    return RunBench(Options);
  } catch (const std::exception& Error) {
    std::cerr << "corvane_bench: " << Error.what() << "\n";
    return 2;
  }
}
