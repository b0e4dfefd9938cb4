/*
 * Pairs a rule set with its line ending, and checks a run's roots before it starts.
 */
#include "playlist/CollectionRules.h"

#include "findfile/SsFindFile.h"

#include <sys/stat.h>

namespace corvane {

void UseCollectionRules(TRunOptions& Options, TCollectionRules Rules) {
  Options.Rules = Rules;
  Options.Layout.LineEnd = Rules == TCollectionRules::Classic ? TLineEnd::CrLf : TLineEnd::Lf;
}

std::optional<std::string> RootThatIsNotAFolder(const TRunOptions& Options) {
  // A RootFolders that is set wins over RootFolder, even when its list is empty.
  const std::vector<std::string> Roots =
      Options.RootFolders ? *Options.RootFolders : SplitRootText(Options.RootFolder);
  for (const std::string& Root : Roots) {
    struct stat Status{};
    // stat follows links, so a link to a folder passes.
    if (::stat(Root.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode)) return Root;
  }
  return std::nullopt;
}

}  // namespace corvane
