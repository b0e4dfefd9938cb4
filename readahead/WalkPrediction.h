#pragma once

#include "findfile/EntryStatus.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// What the prediction keeps of one folder; the read-ahead's own record of
// it derives from this.
struct TPredictedFolder {
  std::string Dir;                // ending with "/"
  std::vector<TFolderId> OnPath;  // folders from the first known one down to this one's parent
  bool Ahead = true;              // in the walk's future (or its present), else passed
};

// Where a depth-first walk goes next, learnt from the folders it was
// listed: each folder's subfolders come right behind it, in listing order.
// Ahead holds the folders from the walk's on; passed, the ones it left
// that may still be asked about, the KeptPassed latest. A folder comes
// once, under the first path found for it.
//
// No thread of its own and no lock: its owner holds one. It keeps the
// owner's records (TFolder) so that the walk's question finds the folder's
// state at once, and it hands every record it drops to the owner.
template <std::derived_from<TPredictedFolder> TFolder>
class TWalkPrediction {
public:
  using TPtr = std::shared_ptr<TFolder>;
  using TSubfolders = std::vector<std::pair<std::string, std::optional<TFolderId>>>;

  explicit TWalkPrediction(std::size_t KeptPassed) : FKeptPassed(KeptPassed) {}

  // The folder's record, ahead or passed; none when the prediction holds none.
  TPtr Find(const std::string& Dir) const {
    const auto Found = FByDir.find(Dir);
    return Found == FByDir.end() ? nullptr : Found->second;
  }

  // From the walk's folder on, in the order the walk is expected to take.
  const std::list<TPtr>& Ahead() const { return FAhead; }

  // The folder ahead right after Folder; none at the end or when Folder is
  // not ahead.
  TPtr After(const TPtr& Folder) const {
    auto Where = std::find(FAhead.begin(), FAhead.end(), Folder);
    if (Where == FAhead.end() || ++Where == FAhead.end()) return nullptr;
    return *Where;
  }

  // Queues the subfolders found in Folder (whose identity is Id) right
  // behind it; how many were queued. A link back to a folder on the path
  // is never entered by the walk, and a folder known already is not
  // queued again. Nothing when Folder is no longer ahead.
  int Predict(const TPtr& Folder, const std::optional<TFolderId>& Id, const TSubfolders& Subfolders) {
    auto Where = std::find(FAhead.begin(), FAhead.end(), Folder);
    if (Where == FAhead.end()) return 0;
    ++Where;
    std::vector<TFolderId> OnPath = Folder->OnPath;
    if (Id) OnPath.push_back(*Id);
    int Queued = 0;
    for (const auto& [Name, SubId] : Subfolders) {
      if (SubId && std::find(OnPath.begin(), OnPath.end(), *SubId) != OnPath.end()) continue;
      std::string Dir = Folder->Dir + Name + "/";
      if (FByDir.count(Dir)) continue;
      auto Sub = std::make_shared<TFolder>();
      Sub->Dir = Dir;
      Sub->OnPath = OnPath;
      FByDir.emplace(std::move(Dir), Sub);
      FAhead.insert(Where, std::move(Sub));
      ++Queued;
    }
    return Queued;
  }

  // The walk has come to Folder, which is ahead: what came before it is
  // passed. A passed folder for which NeverStarted holds is dropped at
  // once, and the oldest passed ones beyond KeptPassed go too; Drop is
  // handed each. How many folders the walk passed.
  template <class TNeverStarted, class TDrop>
  std::size_t PassUpTo(const TPtr& Folder, TNeverStarted&& NeverStarted, TDrop&& Drop) {
    std::size_t Passed = 0;
    while (!FAhead.empty() && FAhead.front() != Folder) {
      TPtr Front = std::move(FAhead.front());
      FAhead.pop_front();
      Front->Ahead = false;
      ++Passed;
      if (NeverStarted(*Front)) Forget(Front, Drop);
      else FPassed.push_back(std::move(Front));
    }
    while (FPassed.size() > FKeptPassed) {
      Forget(FPassed.front(), Drop);
      FPassed.pop_front();
    }
    return Passed;
  }

  // The walk came to Dir, which nothing predicted (most often it outran
  // the readers): it goes first, with the rest of the prediction behind it.
  TPtr Unforeseen(const std::string& Dir) {
    auto Folder = std::make_shared<TFolder>();
    Folder->Dir = Dir;
    FByDir[Dir] = Folder;
    FAhead.push_front(Folder);
    return Folder;
  }

  // Drops every folder, ahead ones first, each handed to Drop.
  template <class TDrop>
  void Clear(TDrop&& Drop) {
    for (const TPtr& Folder : FAhead) Forget(Folder, Drop);
    for (const TPtr& Folder : FPassed) Forget(Folder, Drop);
    FAhead.clear();
    FPassed.clear();
    FByDir.clear();
  }

private:
  template <class TDrop>
  void Forget(const TPtr& Folder, TDrop& Drop) {
    Drop(*Folder);
    const auto Found = FByDir.find(Folder->Dir);
    if (Found != FByDir.end() && Found->second == Folder) FByDir.erase(Found);
  }

  const std::size_t FKeptPassed;
  std::list<TPtr> FAhead;
  std::deque<TPtr> FPassed;
  std::unordered_map<std::string, TPtr> FByDir;
};

}  // namespace corvane
