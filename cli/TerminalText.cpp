/*
 * Makes text fit for one terminal line: ForTerminal replaces what could act as a control, and
 * LastColumns shortens the result from the left. Cleaning comes first, since LastColumns keeps
 * control bytes and counts them as one column.
 */
#include "cli/TerminalText.h"

#include "cli/Utf8.h"

#include <algorithm>
#include <vector>

using namespace corvane;

std::string corvane::ForTerminal(std::string_view Text) {
  std::string Shown;
  Shown.reserve(Text.size());
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t Length = Utf8SequenceAt(Text, At);
    const unsigned char Lead = static_cast<unsigned char>(Text[At]);
    // C1 controls U+0080 to U+009F are C2 80 to C2 9F in UTF-8, so such a pair gives a single "?",
    // while C2 A0 and above are kept.
    const bool Control = Length == 1 ? (Lead < 0x20 || Lead == 0x7F)
                                     : Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Text[At + 1]) < 0xA0;
    if (Length == 0 || Control) {
      Shown += '?';
      At += Length == 0 ? 1 : Length;
    } else {
      Shown.append(Text.substr(At, Length));
      At += Length;
    }
  }
  return Shown;
}

std::string corvane::LastColumns(std::string_view Text, int Columns) {
  // Where each character starts and how wide it counts.
  std::vector<std::pair<std::size_t, int>> Characters;
  int Width = 0;
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t Length = Utf8SequenceAt(Text, At);
    const int Wide = Length == 1 ? 1 : 2;
    Characters.emplace_back(At, Wide);
    Width += Wide;
    At += Length == 0 ? 1 : Length;
  }
  if (Width <= Columns) return std::string(Text);
  const std::string Dots = "...";
  // Too narrow even for the dots: 2 columns give "..", and zero or less gives an empty string.
  if (Columns < static_cast<int>(Dots.size())) return std::string(static_cast<std::size_t>(std::max(Columns, 0)), '.');
  // Whole characters are dropped until the rest fits beside the dots: "/music/abc" is 10 wide, so
  // for 8 columns Kept falls to 5 and "...c/abc" remains.
  int Kept = Width;
  std::size_t First = 0;
  while (First < Characters.size() && Kept > Columns - static_cast<int>(Dots.size())) Kept -= Characters[First++].second;
  return Dots + std::string(First < Characters.size() ? Text.substr(Characters[First].first) : std::string_view());
}
