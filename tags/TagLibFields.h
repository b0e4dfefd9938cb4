#pragma once

#include <optional>
#include <string>

#include "id3/Id3v1Tag.h"

namespace TagLib {
class PropertyMap;
class Tag;
}  // namespace TagLib

namespace corvane {

// What one of a file's TagLib tags holds of the texts the run uses, before
// they are merged with the file's other tags. Texts are UTF-8, trimmed;
// several values of one field are joined by ", "; numbers below 1 count as
// none, but for a track 0 (a hidden track). A track number may start with a
// vinyl side's letter ("A1", "b 3"), which becomes Side.
struct TTagFields {
  std::string Title, Artist, Album, AlbumArtist;
  std::optional<int> Track, Disc, DiscTotal;
  // The first artist value when there are several (see TTrackTag).
  std::optional<std::string> FirstOfArtists = std::nullopt;
  std::optional<int> Side = std::nullopt;  // the vinyl side of Track (see TTrackTag)
  std::optional<int> Year = std::nullopt;  // from DATE (TDRC, ©day, YEAR): its first four digits

  bool NamesTrack() const { return !Title.empty() || !Artist.empty() || !Album.empty(); }
  // Fills what is still empty from Other.
  void MergeFrom(const TTagFields& Other);
  bool operator==(const TTagFields&) const = default;
};

// The fields as TagLib's property map names them: TITLE, ARTIST, ALBUM,
// ALBUMARTIST (else ALBUM ARTIST or ALBUM_ARTIST), TRACKNUMBER and
// DISCNUMBER ("n/m"), DISCTOTAL or TOTALDISCS.
TTagFields FieldsOfProperties(const TagLib::PropertyMap& Properties);

// The same fields from any tag. ID3v2, Vorbis comments and MP4 atoms are
// read straight from their frames, fields and items, exactly as their
// property maps would give them: building a whole map for six keys cost a
// third of an MP3 file's read.
TTagFields FieldsOfTag(const TagLib::Tag& Tag);

// The naming fields of an ID3v1 block, read as the window reads them (see
// TagFieldText), and its ID3v1.1 track number as TagLib read it.
TTagFields FieldsOfId3v1(const TId3v1Block& Block, std::optional<int> Track);

}  // namespace corvane
