#pragma once

#include <cstdint>
#include <string>

// The parts of a 128-byte ID3v1 block as written into test files. Each part
// is cut to its field and the rest of the field filled with NULs; the marker
// and year are parts like the texts, so a case can break them.
struct TId3v1BlockParts {
  std::string Marker = "TAG";
  std::string SongName{}, Artist{}, Album{}, Year{}, Comment{};
  std::uint8_t Genre = 0;
};

// The block's 128 bytes.
std::string Id3v1Block(const TId3v1BlockParts& Parts);
