/*
 * Builds a file type atom followed by a chain of nested "moov" headers with nothing inside the
 * innermost.
 */
#include "HostileFiles.h"

#include <cstdint>

namespace fixture {

namespace {
void PutSize(std::string& To, std::uint32_t Size) {
  for (int Shift = 24; Shift >= 0; Shift -= 8) To += static_cast<char>((Size >> Shift) & 0xFF);
}
}  // namespace

std::string DeeplyNestedM4a(std::size_t Depth) {
  std::string Bytes;
  const std::string Type = "ftypM4A ";
  PutSize(Bytes, 24);
  Bytes += Type + std::string(4, '\0') + "M4A isom";
  for (std::size_t Level = 0; Level < Depth; ++Level) {
    // Each atom runs to the end of the file: Depth 3 gives sizes 24, 16 and 8.
    PutSize(Bytes, static_cast<std::uint32_t>(8 * (Depth - Level)));
    Bytes += "moov";
  }
  return Bytes;
}

}  // namespace fixture
