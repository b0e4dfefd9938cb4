#pragma once

#include <string>
#include <string_view>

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

// One ID3v1 text field as shown text: cut at its first NUL, trimmed, bytes
// outside UTF-8 sequences read as Windows-1252 (a character cut by the end
// of a field filled to its last byte is dropped), and control bytes made
// '_', so it fits on one playlist line.
std::string TagFieldText(std::string_view Field);

// Whether a tag text may end inside a character: taggers that put UTF-8 into
// the fixed-length fields cut a text that is too long at the field's end.
enum class TTagTextEnd { Complete, MayBeCut };

// Valid UTF-8 sequences pass unchanged; every byte outside them is taken as
// Windows-1252 and converted. A text that MayBeCut, holds UTF-8 beyond ASCII
// and is valid but for a sequence its end cut short loses that sequence.
std::string ToUtf8FromTagText(std::string_view Text, TTagTextEnd End = TTagTextEnd::Complete);

}  // namespace corvane
