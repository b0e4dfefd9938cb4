#include "playlist/CommitGate.h"

#include "playlist/WriteErrors.h"

#include <cerrno>

namespace corvane {

bool TCommitGate::Admits(const TFolderHandle& Into, TDestination Destination) const {
  if (!Into.IsOpen()) return true;
  const std::optional<TFolderId>& Expected = Destination == TDestination::OwnFolder ? WalkedFolder : CentralFolder;
  if (!Expected) return true;
  // A handle's identity is looked up once: the first commit through a
  // handle a worker opened finds it known.
  const std::optional<TFolderId> Is = Into.Id();
  return !Is || *Is == *Expected;
}

void TCommitGate::Admit(const TFolderHandle& Into, TDestination Destination, const std::string& Name) const {
  if (!Admits(Into, Destination)) throw EFCreateError(Into.FileText(Name), ESTALE);
}

}  // namespace corvane
