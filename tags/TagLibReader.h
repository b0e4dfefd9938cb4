#pragma once

#include <string>

#include "tags/TrackTag.h"

namespace corvane {

// Reads the tags of every audio format in AudioExtensions() through TagLib:
// ID3v2.2/2.3/2.4, APEv2, Vorbis comments (FLAC, Ogg Vorbis, Opus, Speex,
// Ogg FLAC), MP4 atoms, ASF, RIFF INFO, and ID3v1 as the last resort; the
// ID3v2 tags of DSF and DSDIFF files are found by DsdTags.h. Matroska is
// listed but not read: a Unreadable miss, or NotAFile for no regular file.
//
// - The format follows the file's extension; any other name is Unreadable
//   without being looked at.
// - The entry is stat'ed first and only a regular file is opened (a named
//   pipe called x.flac is never opened); it is read with one descriptor,
//   in a few reads of the tag areas, and only with TTagDetail::WithDuration
//   does the audio's header get read for the length (whole seconds, rounded).
//   On a network or FUSE file system, where a close waits for the server,
//   a pool job closes it (CloseOnPool) and the read returns without it.
// - Texts are UTF-8 with white space and control bytes trimmed from both
//   ends; several values of one field are joined by ", ". The album artist
//   comes from TPE2, ALBUMARTIST, aART, APE "Album Artist" or
//   WM/AlbumArtist, else from the spellings "ALBUM ARTIST" and
//   "ALBUM_ARTIST" other taggers write; track and disc from "n/m" texts (TRCK, TPOS,
//   TRACKNUMBER, DISCNUMBER, trkn, disk), the disc total also from DISCTOTAL
//   or TOTALDISCS. Numbers below 1 count as none, but a hidden track 0; a
//   track number may start with a vinyl side's letter ("B2").
// - The file's richer tags are merged field by field, the format's main tag
//   first (ID3v2 before APE in MPEG files, Vorbis comments before ID3v2 in
//   FLAC). ID3v1 is read only when none of them holds a title, artist or
//   album; its bytes are read as UTF-8 where valid, else as Windows-1252.
// - A file TagLib cannot parse is a TTagMiss Unreadable with Errno 0; a
//   failed stat, open or read gives its errno, StorageFailed when
//   StorageFailed says so for the file's folder.
//
// Holds no state: any number of threads may read through one reader.
class TTagLibReader : public TTagReader {
public:
  TTagOutcome Read(const std::string& Path, TTagDetail Detail) const override;
  TTagOutcome ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const override;
  // The windows a read fills first: the front (16 KiB of a FLAC file, one
  // page of any other) and, for formats that may end in a tag (ID3v1, APE)
  // or when the duration is asked for, the last kilobyte.
  std::vector<TByteRange> RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                          TTagDetail Detail) const override;
};

}  // namespace corvane
