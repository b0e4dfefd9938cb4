#include "playlist/FolderPlan.h"

#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"

namespace {

// An M3U line ends at a line break, so a file whose line would hold one,
// in its name or its folder's, cannot be listed.
TFolderTracks FilesThatFit(const TFolderTracks& Files) {
  TFolderTracks Fit{Files.Folder, {}};
  if (!corvane::FitsOnOneLine(Files.Folder)) return Fit;
  for (const std::string& Name : Files.Names)
    if (corvane::FitsOnOneLine(Name)) Fit.Names.push_back(Name);
  return Fit;
}

}  // namespace

std::vector<std::string> corvane::PlaylistMasks(const TRunOptions& Options) {
  if (Options.Layout.Extension == TPlaylistExtension::M3u8) return {"*.m3u", "*.m3u8"};
  return {"*.m3u"};
}

std::string corvane::PlaylistPath(const std::string& SaveFolder, const std::string& Name, const TRunOptions& Options) {
  return SaveFolder + Name + ExtensionText(Options.Layout.Extension);
}

corvane::TFolderPlan corvane::PlanFolder(const TFolderTracks& Files, const TRunOptions& Options,
                                         const std::string& CentralFolder, const TFolderQuestions& Ask) {
  TFolderPlan Plan;
  Plan.Tracks = FilesThatFit(Files);
  if (Plan.Tracks.Names.empty()) return Plan;
  const TFolderTracks& Tracks = Plan.Tracks;

  Plan.KeepsOwnPlaylist = !Options.WriteEvenIfExists && Ask.HoldsPlaylist();
  const bool Central = Options.CentralFolder.has_value();
  // A folder that keeps its own playlist still gets its central copy.
  if (Plan.KeepsOwnPlaylist && !Central) return Plan;

  // Only the tags that can matter are read: every file's for extended
  // entries, else from the last file back to the first that can be read,
  // and none when naming by folder. The last readable tag names the folder.
  std::vector<std::string> Titles;
  std::optional<TTrackTag> NameTag;
  if (Options.Layout.Entries == TEntryStyle::Extended) {
    for (const std::string& Name : Tracks.Names) {
      const std::optional<TTrackTag> Tag = Ask.Tag(Name, TTagDetail::Texts);
      if (Tag) NameTag = Tag;
      Titles.push_back(Tag ? TrackTitle(Name, TagFieldText(Tag->Artist), TagFieldText(Tag->Title))
                           : TrackTitle(Name, {}, {}));
    }
  } else if (Options.Naming == TNaming::ByTags) {
    for (auto Name = Tracks.Names.rbegin(); Name != Tracks.Names.rend() && !NameTag; ++Name)
      NameTag = Ask.Tag(*Name, TTagDetail::Texts);
  }
  const std::string TagName = NameTag ? MakeTagName(NameTag->Artist, NameTag->Album) : std::string(EmptyTagName);
  Plan.Name = PlaylistName(Options.Naming, TagName, Tracks.Folder);

  const auto Add = [&](TDestination Destination, const std::string& SaveFolder) {
    Plan.Playlists.push_back(
        {Destination, SaveFolder,
         PlaylistText(PlaylistLines(Tracks, SaveFolder, Options.Layout, Titles), Options.Layout.LineEnd)});
  };
  if (!Plan.KeepsOwnPlaylist && Options.SaveToEveryFolder) Add(TDestination::OwnFolder, Tracks.Folder);
  if (Central) Add(TDestination::CentralFolder, CentralFolder);
  return Plan;
}
