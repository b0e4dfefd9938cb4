#pragma once

#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "findfile/ListingSnapshot.h"

namespace corvane {

// What a run leaves out of the tree, beyond what its rules count.
struct TExclusionRules {
  // A folder holding ".nomedia" is left out with all below it; one holding
  // ".ignore" or ".ndignore" leaves out what their patterns (gitignore
  // style) cover below it, and all of itself when they hold none.
  bool IgnoreFiles = true;
  // Patterns in the same style for every root (--exclude): one without "/"
  // names a file or folder anywhere, one with "/" a path from the root.
  std::vector<std::string> Patterns;

  bool LeavesOutNothing() const { return !IgnoreFiles && Patterns.empty(); }
};

// Whether Path (relative to the folder of the pattern's file, "/"
// separated, no leading "/") is covered by one gitignore-style Pattern
// line, already stripped of a leading "!" and of trailing spaces. A
// pattern ending in "/" covers only folders.
bool IgnorePatternCovers(std::string_view Pattern, std::string_view Path, bool IsFolder);

// How the rules look at a folder's ignore files on the storage; the plain
// file system unless a test counts the looks.
class TIgnoreFileLook {
public:
  virtual ~TIgnoreFileLook() = default;
  // Whether there is an entry at Path.
  virtual bool Exists(const std::string& Path) const;
  // The text of the file at Path, or none when there is none or it cannot
  // be read; Present says whether there is an entry at Path.
  virtual std::optional<std::string> Text(const std::string& Path, bool& Present) const;
};

// Answers, folder by folder, what the rules leave out of the trees under
// Roots. Ignore files are read once each, when the walk first asks below
// them.
class TExclusions {
public:
  // Roots end with "/". Look (the file system when none) must outlive this.
  TExclusions(TExclusionRules Rules, std::vector<std::string> Roots, const TIgnoreFileLook* Look = nullptr);
  ~TExclusions();

  // The walk's listing of every name in Folder (ending with "/"), read in
  // full: an ignore file it does not hold is not looked for, so on a share
  // a folder without one costs no request. The first told for a folder
  // counts; a folder never told is looked at as before.
  void FolderListed(const std::string& Folder, const TListingSnapshot& Listing);

  // Folder (ending with "/") is left out, with everything below it.
  bool FolderLeftOut(const std::string& Folder);
  // The file Name in Folder is left out (or its folder is).
  bool FileLeftOut(const std::string& Folder, std::string_view Name);

private:
  struct TPattern {
    std::string Text;
    bool Negated = false;
  };
  struct TFolderRules {
    bool LeavesOutAll = false;
    std::vector<TPattern> Patterns;
  };

  static const TIgnoreFileLook& PlainIgnoreFileLook();
  const TFolderRules& RulesOf(const std::string& Folder);
  const std::string* RootOf(const std::string& Folder) const;
  bool Covered(const std::string& Root, const std::string& Folder, std::string_view Name, bool IsFolder);
  // The folders from Root down to Folder whose ignore files hold patterns:
  // where each begins in Folder, and its rules.
  const std::vector<std::pair<std::size_t, const TFolderRules*>>& ChainOf(const std::string& Root,
                                                                          const std::string& Folder);

  TExclusionRules FRules;
  std::vector<std::string> FRoots;
  std::vector<TPattern> FGlobal;
  // Which ignore files a folder's listing holds, as bits of IgnoreFileNames,
  // until its rules are read.
  using THeld = unsigned;

  const TIgnoreFileLook& FLook;
  std::map<std::string, TFolderRules> FFolderRules;
  std::map<std::string, THeld> FHeld;
  std::map<std::string, bool> FFolderLeftOut;
  // ChainOf's last answer, and the folder it is for.
  std::string FChainFolder;
  std::vector<std::pair<std::size_t, const TFolderRules*>> FChain;
};

}  // namespace corvane
