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

std::optional<std::string> corvane::CheckRunOptions(const TRunOptions& Options) {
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
  StartReadAhead();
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
  EndReadAhead();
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
  // Workers stuck on a slow share are left behind, not waited for.
  if (FReadAhead) FReadAhead->Stop();
  if (!FFlushing) FFolder.reset();
  FCancelled = true;
}

void TPlaylistEngine::StartReadAhead() {
  if (ReadAheadWorkers <= 0) return;
  TReadAheadOptions Options;
  Options.Workers = ReadAheadWorkers;
  Options.ReadTags = FOptions.Naming == TNaming::ByTags;
  Options.Io = ReadAheadIo;
  std::string Masks = FFinder.FileMask();
  for (std::size_t At = Masks.find(';'); At != std::string::npos; At = Masks.find(';')) {
    Options.Masks.push_back(Masks.substr(0, At));
    Masks.erase(0, At + 1);
  }
  Options.Masks.push_back(Masks);
  FReadAhead = std::make_unique<TReadAhead>(std::move(Options));
  FFinder.ListingSource = FReadAhead.get();
}

void TPlaylistEngine::EndReadAhead() {
  FFinder.ListingSource = nullptr;
  FReadAheadCounts = FReadAhead ? FReadAhead->Counts() : TReadAheadCounts{};
  FReadAhead.reset();
}

// A wait for the read-ahead lets the application handle input, and ends
// with a Cancel or close.
TKeepWaiting TPlaylistEngine::KeepWaiting() {
  return [this] {
    TMessagePump* Pump = FFinder.MessagePump();
    if (Pump) Pump->ProcessMessages();
    return !FCancelled && !(Pump && Pump->Terminated());
  };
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
    // A Cancel handled while the flush waited for the read-ahead ends the collecting.
    if (FCancelled) return;
    FFolder = TFolderTracks{Path, {}};
  }
  if (FProgress) FProgress->FileCounted(FReport.Files, FReport.Playlists, Path);
  if (FitsOnOneLine(Path) && FitsOnOneLine(LongFileName)) FFolder->Names.push_back(LongFileName);
}

std::optional<TTrackTag> TPlaylistEngine::ReadTag(const std::string& FileName) {
  if (FReadAhead && FFolder && FileName.size() > FFolder->Folder.size() &&
      FileName.compare(0, FFolder->Folder.size(), FFolder->Folder) == 0) {
    if (const std::optional<TTagText> Tag =
            FReadAhead->Tag(FFolder->Folder, FileName.substr(FFolder->Folder.size()), KeepWaiting()))
      return TTrackTag{Tag->SongName, Tag->Artist, Tag->Album};
    if (FCancelled) return std::nullopt;
  }
  if (!FTag.ReadTag(FileName)) return std::nullopt;
  return TTrackTag{FTag.SongName(), FTag.Artist(), FTag.Album()};
}

bool TPlaylistEngine::FolderHoldsPlaylist(const std::string& Folder) {
  return FolderHoldsFile(Folder, "*.m3u") ||
         (FOptions.Layout.Extension == TPlaylistExtension::M3u8 && FolderHoldsFile(Folder, "*.m3u8"));
}

// The read-ahead's listing may answer: it is checked against the folder's
// stamp, which the run's own writes into the folder move.
bool TPlaylistEngine::FolderHoldsFile(const std::string& Folder, const char* Mask) {
  if (FReadAhead) {
    const TTakenListing Taken = FReadAhead->Look(Folder, Mask, KeepWaiting());
    if (Taken.Kind == TTakenListing::TKind::Ready) {
      TDirListing Listing(Taken.Listing);
      while (Listing.Next())
        if (Listing.IsRegularFile()) return true;
      return false;
    }
    if (FCancelled) return false;
  }
  return corvane::FolderHoldsFile(Folder, Mask);
}

void TPlaylistEngine::FlushFolder() {
  struct TFlushingFlag {
    bool& Flushing;
    ~TFlushingFlag() { Flushing = false; }
  };
  FFlushing = true;
  const TFlushingFlag Flag{FFlushing};
  try {
    const TFolderTracks& Tracks = *FFolder;
    const bool HoldsPlaylist = !FOptions.WriteEvenIfExists && FolderHoldsPlaylist(Tracks.Folder);
    // Cancelled while waiting for the read-ahead: the folder is dropped.
    if (FCancelled) {
      FFolder.reset();
      return;
    }
    const bool Central = FOptions.CentralFolder.has_value();
    // A folder that keeps its own playlist still gets its central copy.
    if (HoldsPlaylist && FOptions.SaveToEveryFolder) ++FReport.FoldersSkipped;
    if (!HoldsPlaylist || Central) {
      const bool Extended = FOptions.Layout.Entries == TEntryStyle::Extended;
      // Only the tags that can matter are read: every file's for the
      // extended layout, else from the last file back to the first that
      // can be read, and none when naming by folder.
      std::vector<std::string> Titles;
      std::optional<TTrackTag> NameTag;
      if (Extended) {
        for (const std::string& Name : Tracks.Names) {
          if (FCancelled) break;
          const std::optional<TTrackTag> Tag = ReadTag(Tracks.Folder + Name);
          if (Tag) NameTag = Tag;
          Titles.push_back(Tag ? corvane::TrackTitle(Name, corvane::TagFieldText(Tag->Artist),
                                                     corvane::TagFieldText(Tag->SongName))
                               : corvane::TrackTitle(Name, {}, {}));
        }
      } else if (FOptions.Naming == TNaming::ByTags) {
        for (auto Name = Tracks.Names.rbegin(); Name != Tracks.Names.rend() && !NameTag && !FCancelled; ++Name)
          NameTag = ReadTag(Tracks.Folder + *Name);
      }
      if (FCancelled) {
        FFolder.reset();
        return;
      }
      ++FReport.Playlists;
      const std::string TagName =
          NameTag ? corvane::MakeTagName(NameTag->Artist, NameTag->Album) : std::string(EmptyTagName);
      const std::string Name = corvane::PlaylistName(FOptions.Naming, TagName, Tracks.Folder);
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
  const std::string FileName = SaveFolder + Name + corvane::ExtensionText(FOptions.Layout.Extension);
  if (!FOptions.DryRun)
    corvane::WritePlaylist(FileName, corvane::PlaylistLines(*FFolder, SaveFolder, FOptions.Layout, Titles),
                           FOptions.Layout.LineEnd);
  if (FProgress) FProgress->PlaylistMade(FileName);
}

TFileFoundEvent corvane::ForwardFileFound(TFileSink Sink) {
  return [Sink = std::move(Sink)](TFindFile&, const std::string& LongFileName, const std::string&,
                                  const std::string& Path, TFileType, TDateTime, TDateTime, TDateTime,
                                  std::uint32_t) { Sink(LongFileName, Path); };
}

TFileFoundEvent corvane::CollectInto(TPlaylistEngine& Engine) {
  return ForwardFileFound([&Engine](const std::string& LongFileName, const std::string& Path) {
    Engine.FileFound(LongFileName, Path);
  });
}
