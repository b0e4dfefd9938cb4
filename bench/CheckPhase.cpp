// Every playlist the run before wrote, read back as --check reads it.
#include "bench/Phases.h"

#include "playlist/PlaylistCheck.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace corvane;

namespace {

struct TChecked {
  double Playlists = 0, Entries = 0, Dropped = 0;
};

// The playlists below Folder, each read whole and checked as plain M3U
// against the file system, as "corvane-cli --check LIST..." does.
void CheckBelow(const std::string& Folder, TChecked& Checked) {
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder)) {
    const std::string Path = Entry.path().string();
    if (!Entry.is_regular_file() || !(Path.ends_with(".m3u") || Path.ends_with(".m3u8"))) continue;
    std::ifstream File(Path, std::ios::binary);
    std::stringstream Bytes;
    Bytes << File.rdbuf();
    const TPlaylistCheck Check =
        CheckPlaylist(Path, Bytes.str(), PlainM3uRules(), TCheckContext{std::nullopt, {}, RegularFileExists});
    ++Checked.Playlists;
    Checked.Entries += Check.Entries;
    Checked.Dropped += static_cast<double>(Check.Dropped.size());
  }
}

}  // namespace

TFigures RunCheckPhase(const TPhaseInput& Input) {
  const double Start = NowSeconds(), CpuStart = CpuSeconds();
  TChecked Own, Central;
  CheckBelow(Input.Root, Own);
  CheckBelow(Input.Central, Central);
  const double Seconds = NowSeconds() - Start, Cpu = CpuSeconds() - CpuStart;
  if (Own.Dropped + Central.Dropped > 0) throw std::runtime_error("today.check: entries of today's playlists dropped");
  // The folders' own playlists list every file once: the same work as the run's.
  return {{"files", Own.Entries},
          {"folders", Own.Playlists},
          {"seconds", Seconds},
          {"cpu_seconds", Cpu},
          {"playlists_checked", Own.Playlists + Central.Playlists},
          {"entries_checked", Own.Entries + Central.Entries},
          {"peak_rss_kb", PeakRssKb()}};
}
