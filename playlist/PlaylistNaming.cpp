/*
 * Builds a playlist's base name, without extension, from a folder path or two raw tag fields;
 * PlaylistName chooses between them.
 */
#include "playlist/PlaylistNaming.h"

#include "tags/TagText.h"

namespace corvane {

namespace {

std::string SafeNamePart(std::string_view Field) {
  std::string Part = TagFieldText(Field);
  for (char& C : Part)
    if (C == '/') C = '_';
  return Part;
}

}  // namespace

std::string decodepath(std::string_view Folder) {
  // The last character goes unchecked, so Folder must end with "/": "music/Album/" becomes
  // "music/Album", then "Album".
  if (!Folder.empty()) Folder.remove_suffix(1);
  const auto Slash = Folder.rfind('/');
  return std::string(Slash == std::string_view::npos ? Folder : Folder.substr(Slash + 1));
}

std::string MakeTagName(std::string_view Artist, std::string_view Album) {
  return SafeNamePart(Artist) + std::string(EmptyTagName) + SafeNamePart(Album);
}

std::string PlaylistName(TNaming Naming, std::string_view TagName, std::string_view Folder) {
  // Two empty fields join to exactly EmptyTagName, so one comparison finds them.
  if (Naming == TNaming::ByTags && TagName != EmptyTagName) return std::string(TagName);
  std::string Name = decodepath(Folder);
  return Name.empty() ? "root" : Name;
}

}  // namespace corvane
