/*
 * Turns a user's name pattern into a list of pieces once, then fills it in for each set of fields.
 * A piece holds either literal text or a pointer to a TNameFields member, so applying the format
 * needs no further parsing and cannot fail.
 */
#include "tags/NameFormat.h"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane {

std::variant<TNameFormat, std::string> TNameFormat::Parse(std::string_view Text) {
  static const std::array<std::pair<std::string_view, std::string TNameFields::*>, 6> Fields = {{
      {"albumartist", &TNameFields::AlbumArtist},
      {"artist", &TNameFields::Artist},
      {"album", &TNameFields::Album},
      {"disc", &TNameFields::Disc},
      {"year", &TNameFields::Year},
      {"folder", &TNameFields::Folder},
  }};
  std::vector<TPiece> Pieces;
  std::string Literal;
  for (std::size_t At = 0; At < Text.size();) {
    if (Text[At] != '%') {
      Literal += Text[At++];
      continue;
    }
    const std::size_t End = Text.find('%', At + 1);
    if (End == std::string_view::npos) return "a '%' in --name opens no field (write %% for a '%')";
    const std::string_view Name = Text.substr(At + 1, End - At - 1);
    At = End + 1;
    // "%%" adds to the pending literal, so "100%% %album%" becomes the literal "100% " and one
    // field.
    if (Name.empty()) {
      Literal += '%';
      continue;
    }
    const auto Known = std::find_if(Fields.begin(), Fields.end(), [Name](const auto& Each) { return Each.first == Name; });
    if (Known == Fields.end())
      return "unknown field '%" + std::string(Name) +
             "%' in --name (known: %albumartist% %artist% %album% %disc% %year% %folder%)";
    // Text gathered so far must go in before the field to keep the order; exchange also empties it
    // for the next run.
    if (!Literal.empty()) Pieces.push_back({std::exchange(Literal, {}), nullptr});
    Pieces.push_back({{}, Known->second});
  }
  if (!Literal.empty()) Pieces.push_back({std::move(Literal), nullptr});
  return TNameFormat(std::move(Pieces));
}

std::string TNameFormat::Apply(const TNameFields& Fields) const {
  std::string Name;
  for (const TPiece& Piece : FPieces) Name += Piece.Field ? Fields.*Piece.Field : Piece.Text;
  // Trimming sees only the finished name, so a field's own outer dashes go too, while separators
  // around an empty middle field stay.
  const auto Begin = Name.find_first_not_of(" -");
  if (Begin == std::string::npos) return {};
  return Name.substr(Begin, Name.find_last_not_of(" -") - Begin + 1);
}

}  // namespace corvane
