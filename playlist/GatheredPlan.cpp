/*
 * Turns the plans of the music folders below one folder into a single plan for that folder.
 * PlanGathered first tries to read the parts as discs of one album, then as a plain parent within
 * the permitted levels, and gives none when neither fits. It joins the parts' tracks and info
 * lines in the order chosen and hands them to AddPlaylist for each destination. The smaller
 * functions tell a caller beforehand which folders could get such a playlist. Folder paths are
 * compared as text, so they must end with "/".
 */
#include "playlist/GatheredPlan.h"

#include "playlist/EntryLines.h"
#include "playlist/PlaylistNaming.h"

#include <algorithm>
#include <set>

namespace corvane {

namespace {

// The search starts before the closing slash: in "/m/a/" it finds the slash at index 2 and gives
// "/m/". "/" is its own parent, and a path with no earlier slash gives an empty string.
std::string ParentOf(const std::string& Folder) {
  const auto Slash = Folder.rfind('/', Folder.size() >= 2 ? Folder.size() - 2 : std::string::npos);
  return Slash == std::string::npos ? std::string() : Folder.substr(0, Slash + 1);
}

// The discs of one album, in disc order, when Below is exactly that.
std::optional<std::vector<const TPlannedFolder*>> DiscsOfOneAlbum(const std::string& Folder,
                                                                   const std::vector<TPlannedFolder>& Below) {
  // The result points into Below, which must outlive it.
  if (Below.size() < 2) return std::nullopt;
  std::vector<const TPlannedFolder*> Discs;
  std::set<int> Numbers;
  for (const TPlannedFolder& Part : Below) {
    if (ParentOf(Part.Tracks.Folder) != Folder || !Part.Album || !Part.Album->Disc) return std::nullopt;
    // The front part passed the check above on the loop's first turn, so its Album can be read
    // here.
    if (NameKey(Part.Album->Album) != NameKey(Below.front().Album->Album)) return std::nullopt;
    // Two parts with the same disc number, say 1, 2 and 2, mean no set at all rather than a set
    // without the duplicate.
    if (!Numbers.insert(*Part.Album->Disc).second) return std::nullopt;
    Discs.push_back(&Part);
  }
  std::stable_sort(Discs.begin(), Discs.end(),
                   [](const TPlannedFolder* A, const TPlannedFolder* B) { return *A->Album->Disc < *B->Album->Disc; });
  return Discs;
}

// The name of a set in Folder: "Artist - Album", the artist its discs
// share, else various; the folder's own with --folder-names, or the
// user's format of the set's fields.
std::string NameOfSet(const std::string& Folder, const std::vector<const TPlannedFolder*>& Discs,
                      const TRunOptions& Options) {
  if (Options.Naming == TNaming::ByFolder) return PlaylistName(TNaming::ByFolder, EmptyTagName, Folder);
  // The parts are sorted by now, so the year and track artist come from the lowest disc.
  TAlbum Set = *Discs.front()->Album;
  Set.Disc.reset();
  for (const TPlannedFolder* Disc : Discs) {
    const std::optional<std::string>& Artist = Disc->Album->Artist;
    // A disc with an artist and one without differ too. When no disc has one, the set stays
    // without.
    if (Artist.has_value() != Set.Artist.has_value() || (Artist && NameKey(*Artist) != NameKey(*Set.Artist))) {
      Set.Artist = std::string(VariousArtists);
      break;
    }
  }
  if (!Options.NameFormat) return AlbumNameOf(Set);
  TNameFields Fields{Set.Artist.value_or(""), Set.TrackArtist.value_or(Set.Artist.value_or("")), Set.Album, "",
                     Set.Year ? std::to_string(*Set.Year) : "", decodepath(Folder)};
  const std::string Name = Options.NameFormat->Apply(Fields);
  // A format whose fields all come out empty would leave no name, so the folder's own is used.
  return Name.empty() ? PlaylistName(TNaming::ByFolder, EmptyTagName, Folder) : Name;
}

}  // namespace

bool AlbumOfDiscs(const std::string& Folder, const std::vector<TPlannedFolder>& Below, const TRunOptions& Options) {
  return Options.GatherAlbums && DiscsOfOneAlbum(Folder, Below).has_value();
}

bool MayBeADiscOfASet(const TPlannedFolder& Folder, const TRunOptions& Options) {
  return Options.GatherAlbums && Options.AlbumsOnly && Folder.Album && Folder.Album->Disc;
}

int LevelsGathered(const TRunOptions& Options) {
  // An album's discs lie one level down, so gathering albums needs one level even when
  // GatherParents is 0; with GatherParents 3 the answer stays 3.
  return std::max(Options.GatherParents, Options.GatherAlbums ? 1 : 0);
}

std::vector<std::string> FoldersGatheringFrom(const std::string& Folder, const std::string& Root,
                                              const TRunOptions& Options) {
  std::vector<std::string> Above;
  const int Levels = LevelsGathered(Options);
  std::string At = Folder;
  // From "/m/a/b/" with root "/m/" and three levels this gives "/m/a/" and "/m/", then stops
  // because At is no longer than the root.
  for (int Level = 0; Level < Levels && At.size() > Root.size() && At.starts_with(Root); ++Level) {
    At = ParentOf(At);
    if (At.size() < Root.size()) break;
    Above.push_back(At);
  }
  return Above;
}

std::optional<TFolderPlan> PlanGathered(const std::string& Folder, const std::vector<TPlannedFolder>& Below,
                                        int LevelsAbove, const TRunOptions& Options,
                                        const std::string& CentralFolder, const std::function<bool()>& HoldsPlaylist) {
  if (Below.empty()) return std::nullopt;
  std::vector<const TPlannedFolder*> Parts;
  TFolderPlan Plan;
  // The album is tried first, so a folder that fits both cases is named and ordered as a set.
  if (const auto Discs = Options.GatherAlbums ? DiscsOfOneAlbum(Folder, Below) : std::nullopt) {
    Parts = *Discs;
    Plan.Name = NumberedPlaylistName(NameOfSet(Folder, Parts, Options), 1, Options);
  } else if (LevelsAbove <= Options.GatherParents) {
    for (const TPlannedFolder& Part : Below) Parts.push_back(&Part);
    Plan.Name = NumberedPlaylistName(PlaylistName(TNaming::ByFolder, EmptyTagName, Folder), 1, Options);
  } else {
    return std::nullopt;
  }
  Plan.Tracks.Folder = Folder;
  for (const TPlannedFolder* Part : Parts) {
    // Names become relative to Folder: "01.mp3" in "/m/Album/CD1/" is listed as "CD1/01.mp3" for
    // "/m/Album/". Each part must therefore lie below Folder.
    const std::string Below = Part->Tracks.Folder.substr(Folder.size());
    for (const std::string& Name : Part->Tracks.Names) Plan.Tracks.Names.push_back(Below + Name);
    Plan.InfoLines.insert(Plan.InfoLines.end(), Part->InfoLines.begin(), Part->InfoLines.end());
  }
  // HoldsPlaylist stands last so that it is called only when the options let its answer change
  // anything.
  Plan.KeepsOwnPlaylist = Options.SaveToEveryFolder && !Options.WriteEvenIfExists && HoldsPlaylist();
  // Lines as a folder's own are made, for the reader and encoding its
  // destination is written for; what a line cannot hold was told as the
  // folder below was planned.
  if (!Plan.KeepsOwnPlaylist && Options.SaveToEveryFolder)
    AddPlaylist(Plan, TDestination::OwnFolder, Folder, Options, Plan.InfoLines);
  if (Options.CentralFolder) AddPlaylist(Plan, TDestination::CentralFolder, CentralFolder, Options, Plan.InfoLines);
  return Plan;
}

}  // namespace corvane
