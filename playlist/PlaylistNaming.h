#pragma once

#include <string>
#include <string_view>

#include "tags/TagText.h"

namespace corvane {

// How a folder's playlist is named.
enum class TNaming {
  ByTags,   // "artist - album" of the folder's last readable tag, else the folder's name
  ByFolder, // always the folder's name
};

// The text that stands for "no artist and no album": a tag name equal to it
// gives way to the folder's name.
inline constexpr std::string_view EmptyTagName = " - ";

// The folder's own name: 'music/Album/' gives 'Album', '/' gives ''.
std::string decodepath(std::string_view Folder);

// "artist - album" from two raw ID3v1 fields, made safe to use as a file
// name: each field ends at its first NUL and is trimmed, bytes outside UTF-8
// sequences are read as Windows-1252 (a character cut by the end of a field
// filled to its last byte is dropped), and '/' or control bytes become '_',
// so a tag can never steer the playlist into another folder.
std::string MakeTagName(std::string_view Artist, std::string_view Album);

// The base name of a folder's playlist: the tag name when naming by tags and
// the tag holds an artist or album, else the folder's own name; "root" when
// that name is empty (the file-system root).
std::string PlaylistName(TNaming Naming, std::string_view TagName, std::string_view Folder);

}  // namespace corvane
