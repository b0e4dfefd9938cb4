#include "cli/Utf8.h"

using namespace corvane;

std::size_t corvane::Utf8SequenceAt(std::string_view Text, std::size_t At) {
  const auto Byte = [&](std::size_t I) { return static_cast<unsigned char>(Text[I]); };
  const unsigned char Lead = Byte(At);
  if (Lead < 0x80) return 1;
  std::size_t Length = 0;
  // The range the second byte must fall in, which rules out overlong forms,
  // surrogates and code points past U+10FFFF.
  unsigned char Low = 0x80, High = 0xBF;
  if (Lead >= 0xC2 && Lead <= 0xDF) Length = 2;
  else if (Lead == 0xE0) Length = 3, Low = 0xA0;
  else if (Lead == 0xED) Length = 3, High = 0x9F;
  else if (Lead >= 0xE1 && Lead <= 0xEF) Length = 3;
  else if (Lead == 0xF0) Length = 4, Low = 0x90;
  else if (Lead == 0xF4) Length = 4, High = 0x8F;
  else if (Lead >= 0xF1 && Lead <= 0xF3) Length = 4;
  else return 0;
  if (At + Length > Text.size()) return 0;
  if (Byte(At + 1) < Low || Byte(At + 1) > High) return 0;
  for (std::size_t I = 2; I < Length; ++I)
    if (Byte(At + I) < 0x80 || Byte(At + I) > 0xBF) return 0;
  return Length;
}
