#pragma once

#include "findfile/MessagePump.h"
#include "playlist/RunObserver.h"
#include "playlist/RunOptions.h"
#include "playlist/SyncPlan.h"
#include "tags/TrackTag.h"

#include <exception>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace corvane {

// One change a sync made (or, in a dry run, would make).
struct TSyncEvent {
  TSyncAction Action = TSyncAction::Write;
  TDestination Destination = TDestination::OwnFolder;
  std::string Folder;   // the music folder
  std::string Path;     // the playlist written or removed
  std::string OldPath;  // a rename's old name
  int Tracks = 0;
  bool DryRun = false;
};

class TSyncObserver : public TRunObserver {
public:
  virtual void SyncStep(const TSyncEvent& /*Event*/) {}
  // A playlist the tree calls for whose name a file not Corvane's holds.
  virtual void NameHeld(const std::string& /*Folder*/, const std::string& /*Path*/) {}
};

struct TSyncReport {
  int Files = 0;
  int Folders = 0;  // folders whose playlists the tree calls for
  int Written = 0, Rewritten = 0, Renamed = 0, Removed = 0;
  int Kept = 0;            // playlists that already held their bytes, untouched
  int FoldersRead = 0;     // folders whose tags were read (the rest were known unchanged)
  int FoldersSkipped = 0;  // folders holding a playlist that is not Corvane's
  int FoldersUnreadable = 0;
  int FoldersFailed = 0;
  int NamesHeld = 0;
  std::optional<std::string> Error;
  std::exception_ptr Exception;
  bool Cancelled = false;
};

// Brings the playlists Corvane owns in line with the tree as it is now:
// walks the roots, decides every folder's playlists (from the manifest
// where the folder's files are known unchanged, else by the planner),
// decides the whole sync purely (PlanSync), then applies it between two
// manifest saves: one naming every write under way, one after.
class TSyncRun {
public:
  explicit TSyncRun(const TTagReader& Tags, TMessagePump* Pump = nullptr) : FTags(Tags), FPump(Pump) {}

  // Busy names folders (ending "/") still changing: their playlists and
  // records are left as they are this time.
  TSyncReport Run(const TRunOptions& Options, TSyncObserver& Observer, std::stop_token Stop = {},
                  const std::set<std::string>& Busy = {});

private:
  const TTagReader& FTags;
  TMessagePump* FPump;
};

// The manifest file's folder for each playlist of Options: the central
// folder when there is one, else each root.
std::vector<std::string> ManifestFolders(const TRunOptions& Options);

}  // namespace corvane
