#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "findfile/DirListing.h"

// File attributes as a one-byte set: bit n holds member n.
enum TFileAttr : std::uint8_t {
  ftReadOnly = 0,
  ftHidden = 1,
  ftSystem = 2,
  ftVolumeID = 3,
  ftDirectory = 4,
  ftArchive = 5,
  ftNormal = 6,
};

class TFileType {
public:
  constexpr TFileType() = default;
  constexpr TFileType(std::initializer_list<TFileAttr> Members) {
    for (TFileAttr M : Members) FBits |= Bit(M);
  }
  static constexpr TFileType FromByte(std::uint8_t Bits) { TFileType T; T.FBits = Bits; return T; }

  constexpr std::uint8_t Byte() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool Contains(TFileAttr M) const { return (FBits & Bit(M)) != 0; }
  constexpr void Include(TFileAttr M) { FBits |= Bit(M); }
  constexpr bool SharesMemberWith(TFileType Other) const { return (FBits & Other.FBits) != 0; }
  constexpr bool operator==(const TFileType&) const = default;

private:
  static constexpr std::uint8_t Bit(TFileAttr M) { return static_cast<std::uint8_t>(1u << M); }
  std::uint8_t FBits = 0;
};

// Local time as days since 30 December 1899 (fraction: time of day); 0 means none.
using TDateTime = double;

class TFindFile;

using TNotifyEvent = std::function<void(TFindFile& Sender)>;
using TDirSearchEvent = std::function<void(TFindFile& Sender, const std::string& DirName)>;
using TFileFoundEvent = std::function<void(
    TFindFile& Sender, const std::string& LongFileName, const std::string& ShortFileName,
    const std::string& Path, TFileType FileAttributes, TDateTime CreationTime,
    TDateTime LastWriteTime, TDateTime LastAccessTime, std::uint32_t FileSize)>;

// What the finder needs from the application it runs in: a chance to handle
// pending input after every directory entry, and whether the application is
// shutting down. The window supplies the real one; tests supply fakes.
class TMessagePump {
public:
  virtual ~TMessagePump() = default;
  virtual void ProcessMessages() = 0;
  virtual bool Terminated() const = 0;
};

// Walks one or more folder trees (RootDirectory, split at ";") depth first
// and reports every file matching FileMask through OnFileFound.
class TFindFile {
public:
  // Without a pump the finder never yields and never sees termination.
  explicit TFindFile(TMessagePump* Pump = nullptr);

  std::string FileMask() const;
  void SetFileMask(const std::string& MaskText);

  bool RecurseDirectories = true;
  std::string RootDirectory;
  // False spares one file-system call per reported file for handlers that
  // use only names: FileAttributes then tells just folder, hidden or normal,
  // and the three times and FileSize are 0.
  bool ReportFileDetails = true;

  TDirSearchEvent OnAfterDirSearched;
  TDirSearchEvent OnBeforeDirSearched;
  TNotifyEvent OnCancel;
  TFileFoundEvent OnFileFound;

  void SetMessagePump(TMessagePump* Pump) { FPump = Pump; }

  void Execute();
  void Abort();

  bool Aborted() const { return FAborted; }
  bool Searching() const { return FSearching; }

private:
  using TFoundStep = std::function<void(const std::string& LongFileName, const std::string& ShortFileName,
                                        const std::string& Path, TFileType FileAttributes,
                                        TDateTime CreationTime, TDateTime LastWriteTime,
                                        TDateTime LastAccessTime, std::uint32_t FileSize)>;

  // What a scan hands on for an entry that passed its checks: the listing
  // (cursor on that entry, status computed lazily), its name and the folder.
  using TEntryStep = std::function<void(TDirListing& Entry, const std::string& Name, const std::string& Path)>;

  void SearchRoot(std::string Root);
  void SearchFolder(const std::string& Dir);
  void ScanFolder(std::string Dir, const std::string& Mask, TFileType Filter, const TFoundStep& Found,
                  const TDirSearchEvent& Before, const TDirSearchEvent& After);
  void ScanListing(std::string Dir, const std::string& Mask, TFileType Filter, const TEntryStep& Step,
                   const TDirSearchEvent& Before, const TDirSearchEvent& After);
  void HandleEntries(const std::string& Dir, const std::string& Mask, TFileType Filter, const TEntryStep& Step);
  void EnterSubfolder(TDirListing& Entry, const std::string& Name, const std::string& Path);
  bool LoopStopped() const;
  bool IsOpenOnPath(const TFolderId& Id) const;

  bool FAborted = false;
  std::vector<std::string> FMaskList{"*.*"};
  bool FSearching = false;
  TMessagePump* FPump = nullptr;
  // Folders on the path being walked, root first; a link back into one
  // of them is not entered, so every walk ends.
  std::vector<TFolderId> FOpenFolders;
};

// Converts a file time (seconds and nanoseconds since the Unix epoch, UTC) to
// local time at two-second resolution; 0 outside 1980..2107 or when both
// parts are zero.
TDateTime FileTimeToDateTime(std::int64_t Seconds, std::int64_t Nanoseconds);
