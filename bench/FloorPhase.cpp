// The floor: the program's own core doing a whole run with nothing on
// screen and no message pump, so what is left is the walk, the tag reads
// and the writes.
#include "bench/Phases.h"

#include "playlist/RunPresenter.h"

#include <iostream>

using namespace corvane;

namespace {

// A window that only remembers what it was told.
class TQuietWindow : public TRunWindow {
public:
  explicit TQuietWindow(TRunOptions Options) : FOptions(std::move(Options)) {}

  TRunOptions Options() const override { return FOptions; }
  void ShowMessage(const std::string& Text) override { Message = Text; }
  void ShowProgress(int, int) override {}
  void ShowPlaylistCount(int) override {}
  void ShowFinalCounts(int Mp3Count, int PlaylistCount) override {
    Files = Mp3Count;
    Playlists = PlaylistCount;
  }
  void ShowStatus(const std::string& Text) override { Status = Text; }
  void ShowBusy(bool) override {}
  void LockOptions() override {}
  void UnlockOptions() override {}
  void SetButtonCaption(const std::string&) override {}

  int Files = 0;
  int Playlists = 0;
  std::string Status;
  std::string Message;

private:
  TRunOptions FOptions;
};

// Both destinations and tag naming. Replacing the own playlists makes the
// phase do the same work whichever phases ran before it on the tree.
TRunOptions BenchOptions(const TPhaseInput& Input, TOwnPlaylists Own) {
  TRunOptions Options;
  Options.SaveToEveryFolder = true;
  Options.CentralFolder = Input.Central;
  Options.WriteEvenIfExists = Own == TOwnPlaylists::Replace;
  Options.Naming = TNaming::ByTags;
  Options.RootFolder = Input.Root;
  return Options;
}

} // namespace

TFigures RunFloorPhase(const TPhaseInput& Input, TOwnPlaylists Own) {
  // Masks and details are the run's to set, as for the window's finder.
  TFindFile FindFile1;
  TId3v1Tag Id3v1Tag1;
  TQuietWindow Window(BenchOptions(Input, Own));
  TRunPresenter Run(FindFile1, Id3v1Tag1, Window);
  if (Input.Workers >= 0) Run.Engine().ReadAheadWorkers = Input.Workers;
  FindFile1.OnFileFound = corvane::ForwardFileFound(
      [&Run](const std::string& LongFileName, const std::string& Path) { Run.FileFound(LongFileName, Path); });

  const double Start = NowSeconds(), CpuStart = CpuSeconds(), WaitsStart = ThreadWaits();
  Run.StartOrCancel();
  const double Seconds = NowSeconds() - Start, Cpu = CpuSeconds() - CpuStart, Waits = ThreadWaits() - WaitsStart;
  if (!Window.Message.empty()) std::cerr << "floor: the run refused to start: " << Window.Message << "\n";
  return {{"files", Window.Files},
          {"folders", Window.Playlists},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"finished", Window.Status == "Finished" ? 1 : 0},
          {"run_thread_waits", Waits},
          {"peak_rss_kb", PeakRssKb()}};
}
