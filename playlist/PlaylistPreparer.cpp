#include "playlist/PlaylistPreparer.h"

#include "base/FileError.h"
#include "findfile/DirListing.h"
#include "playlist/FolderPlan.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

namespace {

// Something the plan needs that the read-ahead did not see for sure.
struct TCannotForesee {};

// The files the walk will report in the folder, in its order.
std::optional<TFolderTracks> ExpectedFiles(const std::string& Dir, const TListingsByMask& ByMask) {
  TFolderTracks Files{Dir, {}};
  for (const auto& [Mask, Listing] : ByMask) {
    std::optional<std::vector<TReportedFile>> Reported = FilesReportedFrom(*Listing, Mask);
    if (!Reported) return std::nullopt;
    for (TReportedFile& File : *Reported) {
      if (!File.RegularFile) Files.NotRegularFiles.push_back(File.Name);
      Files.Names.push_back(std::move(File.Name));
    }
  }
  return Files;
}

// Whether the folder holds a playlist, as the run's check will say; none
// when an entry's type cannot be told from the listing.
std::optional<bool> ListingHoldsPlaylist(const TListingSnapshot& All, const TRunOptions& Options) {
  bool Holds = false;
  for (const std::string& Mask : PlaylistMasks(Options)) {
    const std::optional<bool> HoldsHere = ListingSaysHoldsFile(All, Mask);
    if (!HoldsHere) return std::nullopt;
    Holds = Holds || *HoldsHere;
  }
  return Holds;
}

bool Holds(const TListingSnapshot& All, std::string_view Name) {
  for (std::size_t I = 0; I < All.Entries.size(); ++I)
    if (All.Name(I) == Name) return true;
  return false;
}

// Text as a temporary file in Folder, kept in File and Written; when any
// step fails nothing is kept or left behind, and the run writes that
// playlist itself.
void WriteAhead(const TFolderHandle& Folder, const std::string& Text, std::optional<TAtomicFile>& File,
                std::string& Written) {
  try {
    File.emplace(TAtomicFile::Create(Folder, Text));
    Written = Text;
  } catch (const TFileError&) {
  }
}

bool Exists(const std::string& Path) {
  struct stat Ignored;
  return ::lstat(Path.c_str(), &Ignored) == 0;
}

bool Exists(const TFolderHandle& Folder, const std::string& Name) {
  struct stat Ignored;
  return ::fstatat(Folder.Fd(), Name.c_str(), &Ignored, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace

TPlaylistPreparer::TPlaylistPreparer(TRunOptions Options, std::string CentralFolder,
                                     std::optional<TFolderHandle> CentralFolderHandle,
                                     std::optional<TFolderId> CentralFolderId)
    : FOptions(std::move(Options)), FCentralFolder(std::move(CentralFolder)),
      FCentralFolderHandle(std::move(CentralFolderHandle)), FCentralFolderId(std::move(CentralFolderId)) {}

std::optional<TWrittenAhead> TPlaylistPreparer::Prepare(const TFolderReadAhead& Folder) {
  // Dry runs write nothing, and the central folder's own playlists are
  // written one after the other.
  if (FOptions.DryRun) return {};
  const bool Central = FOptions.CentralFolder.has_value();
  if (Central && (!FCentralFolderId || *FCentralFolderId == Folder.Stamp.Id)) return {};
  const std::optional<TFolderTracks> Files = ExpectedFiles(Folder.Dir, Folder.ByMask);
  if (!Files) return {};

  // The planner decides as the run will. The bytes do not depend on the
  // name, which the run decides when it puts the files in place; the name
  // is foreseen only to leave alone a playlist that would replace one (the
  // run's own way keeps the old file's mode and syncs the new text first).
  bool NameForeseen = true;
  TFolderPlan Plan;
  try {
    Plan = PlanFolder(
        *Files, FOptions, FCentralFolder,
        {[&] {
           const std::optional<bool> Holds = ListingHoldsPlaylist(Folder.All, FOptions);
           if (!Holds) throw TCannotForesee();
           return *Holds;
         },
         [&](const std::string& Name, TTagDetail) -> TTagOutcome {
           const auto Read = Folder.Tags.find(Name);
           if (Read != Folder.Tags.end()) return Read->second.Tag;
           // Today's order and extended entries need every file's tag; the
           // classic bytes need none, only the name does.
           if (FOptions.Rules == TCollectionRules::Today || FOptions.Layout.Entries == TEntryStyle::Extended)
             throw TCannotForesee();
           NameForeseen = false;
           return TTrackTag();
         }});
  } catch (const TCannotForesee&) {
    return {};
  }
  if (Plan.Playlists.empty()) return {};
  const std::optional<std::string> FileName =
      NameForeseen ? std::optional(Plan.Name + ExtensionText(FOptions.Layout.Extension)) : std::nullopt;
  const std::optional<std::string> CentralFileName =
      NameForeseen ? std::optional(Plan.Name + ExtensionText(ExtensionFor(TDestination::CentralFolder, FOptions)))
                   : std::nullopt;

  const TFolderHandle Dir = TFolderHandle::Open(Folder.Dir);
  // Looked up here, so that the run's commit gate finds the folder's identity known.
  Dir.Id();
  TWrittenAhead Written;
  for (const TPlannedPlaylist& Playlist : Plan.Playlists) {
    if (Playlist.Destination == TDestination::OwnFolder) {
      if (FileName && Holds(Folder.All, *FileName)) continue;
      // Where the run may replace it, the run's commit looks for the name
      // first; this look leaves the answer in the cache for it.
      if (FileName && FOptions.WriteEvenIfExists && Exists(Dir, *FileName)) continue;
      WriteAhead(Dir, Playlist.Text, Written.Own, Written.OwnText);
    } else {
      if (CentralFileName && Exists(FCentralFolder + *CentralFileName)) continue;
      // Beside the own one when that is written anyway and the central folder
      // is on the same file system: the run's commits into the central folder
      // then never queue behind the workers' creates there.
      const bool Beside = Written.Own && FCentralFolderId->Device == Folder.Stamp.Id.Device;
      WriteAhead(Beside ? Dir : *FCentralFolderHandle, Playlist.Text, Written.Central, Written.CentralText);
      Written.CentralBesideOwn = Beside && Written.Central;
    }
  }
  if (!Written.Own && !Written.Central) return std::nullopt;
  return Written;
}

}  // namespace corvane

namespace corvane {

void ReadTagsAhead(const TRunOptions& Options, const std::string& Dir, const TListingSnapshot& All,
                   const TListingsByMask& ByMask, const TReadTagAhead& Read) {
  const std::optional<TFolderTracks> Files = ExpectedFiles(Dir, ByMask);
  if (!Files) return;
  // A folder whose check cannot be foreseen has its tags read all the same.
  AskWhatPlanFolderWould(*Files, Options,
                         {[&] { return ListingHoldsPlaylist(All, Options).value_or(false); },
                          [&](const std::string& Name, TTagDetail Detail) -> TTagOutcome {
                            if (std::optional<TTrackTag> Tag = Read(Name, Detail)) return std::move(*Tag);
                            return TTagMiss{};
                          }});
}

}  // namespace corvane
