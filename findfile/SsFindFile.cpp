#include "findfile/SsFindFile.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "base/FileError.h"
#include "base/ScopeExit.h"
#include "findfile/DirListing.h"
#include "findfile/Wildcard.h"

#include <cerrno>
#include <dirent.h>
#include <cstring>
#include "findfile/ssStringUtil.h"

namespace corvane {

namespace {

constexpr char Separator = '/';
constexpr TFileType FileFilter = TFileType::FromByte(0x6F);  // every member but ftDirectory
constexpr TFileType FolderFilter{ftDirectory};
// The members a non-folder can carry; a filter holding none of them passes folders only.
constexpr TFileType FileMembers{ftReadOnly, ftHidden, ftNormal};

bool EndsWithSeparator(const std::string& S) { return !S.empty() && S.back() == Separator; }

// The text from the last "." of a name or mask, when that dot lies in its last path element.
std::string_view ExtensionOf(std::string_view S) {
  const std::size_t Dot = S.rfind('.');
  if (Dot == std::string_view::npos) return {};
  const std::size_t Slash = S.rfind(Separator);
  if (Slash != std::string_view::npos && Slash > Dot) return {};
  return S.substr(Dot);
}

// Where an entry's attributes come from: its name and type alone, or those
// and a stat for the read-only bit.
enum class TAttributeSource { NameAndType, Status };

TFileType AttributesOf(TDirListing& Entry, TAttributeSource Source) {
  TFileType Attributes;
  if (Entry.IsDirectory()) Attributes.Include(ftDirectory);
  if (Entry.Name().front() == '.') Attributes.Include(ftHidden);
  if (Source == TAttributeSource::Status) {
    const TEntryStatus& Status = Entry.Identity();
    if (Status.Valid && !Status.OwnerWritable) Attributes.Include(ftReadOnly);
  }
  if (Attributes.Empty()) Attributes.Include(ftNormal);
  return Attributes;
}

// A folder passes only a filter that asks for folders, so a file scan never
// reports one, whatever other attributes it has. Obvious non-folders are
// turned away from a folder filter without a stat.
bool PassesFilter(TDirListing& Entry, TFileType Filter) {
  const bool WantsFolders = Filter.Contains(ftDirectory);
  if (!WantsFolders && Entry.IsDirectory()) return false;
  if (!Filter.Empty() && !Filter.SharesMemberWith(FileMembers) && !Entry.IsDirectory()) return false;
  // Every file carries at least one of FileMembers, so a filter holding all
  // of them passes any file without a stat.
  if (!Entry.IsDirectory() && (Filter.Byte() & FileMembers.Byte()) == FileMembers.Byte()) return true;
  return Filter.Empty() || AttributesOf(Entry, TAttributeSource::Status).SharesMemberWith(Filter);
}

TDateTime DateTimeOf(const TFileStamp& Stamp) { return FileTimeToDateTime(Stamp.Seconds, Stamp.Nanoseconds); }

// Days from 1 January 1970 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t Y, unsigned M, unsigned D) {
  Y -= M <= 2;
  const std::int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
  const unsigned YearOfEra = static_cast<unsigned>(Y - Era * 400);
  const unsigned DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<std::int64_t>(DayOfEra) - 719468;
}

bool MaskSortsBefore(const std::string& A, const std::string& B) {
  return std::lexicographical_compare(A.begin(), A.end(), B.begin(), B.end(), [](char X, char Y) {
    return AsciiUpper(static_cast<unsigned char>(X)) < AsciiUpper(static_cast<unsigned char>(Y));
  });
}

std::string NextRoot(std::string& Rest) {
  std::string Token;
  ExtractToken(Rest, ";", Token);
  return Trim(Token);
}


}  // namespace

TFindFile::TFindFile(TMessagePump* Pump) : FPump(Pump) {}

std::string TFindFile::FileMask() const {
  std::string Text;
  for (std::size_t I = 0; I < FMaskList.size(); ++I) {
    if (I > 0) Text += ';';
    Text += FMaskList[I];
  }
  return Text;
}

// Empty pieces and repeated masks are kept on purpose: an empty mask lists
// nothing but still gets its folder events, and a repeated one reports its
// files again.
void TFindFile::SetFileMask(const std::string& MaskText) {
  FMaskList.clear();
  if (Trim(MaskText).empty()) {
    FMaskList.emplace_back("*.*");
    return;
  }
  std::string Rest = MaskText;
  std::replace(Rest.begin(), Rest.end(), ',', ';');
  if (Rest.back() != ';') Rest += ';';
  for (std::size_t At = Rest.find(';'); At != std::string::npos; At = Rest.find(';')) {
    FMaskList.push_back(AsciiLowered(Trim(std::string_view(Rest).substr(0, At))));
    Rest.erase(0, At + 1);
  }
  std::stable_sort(FMaskList.begin(), FMaskList.end(), MaskSortsBefore);
}

void TFindFile::Abort() {
  FAborted = true;
  if (FSearching && OnCancel) OnCancel(*this);
}

void TFindFile::Execute() { SearchRoots(SplitRootText(RootDirectory)); }

namespace {

// Path with its links resolved, ending with "/"; none when it cannot be
// resolved.
std::optional<std::string> RealFolderPath(const std::string& Path) {
  const std::unique_ptr<char, decltype(&std::free)> Real(::realpath(Path.c_str(), nullptr), &std::free);
  if (!Real) return std::nullopt;
  std::string Folder(Real.get());
  if (!EndsWithSeparator(Folder)) Folder += Separator;
  return Folder;
}

}  // namespace

void TFindFile::SearchRoots(const std::vector<std::string>& Roots) {
  FAborted = false;
  FSearching = true;
  FRootId.reset();
  FRealRoots.clear();
  for (const std::string& Root : Roots)
    if (std::optional<std::string> Real = RealFolderPath(Root.empty() ? std::string(1, Separator) : Root))
      FRealRoots.push_back(std::move(*Real));
  const TScopeExit Done([this] {
    FSearching = false;
    FRealRoots.clear();
  });
  for (const std::string& Root : Roots) SearchRoot(Root);
}

// An empty token ends the list: roots after ";;" or a leading blank are not searched.
std::vector<std::string> SplitRootText(const std::string& RootText) {
  std::vector<std::string> Roots;
  std::string Rest = RootText;
  for (std::string Root = NextRoot(Rest); !Root.empty(); Root = NextRoot(Rest)) Roots.push_back(std::move(Root));
  return Roots;
}

TFileError ListingFailure(const std::string& Dir, int Errno) {
  return TFileError("Cannot read folder \"" + Dir + "\". " + std::strerror(Errno), Dir, Errno,
                    TFileErrorKind::ListFolder);
}

bool ListingFailureIsLocal(int Errno) {
  switch (Errno) {
    case EACCES:
    case EPERM:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return true;
    default:
      return false;
  }
}

TFileError RootLost(const std::string& Root, int Errno) {
  const std::string What = Errno == ENOENT ? "the root is gone" : "the root is no longer the folder the run began in";
  return TFileError("Cannot read folder \"" + Root + "\". " + std::strerror(Errno) + ": " + What +
                        ", so the run cannot go on.",
                    Root, Errno, TFileErrorKind::ListFolder);
}

void TFindFile::CheckRootStillThere() const {
  if (!FRootId) return;
  const std::optional<TFolderId> Now = FolderIdentity(FRoot);
  if (!Now) throw RootLost(FRoot, ENOENT);
  if (*Now != *FRootId) throw RootLost(FRoot, ESTALE);
}

std::optional<TFolderId> TFindFile::CurrentFolderId() const { return FolderIdAbove(0); }

std::optional<TFolderId> TFindFile::FolderIdAbove(std::size_t Levels) const {
  if (Levels >= FOpenFolders.size()) return std::nullopt;
  return FOpenFolders[FOpenFolders.size() - 1 - Levels];
}

// "/music/" and "/music" name the same tree; "/" stays the file-system root.
// Roots that are not folders are passed over silently.
void TFindFile::SearchRoot(std::string Root) {
  if (EndsWithSeparator(Root)) Root.pop_back();
  if (Root.empty()) Root = Separator;
  const std::optional<TFolderId> Id = FolderIdentity(Root);
  if (!Id) return;
  FOpenFolders.push_back(*Id);
  FRoot = Root;
  FRootId = Id;
  const TScopeExit Left([this] { FOpenFolders.pop_back(); });
  SearchFolder(Root);
}

void TFindFile::SearchFolder(const std::string& Dir) {
  if (!Dir.empty() && !EndsWithSeparator(Dir)) {
    SearchFolder(Dir + Separator);
    return;
  }
  if (OnFileFound) {
    // By index and by copy: a handler may assign FileMask while its scan runs.
    for (std::size_t I = 0; I < FMaskList.size(); ++I) {
      const std::string Mask = FMaskList[I];
      ScanFolder(Dir, Mask, TScan::Files);
    }
  }
  if (!FAborted && RecurseDirectories) ScanFolder(Dir, "*.*", TScan::Subfolders);
}

void TFindFile::EnterSubfolder(TDirListing& Entry, const std::string& Name, const std::string& Path) {
  if (IsDotEntry(Name) || (!EnterHiddenFolders && Name.front() == '.')) return;
  std::string Sub;
  Sub.reserve(Path.size() + Name.size() + 1);
  Sub.append(Path).append(Name).push_back(Separator);
  const TEntryStatus& Status = Entry.Identity();
  if (!Status.Valid) {
    // Gone since the listing was read, or the storage under it is.
    if (!ListingFailureIsLocal(Status.Errno))
      throw ListingFailure(Sub, Status.Errno);
    CheckRootStillThere();
    if (OnFolderUnreadable) OnFolderUnreadable(*this, Sub, Status.Errno);
    return;
  }
  if (IsOpenOnPath(Status.Id)) return;
  // Through a link into a root the folder would be walked twice, and first
  // under the link's path if that sorts first: its playlist's lines would
  // break when the link goes, the real folder would then hold a playlist,
  // and its central copy would come twice. It is walked by its own path.
  if (Entry.IsLink() && WalkedByItsOwnPath(Sub)) return;
  FOpenFolders.push_back(Status.Id);
  const TScopeExit Left([this] { FOpenFolders.pop_back(); });
  SearchFolder(Sub);
}

std::optional<bool> TFindFile::ReportedFileIsRegular() {
  if (!FReporting) return std::nullopt;
  return FReporting->IsRegularFile();
}

// Whether the walk reaches the folder a link leads to without the link: it
// lies inside a root, and no folder on the way there is one the walk passes
// over. Links out of the roots are followed.
bool TFindFile::WalkedByItsOwnPath(const std::string& LinkedFolder) const {
  if (!RecurseDirectories) return false;
  const std::optional<std::string> Real = RealFolderPath(LinkedFolder);
  if (!Real) return false;
  for (const std::string& Root : FRealRoots) {
    if (Real->compare(0, Root.size(), Root) != 0) continue;
    const std::string_view Below = std::string_view(*Real).substr(Root.size());
    const bool PassesHidden = EnterHiddenFolders || (!Below.starts_with('.') && Below.find("/.") == std::string_view::npos);
    if (PassesHidden) return true;
  }
  return false;
}

bool TFindFile::IsOpenOnPath(const TFolderId& Id) const {
  return std::find(FOpenFolders.begin(), FOpenFolders.end(), Id) != FOpenFolders.end();
}

// A file scan is framed by the folder events; the listing is closed before
// the closing event runs, also when a handler throws.
void TFindFile::ScanFolder(const std::string& Dir, const std::string& Mask, TScan Scan) {
  if (FAborted) return;
  const bool Framed = Scan == TScan::Files;
  if (Framed && OnBeforeDirSearched) OnBeforeDirSearched(*this, Dir);
  try {
    ScanEntries(Dir, Mask, Scan);
  } catch (...) {
    if (Framed && OnAfterDirSearched) OnAfterDirSearched(*this, Dir);
    throw;
  }
  if (Framed && OnAfterDirSearched) OnAfterDirSearched(*this, Dir);
}

namespace {

// The entry's extension must equal the mask's as plain text: "*" then
// passes only names without one and "*.mp?" passes nothing. Only ".*"
// turns the check off.
bool WantedByName(std::string_view EntryName, std::string_view MaskExt) {
  return !IsDotEntry(EntryName) &&
         (MaskExt == ".*" || SameTextAscii(ExtensionOf(EntryName), MaskExt));
}

// "*.*" matches every name, with or without an extension.
bool ListsEveryName(std::string_view Mask) { return Mask == "*.*" || Mask == "*"; }

}  // namespace

std::optional<std::vector<TReportedFile>> FilesReportedFrom(const TListingSnapshot& Listing,
                                                                    std::string_view Mask) {
  const std::string_view MaskExt = ExtensionOf(Mask);
  std::vector<TReportedFile> Names;
  for (std::size_t I = 0; I < Listing.Entries.size(); ++I) {
    const std::string_view Name = Listing.Name(I);
    const unsigned char Type = Listing.Entries[I].Type;
    if (!WantedByName(Name, MaskExt) || Type == DT_DIR) continue;
    if (Type == DT_LNK || Type == DT_UNKNOWN) return std::nullopt;
    Names.push_back({std::string(Name), Type == DT_REG});
  }
  return Names;
}

void TFindFile::ScanEntries(const std::string& Dir, const std::string& Mask, TScan Scan) {
  const std::string_view MaskExt = ExtensionOf(Mask);
  const TFileType Filter = Scan == TScan::Files ? FileFilter : FolderFilter;
  std::shared_ptr<const TListingSnapshot> Snapshot = ListingOf(Dir, Mask);
  if (OnFolderListed && ListsEveryName(Mask) && Snapshot->Opened && Snapshot->Errno == 0)
    OnFolderListed(*this, Dir, *Snapshot);
  TDirListing Listing(std::move(Snapshot));
  if (const int Errno = Listing.Errno()) {
    if (!ListingFailureIsLocal(Errno))
      throw ListingFailure(Dir, Errno);
    CheckRootStillThere();
    if (OnFolderUnreadable) OnFolderUnreadable(*this, Dir, Errno);
  }
  std::string Name;  // reused so that reporting an entry allocates nothing in the common case
  while (Listing.Next()) {
    const std::string_view EntryName = Listing.Name();
    const bool Wanted = WantedByName(EntryName, MaskExt) && PassesFilter(Listing, Filter);
    if (Wanted) {
      Name.assign(EntryName);
      if (Scan == TScan::Files)
        ReportFile(Listing, Name, Dir);
      else
        EnterSubfolder(Listing, Name, Dir);
    }
    if (FPump) FPump->ProcessMessages();
    if (LoopStopped()) break;
  }
}

// Asks for the entry's status only when the handler wants the details.
void TFindFile::ReportFile(TDirListing& Entry, const std::string& Name, const std::string& Path) {
  if (!OnFileFound) return;  // a handler may have cleared it
  FReporting = &Entry;
  const TScopeExit Reported([this] { FReporting = nullptr; });
  if (!ReportFileDetails) {
    OnFileFound(*this, Name, Name, Path, AttributesOf(Entry, TAttributeSource::NameAndType), 0, 0, 0, 0);
    return;
  }
  const TEntryStatus& Status = Entry.Status();
  // No short names on this platform: the long name stands in for it.
  OnFileFound(*this, Name, Name, Path, AttributesOf(Entry, TAttributeSource::Status), DateTimeOf(Status.Creation),
              DateTimeOf(Status.LastWrite), DateTimeOf(Status.LastAccess), static_cast<std::uint32_t>(Status.Size));
}

std::shared_ptr<const TListingSnapshot> TFindFile::ListingOf(const std::string& Dir, const std::string& Mask) {
  if (ListingSource) {
    const TKeepWaiting KeepWaiting = [this] {
      if (FPump) FPump->ProcessMessages();
      return !LoopStopped();
    };
    TTakenListing Taken = ListingSource->Take(Dir, Mask, KeepWaiting);
    if (Taken.Kind == TTakenListing::TKind::Ready) return std::move(Taken.Listing);
    // Given up because the walk stopped: the scan ends without a look at the folder.
    if (Taken.Kind == TTakenListing::TKind::Stopped) return std::make_shared<const TListingSnapshot>();
  }
  return std::make_shared<const TListingSnapshot>(ReadListing(Dir, Mask));
}

bool TFindFile::LoopStopped() const { return FAborted || (FPump && FPump->Terminated()); }

TDateTime FileTimeToDateTime(std::int64_t Seconds, std::int64_t Nanoseconds) {
  if (Seconds == 0 && Nanoseconds == 0) return 0;
  const std::time_t When = static_cast<std::time_t>(Seconds);
  std::tm Local{};
  if (localtime_r(&When, &Local) == nullptr) return 0;
  const std::int64_t Year = static_cast<std::int64_t>(Local.tm_year) + 1900;
  if (Year < 1980 || Year > 2107) return 0;
  // Packed times keep even seconds only (a leap second folds onto 58).
  const int Second = std::min(Local.tm_sec / 2 * 2, 58);
  const std::int64_t Days = DaysFromCivil(Year, static_cast<unsigned>(Local.tm_mon + 1),
                                          static_cast<unsigned>(Local.tm_mday)) -
                            DaysFromCivil(1899, 12, 30);
  const int SecondOfDay = Local.tm_hour * 3600 + Local.tm_min * 60 + Second;
  return static_cast<double>(Days) + SecondOfDay / 86400.0;
}

}  // namespace corvane
