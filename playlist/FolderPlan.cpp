#include "playlist/FolderPlan.h"

#include "playlist/EntryLines.h"
#include "playlist/ExtInf.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"
#include "tags/AlbumRules.h"
#include "tags/SafeFileName.h"
#include "tags/TrackOrder.h"

#include <algorithm>

namespace corvane {

namespace {


// An M3U line ends at a line break, so a file whose line would hold one,
// in its name or its folder's, cannot be listed.
TFolderTracks FilesThatCount(const TFolderTracks& Files, const TRunOptions& Options,
                             std::vector<std::string>& Unlistable) {
  TFolderTracks Fit{Files.Folder, {}};
  const bool FolderFits = FitsOnOneLine(Files.Folder);
  const auto RegularFile = [&](const std::string& Name) {
    return std::find(Files.NotRegularFiles.begin(), Files.NotRegularFiles.end(), Name) == Files.NotRegularFiles.end();
  };
  for (const std::string& Name : Files.Names) {
    if (!CountsAsTrack(Name, Options)) continue;
    // Under today's rules only regular files are tracks: a pipe or device
    // named like audio would stall the player that opens it. The walk says
    // what each is, so the answer does not hang on whether a tag is read.
    // The window's rules list every file the walk reports.
    if (Options.Rules == TCollectionRules::Today && !RegularFile(Name)) continue;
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
    // Replaced by a pipe or a device since the walk saw a regular file.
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
  // One name serves both destinations: room for the longer extension.
  const std::string_view Own = ExtensionText(Options.Layout.Extension);
  const std::string_view Central = ExtensionText(ExtensionFor(TDestination::CentralFolder, Options));
  const std::size_t Extension = std::max(Own.size(), Central.size());
  const std::size_t Room = MaxFileNameBytes - Suffix.size() - Extension;
  return SafeFileNameWithin(Name, Room) + Suffix;
}

std::string PlaylistPath(const std::string& SaveFolder, const std::string& Name, const TRunOptions& Options,
                         TDestination Destination) {
  return SaveFolder + Name + ExtensionText(ExtensionFor(Destination, Options));
}

TPlaylistExtension ExtensionFor(TDestination Destination, const TRunOptions& Options) {
  if (Destination == TDestination::CentralFolder && Options.Reader.CentralExtension)
    return *Options.Reader.CentralExtension;
  return Options.Layout.Extension;
}

const std::optional<std::string>& EncodingFor(TDestination Destination, const TRunOptions& Options) {
  if (Destination == TDestination::CentralFolder && Options.Reader.CentralEncoding)
    return Options.Reader.CentralEncoding;
  return Options.Reader.Encoding;
}

std::vector<TEntryLeftOut> AddPlaylist(TFolderPlan& Plan, TDestination Destination, const std::string& SaveFolder,
                                       const TRunOptions& Options, const std::vector<std::string>& InfoLines) {
  TPlaylistBody Body = PlaylistBody(Plan.Tracks, SaveFolder, Options.Layout, Options.Reader,
                                    EncodingFor(Destination, Options), InfoLines);
  // A playlist no line of which could be written would only mislead.
  if (Body.Listed > 0) Plan.Playlists.push_back({Destination, SaveFolder, std::move(Body.Text), Body.Listed});
  return std::move(Body.LeftOut);
}

namespace {

// Each file and reason once: a second destination that leaves it out too
// makes it left out of every playlist.
void NoteLeftOut(TFolderPlan& Plan, TDestination Destination, const std::vector<TEntryLeftOut>& LeftOut) {
  for (const auto& [Name, Reason] : LeftOut) {
    const auto Same = std::find_if(Plan.LeftOut.begin(), Plan.LeftOut.end(),
                                 [&Name = Name, &Reason = Reason](const TFileLeftOut& Noted) {
      return Noted.Name == Name && Noted.Reason == Reason;
    });
    if (Same != Plan.LeftOut.end())
      Same->Only.reset();
    else
      Plan.LeftOut.push_back({Plan.Tracks.Folder, Name, Reason, Destination});
  }
}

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
    NoteLeftOut(Plan, Destination, AddPlaylist(Plan, Destination, SaveFolder, Options, Named.InfoLines));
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
