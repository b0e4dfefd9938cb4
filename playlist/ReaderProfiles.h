#pragma once

#include "playlist/PlaylistLayout.h"
#include "playlist/ReaderForm.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where a reader resolves a relative line.
enum class TReaderBase {
  PlaylistFolder,  // the folder the playlist is in
  MusicFolder,     // one folder for every playlist (the --relative-to one)
  WorkingFolder,   // wherever the reader was started: only absolute lines are safe
};

// How a program reads an M3U playlist, as far as whether an entry
// resolves goes. docs/READERS.md gives each reader's source.
struct TReadRules {
  // The extensions it lists at all; both when empty.
  std::vector<TPlaylistExtension> Extensions;
  // The encoding it assumes for each extension (iconv names).
  std::string M3uEncoding = "UTF-8";
  std::string M3u8Encoding = "UTF-8";
  // A CR before the LF stays part of the line.
  bool KeepsCarriageReturn = false;
  // A UTF-8 byte order mark stays part of the first line.
  bool KeepsByteOrderMark = false;
  // Spaces and tabs a line starts with are dropped.
  bool TrimsLeadingSpace = false;
  // Every line is a URL: "#" starts a fragment, "%XX" is decoded.
  bool LinesAreUrls = false;
  // "file://" URIs are understood.
  bool TakesFileUris = true;
  TReaderBase Base = TReaderBase::PlaylistFolder;
  // ".." parts are refused.
  bool RefusesParentParts = false;
  // Absolute paths outside the base are refused.
  bool RefusesOutsideBase = false;
  // "\" separates folders as "/" does.
  bool BackslashSeparates = false;
  // A name part that starts with a space or tab, or a folder's that ends
  // with a space, is not found, however the line writes it.
  bool LosesSpacedParts = false;
  // It reads no more than this many entries of a playlist.
  std::optional<int> MaxEntries;
};

// One reader's settings: how playlists are written for it (each unset
// field left as the other options make it) and how it reads them back.
struct TReaderProfile {
  std::string_view Name;
  std::string_view Readers;  // the programs it is for, as a person reads them
  std::optional<TPathStyle> Paths;
  std::optional<TPlaylistExtension> Extension;
  std::optional<TLineEnd> LineEnd;
  std::optional<TEntryStyle> Entries;
  TPathForm Form = TPathForm::Path;
  char Separator = '/';
  std::optional<std::string> Encoding;
  // The playlists should go to a central folder only (media servers that
  // import every playlist they find).
  bool CentralOnly = false;
  // The target is a FAT or exFAT card or stick.
  bool FatTarget = false;
  // The most entries a playlist may list for it.
  std::optional<int> MaxEntries;
  TReadRules Reads;
};

// The profile named Name, or none.
const TReaderProfile* FindReaderProfile(std::string_view Name);

// Every profile, in the order the documentation gives them.
const std::vector<TReaderProfile>& ReaderProfiles();

// The form the profile writes in, before any option given beside it.
TReaderForm ReaderFormOf(const TReaderProfile& Profile);

}  // namespace corvane
