// The window's ID3v1 reader: the input as a whole file (its last 128
// bytes the block), the first 128 bytes as a block, and the texts read
// from its fields as the window names playlists with them.
#include "id3/Id3v1Tag.h"
#include "tags/TagText.h"

#include "base/UniqueFd.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  corvane::TId3v1Block Block{};
  std::memcpy(Block.data(), Data, Size < Block.size() ? Size : Block.size());
  const corvane::TId3v1Fields Fields = corvane::ParseId3v1Block(Block);
  for (const auto& Field : {Fields.SongName, Fields.Artist, Fields.Album}) (void)corvane::TagFieldText(Field);
  corvane::TUniqueFd Fd(::memfd_create("fuzz", MFD_CLOEXEC));
  if (Fd.IsOpen() && ::write(Fd.Get(), Data, Size) == static_cast<ssize_t>(Size))
    (void)corvane::ReadId3v1File("/proc/self/fd/" + std::to_string(Fd.Get()));
  return 0;
}
