/*
 * Counts UTF-8 text in UTF-16 units and cuts a name until folder, name and extension fit the
 * limit, both stepping by lead byte alone.
 */
#include "playlist/WindowsPaths.h"

namespace corvane {

namespace {

// The byte length of the UTF-8 character Lead starts; 1 for a stray byte.
std::size_t CharacterBytes(unsigned char Lead) {
  if (Lead >= 0xF0 && Lead < 0xF8) return 4;
  // Bytes from 0xF8 up also land here and count as one stray byte.
  if (Lead >= 0xE0) return Lead < 0xF0 ? 3 : 1;
  if (Lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::size_t Utf16Units(std::string_view Utf8) {
  std::size_t Units = 0;
  for (std::size_t At = 0; At < Utf8.size();) {
    const std::size_t Bytes = CharacterBytes(static_cast<unsigned char>(Utf8[At]));
    Units += Bytes == 4 ? 2 : 1;
    At += Bytes;
  }
  return Units;
}

std::optional<std::string> NameWithinWindowsPath(std::string_view FolderFromRoot, const std::string& Name,
                                                 std::string_view Extension) {
  const std::size_t Around = Utf16Units(FolderFromRoot) + Utf16Units(Extension);
  if (Around + Utf16Units(Name) <= MaxWindowsPathUnits) return Name;
  // With 248 units around it, a name still gets its minimum of 8; with 249 there is none.
  if (Around + MinNameUnits > MaxWindowsPathUnits) return std::nullopt;
  const std::size_t Room = MaxWindowsPathUnits - Around;
  std::size_t Units = 0, At = 0;
  while (At < Name.size()) {
    const std::size_t Bytes = CharacterBytes(static_cast<unsigned char>(Name[At]));
    const std::size_t Takes = Bytes == 4 ? 2 : 1;
    // With 204 units around, Room is 52: at 51 used, a four-byte character is left out whole.
    if (Units + Takes > Room || At + Bytes > Name.size()) break;
    Units += Takes;
    At += Bytes;
  }
  std::string Cut = Name.substr(0, At);
  // Windows drops a name's closing dots and spaces.
  while (!Cut.empty() && (Cut.back() == ' ' || Cut.back() == '.')) Cut.back() = '_';
  // Each underscore took the place of one unit, so the name still fits.
  return Cut;
}

}  // namespace corvane
