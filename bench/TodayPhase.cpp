// Today's collections through the core as the terminal program runs it by
// default: every audio type listed, every tag read through TagLib, play
// order by disc and track, playlists named after the album.
#include "bench/Phases.h"

#include "cli/CommandLine.h"
#include "playlist/PlaylistEngine.h"
#include "tags/TodaysTagReader.h"

#include <iostream>
#include <memory>
#include <stdexcept>
#include <variant>

using namespace corvane;

namespace {

// The run tells nobody anything along the way, as a quiet terminal run.
class TSilentObserver : public TRunObserver {};

// The options of "corvane-cli --every --central CENTRAL --overwrite ROOT",
// taken from its own parser so that its defaults stay the phase's.
TRunOptions CliOptions(const TPhaseInput& Input, const std::vector<std::string>& Reader) {
  std::vector<std::string> Arguments{"--every", "--central", Input.Central, "--overwrite", "--quiet"};
  Arguments.insert(Arguments.end(), Reader.begin(), Reader.end());
  for (std::size_t At = 0; At < Input.TodayArgs.size();) {
    const std::size_t End = std::min(Input.TodayArgs.find(' ', At), Input.TodayArgs.size());
    if (End > At) Arguments.push_back(Input.TodayArgs.substr(At, End - At));
    At = End + 1;
  }
  Arguments.push_back(Input.Root);
  const auto Parsed = ParseCommandLine(Arguments);
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) throw std::runtime_error("today: " + Error->Text);
  TRunOptions Options = std::get<TCommandLine>(Parsed).Options;
  if (Options.Rules != TCollectionRules::Today) throw std::runtime_error("today: the terminal program's default rules changed");
  return Options;
}

} // namespace

TFigures RunTodayPhase(const TPhaseInput& Input, const std::vector<std::string>& Reader) {
  const TRunOptions Options = CliOptions(Input, Reader);

  TPlaylistEngine Engine(nullptr, MakeTodaysTagReader());
  if (Input.Workers >= 0) Engine.ReadAheadWorkers = Input.Workers;
  TSilentObserver Observer;
  const double Start = NowSeconds(), CpuStart = CpuSeconds(), WaitsStart = ThreadWaits();
  const TRunReport Report = Engine.Run(Options, Observer);
  const double Seconds = NowSeconds() - Start, Cpu = CpuSeconds() - CpuStart, Waits = ThreadWaits() - WaitsStart;
  if (Report.Error) std::cerr << "today: " << *Report.Error << "\n";
  return {{"files", Report.Files},
          {"folders", Report.Playlists},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"finished", !Report.Error && !Report.Cancelled ? 1 : 0},
          {"run_thread_waits", Waits},
          {"playlists_new", Report.PlaylistsNew},
          {"playlists_replaced", Report.PlaylistsReplaced},
          {"playlists_unchanged", Report.PlaylistsUnchanged},
          {"peak_rss_kb", PeakRssKb()}};
}
