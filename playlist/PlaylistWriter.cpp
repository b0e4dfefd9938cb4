/*
 * Adds up the lines and their line ends first, so the text grows without reallocating; no lines
 * give an empty text.
 */
#include "playlist/PlaylistWriter.h"

namespace corvane {

std::string PlaylistText(const std::vector<std::string>& Lines, TLineEnd LineEnd) {
  const std::string_view End = LineEnd == TLineEnd::Lf ? "\n" : "\r\n";
  std::size_t Size = 0;
  for (const auto& Line : Lines) Size += Line.size() + End.size();
  std::string Text;
  Text.reserve(Size);
  for (const auto& Line : Lines) {
    Text += Line;
    Text += End;
  }
  return Text;
}

}  // namespace corvane
