/*
 * Builds the block by overwriting fields of a NUL-filled string at fixed offsets.
 */
#include "Id3v1Block.h"

#include <algorithm>

namespace {

void Put(std::string& Block, std::size_t At, std::size_t Length, const std::string& Text) {
  // Replaces exactly as many bytes as it copies, so the block stays 128 long: 40 bytes for a
  // 30-byte field give 30, 4 bytes leave 26 NULs.
  Block.replace(At, std::min(Length, Text.size()), Text, 0, Length);
}

}  // namespace

std::string Id3v1Block(const TId3v1BlockParts& Parts) {
  std::string Block(128, '\0');
  Put(Block, 0, 3, Parts.Marker);
  Put(Block, 3, 30, Parts.SongName);
  Put(Block, 33, 30, Parts.Artist);
  Put(Block, 63, 30, Parts.Album);
  Put(Block, 93, 4, Parts.Year);
  Put(Block, 97, 30, Parts.Comment);
  Block[127] = static_cast<char>(Parts.Genre);
  return Block;
}
