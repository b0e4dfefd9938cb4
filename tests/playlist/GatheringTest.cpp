// Playlists gathered over several music folders, with no file system: the
// walk's flushes in order, and what the folders above them get.
#include "playlist/GatheredPlan.h"
#include "playlist/Gathering.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// One music folder as the walk flushes it.
struct TFlushed {
  std::string Folder;
  std::vector<std::string> Names;
  // Without a value the folder is handed over as having no album, so it can only count towards
  // parent playlists.
  std::optional<std::string> Album = std::nullopt;  // with the artist "Band"
  std::optional<int> Disc = std::nullopt;
};

// A gathered playlist: its folder, name and entries (one per line).
struct TGot {
  // Folder is the one above the music that receives the playlist, and Lines holds names relative
  // to it, such as CD1/1.flac.
  std::string Folder, Name;
  std::vector<std::string> Lines;
  bool operator==(const TGot&) const = default;
};
// Puts the name in quotes so that an empty one or a stray blank can be seen in a failure.
void PrintTo(const TGot& Got, std::ostream* Out) {
  *Out << Got.Folder << " '" << Got.Name << "':";
  for (const std::string& Line : Got.Lines) *Out << " " << Line;
}

// One walk and the gathered playlists it must lead to. The folders' own playlists are not part of
// the expectation.
struct TGatherRow {
  const char* Says;
  std::vector<TFlushed> Walk;
  std::vector<TGot> Expected;  // in the order they are planned
  bool Albums = true;
  // How many levels above a music folder may get a playlist of everything below them; 0 turns this
  // off.
  int Parents = 0;
  std::string Root = "/m/";
  bool ByFolder = false;
};
void PrintTo(const TGatherRow& Row, std::ostream* Out) { *Out << Row.Says; }

class GatheredPlaylists : public testing::TestWithParam<TGatherRow> {};

// Feeds the folders in walk order, as a real run would, and plans whatever the gathering hands
// back after each one. The result depends on that order, so rows must not be sorted.
TEST_P(GatheredPlaylists, AreWhatTheFoldersAboveGet) {
  TRunOptions Options;
  Options.Rules = TCollectionRules::Today;
  Options.SaveToEveryFolder = true;
  Options.Layout.LineEnd = TLineEnd::Lf;
  Options.GatherAlbums = GetParam().Albums;
  Options.GatherParents = GetParam().Parents;
  if (GetParam().ByFolder) Options.Naming = TNaming::ByFolder;
  TGathering Gathering(Options, {GetParam().Root});
  std::vector<TGot> Got;
  const auto Plan = [&](std::vector<TGathering::TLeft> Left) {
    for (const TGathering::TLeft& Each : Left) {
      // A folder with tracks of its own gets no gathered playlist, but its tracks still count for
      // the folders above: /m/Artist/ is skipped while /m/ lists Artist/single.mp3.
      if (Each.HoldsTracks) continue;
      // Gives nothing when the folders below make neither a set nor a wanted parent playlist, for
      // example two different albums under one folder. The last argument answers that no playlist
      // is there yet.
      const auto Planned = PlanGathered(Each.Folder, Each.Below, Each.LevelsAbove, Options, "", [] { return false; });
      if (!Planned) continue;
      TGot One{Each.Folder, Planned->Name, {}};
      for (const std::string& Name : Planned->Tracks.Names) One.Lines.push_back(Name);
      Got.push_back(std::move(One));
    }
  };
  for (const TFlushed& Folder : GetParam().Walk) {
    TPlannedFolder Planned{{Folder.Folder, Folder.Names}, {}, std::nullopt};
    if (Folder.Album) Planned.Album = TAlbum{*Folder.Album, "Band", "Band", Folder.Disc, false, std::nullopt};
    // Returns the folders the walk has left for good by reaching this one: /m/Next/ after
    // /m/Set/CD2/ shows that nothing more can come below /m/Set/.
    Plan(Gathering.Planned(std::move(Planned)));
  }
  // Must come last. Folders still open when the walk ends, the root among them, are handed over
  // only here; rows whose walk stays inside /m/Set/ get their playlist from this call.
  Plan(Gathering.Finish());
  EXPECT_EQ(Got, GetParam().Expected);
}

// In the first row "Set" and "set" count as one album, so case does not split a set. With two
// parent levels, /m/Artist/ is planned when /m/Other/C/ arrives, then /m/Other/ and /m/ at the
// end, nearest first. With one level, /m/ still lists Artist/A/1.mp3 from two levels down, because
// it is the parent of /m/Artist/, which has music itself. Discs are ordered by number, parents by
// the walk.
INSTANTIATE_TEST_SUITE_P(Rows, GatheredPlaylists, testing::Values(
    TGatherRow{"two disc folders of one album get one playlist once the walk leaves them",
               {{"/m/Set/CD1/", {"1.flac", "2.flac"}, "Set", 1}, {"/m/Set/CD2/", {"1.flac"}, "set", 2},
                {"/m/Next/", {"a.flac"}, "Other"}},
               {{"/m/Set/", "Band - Set", {"CD1/1.flac", "CD1/2.flac", "CD2/1.flac"}}}},
    TGatherRow{"discs walked out of order play in disc order",
               {{"/m/Set/Disc B/", {"1.flac"}, "Set", 2}, {"/m/Set/Disc A/", {"1.flac"}, "Set", 1}},
               {{"/m/Set/", "Band - Set", {"Disc A/1.flac", "Disc B/1.flac"}}}},
    TGatherRow{"folders of two albums are no set",
               {{"/m/Band/One/", {"1.flac"}, "One", 1}, {"/m/Band/Two/", {"1.flac"}, "Two", 2}}, {}},
    TGatherRow{"two folders naming the same disc are no set",
               {{"/m/Set/A/", {"1.flac"}, "Set", 1}, {"/m/Set/B/", {"1.flac"}, "Set", 1}}, {}},
    TGatherRow{"a disc with a folder of music below it is no set",
               {{"/m/Set/CD1/", {"1.flac"}, "Set", 1}, {"/m/Set/CD2/", {"1.flac"}, "Set", 2},
                {"/m/Set/CD2/Bonus/", {"1.flac"}, "Set", 2}},
               {}},
    TGatherRow{"one disc alone is no set", {{"/m/Set/CD2/", {"1.flac"}, "Set", 2}}, {}},
    TGatherRow{"parents two levels up hold everything below in walk order, the nearest first",
               {{"/m/Artist/B/", {"1.mp3"}}, {"/m/Artist/A/", {"1.mp3"}}, {"/m/Other/C/", {"1.mp3"}}},
               {{"/m/Artist/", "Artist", {"B/1.mp3", "A/1.mp3"}},
                {"/m/Other/", "Other", {"C/1.mp3"}},
                {"/m/", "m", {"Artist/B/1.mp3", "Artist/A/1.mp3", "Other/C/1.mp3"}}},
               false, 2},
    TGatherRow{"no parent above the root gets one",
               {{"/m/Artist/A/", {"1.mp3"}}}, {{"/m/Artist/", "Artist", {"A/1.mp3"}}}, false, 5, "/m/Artist/"},
    TGatherRow{"a folder with music of its own walked before its subfolders gets no parent playlist",
               {{"/m/Artist/", {"single.mp3"}}, {"/m/Artist/A/", {"1.mp3"}}},
               {{"/m/", "m", {"Artist/single.mp3", "Artist/A/1.mp3"}}}, false, 1},
    TGatherRow{"a folder with music of its own walked after its subfolders gets no parent playlist",
               {{"/m/Artist/A/", {"1.mp3"}}, {"/m/Artist/", {"single.mp3"}}},
               {{"/m/", "m", {"Artist/A/1.mp3", "Artist/single.mp3"}}}, false, 1},
    TGatherRow{"a set named by folders is named after its folder",
               {{"/m/Set/CD1/", {"1.flac"}, "Set", 1}, {"/m/Set/CD2/", {"1.flac"}, "Set", 2}},
               {{"/m/Set/", "Set", {"CD1/1.flac", "CD2/1.flac"}}}, true, 0, "/m/", true},
    TGatherRow{"a set's folder gets its album's playlist and no parent's",
               {{"/m/Set/CD1/", {"1.flac"}, "Set", 1}, {"/m/Set/CD2/", {"1.flac"}, "Set", 2}},
               {{"/m/Set/", "Band - Set", {"CD1/1.flac", "CD2/1.flac"}}}, true, 1}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
