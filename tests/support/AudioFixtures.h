#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The smallest files TagLib takes for each format, without any tag. Each
// holds a header that tells a length of Seconds (where the format has one)
// and a little filler for the audio, which is never decoded.
namespace fixture {
std::string MpegAudio(int Seconds);      // CBR 128 kbit/s MPEG-1 Layer III frames
std::string FlacAudio(int Seconds);      // "fLaC" and a STREAMINFO block
std::string OggVorbisAudio(int Seconds); // identification, comment and setup pages, one audio page
std::string OpusAudio(int Seconds);      // OpusHead, OpusTags, one audio page
std::string M4aAudio(int Seconds);       // ftyp, moov with one sound track, mdat
// DSD audio around an ID3v2 tag's bytes (none when empty): a DSF file
// whose header points at the tag after the audio, and a DSDIFF file that
// keeps it in an "ID3 " chunk. Both tell a length of Seconds at 2.8 MHz
// in stereo: the DSF header over a few bytes of audio, the DSDIFF file by
// its sound's real size (0 seconds: a few bytes).
std::string DsfAudio(int Seconds, const std::string& Id3v2);
std::string DsdiffAudio(int Seconds, const std::string& Id3v2);
// Makes the media data of an M4A file, its last atom, run to the end of a
// file Size bytes long, as in a real file megabytes long.
void StretchMediaData(std::string& Bytes, std::size_t Size);
// The checksum of one Ogg page, taken with its checksum field zeroed.
std::uint32_t OggPageCrc(std::string_view Page);
}  // namespace fixture

// Which tag TagAudioFile writes.
enum class TFixtureTag {
  Id3v23,  // ID3v2.3 (MPEG files)
  Id3v24,  // ID3v2.4, UTF-8 (MPEG files)
  Ape,     // APEv2 alone (MPEG files)
  Native,  // the format's own: Vorbis comments, MP4 atoms
};

// Texts as the tag stores them, keyed as TagLib names them ("TITLE",
// "ALBUMARTIST", "TRACKNUMBER" = "3/12", "DISCNUMBER", "DISCTOTAL"...).
// Empty values are left out.
struct TFixtureTexts {
  std::string Title, Artist, Album, AlbumArtist, TrackNumber, DiscNumber, DiscTotal;
  std::string Date = {};
};

// Writes Texts into the file at Path through TagLib, dropping any other
// tag TagLib writes there; throws when TagLib cannot.
void TagAudioFile(const std::string& Path, TFixtureTag Tag, const TFixtureTexts& Texts);

// Texts as an ID3v2.4 tag's bytes, rendered by TagLib, for formats that
// hold such a tag inside their own structure (DSF, DSDIFF).
std::string Id3v2Bytes(const TFixtureTexts& Texts);

// A cover's bytes: a pattern with no run of one byte and no text in it.
std::string CoverPicture(std::size_t Size);

// Adds CoverPicture(Size), typed JPEG, to the tags of the MP3 (ID3v2.4),
// FLAC or M4A file at Path, after what they hold; throws when TagLib cannot.
void AddCover(const std::string& Path, std::size_t Size);
