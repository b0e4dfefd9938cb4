// Today's collections through the core as the terminal program runs it by
// default: every audio type listed, every tag read through TagLib, play
// order by disc and track, playlists named after the album.
#include "bench/Phases.h"

#include "playlist/PlaylistEngine.h"
#include "tags/TagLibReader.h"

#include <iostream>
#include <memory>

using namespace corvane;

namespace {

// The run tells nobody anything along the way, as a quiet terminal run.
class TSilentObserver : public TRunObserver {};

} // namespace

TFigures RunTodayPhase(const TPhaseInput& Input) {
  TRunOptions Options;
  Options.RootFolders = std::vector<std::string>{Input.Root};
  Options.SaveToEveryFolder = true;
  Options.CentralFolder = Input.Central;
  Options.WriteEvenIfExists = true;
  Options.Naming = TNaming::ByTags;
  Options.Rules = TCollectionRules::Today;

  TPlaylistEngine Engine(nullptr, std::make_unique<TTagLibReader>());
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
