#include "playlist/EngineImpl.h"

#include "base/FileSystemKind.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/PlaylistWriter.h"
#include "playlist/WindowsPaths.h"

#include <cerrno>
#include <chrono>

namespace corvane {

// A plan's playlists written, skipped or failed, as the options say.
void TPlaylistEngine::TImpl::WriteFolderPlan(const TFolderPlan& Plan, TWrittenAhead* Ahead) {
  const std::string& Folder = Plan.Tracks.Folder;
  if (Plan.KeepsOwnPlaylist && FOptions.SaveToEveryFolder) {
    ++FReport.FoldersSkipped;
    if (FObserver) FObserver->FolderSkipped({Folder, TSkipReason::HoldsPlaylist, 0});
  }
  if (Plan.Playlists.empty()) return;
  ++FReport.Playlists;
  try {
    WritePlan(Plan, Ahead);
  } catch (...) {
    const std::exception_ptr Error = std::current_exception();
    if (!FOptions.KeepGoing || !FolderMayFail(Error)) {
      FailingIn(Folder);
      throw;
    }
    --FReport.Playlists;
    ++FReport.FoldersFailed;
    if (FObserver) FObserver->FolderFailed(FailureOf(Folder, Error));
  }
}

namespace {

const TPlannedPlaylist* Destined(const TFolderPlan& Plan, TDestination Destination) {
  for (const TPlannedPlaylist& Playlist : Plan.Playlists)
    if (Playlist.Destination == Destination) return &Playlist;
  return nullptr;
}

}  // namespace

// Writes a folder's planned playlists in plan order, own then central, with
// the errors of writing them one after the other. What the workers wrote
// ahead is put in place where its bytes are exactly right; on slow storage
// the central copy's file is made on the pool meanwhile
// (EngineSlowStorage.cpp).
void TPlaylistEngine::TImpl::WritePlan(const TFolderPlan& Plan, TWrittenAhead* Ahead) {
  const TPlannedPlaylist* Own = Destined(Plan, TDestination::OwnFolder);
  const TPlannedPlaylist* Central = Destined(Plan, TDestination::CentralFolder);
  const std::string CentralName = Central ? UniqueCentralName(WithinPathLimits(*Central, Plan.Name)) : std::string();
  const std::string OwnName = Own ? WithinPathLimits(*Own, Plan.Name) : Plan.Name;
  if (FOptions.DryRun) {
    if (Own) Written(Plan, *Own, PlaylistPath(Own->SaveFolder, OwnName, FOptions), TWriteOutcome::DryRun);
    if (Central)
      Written(Plan, *Central, PlaylistPath(Central->SaveFolder, CentralName, FOptions, TDestination::CentralFolder),
              TWriteOutcome::DryRun);
    return;
  }
  const auto WriteStart = std::chrono::steady_clock::now();
  // Written ahead with exactly the bytes the run would write now.
  const bool OwnAhead = Own && Ahead && Ahead->Own && Ahead->OwnText == Own->Text;
  const bool CentralAhead = Central && Ahead && Ahead->Central && Ahead->CentralText == Central->Text;
  const std::string CentralFile =
      Central ? CentralName + ExtensionText(ExtensionFor(TDestination::CentralFolder, FOptions)) : std::string();
  std::optional<std::future<TReadyWrite>> CentralReady =
      Own && Central && !CentralAhead ? CentralWriteOnPool(*Central, CentralFile) : std::nullopt;
  if (Own) {
    try {
      if (const std::optional<TWriteOutcome> Outcome = OwnAhead ? PutOwnWrittenAhead(*Ahead, OwnName) : std::nullopt)
        Written(Plan, *Own, PlaylistPath(Own->SaveFolder, OwnName, FOptions), *Outcome);
      else
        WriteOne(Plan, *Own, OwnFolderHandle(Plan), OwnName);
    } catch (...) {
      DropCentralWrite(CentralReady);
      throw;
    }
  }
  if (Central) {
    const TFolderHandle& CentralFolder = *FCentralHandle;
    std::optional<TReadyWrite> Ready;
    // A Cancel or close ends the wait: the folder's central copy is not made.
    if (!TakeCentralWrite(CentralReady, Ready)) return;
    Gate().Admit(CentralFolder, TDestination::CentralFolder, CentralFile);
    if (const std::optional<TWriteOutcome> Outcome =
            CentralAhead ? PutCentralWrittenAhead(*Ahead, CentralFile) : std::nullopt)
      Written(Plan, *Central, PlaylistPath(Central->SaveFolder, CentralName, FOptions, TDestination::CentralFolder),
              *Outcome);
    else
      WriteOne(Plan, *Central, CentralFolder, CentralName, std::move(Ready));
  }
  WriteTook(Plan, std::chrono::steady_clock::now() - WriteStart);
}

// The folder as the walk saw it: one replaced since (a share unmounted
// under the walk, a link swapped) is not written into.
TFolderHandle TPlaylistEngine::TImpl::OwnFolderHandle(const TFolderPlan& Plan) const {
  TFolderHandle Folder = TFolderHandle::Open(Plan.Tracks.Folder);
  // The folder gone or another one now: so may be the whole root.
  if (!Folder.IsOpen() || !Gate().Admits(Folder, TDestination::OwnFolder)) FFinder.CheckRootStillThere();
  return Folder;
}

// On a target that counts paths as Windows does, a name whose whole path
// would pass the limit is cut to fit; a folder too deep for any name fails
// as the file system would fail a name too long.
std::string TPlaylistEngine::TImpl::WithinPathLimits(const TPlannedPlaylist& Playlist, const std::string& Name) const {
  const std::string_view Extension = ExtensionText(ExtensionFor(Playlist.Destination, FOptions));
  // Only a path this long can pass: a UTF-16 unit takes a byte at least.
  if (Playlist.SaveFolder.size() + Name.size() + Extension.size() <= MaxWindowsPathUnits) return Name;
  if (!FOptions.Reader.WindowsPathLimits.value_or(OnCaseBlindFileSystem(Playlist.SaveFolder))) return Name;
  const std::optional<std::string> Fitted =
      NameWithinWindowsPath(PathBelowMountRoot(Playlist.SaveFolder), Name, Extension);
  if (!Fitted) throw EFCreateError(PlaylistPath(Playlist.SaveFolder, Name, FOptions, Playlist.Destination), ENAMETOOLONG);
  return *Fitted;
}

TCommitGate TPlaylistEngine::TImpl::Gate() const { return {FFolderId, FCentralFolderId}; }

// The first folder keeps the name; later ones with the same name get
// " (2)", " (3)"... Walks go in a fixed order, so a later run makes the
// same names again and replaces rather than multiplies them. The planner
// says what each number's name is, so that it still fits.
std::string TPlaylistEngine::TImpl::UniqueCentralName(const std::string& Name) {
  // On a file system blind to case two names alike but for it are one file.
  const auto Key = [this](const std::string& Text) { return FFoldCentralNames ? FoldedText(Text) : Text; };
  std::string Unique = Name;
  for (int Number = 2; FCentralNames.contains(Key(Unique)); ++Number)
    Unique = NumberedPlaylistName(Name, Number, FOptions);
  FCentralNames.insert(Key(Unique));
  return Unique;
}

// Without overwriting, a folder's own playlist never replaces a file, not
// even one that appeared after the folder was checked: the folder then
// holds a playlist and keeps it. A central copy of the same name is
// replaced, as the check looks only in the music folder.
void TPlaylistEngine::TImpl::WriteOne(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist, const TFolderHandle& Into,
                               const std::string& Name, std::optional<TReadyWrite> Ready) {
  const bool Own = Playlist.Destination == TDestination::OwnFolder;
  const std::string FileName = Name + ExtensionText(ExtensionFor(Playlist.Destination, FOptions));
  Gate().Admit(Into, Playlist.Destination, FileName);
  // Ready: made on the pool into Into, as Name, with TExisting::Replace.
  const TWriteResult Result =
      CommitWrite(Ready ? std::move(*Ready)
                        : ReadyWrite(Into, FileName, Playlist.Text,
                                     Own && !FOptions.WriteEvenIfExists ? TExisting::Keep : TExisting::Replace));
  if (!Result.KeptExisting()) {
    Written(Plan, Playlist, PlaylistPath(Playlist.SaveFolder, Name, FOptions, Playlist.Destination), *Result.Outcome);
    return;
  }
  ++FReport.FoldersSkipped;
  if (FObserver) FObserver->FolderSkipped({Plan.Tracks.Folder, TSkipReason::HoldsPlaylist, EEXIST});
  // Without a central copy the folder gets nothing, as the check would have said.
  if (!Destined(Plan, TDestination::CentralFolder)) --FReport.Playlists;
}

void TPlaylistEngine::TImpl::Written(const TFolderPlan& Plan, const TPlannedPlaylist& Playlist,
                              const std::string& FileName, TWriteOutcome Outcome) {
  switch (Outcome) {
    case TWriteOutcome::New:
    case TWriteOutcome::DryRun:
      ++FReport.PlaylistsNew;
      break;
    case TWriteOutcome::Replaced:
      ++FReport.PlaylistsReplaced;
      break;
    case TWriteOutcome::Unchanged:
      ++FReport.PlaylistsUnchanged;
      break;
  }
  if (FObserver)
    FObserver->PlaylistWritten({FileName, Plan.Tracks.Folder, Playlist.Destination,
                                Playlist.Listed, Outcome});
}

}  // namespace corvane
