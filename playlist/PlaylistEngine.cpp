#include "playlist/PlaylistEngine.h"

#include "findfile/DirListing.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"

namespace {

// An M3U line ends at a line break, so a file whose line would hold one,
// in its name or its folder's, cannot be listed.
bool FitsOnOneLine(const std::string& Text) {
  return Text.find_first_of("\r\n") == std::string::npos;
}

std::string ErrorText(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "Unexpected error";
  }
}

} // namespace

std::optional<std::string> CheckRunOptions(const TRunOptions& Options) {
  if (Options.CentralFolder && !FolderExists(*Options.CentralFolder))
    return "Central playlist folder doesn't exists";
  if (!Options.SaveToEveryFolder && !Options.CentralFolder) return "Choose the place where to save playlists";
  if (Options.RootFolder.empty()) return "You must choose root folder";
  return std::nullopt;
}

TPlaylistEngine::TPlaylistEngine(TFindFile& Finder, TId3v1Tag& Tag) : FFinder(Finder), FTag(Tag) {}

TRunReport TPlaylistEngine::Run(const TRunOptions& Options, TRunProgress& Progress) {
  FOptions = Options;
  FProgress = &Progress;
  FReport = {};
  FCancelled = false;
  FFolder.reset();
  FCentralNames.clear();
  FCentralFolder = Options.CentralFolder ? *Options.CentralFolder + "/" : std::string();

  FFinder.RootDirectory = Options.RootFolder;
  std::exception_ptr Error;
  try {
    FFinder.Execute();
  } catch (...) {
    Error = std::current_exception();
  }
  // The folder the walk ended in; after an error the first one is reported.
  if (FFolder && !FFolder->Names.empty()) {
    try {
      FlushFolder();
    } catch (...) {
      if (!Error) Error = std::current_exception();
    }
  }
  FFolder.reset();
  FReport.Cancelled = FCancelled;
  if (Error) {
    FReport.Exception = Error;
    FReport.Error = ErrorText(Error);
  }
  FProgress = nullptr;
  return FReport;
}

void TPlaylistEngine::Cancel() {
  FFinder.Abort();
  FFolder.reset();
  FCancelled = true;
}

const std::vector<std::string>& TPlaylistEngine::TracksInProgress() const {
  static const std::vector<std::string> None;
  return FFolder ? FFolder->Names : None;
}

void TPlaylistEngine::FileFound(const std::string& LongFileName, const std::string& Path) {
  // Whatever an aborting walk still hands over belongs to the cancelled run.
  if (FCancelled) return;
  ++FReport.Files;
  if (!FFolder || FFolder->Folder != Path) {
    if (FFolder && !FFolder->Names.empty()) FlushFolder();
    FFolder = TFolderTracks{Path, {}};
  }
  if (FProgress) FProgress->FileCounted(FReport.Files, FReport.Playlists, Path);
  if (FitsOnOneLine(Path) && FitsOnOneLine(LongFileName)) FFolder->Names.push_back(LongFileName);
}

std::optional<TTrackTag> TPlaylistEngine::ReadTag(const std::string& FileName) {
  if (!FTag.ReadTag(FileName)) return std::nullopt;
  return TTrackTag{FTag.SongName(), FTag.Artist(), FTag.Album()};
}

bool TPlaylistEngine::FolderHoldsPlaylist(const std::string& Folder) const {
  return FolderHoldsFile(Folder, "*.m3u") ||
         (FOptions.Layout.Extension == TPlaylistExtension::M3u8 && FolderHoldsFile(Folder, "*.m3u8"));
}

void TPlaylistEngine::FlushFolder() {
  try {
    const TFolderTracks& Tracks = *FFolder;
    const bool HoldsPlaylist = !FOptions.WriteEvenIfExists && FolderHoldsPlaylist(Tracks.Folder);
    const bool Central = FOptions.CentralFolder.has_value();
    // A folder that keeps its own playlist still gets its central copy.
    if (HoldsPlaylist && FOptions.SaveToEveryFolder) ++FReport.FoldersSkipped;
    if (!HoldsPlaylist || Central) {
      ++FReport.Playlists;
      const bool Extended = FOptions.Layout.Entries == TEntryStyle::Extended;
      // Only the tags that can matter are read: every file's for the
      // extended layout, else from the last file back to the first that
      // can be read, and none when naming by folder.
      std::vector<std::string> Titles;
      std::optional<TTrackTag> NameTag;
      if (Extended) {
        for (const std::string& Name : Tracks.Names) {
          const std::optional<TTrackTag> Tag = ReadTag(Tracks.Folder + Name);
          if (Tag) NameTag = Tag;
          Titles.push_back(Tag ? TrackTitle(Name, TagFieldText(Tag->Artist), TagFieldText(Tag->SongName))
                               : TrackTitle(Name, {}, {}));
        }
      } else if (FOptions.Naming == TNaming::ByTags) {
        for (auto Name = Tracks.Names.rbegin(); Name != Tracks.Names.rend() && !NameTag; ++Name)
          NameTag = ReadTag(Tracks.Folder + *Name);
      }
      const std::string TagName = NameTag ? MakeTagName(NameTag->Artist, NameTag->Album) : std::string(EmptyTagName);
      const std::string Name = PlaylistName(FOptions.Naming, TagName, Tracks.Folder);
      if (!HoldsPlaylist && FOptions.SaveToEveryFolder) WritePlaylistTo(Tracks.Folder, Name, Titles);
      if (Central) WritePlaylistTo(FCentralFolder, UniqueCentralName(Name), Titles);
    }
  } catch (...) {
    FFolder.reset();
    throw;
  }
  FFolder.reset();
}

// The first folder keeps the name; later ones with the same name get
// " (2)", " (3)"... Walks go in a fixed order, so a later run makes the
// same names again and replaces rather than multiplies them.
std::string TPlaylistEngine::UniqueCentralName(const std::string& Name) {
  std::string Unique = Name;
  for (int Number = 2; FCentralNames.contains(Unique); ++Number) Unique = Name + " (" + std::to_string(Number) + ")";
  FCentralNames.insert(Unique);
  return Unique;
}

void TPlaylistEngine::WritePlaylistTo(const std::string& SaveFolder, const std::string& Name,
                                      const std::vector<std::string>& Titles) {
  const std::string FileName = SaveFolder + Name + ExtensionText(FOptions.Layout.Extension);
  if (!FOptions.DryRun)
    WritePlaylist(FileName, PlaylistLines(*FFolder, SaveFolder, FOptions.Layout, Titles), FOptions.Layout.LineEnd);
  if (FProgress) FProgress->PlaylistMade(FileName);
}

TFileFoundEvent CollectInto(TPlaylistEngine& Engine) {
  return [&Engine](TFindFile&, const std::string& LongFileName, const std::string&, const std::string& Path,
                   TFileType, TDateTime, TDateTime, TDateTime, std::uint32_t) { Engine.FileFound(LongFileName, Path); };
}
