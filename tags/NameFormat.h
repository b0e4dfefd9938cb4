#pragma once

#include "tags/AlbumRules.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// A playlist name of the user's own making, as "%albumartist% - %year% -
// %album%": the fields %albumartist%, %artist%, %album%, %disc%, %year%
// and %folder% (see TNameFields), "%%" for a '%', and any other text as
// it is.
class TNameFormat {
public:
  // The format, or why Text is none: an unknown field, or a '%' that
  // opens no field.
  static std::variant<TNameFormat, std::string> Parse(std::string_view Text);

  // The name for Fields. Spaces and '-' that an empty field leaves at
  // either end go ("%artist% - %album%" without an artist gives the album
  // alone); empty when nothing is left. Not yet safe as a file name.
  std::string Apply(const TNameFields& Fields) const;

  bool operator==(const TNameFormat&) const = default;

private:
  // Literal text, or the field it names (a member of TNameFields).
  struct TPiece {
    std::string Text;
    std::string TNameFields::*Field = nullptr;
    bool operator==(const TPiece&) const = default;
  };
  explicit TNameFormat(std::vector<TPiece> Pieces) : FPieces(std::move(Pieces)) {}
  std::vector<TPiece> FPieces;
};

}  // namespace corvane
