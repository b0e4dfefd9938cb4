#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/FileError.h"
#include "findfile/DirListing.h"
#include "findfile/FileType.h"
#include "findfile/ListingSource.h"
#include "findfile/MessagePump.h"

namespace corvane {

class TFindFile;

using TNotifyEvent = std::function<void(TFindFile& Sender)>;
using TDirSearchEvent = std::function<void(TFindFile& Sender, const std::string& DirName)>;
using TFileFoundEvent = std::function<void(
    TFindFile& Sender, const std::string& LongFileName, const std::string& ShortFileName,
    const std::string& Path, TFileType FileAttributes, TDateTime CreationTime,
    TDateTime LastWriteTime, TDateTime LastAccessTime, std::uint32_t FileSize)>;

// Walks one or more folder trees (RootDirectory, split at ";") depth first
// and reports every file matching FileMask through OnFileFound.
class TFindFile {
public:
  // Without a pump the finder never yields and never sees termination.
  explicit TFindFile(TMessagePump* Pump = nullptr);

  std::string FileMask() const;
  void SetFileMask(const std::string& MaskText);

  bool RecurseDirectories = true;
  // False passes over subfolders whose names start with ".".
  bool EnterHiddenFolders = true;
  std::string RootDirectory;
  // False spares one file-system call per reported file for handlers that
  // use only names: FileAttributes then tells just folder, hidden or normal,
  // and the three times and FileSize are 0.
  bool ReportFileDetails = true;

  TDirSearchEvent OnAfterDirSearched;
  TDirSearchEvent OnBeforeDirSearched;
  TNotifyEvent OnCancel;
  TFileFoundEvent OnFileFound;

  // Where folder listings come from when set; the finder reads folders
  // itself for whatever the source does not answer.
  TListingSource* ListingSource = nullptr;

  void SetMessagePump(TMessagePump* Pump) { FPump = Pump; }
  TMessagePump* MessagePump() const { return FPump; }

  void Execute();
  // As Execute, for folders each taken whole, not split from RootDirectory.
  void SearchRoots(const std::vector<std::string>& Roots);
  void Abort();

  // A folder whose listing failed for a reason that concerns only it (no
  // permission, gone since it was seen): the walk passes over it and says
  // so here. Any other failure of a listing (the storage gone, no
  // descriptors or memory left) ends the walk with a TFileError.
  std::function<void(TFindFile& Sender, const std::string& Dir, int Errno)> OnFolderUnreadable;

  // A folder's listing of every name, read in full, before any of its
  // entries is reported: what the folder holds, known without a look of
  // the handler's own.
  std::function<void(TFindFile& Sender, const std::string& Dir, const TListingSnapshot& Listing)> OnFolderListed;

  // Identity of the folder being scanned; none outside a walk.
  std::optional<TFolderId> CurrentFolderId() const;
  // Identity, as the walk entered it, of the folder Levels above the one
  // being scanned (0: that folder); none above the root being walked.
  std::optional<TFolderId> FolderIdAbove(std::size_t Levels) const;

  // Inside OnFileFound: whether the file reported is a regular file or a
  // link to one (a named pipe, a device or a link to nothing is not). The
  // walk has looked at a link or an entry of unknown type already, so this
  // costs no further call. None outside OnFileFound.
  std::optional<bool> ReportedFileIsRegular();

  // Throws when the root being walked is no longer the folder the walk
  // began in (gone, or another file system mounted or left in its place, as
  // after a share's lazy unmount): every folder left would then look
  // vanished, and the run would pass for finished. Asked whenever a folder
  // is found missing, by the walk and by whoever writes into it.
  void CheckRootStillThere() const;

  bool Aborted() const { return FAborted; }
  bool Searching() const { return FSearching; }

private:
  // A folder's scans: one per mask reporting its files, then one entering its subfolders.
  enum class TScan { Files, Subfolders };

  void SearchRoot(std::string Root);
  void SearchFolder(const std::string& Dir);
  void ScanFolder(const std::string& Dir, const std::string& Mask, TScan Scan);
  void ScanEntries(const std::string& Dir, const std::string& Mask, TScan Scan);
  void ReportFile(TDirListing& Entry, const std::string& Name, const std::string& Path);
  void EnterSubfolder(TDirListing& Entry, const std::string& Name, const std::string& Path);
  std::shared_ptr<const TListingSnapshot> ListingOf(const std::string& Dir, const std::string& Mask);
  bool LoopStopped() const;
  bool IsOpenOnPath(const TFolderId& Id) const;
  bool WalkedByItsOwnPath(const std::string& LinkedFolder) const;

  bool FAborted = false;
  std::vector<std::string> FMaskList{"*.*"};
  bool FSearching = false;
  TMessagePump* FPump = nullptr;
  // The entry OnFileFound is called for, while it runs.
  TDirListing* FReporting = nullptr;
  // Folders on the path being walked, root first; a link back into one
  // of them is not entered, so every walk ends.
  std::vector<TFolderId> FOpenFolders;
  // The real path of each root being walked (links resolved), ending with
  // "/": a link to a folder inside one is not entered.
  std::vector<std::string> FRealRoots;
  // The root being walked, or walked last, and its identity as entered.
  std::string FRoot;
  std::optional<TFolderId> FRootId;

};

// The root folders of a root text as the finder walks them: split at ";",
// each trimmed, the list ending at the first empty one.
std::vector<std::string> SplitRootText(const std::string& RootText);

// One file a scan reports, and whether it is a regular file.
struct TReportedFile {
  std::string Name;
  bool RegularFile = true;
};

// The files a file scan with Mask reports from Listing, in its order, as
// the finder decides; none when an entry's type cannot be told without a
// look at it (a link, or a file system that does not say).
std::optional<std::vector<TReportedFile>> FilesReportedFrom(const TListingSnapshot& Listing, std::string_view Mask);

// The error of a run whose listing of Dir failed with Errno.
TFileError ListingFailure(const std::string& Dir, int Errno);

// Whether a failed listing concerns that folder alone (it may be passed
// over) rather than the storage or the process.
bool ListingFailureIsLocal(int Errno);

// The error of a run whose root Root is gone (Errno ENOENT) or is another
// folder now (ESTALE).
TFileError RootLost(const std::string& Root, int Errno);

}  // namespace corvane
