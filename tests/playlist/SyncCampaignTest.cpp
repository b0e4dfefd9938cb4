// Random changes of every kind a collection sees, each followed by a sync:
// after every step the playlists are those a first sync makes of a clean
// copy of the tree, and every playlist of a person's is as they left it.
// The seeds are fixed, so a failure names the seed and step that show it.
// CORVANE_SYNC_CAMPAIGN_MINUTES runs more seeds for that long;
// CORVANE_SYNC_CAMPAIGN_TRACE prints each step's changes and what the sync did.
#include "playlist/Manifest.h"
#include "playlist/PlaylistEngine.h"
#include "playlist/SyncRun.h"
#include "tags/TagLibReader.h"

#include <gtest/gtest.h>

#include "RandomCollection.h"
#include "TempTree.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

using namespace corvane;

namespace {

bool Tracing() { return std::getenv("CORVANE_SYNC_CAMPAIGN_TRACE") != nullptr; }

class TCounted : public TSyncObserver {
public:
  void SyncStep(const TSyncEvent& Event) override {
    ++Steps;
    if (Tracing()) std::printf("  %d %s %s\n", static_cast<int>(Event.Action), Event.Path.c_str(), Event.OldPath.c_str());
  }
  int Steps = 0;
};

// Where the playlists go, one seed's choice.
enum class TPlaces { OwnAndCentral, OwnOnly, CentralOnly };

TRunOptions OptionsFor(const TTempTree& Tree, TPlaces Places) {
  TRunOptions Options;
  Options.Rules = TCollectionRules::Today;
  Options.RootFolders = {Tree.Path("m")};
  Options.SaveToEveryFolder = Places != TPlaces::CentralOnly;
  if (Places != TPlaces::OwnOnly) Options.CentralFolder = Tree.Path("c");
  Options.Layout.Entries = TEntryStyle::Extended;
  Options.Layout.LineEnd = TLineEnd::Lf;
  return Options;
}

class TCampaign {
public:
  TCampaign(unsigned Seed, TPlaces Places) : FCollection(Seed), FPlaces(Places) {}

  // One step: a change or a few, then a sync. Says what went wrong, if anything.
  std::string Step() {
    std::string Did;
    // A manifest spoilt alone in its step: with nothing else changed,
    // every playlist of Corvane's holds what it would write, so all must
    // be proved again.
    const bool Spoilt = Pick(8) == 0;
    if (Spoilt) Did = FCollection.SpoilManifest(ManifestPath());
    else
      for (int Change = 1 + Pick(3); Change > 0; --Change) Did += FCollection.Change() + "; ";
    if (Tracing()) std::printf("%s\n", Did.c_str());
    // Now and then first a sync as the watch makes while a folder is
    // still changing: that folder left as it is.
    if (Pick(4) == 0 && !FCollection.Albums().empty()) {
      const std::vector<std::string> Albums = FCollection.Albums();
      const std::string Busy = Tree().Path(Albums[static_cast<std::size_t>(Pick(static_cast<int>(Albums.size())))] + "/");
      Did += "synced with " + Busy + " busy; ";
      TCounted Observer;
      if (const TSyncReport Report = TSyncRun(FTags).Run(OptionsFor(Tree(), FPlaces), Observer, {}, {Busy}); Report.Error)
        return Did + " -> sync failed: " + *Report.Error;
    }
    TCounted Observer;
    const TSyncReport Report = TSyncRun(FTags).Run(OptionsFor(Tree(), FPlaces), Observer);
    if (Report.Error) return Did + " -> sync failed: " + *Report.Error;
    if (std::string Fault = Check(); !Fault.empty()) return Did + " -> " + Fault;
    if (Spoilt)
      if (std::string Fault = AllOursRecorded(); !Fault.empty()) return Did + " -> " + Fault;
    // Done once, a sync has nothing left to do.
    TCounted Again;
    TSyncRun(FTags).Run(OptionsFor(Tree(), FPlaces), Again);
    if (Again.Steps != 0) return Did + " -> a second sync still made " + std::to_string(Again.Steps) + " changes";
    return {};
  }

private:
  const TTempTree& Tree() const { return FCollection.Tree(); }
  int Pick(int Below) { return std::uniform_int_distribution<int>(0, Below - 1)(FRandom); }

  std::string ManifestPath() const {
    return FPlaces == TPlaces::OwnOnly ? "m/.corvane-manifest" : "c/.corvane-manifest";
  }

  std::string AllOursRecorded() const {
    std::set<std::string> Recorded;
    if (Tree().Exists(ManifestPath())) {
      const std::optional<TManifest> Manifest = ParseManifest(Tree().ReadFile(ManifestPath()));
      if (!Manifest) return "no whole manifest";
      for (const TManifestEntry& Entry : Manifest->Entries) Recorded.insert(Entry.Path);
    }
    for (const std::string& Path : FCollection.Ours())
      if (!Recorded.contains(Tree().Path(Path))) return "not taken back after the manifest was spoilt: " + Path;
    return {};
  }

  // A clean copy of the tree, synced (or run) there for the first time.
  std::map<std::string, std::string> Fresh(bool ByTheEngine) {
    TTempTree Copy;
    FCollection.CleanCopyInto(Copy);
    TCounted Observer;
    if (ByTheEngine) TPlaylistEngine(nullptr, std::make_unique<TTagLibReader>()).Run(OptionsFor(Copy, FPlaces), Observer);
    else TSyncRun(FTags).Run(OptionsFor(Copy, FPlaces), Observer);
    return PlaylistsOf(Copy, Tree().Root());
  }

  std::string Check() {
    if (const std::string Touched = FCollection.PersonsTouched(); !Touched.empty())
      return "a person's playlist was touched: " + Touched;
    const std::map<std::string, std::string> Synced = PlaylistsOf(Tree(), Tree().Root());
    const std::map<std::string, std::string> Expected = Fresh(false);
    if (Synced != Expected) return "playlists differ from a first sync's:\n" + PlaylistDifference(Synced, Expected);
    // A first run makes the same, but where a person's file in the
    // central folder holds a name it would write: a run replaces those.
    bool PersonInCentral = false;
    for (const auto& [Path, Bytes] : FCollection.Persons()) PersonInCentral = PersonInCentral || Path.starts_with("c/");
    if (!PersonInCentral) {
      const std::map<std::string, std::string> Run = Fresh(true);
      if (Synced != Run) return "playlists differ from a first run's:\n" + PlaylistDifference(Synced, Run);
    }
    return {};
  }

  TRandomCollection FCollection;
  TTagLibReader FTags;
  TPlaces FPlaces;
  std::mt19937 FRandom{0};
};

// Runs Steps steps of Seed's campaign; the first fault ends it.
void RunCampaign(unsigned Seed, int Steps) {
  TCampaign Campaign(Seed, static_cast<TPlaces>(Seed % 3));
  for (int Step = 0; Step < Steps; ++Step) {
    std::string Fault;
    try {
      Fault = Campaign.Step();
    } catch (const std::exception& Error) {
      Fault = std::string("threw: ") + Error.what();
    }
    ASSERT_TRUE(Fault.empty()) << "seed " << Seed << ", step " << Step << ": " << Fault;
  }
}

TEST(SyncCampaign, KeepsThePlaylistsAFirstSyncWouldMakeThroughRandomChanges) {
  for (const unsigned Seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    RunCampaign(Seed, 40);
    if (HasFatalFailure()) return;
  }
}

// Out of the suite's way: more seeds, for as long as the variable says.
TEST(SyncCampaign, RunsLongerWhenAsked) {
  const char* Minutes = std::getenv("CORVANE_SYNC_CAMPAIGN_MINUTES");
  if (!Minutes) GTEST_SKIP() << "set CORVANE_SYNC_CAMPAIGN_MINUTES to run";
  const auto Until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::ratio<60>>(std::atof(Minutes));
  unsigned Seed = 1000;
  while (std::chrono::steady_clock::now() < Until) {
    RunCampaign(Seed++, 60);
    if (HasFatalFailure()) return;
  }
  std::printf("%u seeds of 60 steps, no fault\n", Seed - 1000);
}

}  // namespace
