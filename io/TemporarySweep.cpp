/*
 * Deletes leftover temporary files from one open folder, putting each listed entry through the
 * cheap tests, name and type, before the stat.
 */
#include "io/TemporarySweep.h"

#include "findfile/DirListing.h"
#include "io/TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::size_t SweepStaleTemporaryFiles(const TFolderHandle& Folder, const TListingSnapshot& All,
                                     std::chrono::system_clock::time_point Now, std::chrono::seconds MinimumAge) {
  if (!Folder.IsOpen()) return 0;
  // With Now at 10:00:00 and an age of one hour, a file written at 09:00:00 stays and one from
  // 08:59:59 goes.
  const auto Latest = std::chrono::duration_cast<std::chrono::seconds>((Now - MinimumAge).time_since_epoch()).count();
  std::size_t Removed = 0;
  for (std::size_t I = 0; I < All.Entries.size(); ++I) {
    const std::string_view Name = All.Name(I);
    if (!IsTemporaryName(Name)) continue;
    // The listing's type spares a stat for a folder or link by that name.
    const unsigned char Type = All.Entries[I].Type;
    // Some file systems list no type; the stat below then decides.
    if (Type != DT_REG && Type != DT_UNKNOWN) continue;
    const std::string Entry(Name);
    struct stat Info{};
    if (::fstatat(Folder.Fd(), Entry.c_str(), &Info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(Info.st_mode)) continue;
    if (Info.st_mtim.tv_sec >= Latest) continue;
    // A file that cannot be removed is not counted, and the sweep goes on.
    if (::unlinkat(Folder.Fd(), Entry.c_str(), 0) == 0) ++Removed;
  }
  return Removed;
}

}  // namespace corvane
