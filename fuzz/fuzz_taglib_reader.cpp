// The TagLib reader through its stream, as a run reads a file: the first
// byte chooses the file's type and whether the length is asked for, the
// rest is the file (in memory, through a descriptor of its own).
#include "tags/TagLibReader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::array<const char*, 18> Types = {"mp3", "flac", "ogg",  "oga", "opus", "spx", "m4a", "wma", "ape",
                                                "mpc", "wv",   "tta",  "aiff", "wav", "mp2", "m4b", "aif", "mp4"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const std::string Name = std::string("/fuzz/file.") + Types[Data[0] % Types.size()];
  const auto Detail = (Data[0] & 0x80) != 0 ? corvane::TTagDetail::WithDuration : corvane::TTagDetail::Texts;
  corvane::TUniqueFd Fd(::memfd_create("fuzz", MFD_CLOEXEC));
  if (!Fd.IsOpen()) return 0;
  for (std::size_t Done = 1; Done < Size;) {
    const ssize_t Wrote = ::write(Fd.Get(), Data + Done, Size - Done);
    if (Wrote <= 0) return 0;
    Done += static_cast<std::size_t>(Wrote);
  }
  corvane::TOpenedFile File{std::move(Fd), {}};
  if (::fstat(File.Fd.Get(), &File.Status) != 0) return 0;
  static const corvane::TTagLibReader Reader;
  (void)Reader.ReadOpened(std::move(File), Name, Detail);
  return 0;
}
