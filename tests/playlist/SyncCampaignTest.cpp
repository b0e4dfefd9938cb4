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

#include "AudioFixtures.h"
#include "TempTree.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class TQuiet : public TSyncObserver {
public:
  void SyncStep(const TSyncEvent& Event) override {
    ++Steps;
    if (std::getenv("CORVANE_SYNC_CAMPAIGN_TRACE"))
      std::printf("  %d %s %s\n", static_cast<int>(Event.Action), Event.Path.c_str(), Event.OldPath.c_str());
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

// Every playlist below Root, by path relative to it, with its bytes; a
// copy's own root in them is read as Original's.
std::map<std::string, std::string> PlaylistsOf(const TTempTree& Tree, const std::string& Original) {
  std::map<std::string, std::string> All;
  for (const std::string& Path : Tree.FindAll(".m3u")) {
    std::string Bytes = Tree.ReadFile(Path);
    for (std::size_t At = Bytes.find(Tree.Root()); At != std::string::npos;
         At = Bytes.find(Tree.Root(), At + Original.size()))
      Bytes.replace(At, Tree.Root().size(), Original);
    All[Path] = std::move(Bytes);
  }
  return All;
}

class TCampaign {
public:
  TCampaign(unsigned Seed, TPlaces Places) : FRandom(Seed), FPlaces(Places) {
    FTree.MakeFolder("m");
    FTree.MakeFolder("c");
    for (int Album = 0; Album < 6; ++Album) AddAlbum();
  }

  // One step: a change or a few, then a sync. Returns what went wrong, if anything.
  std::string Step() {
    std::string Did;
    FManifestLost = Chance(8);
    if (FManifestLost) {
      Did = LoseManifest();
    } else {
      for (int Change = 1 + Pick(3); Change > 0; --Change) Did += Change1() + "; ";
    }
    if (std::getenv("CORVANE_SYNC_CAMPAIGN_TRACE")) std::printf("%s\n", Did.c_str());
    TQuiet Observer;
    const TSyncReport Report = TSyncRun(FTags).Run(OptionsFor(FTree, FPlaces), Observer);
    if (Report.Error) return Did + " -> sync failed: " + *Report.Error;
    if (std::string Fault = Check(); !Fault.empty()) return Did + " -> " + Fault;
    if (FManifestLost)
      if (std::string Fault = AllOursRecorded(); !Fault.empty()) return Did + " -> " + Fault;
    // Done once, a sync has nothing left to do.
    TQuiet Again;
    TSyncRun(FTags).Run(OptionsFor(FTree, FPlaces), Again);
    if (Again.Steps != 0) return Did + " -> a second sync still made " + std::to_string(Again.Steps) + " changes";
    return {};
  }

private:
  int Pick(int Below) { return std::uniform_int_distribution<int>(0, Below - 1)(FRandom); }
  bool Chance(int OneIn) { return Pick(OneIn) == 0; }
  template <typename T> const T& PickOf(const std::vector<T>& From) { return From[Pick(static_cast<int>(From.size()))]; }

  // Folders below m/ that hold a track, relative to the root.
  std::vector<std::string> Albums() const {
    std::vector<std::string> Found;
    for (const auto& Entry : fs::recursive_directory_iterator(FTree.Path("m")))
      if (Entry.is_directory())
        for (const auto& File : fs::directory_iterator(Entry.path()))
          if (File.path().extension() == ".mp3") {
            Found.push_back(Entry.path().string().substr(FTree.Root().size()));
            break;
          }
    std::sort(Found.begin(), Found.end());
    return Found;
  }

  std::vector<std::string> Tracks(const std::string& Folder) const {
    std::vector<std::string> Found;
    for (const std::string& Name : FTree.List(Folder))
      if (Name.ends_with(".mp3")) Found.push_back(Folder + "/" + Name);
    return Found;
  }

  // Playlists Corvane made, as far as the campaign knows.
  std::vector<std::string> Ours() const {
    std::vector<std::string> Found;
    for (const std::string& Path : FTree.FindAll(".m3u"))
      if (!FPersons.contains(Path)) Found.push_back(Path);
    return Found;
  }

  // A small pool of names, so albums of one name meet in the central folder.
  std::string Artist() { return PickOf<std::string>({"Band", "Other", "Third"}); }
  std::string AlbumName() { return PickOf<std::string>({"One", "Two", "Live", "Best Of"}); }

  void WriteTrack(const std::string& Path, const std::string& Artist, const std::string& Album, int Number) {
    FTree.WriteFile(Path, fixture::MpegAudio(1 + Pick(3)));
    // Now and then a file with no tag: its folder names the playlist.
    if (Artist.empty()) return;
    TFixtureTexts Texts;
    Texts.Artist = Artist;
    Texts.Album = Album;
    Texts.Title = "Track " + std::to_string(Number) + (Chance(2) ? "" : " (mix)");
    Texts.TrackNumber = std::to_string(Number);
    TagAudioFile(FTree.Path(Path), TFixtureTag::Id3v24, Texts);
  }

  void TagFolder(const std::string& Folder, const std::string& Artist, const std::string& Album) {
    int Number = 1;
    for (const std::string& Track : Tracks(Folder)) WriteTrack(Track, Artist, Album, Number++);
  }

  std::string AddAlbum() {
    const std::string Folder = "m/" + Artist() + " " + std::to_string(FNext++) + "/Album " + std::to_string(Pick(3));
    const bool Untagged = Chance(6);
    const std::string A = Untagged ? "" : Artist(), B = AlbumName();
    for (int Track = 1 + Pick(3); Track > 0; --Track)
      WriteTrack(Folder + "/" + std::to_string(10 + Track) + ".mp3", A, B, Track);
    return "album added " + Folder;
  }

  // A folder and what is in it moved to To; the campaign's record of a
  // person's playlists follows.
  void MoveFolder(const std::string& From, const std::string& To) {
    fs::create_directories(fs::path(FTree.Path(To)).parent_path());
    fs::rename(FTree.Path(From), FTree.Path(To));
    std::map<std::string, std::string> Moved;
    for (auto& [Path, Bytes] : FPersons)
      Moved[Path.starts_with(From + "/") ? To + Path.substr(From.size()) : Path] = Bytes;
    FPersons = std::move(Moved);
  }

  std::string Change1() {
    const std::vector<std::string> All = Albums();
    if (All.size() < 3) return AddAlbum();
    const std::string Folder = PickOf(All);
    const std::vector<std::string> InIt = Tracks(Folder);
    switch (Pick(13)) {
      case 0: return AddAlbum();
      case 1: {
        WriteTrack(Folder + "/" + std::to_string(20 + FNext++) + ".mp3", Artist(), AlbumName(), 1 + Pick(9));
        return "track added to " + Folder;
      }
      case 2:
        FTree.Remove(PickOf(InIt));
        return "track removed from " + Folder;
      case 3: {
        const std::string& Track = PickOf(InIt);
        WriteTrack(Track, Artist(), AlbumName(), 1 + Pick(9));
        return "track retagged " + Track;
      }
      case 4:
        TagFolder(Folder, Artist(), AlbumName());
        return "album renamed in its tags " + Folder;
      case 5: {
        const std::string To = Folder.substr(0, Folder.rfind('/') + 1) + "Renamed " + std::to_string(FNext++);
        MoveFolder(Folder, To);
        return "folder renamed " + Folder + " to " + To;
      }
      case 6: {
        const std::string To = PickOf(All) + "/Moved " + std::to_string(FNext++);
        if (To.starts_with(Folder + "/")) return "nothing";
        MoveFolder(Folder, To);
        return "folder moved " + Folder + " to " + To;
      }
      case 7: {
        fs::remove_all(FTree.Path(Folder));
        std::erase_if(FPersons, [&](const auto& Entry) { return Entry.first.starts_with(Folder + "/"); });
        return "folder deleted " + Folder;
      }
      case 8:
        for (const std::string& Track : InIt) FTree.Remove(Track);
        FTree.WriteFile(Folder + "/cover.jpg", "jpeg");
        return "audio removed from " + Folder;
      case 9: {
        const std::string Path =
            Chance(3) ? "c/Favourites " + std::to_string(FNext++) + ".m3u" : Folder + "/mine.m3u";
        if (fs::exists(FTree.Path(Path))) return "nothing";
        FTree.WriteFile(Path, "# mine\n" + (InIt.empty() ? std::string("x.mp3") : InIt.front()) + "\n");
        FPersons[Path] = FTree.ReadFile(Path);
        return "a person's playlist added " + Path;
      }
      case 10: {
        const std::vector<std::string> Mine = Ours();
        if (Mine.empty()) return "nothing";
        const std::string& Path = PickOf(Mine);
        FTree.WriteFile(Path, FTree.ReadFile(Path) + "# my own addition\n");
        FPersons[Path] = FTree.ReadFile(Path);
        return "a person edited " + Path;
      }
      case 11: {
        if (FPersons.empty()) return "nothing";
        std::vector<std::string> Theirs;
        for (const auto& [Path, Bytes] : FPersons) Theirs.push_back(Path);
        const std::string Path = PickOf(Theirs);
        FTree.Remove(Path);
        FPersons.erase(Path);
        return "a person's playlist removed " + Path;
      }
      default: {
        // A track moved to another album.
        const std::string& Track = PickOf(InIt);
        const std::string To = PickOf(All) + "/" + std::to_string(30 + FNext++) + ".mp3";
        fs::rename(FTree.Path(Track), FTree.Path(To));
        return "track moved " + Track + " to " + To;
      }
    }
  }

  // Alone in its step: with nothing else changed, every playlist of
  // Corvane's holds what it would write, so all are proved again.
  std::string LoseManifest() {
    const std::string Manifest = ManifestPath();
    if (!FTree.Exists(Manifest)) return "nothing";
    switch (Pick(3)) {
      case 0: FTree.Remove(Manifest); return "manifest lost";
      case 1: {
        std::string Bytes = FTree.ReadFile(Manifest);
        Bytes[Bytes.size() / 2] ^= 0x20;
        FTree.WriteFile(Manifest, Bytes);
        return "manifest damaged";
      }
      default: {
        const std::string Bytes = FTree.ReadFile(Manifest);
        FTree.WriteFile(Manifest, Bytes.substr(0, Bytes.size() / 2));
        return "manifest cut short";
      }
    }
  }

  // The tree copied without Corvane's files, and synced there for the first time.
  std::map<std::string, std::string> Fresh(bool ByTheEngine) {
    TTempTree Copy;
    fs::copy(FTree.Path("m"), Copy.Path("m"), fs::copy_options::recursive);
    fs::copy(FTree.Path("c"), Copy.Path("c"), fs::copy_options::recursive);
    for (const std::string& Path : Copy.FindAll(".m3u"))
      if (!FPersons.contains(Path)) Copy.Remove(Path);
    for (const char* Manifest : {"m/.corvane-manifest", "c/.corvane-manifest"})
      if (Copy.Exists(Manifest)) Copy.Remove(Manifest);
    TQuiet Observer;
    if (ByTheEngine) {
      TPlaylistEngine Engine(nullptr, std::make_unique<TTagLibReader>());
      Engine.Run(OptionsFor(Copy, FPlaces), Observer);
    } else {
      TSyncRun(FTags).Run(OptionsFor(Copy, FPlaces), Observer);
    }
    return PlaylistsOf(Copy, FTree.Root());
  }

  std::string ManifestPath() const {
    return FPlaces == TPlaces::OwnOnly ? "m/.corvane-manifest" : "c/.corvane-manifest";
  }

  // Every playlist Corvane made is proved again by its bytes.
  std::string AllOursRecorded() const {
    std::set<std::string> Recorded;
    if (FTree.Exists(ManifestPath())) {
      const std::optional<TManifest> Manifest = ParseManifest(FTree.ReadFile(ManifestPath()));
      if (!Manifest) return "no whole manifest";
      for (const TManifestEntry& Entry : Manifest->Entries) Recorded.insert(Entry.Path);
    }
    for (const std::string& Path : Ours())
      if (!Recorded.contains(FTree.Path(Path))) return "not taken back after the manifest was lost: " + Path;
    return {};
  }

  std::string Check() {
    for (const auto& [Path, Bytes] : FPersons)
      if (!FTree.Exists(Path) || FTree.ReadFile(Path) != Bytes) return "a person's playlist was touched: " + Path;
    const std::map<std::string, std::string> Synced = PlaylistsOf(FTree, FTree.Root());
    const std::map<std::string, std::string> Expected = Fresh(false);
    if (Synced != Expected) return "playlists differ from a first sync's:\n" + Difference(Synced, Expected);
    // A first run of the engine makes the same, but where a person's file
    // in the central folder holds a name it would write (it replaces those).
    bool PersonInCentral = false;
    for (const auto& [Path, Bytes] : FPersons) PersonInCentral = PersonInCentral || Path.starts_with("c/");
    if (!PersonInCentral) {
      const std::map<std::string, std::string> Run = Fresh(true);
      if (Synced != Run) return "playlists differ from a first run's:\n" + Difference(Synced, Run);
    }
    return {};
  }

  static std::string Difference(const std::map<std::string, std::string>& Got,
                                const std::map<std::string, std::string>& Want) {
    std::string Text;
    for (const auto& [Path, Bytes] : Got)
      if (!Want.contains(Path)) Text += "  extra " + Path + "\n";
      else if (Want.at(Path) != Bytes) Text += "  differs " + Path + ":\n" + Bytes + "  wanted:\n" + Want.at(Path);
    for (const auto& [Path, Bytes] : Want)
      if (!Got.contains(Path)) Text += "  missing " + Path + "\n";
    return Text;
  }

  TTempTree FTree;
  TTagLibReader FTags;
  std::mt19937 FRandom;
  TPlaces FPlaces;
  std::map<std::string, std::string> FPersons;  // a person's playlists, with their bytes
  int FNext = 0;
  bool FManifestLost = false;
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
    SCOPED_TRACE(Seed);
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
