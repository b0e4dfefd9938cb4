#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/TrackTag.h"

namespace corvane {

// The artist part of an album whose tracks name different artists and no
// common album artist.
inline constexpr std::string_view VariousArtists = "Various Artists";

// "Artist - Album" as a person would name a folder's album, from the tags of
// all the folder's audio files (a file without a readable tag counts with
// empty texts). Texts are compared as the reader gave them (UTF-8,
// trimmed), except that letters match in either case, in every script ("The
// Beatles" and "the beatles" are one artist, "ÉTÉ" and "Été" one album), and
// an accented letter matches whether it was written as one character or as
// a letter and a combining mark; the name takes the spelling most of the
// files use (the first on a tie). Nothing here makes them safe as a file
// name.
//
// - Album: the album text that more than half of the files naming an album
//   name, when those are at least half of the folder (a half-tagged album
//   is still the album). None when no album has such a majority (a folder
//   of singles, two albums mixed, or files that name no album): the folder
//   is then named after itself.
// - Artist: taken from the files of that album only. The album artist when
//   every one of them that names an album artist names the same; else the
//   artist when every one that names an artist names the same; else the
//   lead artist they share once guests are left out ("Santana feat. Rob
//   Thomas", or a tag naming "Santana" and "Rob Thomas" as two values,
//   counts as Santana); else "Various Artists". When none names an
//   artist of either kind the name is the album alone.
// - Disc: when the album's files that name a disc all name the same disc N
//   and the set has more than one disc (N > 1, or a disc total above 1),
//   " (Disc N)" follows the album, unless the album text already names its
//   disc (see NamesItsDisc). Files of several discs in one folder hold the
//   whole set, so their album gets no disc.
std::optional<std::string> AlbumName(const std::vector<TTrackTag>& Tags);

// Whether an album text already says which disc it is: "disc", "disk" or
// "cd" (any case) starting a word, then optionally spaces, '-', '_', '#' or
// '.', then a number, or after at least one of those a Roman numeral (I, V,
// X), ending a word. "Disc 2", "CD2", "cd-1", "Disk II" do; "ABCD 2",
// "Discovery", "CDI" and "CD" alone do not.
bool NamesItsDisc(std::string_view Album);

// One key for texts a person reads as one name: letter case folded in every
// script and accents composed; bytes that are not UTF-8 fold their ASCII
// letters alone. File systems that compare names so (FAT, NTFS, SMB) take
// two names with one key as one file.
std::string FoldedText(std::string_view Text);

}  // namespace corvane
