/*
 * Makes text fit for a terminal and measures, wraps or shortens it by columns. Cleaning and
 * measuring walk the text through Utf8SequenceAt, where a length of 0 marks a byte outside
 * well-formed UTF-8; the walk then moves on by one byte, so it cannot stall. Wrapping and
 * shortening do no cleaning of their own, so text that may hold control bytes has to pass
 * ForTerminal first.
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
    // The C1 controls U+0080 to U+009F are the bytes C2 80 to C2 9F, so a second byte from A0 on
    // is kept.
    const bool Control = Length == 1 ? (Lead < 0x20 || Lead == 0x7F)
                                     : Length == 2 && Lead == 0xC2 && static_cast<unsigned char>(Text[At + 1]) < 0xA0;
    if (Length == 0 || Control) {
      Shown += '?';
      // A two-byte control is skipped whole, so it shows as one "?".
      At += Length == 0 ? 1 : Length;
    } else {
      Shown.append(Text.substr(At, Length));
      At += Length;
    }
  }
  return Shown;
}

namespace {

int ColumnsOf(std::string_view Text) {
  int Width = 0;
  for (std::size_t At = 0; At < Text.size();) {
    const std::size_t Length = Utf8SequenceAt(Text, At);
    Width += Length == 1 ? 1 : 2;
    At += Length == 0 ? 1 : Length;
  }
  return Width;
}

// The parts a line may break between: each ends with its ", ", but the last.
std::vector<std::string_view> PartsAtCommas(std::string_view Text) {
  std::vector<std::string_view> Parts;
  // Commas inside parentheses do not split, and a ")" without its "(" is ignored, so Depth never
  // goes below 0.
  int Depth = 0;
  std::size_t From = 0;
  for (std::size_t At = 0; At < Text.size(); ++At) {
    if (Text[At] == '(') ++Depth;
    else if (Text[At] == ')' && Depth > 0) --Depth;
    else if (Depth == 0 && Text.substr(At, 2) == ", ") {
      Parts.push_back(Text.substr(From, At + 2 - From));
      From = At + 2;
    }
  }
  Parts.push_back(Text.substr(From));
  return Parts;
}

std::string_view WithoutTrailingSpace(std::string_view Line) {
  while (!Line.empty() && Line.back() == ' ') Line.remove_suffix(1);
  return Line;
}

}  // namespace

std::string corvane::WrapToColumns(std::string_view Text, int Columns) {
  std::vector<std::string_view> Lines;
  std::string_view Line;  // a run of Text, so growing it is moving its end
  // The parts lie end to end in Text, so a line grows by stretching its view to the end of the
  // next part, with nothing copied.
  const auto Grown = [&](std::string_view Part) {
    return Line.empty() ? Part : std::string_view(Line.data(), static_cast<std::size_t>(Part.data() + Part.size() - Line.data()));
  };
  for (std::string_view Part : PartsAtCommas(Text)) {
    if (ColumnsOf(WithoutTrailingSpace(Grown(Part))) <= Columns) {
      Line = Grown(Part);
      continue;
    }
    if (!Line.empty()) Lines.push_back(Line);
    Line = {};
    // A part too long for a line of its own breaks at its spaces.
    while (ColumnsOf(WithoutTrailingSpace(Part)) > Columns) {
      std::size_t Break = std::string_view::npos;
      for (std::size_t At = Part.find(' '); At != std::string_view::npos; At = Part.find(' ', At + 1)) {
        // Takes the last space that keeps the piece within Columns, but accepts the first space in
        // any case, which leaves an overlong word whole.
        if (Break != std::string_view::npos && ColumnsOf(Part.substr(0, At)) > Columns) break;
        Break = At;
      }
      if (Break == std::string_view::npos) break;
      Lines.push_back(Part.substr(0, Break));
      Part.remove_prefix(Break + 1);
    }
    // What remains may still be joined by the next part.
    Line = Part;
  }
  if (!Line.empty()) Lines.push_back(Line);
  std::string Wrapped;
  for (std::string_view Each : Lines) {
    if (!Wrapped.empty()) Wrapped += '\n';
    Wrapped += WithoutTrailingSpace(Each);
  }
  return Wrapped;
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
  if (Columns < static_cast<int>(Dots.size())) return std::string(static_cast<std::size_t>(std::max(Columns, 0)), '.');
  // For "/music/jazz" (11 columns) cut to 8, characters go from the front until 5 columns are
  // left, giving ".../jazz".
  int Kept = Width;
  std::size_t First = 0;
  while (First < Characters.size() && Kept > Columns - static_cast<int>(Dots.size())) Kept -= Characters[First++].second;
  return Dots + std::string(First < Characters.size() ? Text.substr(Characters[First].first) : std::string_view());
}
