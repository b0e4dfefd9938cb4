#include "playlist/PlaylistPreparer.h"

#include "findfile/DirListing.h"
#include "playlist/PlaylistLayout.h"
#include "playlist/PlaylistNaming.h"

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The files the walk will report in the folder, in its order, and listed
// as the run lists them; none when an entry's type needs a look first.
std::optional<std::vector<std::string>> ExpectedNames(const TFolderReadAhead& Folder) {
  std::vector<std::string> Names;
  for (const auto& [Mask, Listing] : Folder.ByMask) {
    for (std::size_t I = 0; I < Listing->Entries.size(); ++I) {
      const std::string_view Name = Listing->Name(I);
      const unsigned char Type = Listing->Entries[I].Type;
      if (corvane::IsDotEntry(Name) || Type == DT_DIR) continue;
      if (Type == DT_LNK || Type == DT_UNKNOWN) return std::nullopt;
      if (corvane::FitsOnOneLine(Name)) Names.emplace_back(Name);
    }
  }
  return Names;
}

// Whether the folder holds a file matching Mask, as the run's check sees
// it; none when an entry's type needs a look first.
std::optional<bool> HoldsFile(const TListingSnapshot& All, const char* Mask) {
  const TListingSnapshot Matching = corvane::FilterListing(All, Mask);
  bool Holds = false;
  for (const TListingSnapshot::TRecord& Entry : Matching.Entries) {
    if (Entry.Type == DT_LNK || Entry.Type == DT_UNKNOWN) return std::nullopt;
    Holds = Holds || Entry.Type == DT_REG;
  }
  return Holds;
}

bool Holds(const TListingSnapshot& All, std::string_view Name) {
  for (std::size_t I = 0; I < All.Entries.size(); ++I)
    if (All.Name(I) == Name) return true;
  return false;
}

bool Exists(const std::string& Path) {
  struct stat Ignored;
  return ::lstat(Path.c_str(), &Ignored) == 0;
}

}  // namespace

// The playlist's file name as the run will most likely choose it; none
// when the tag it comes from was not read ahead (the run then reads the
// tags further back).
std::optional<std::string> TPlaylistPreparer::ForeseenFileName(const TFolderReadAhead& Folder,
                                                               const std::string& LastFile) const {
  std::string TagName(EmptyTagName);
  if (FOptions.Naming == TNaming::ByTags) {
    if (!Folder.NamingTag || Folder.NamingTag->first != LastFile) return std::nullopt;
    TagName = corvane::MakeTagName(Folder.NamingTag->second.Text.Artist, Folder.NamingTag->second.Text.Album);
  }
  return corvane::PlaylistName(FOptions.Naming, TagName, Folder.Dir) +
         corvane::ExtensionText(FOptions.Layout.Extension);
}

TPlaylistPreparer::TPlaylistPreparer(TRunOptions Options, std::string CentralFolder,
                                     std::optional<TFolderId> CentralFolderId)
    : FOptions(std::move(Options)), FCentralFolder(std::move(CentralFolder)),
      FCentralFolderHandle(FOptions.CentralFolder ? std::optional(corvane::TFolderHandle::Open(FCentralFolder))
                                                  : std::nullopt),
      FCentralFolderId(std::move(CentralFolderId)) {}

TFolderPreparer::TPrepared TPlaylistPreparer::Prepare(const TFolderReadAhead& Folder) {
  // Extended entries need every file's tag; dry runs write nothing; a
  // folder whose name holds a line break gets no playlist; and the central
  // folder's own playlists are written one after the other.
  if (FOptions.Layout.Entries == TEntryStyle::Extended || FOptions.DryRun || !corvane::FitsOnOneLine(Folder.Dir))
    return {};
  const bool Central = FOptions.CentralFolder.has_value();
  if (Central && (!FCentralFolderId || *FCentralFolderId == Folder.Stamp.Id)) return {};

  std::optional<std::vector<std::string>> Names = ExpectedNames(Folder);
  if (!Names || Names->empty()) return {};
  bool HoldsPlaylist = false;
  if (!FOptions.WriteEvenIfExists) {
    const std::optional<bool> M3u = HoldsFile(Folder.All, "*.m3u");
    const std::optional<bool> M3u8 = FOptions.Layout.Extension == TPlaylistExtension::M3u8
                                         ? HoldsFile(Folder.All, "*.m3u8")
                                         : std::optional(false);
    if (!M3u || !M3u8) return {};
    HoldsPlaylist = *M3u || *M3u8;
  }
  // The playlists' bytes do not depend on their name, which the run
  // decides when it puts them in place; the name is foreseen only to leave
  // alone a playlist that would replace one (the run's own way keeps the
  // old file's permissions and syncs the new text first).
  const std::optional<std::string> FileName = ForeseenFileName(Folder, Names->back());
  const TFolderTracks Tracks{Folder.Dir, *Names};
  auto Prepared = std::make_shared<TPlaylistsPrepared>();
  TPrepared Made;
  const corvane::TFolderHandle Dir = corvane::TFolderHandle::Open(Folder.Dir);
  if (FOptions.SaveToEveryFolder && !HoldsPlaylist && !(FileName && Holds(Folder.All, *FileName))) {
    Prepared->Own = corvane::PreparePlaylist(
        Dir,
        corvane::PlaylistText(corvane::PlaylistLines(Tracks, Folder.Dir, FOptions.Layout), FOptions.Layout.LineEnd));
    if (Prepared->Own) Made.EntriesMade.push_back(Prepared->Own->TemporaryName());
  }
  if (Central && !(FileName && Exists(FCentralFolder + *FileName))) {
    // Beside the own one when that is written anyway and the central folder
    // is on the same file system: the run's renames into the central folder
    // then never queue behind the workers' creates there.
    const bool Beside = Prepared->Own && FCentralFolderId->Device == Folder.Stamp.Id.Device;
    Prepared->Central = corvane::PreparePlaylist(
        Beside ? Dir : *FCentralFolderHandle,
        corvane::PlaylistText(corvane::PlaylistLines(Tracks, FCentralFolder, FOptions.Layout),
                              FOptions.Layout.LineEnd));
    if (Beside && Prepared->Central) Made.EntriesMade.push_back(Prepared->Central->TemporaryName());
  }
  if (!Prepared->Own && !Prepared->Central) return {};
  Made.Folder = std::move(Prepared);
  return Made;
}
