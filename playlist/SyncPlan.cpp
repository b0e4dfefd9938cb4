/*
 * Turns the differences between wanted and owned playlists into steps, touching no file itself.
 * Owned playlists are first indexed by path and, where no wanted path matches, by folder and
 * destination. Wanted ones are then matched in order, marking the owned playlist they use, and
 * what stays unmarked becomes a removal.
 */
#include "playlist/SyncPlan.h"

#include <map>

namespace corvane {

TSyncPlan PlanSync(const std::vector<TWantedPlaylist>& Wanted, const std::vector<TOwnedPlaylist>& Owned,
                   const std::set<std::string>& HeldByOthers) {
  TSyncPlan Plan;
  std::map<std::string, std::size_t> OwnedAt;
  for (std::size_t I = 0; I < Owned.size(); ++I) OwnedAt.emplace(Owned[I].Path, I);
  std::set<std::string> WantedPaths;
  for (const TWantedPlaylist& Playlist : Wanted) WantedPaths.insert(Playlist.Path);
  std::vector<bool> Taken(Owned.size(), false);
  // Owned playlists no wanted one names, by folder and destination: the
  // candidates for a rename.
  std::map<std::pair<std::string, TDestination>, std::vector<std::size_t>> Unnamed;
  // Leaving out paths still wanted keeps a rename from using up a file another wanted playlist
  // will keep or rewrite.
  for (std::size_t I = 0; I < Owned.size(); ++I)
    if (!WantedPaths.contains(Owned[I].Path)) Unnamed[{Owned[I].Folder, Owned[I].Destination}].push_back(I);
  const auto Renamable = [&](const TWantedPlaylist& Playlist) -> std::optional<std::size_t> {
    const auto Found = Unnamed.find({Playlist.Folder, Playlist.Destination});
    if (Found == Unnamed.end()) return std::nullopt;
    for (const std::size_t I : Found->second)
      if (!Taken[I]) return I;
    return std::nullopt;
  };
  for (std::size_t W = 0; W < Wanted.size(); ++W) {
    const TWantedPlaylist& Playlist = Wanted[W];
    TSyncStep Step{TSyncAction::Write, Playlist.Destination, Playlist.Folder, Playlist.Path, {}, W};
    if (const auto Found = OwnedAt.find(Playlist.Path); Found != OwnedAt.end() && !Taken[Found->second]) {
      // Marked before the digest check: an unchanged playlist gets no step and would otherwise be
      // removed below.
      Taken[Found->second] = true;
      if (Owned[Found->second].Digest == Playlist.Digest) continue;
      Step.Action = TSyncAction::Rewrite;
    } else if (HeldByOthers.contains(Playlist.Path)) {
      Plan.Blocked.push_back(W);
      continue;
    } else if (const std::optional<std::size_t> Old = Renamable(Playlist)) {
      // If a folder owns "a" and now wants "b" for the same destination, OldPath is "a", and this
      // mark prevents a separate Remove.
      Taken[*Old] = true;
      Step.Action = TSyncAction::Rename;
      Step.OldPath = Owned[*Old].Path;
    }
    Plan.Steps.push_back(std::move(Step));
  }
  for (std::size_t I = 0; I < Owned.size(); ++I)
    if (!Taken[I])
      Plan.Steps.push_back({TSyncAction::Remove, Owned[I].Destination, Owned[I].Folder, Owned[I].Path, {}, 0});
  return Plan;
}

}  // namespace corvane
