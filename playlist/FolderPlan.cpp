#include "playlist/FolderPlan.h"

#include "playlist/ExtInf.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"
#include "tags/AlbumRules.h"
#include "tags/SafeFileName.h"
#include "tags/TrackOrder.h"

namespace corvane {

namespace {


// An M3U line ends at a line break, so a file whose line would hold one,
// in its name or its folder's, cannot be listed.
TFolderTracks FilesThatCount(const TFolderTracks& Files, const TRunOptions& Options,
                             std::vector<std::string>& Unlistable) {
  TFolderTracks Fit{Files.Folder, {}};
  const bool FolderFits = FitsOnOneLine(Files.Folder);
  for (const std::string& Name : Files.Names) {
    if (!CountsAsTrack(Name, Options)) continue;
    if (FolderFits && FitsOnOneLine(Name))
      Fit.Names.push_back(Name);
    else
      Unlistable.push_back(Name);
  }
  return Fit;
}

std::optional<TTrackTag> TagOf(TTagOutcome Read) {
  if (TTrackTag* Tag = std::get_if<TTrackTag>(&Read)) return std::move(*Tag);
  return std::nullopt;
}

// How far a plan goes: the read-ahead needs only the questions asked.
enum class TPlanDepth { QuestionsOnly, Whole };

// What a plan's name and lines are made of.
struct TNamedTracks {
  std::string Name;
  std::vector<std::string> InfoLines;  // one per file, extended entries only
  std::optional<TAlbum> Album;         // today's rules: the album the tags name
};

// The window's rules: listing order; only the tags that can matter are
// read (every file's for extended entries, else from the last file back
// to the first that can be read, none when naming by folder), and the last
// readable one names the folder.
TNamedTracks ClassicNames(const TFolderTracks& Tracks, const TRunOptions& Options,
                          const TFolderQuestions& Ask) {
  TNamedTracks Named;
  std::optional<TTrackTag> NameTag;
  if (Options.Layout.Entries == TEntryStyle::Extended) {
    for (const std::string& Name : Tracks.Names) {
      const std::optional<TTrackTag> Tag = TagOf(Ask.Tag(Name, TTagDetail::Texts));
      if (Tag) NameTag = Tag;
      Named.InfoLines.push_back(
          "#EXTINF:-1," + (Tag ? TrackTitle(Name, TagFieldText(Tag->Artist),
                                                     TagFieldText(Tag->Title))
                               : TrackTitle(Name, {}, {})));
    }
  } else if (Options.Naming == TNaming::ByTags) {
    for (auto Name = Tracks.Names.rbegin(); Name != Tracks.Names.rend() && !NameTag; ++Name)
      NameTag = TagOf(Ask.Tag(*Name, TTagDetail::Texts));
  }
  const std::string TagName =
      NameTag ? MakeTagName(NameTag->Artist, NameTag->Album) : std::string(EmptyTagName);
  Named.Name = PlaylistName(Options.Naming, TagName, Tracks.Folder);
  return Named;
}

// A tag's texts as names are made of: an ID3v1 field's filling trimmed and
// its 8-bit text read as the format's custom has it; other formats' UTF-8
// passes unchanged.
TTrackTag AsText(TTrackTag Tag) {
  for (std::string* Text : {&Tag.Title, &Tag.Artist, &Tag.Album, &Tag.AlbumArtist}) *Text = TagFieldText(*Text);
  return Tag;
}

// Today's rules: every file's tag is read, the files go in disc and track
// order, and the album most of them name names the folder.
TNamedTracks TodaysNames(TFolderTracks& Tracks, const TRunOptions& Options, const TFolderQuestions& Ask,
                         TPlanDepth Depth) {
  const bool Extended = Options.Layout.Entries == TEntryStyle::Extended;
  const bool NeedTags =
      Extended || Options.Naming == TNaming::ByTags || Tracks.Names.size() > 1 || Options.GatherAlbums;
  std::vector<TTrackEntry> Entries;
  for (const std::string& Name : Tracks.Names) {
    if (!NeedTags) {
      Entries.push_back({Name, std::nullopt});
      continue;
    }
    TTagOutcome Read = Ask.Tag(Name, Extended ? TTagDetail::WithDuration : TTagDetail::Texts);
    const TTagMiss* Miss = std::get_if<TTagMiss>(&Read);
    // A pipe or device named like audio would stall the player that opens it.
    if (Miss && Miss->Kind == TTagMissKind::NotAFile) continue;
    Entries.push_back({Name, TagOf(std::move(Read))});
  }
  if (Depth == TPlanDepth::QuestionsOnly) return {};
  SortTracks(Entries);

  TNamedTracks Named;
  std::vector<TTrackTag> Tags;
  Tracks.Names.clear();
  for (const TTrackEntry& Entry : Entries) {
    Tracks.Names.push_back(Entry.Name);
    Tags.push_back(AsText(Entry.Tag.value_or(TTrackTag())));
    if (Extended) Named.InfoLines.push_back(ExtInfLine(Entry.Name, Entry.Tag));
  }
  std::optional<std::string> Album;
  if (Options.Naming == TNaming::ByTags) {
    const std::string FolderName = decodepath(Tracks.Folder);
    if (Options.NameFormat) {
      Album = Options.NameFormat->Apply(NameFieldsOf(Tags, FolderName));
      if (Album->empty()) Album.reset();
    } else {
      Named.Album = AlbumOf(Tags, FolderName);
      if (Named.Album) Album = AlbumNameOf(*Named.Album);
      if (!Album) Album = NameOfSingles(Tags, FolderName);
    }
  }
  if (Options.GatherAlbums && !Named.Album) Named.Album = AlbumOf(Tags, decodepath(Tracks.Folder));
  // Made safe there, and cut to fit one file name.
  Named.Name =
      NumberedPlaylistName(Album ? *Album : PlaylistName(TNaming::ByFolder, EmptyTagName, Tracks.Folder), 1, Options);
  return Named;
}

}  // namespace

bool GathersAbove(const TRunOptions& Options) {
  return Options.Rules == TCollectionRules::Today && (Options.GatherAlbums || Options.GatherParents > 0);
}

std::vector<std::string> WalkMasks(const TRunOptions& Options) {
  // One scan of every name, so that the types come in one name order.
  if (Options.Rules == TCollectionRules::Today) return {"*.*"};
  return {"*.mp3"};
}

bool CountsAsTrack(std::string_view Name, const TRunOptions& Options) {
  if (Options.Rules == TCollectionRules::Classic) return true;
  return Options.Types ? Options.Types->Keeps(Name) : IsAudioFileName(Name);
}

bool WalksHiddenFolders(const TRunOptions& Options) { return Options.Rules == TCollectionRules::Classic; }

std::vector<std::string> PlaylistMasks(const TRunOptions& Options) {
  if (Options.Layout.Extension == TPlaylistExtension::M3u8) return {"*.m3u", "*.m3u8"};
  return {"*.m3u"};
}

std::string NumberedPlaylistName(const std::string& Name, int Number, const TRunOptions& Options) {
  const std::string Suffix = Number > 1 ? " (" + std::to_string(Number) + ")" : std::string();
  if (Options.Rules == TCollectionRules::Classic) return Name + Suffix;
  const std::string_view Extension = ExtensionText(Options.Layout.Extension);
  const std::size_t Room = MaxFileNameBytes - Suffix.size() - Extension.size();
  return SafeFileNameWithin(Name, Room) + Suffix;
}

std::string PlaylistPath(const std::string& SaveFolder, const std::string& Name, const TRunOptions& Options) {
  return SaveFolder + Name + ExtensionText(Options.Layout.Extension);
}

namespace {

TFolderPlan PlanAsFarAs(TPlanDepth Depth, const TFolderTracks& Files, const TRunOptions& Options,
                        const std::string& CentralFolder, const TFolderQuestions& Ask) {
  TFolderPlan Plan;
  Plan.Tracks = FilesThatCount(Files, Options, Plan.Unlistable);
  if (Plan.Tracks.Names.empty()) return Plan;

  Plan.KeepsOwnPlaylist = !Options.WriteEvenIfExists && Ask.HoldsPlaylist();
  const bool Central = Options.CentralFolder.has_value();
  // A folder that keeps its own playlist still gets its central copy, and
  // still counts in the playlists gathered above it.
  if (Plan.KeepsOwnPlaylist && !Central && !GathersAbove(Options)) return Plan;

  const TNamedTracks Named = Options.Rules == TCollectionRules::Today
                                 ? TodaysNames(Plan.Tracks, Options, Ask, Depth)
                                 : ClassicNames(Plan.Tracks, Options, Ask);
  // Today's rules may have found no track among the names after all.
  if (Depth == TPlanDepth::QuestionsOnly || Plan.Tracks.Names.empty()) return Plan;
  Plan.Name = Named.Name;
  if (GathersAbove(Options)) {
    Plan.Album = Named.Album;
    Plan.InfoLines = Named.InfoLines;
  }
  if (Plan.KeepsOwnPlaylist && !Central) return Plan;
  const auto Add = [&](TDestination Destination, const std::string& SaveFolder) {
    Plan.Playlists.push_back(
        {Destination, SaveFolder,
         PlaylistText(PlaylistLines(Plan.Tracks, SaveFolder, Options.Layout, Named.InfoLines),
                      Options.Layout.LineEnd)});
  };
  if (!Plan.KeepsOwnPlaylist && Options.SaveToEveryFolder) Add(TDestination::OwnFolder, Plan.Tracks.Folder);
  if (Central) Add(TDestination::CentralFolder, CentralFolder);
  return Plan;
}

}  // namespace

TFolderPlan PlanFolder(const TFolderTracks& Files, const TRunOptions& Options, const std::string& CentralFolder,
                       const TFolderQuestions& Ask) {
  return PlanAsFarAs(TPlanDepth::Whole, Files, Options, CentralFolder, Ask);
}

void AskWhatPlanFolderWould(const TFolderTracks& Files, const TRunOptions& Options, const TFolderQuestions& Ask) {
  PlanAsFarAs(TPlanDepth::QuestionsOnly, Files, Options, {}, Ask);
}

}  // namespace corvane
