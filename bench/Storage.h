#pragma once

#include <map>
#include <memory>
#include <string>

// Where the tree lives during a phase, as the user's collection might:
//   warm   the page cache holds what the previous phase read;
//   cold   the page cache is dropped before every phase (needs root);
//   share  a fresh mount of the tree through a pass-through file system
//          that delays every request, as a network share does.
enum class TStorageKind { Warm, Cold, Share };

// Whether the share takes rename flags (RENAME_NOREPLACE): the Linux NFS
// client and many FUSE daemons refuse them, which sends every new
// playlist the slower way.
enum class TRenameFlags { Taken, Refused };

struct TStorageOptions {
  TStorageKind Kind = TStorageKind::Warm;
  std::string LatfsProgram;  // the delaying file system, for Share
  int DelayUs = 1000;
  TRenameFlags RenameFlags = TRenameFlags::Taken;  // for Share
};

// Prepares the storage before one phase and tidies after it.
class TStorage {
public:
  virtual ~TStorage() = default;
  // The folder the phase should use in place of Path (a path inside the
  // work folder); Path itself unless the storage moves it.
  virtual std::string Place(const std::string& Path) const { return Path; }
  virtual void BeforePhase() {}
  // Figures about the phase's traffic, name to value.
  virtual std::map<std::string, double> AfterPhase() { return {}; }
};

// Throws with a message when the storage cannot be had (no latfs program,
// mount refused). WorkFolder holds the tree and the central folder.
std::unique_ptr<TStorage> MakeStorage(const TStorageOptions& Options, const std::string& WorkFolder);
