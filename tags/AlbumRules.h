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
//   is still the album), or when every file that names an album names it
//   and at least two do (5 tagged files beside 6 untagged ones). None when no album has such a majority (a folder
//   of singles, two albums mixed, or files that name no album): the folder
//   is then named after itself.
// - Artist: taken from the files of that album only. The album artist when
//   every one of them that names an album artist names the same; else the
//   artist when every one that names an artist names the same; else the
//   lead artist they share once guests are left out ("Santana feat. Rob
//   Thomas", or a tag naming "Santana" and "Rob Thomas" as two values,
//   counts as Santana); else the partner credited first that they share
//   ("Ana & Ben", "Ana x Ben", "Ana vs. Ben" count as Ana); else "Various
//   Artists". When none names an
//   artist of either kind the name is the album alone.
// - Disc: when the album's files that name a disc all name the same disc N
//   and the set has more than one disc (N > 1, or a disc total above 1),
//   " (Disc N)" follows the album, unless the album text already names its
//   disc (see NamesItsDisc). Else, when FolderName (the folder's own name)
//   names disc N ("CD2", "Disc 1 - Title", see DiscNamedIn) and no file of
//   the album names another disc or a set of one, N is the disc: a disc
//   without a total, or none at all, is what taggers leave on each disc of
//   a set. Files of several discs in one folder hold the whole set, so
//   their album gets no disc; so do albums that differ only in the disc
//   they name at their end ("Record (Disc 1)", "Record (Disc 2)"), which
//   count as one album, "Record".
std::optional<std::string> AlbumName(const std::vector<TTrackTag>& Tags, std::string_view FolderName = {});

// What AlbumName finds, before it is put into words.
struct TAlbum {
  std::string Album;                  // as most of its files spell it
  std::optional<std::string> Artist;  // the name's artist part; none when no file names one
  std::optional<std::string> TrackArtist;  // the artist all its files share, when they do
  std::optional<int> Disc;            // the disc of a set the folder holds
  bool NamesItsDisc = false;          // the album text says its disc already
  std::optional<int> Year;            // the year most of its files name
};
std::optional<TAlbum> AlbumOf(const std::vector<TTrackTag>& Tags, std::string_view FolderName = {});

// The key two names a person reads as one share (see AlbumName: any case,
// in any script, accents however encoded).
std::string NameKey(std::string_view Name);

// "Artist - Album (Disc N)" as AlbumName puts Album into words.
std::string AlbumNameOf(const TAlbum& Album);

// The fields a name format is made of, as today's rules find them. The
// album and its artists as AlbumOf finds them (Artist: the track artist
// the album's files share, else the album's artist); with no album the
// folder's name stands for the album and the artist of its singles (see
// NameOfSingles) for both artists. Empty when unknown.
struct TNameFields {
  std::string AlbumArtist, Artist, Album, Disc, Year, Folder;
};
TNameFields NameFieldsOf(const std::vector<TTrackTag>& Tags, std::string_view FolderName);

// The name of a folder AlbumName finds no album in (singles, podcast
// episodes) when at least two of its files name one artist and none names
// another (album artists first, then artists, matched as AlbumName
// matches them): "Artist - FolderName". None when FolderName already
// holds the artist, in any case, or is empty.
std::optional<std::string> NameOfSingles(const std::vector<TTrackTag>& Tags, std::string_view FolderName);

// The disc a folder's name says it holds, as NamesItsDisc finds it (the
// last one it names; Roman numerals read as numbers): "CD2", "Disc 1 -
// Title", "Disk II" give 2, 1, 2. None when it names no disc, or a number
// above 99 (a year).
std::optional<int> DiscNamedIn(std::string_view FolderName);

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
