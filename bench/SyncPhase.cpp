// The sync as the terminal program runs it: a first sync, one over the
// tree it left, and one after a hundredth of the folders changed.
#include "bench/Phases.h"

#include "base/UniqueFd.h"
#include "cli/CommandLine.h"
#include "playlist/SyncRun.h"
#include "tags/TodaysTagReader.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <variant>

#include <fcntl.h>
#include <unistd.h>

using namespace corvane;

namespace {

TRunOptions SyncOptions(const TPhaseInput& Input) {
  const auto Parsed = ParseCommandLine({"--sync", "--every", "--central", Input.Central, "--quiet", Input.Root});
  if (const auto* Error = std::get_if<TUsageError>(&Parsed)) throw std::runtime_error("sync: " + Error->Text);
  return std::get<TCommandLine>(Parsed).Options;
}

// Gives the first audio file of every hundredth folder a new change stamp
// by writing its first byte again: the sync cannot tell it from a retag
// until it has read the folder's tags, yet every playlist stays as it was,
// so the phases still do the same work and write the same bytes.
void ChangeAHundredth(const std::string& Root) {
  std::vector<std::filesystem::path> Folders;
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Root))
    if (Entry.is_directory()) Folders.push_back(Entry.path());
  std::sort(Folders.begin(), Folders.end());
  for (std::size_t I = 0; I < Folders.size(); I += 100) {
    std::vector<std::filesystem::path> Files;
    for (const auto& Entry : std::filesystem::directory_iterator(Folders[I]))
      if (Entry.is_regular_file() && Entry.path().extension() != ".m3u") Files.push_back(Entry.path());
    if (Files.empty()) continue;
    const TUniqueFd File(::open(std::min_element(Files.begin(), Files.end())->c_str(), O_RDWR | O_CLOEXEC));
    char Byte = 0;
    if (File.Get() < 0 || ::pread(File.Get(), &Byte, 1, 0) != 1 || ::pwrite(File.Get(), &Byte, 1, 0) != 1)
      throw std::runtime_error("sync.changed: cannot change a file in " + Folders[I].string());
  }
}

}  // namespace

TFigures RunSyncPhase(const TPhaseInput& Input, TSyncPhase Kind) {
  const TRunOptions Options = SyncOptions(Input);
  if (Kind == TSyncPhase::AfterAHundredthChanged) ChangeAHundredth(Input.Root);
  const std::unique_ptr<TTagReader> Tags = MakeTodaysTagReader();
  TSyncRun Sync(*Tags);
  TSyncObserver Observer;
  const double Start = NowSeconds(), CpuStart = CpuSeconds();
  const TSyncReport Report = Sync.Run(Options, Observer);
  const double Seconds = NowSeconds() - Start, Cpu = CpuSeconds() - CpuStart;
  if (Report.Error) std::cerr << "sync: " << *Report.Error << "\n";
  return {{"files", Report.Files},
          {"folders", Report.Folders},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"finished", !Report.Error && !Report.Cancelled ? 1 : 0},
          {"folders_read", Report.FoldersRead},
          {"playlists_new", Report.Written},
          {"playlists_replaced", Report.Rewritten + Report.Renamed},
          {"playlists_unchanged", Report.Kept},
          {"peak_rss_kb", PeakRssKb()}};
}
