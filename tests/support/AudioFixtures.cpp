/*
 * Builds minimal audio files byte by byte in strings, one builder to a format, and writes tags and
 * covers into files on disk through TagLib. The builders share helpers that emit integers in
 * either byte order and wrap a finished body in a page, atom or chunk, so lengths are taken from
 * bytes already built. The DSF and DSDIFF builders take ready tag bytes, which Id3v2Bytes can
 * supply. TagAudioFile and AddCover open a path instead, so the built bytes must be on disk before
 * they are called.
 */
#include "AudioFixtures.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace {

// ---- Bytes ----

void PutLe(std::string& Out, std::uint64_t Value, int Bytes) {
  // Lowest byte first: 0x1234 in 2 bytes gives 34 12. Bytes may be at most 8, as shifting a 64-bit
  // value by 64 or more is undefined.
  for (int I = 0; I < Bytes; ++I) Out += static_cast<char>((Value >> (8 * I)) & 0xFF);
}

void PutBe(std::string& Out, std::uint64_t Value, int Bytes) {
  // Bytes may exceed 8 here: M4aAudio asks for runs of 12 zero bytes, and the places above the
  // eighth are written as 0 rather than by an undefined shift.
  for (int I = Bytes - 1; I >= 0; --I) Out += static_cast<char>(I < 8 ? (Value >> (8 * I)) & 0xFF : 0);
}

// ---- Ogg ----

enum : std::uint8_t { FirstPage = 0x02, LastPage = 0x04 };

// One page holding whole packets.
std::string OggPage(std::uint8_t Flags, std::uint64_t Granule, std::uint32_t Sequence,
                    std::initializer_list<std::string> Packets) {
  std::string Lacing, Body;
  for (const auto& Packet : Packets) {
    std::size_t Left = Packet.size();
    // A packet's length is a run of 255s ended by a smaller value, which also marks the packet's
    // end. So 300 bytes give 255, 45, and exactly 255 bytes give 255, 0.
    for (; Left >= 255; Left -= 255) Lacing += '\xFF';
    Lacing += static_cast<char>(Left);
    Body += Packet;
  }
  std::string Page = "OggS";
  Page += '\0';
  Page += static_cast<char>(Flags);
  PutLe(Page, Granule, 8);
  PutLe(Page, 0x436F7276, 4);  // stream serial number
  PutLe(Page, Sequence, 4);
  PutLe(Page, 0, 4);           // checksum, filled in below
  // The segment count is a single byte, so the packets of one page may need no more than 255
  // lacing values together.
  Page += static_cast<char>(Lacing.size());
  Page += Lacing + Body;
  const std::uint32_t Crc = fixture::OggPageCrc(Page);
  // The checksum covers the whole page with its own field zero, so it can only be patched in
  // afterwards. The field starts at 22: 4 for the marker, 1 version, 1 flags, 8 granule, 4 serial,
  // 4 sequence.
  for (int I = 0; I < 4; ++I) Page[22 + I] = static_cast<char>((Crc >> (8 * I)) & 0xFF);
  return Page;
}

// Appends the comment body that Vorbis and Opus share: a vendor string after its length, then a
// count of 0. Vorbis wants a framing byte after it and Opus does not, so the Vorbis caller adds
// that itself.
std::string WithVendor(std::string Head) {
  const std::string Vendor = "fixture";
  PutLe(Head, Vendor.size(), 4);
  Head += Vendor;
  PutLe(Head, 0, 4);  // no comments
  return Head;
}

// ---- MP4 ----

std::string Atom(const char* Type, const std::string& Body) {
  std::string Out;
  // The size counts its own 4 bytes and the 4 of the type, so an empty body gives 8. Type must be
  // exactly four characters for that to hold.
  PutBe(Out, 8 + Body.size(), 4);
  return Out + Type + Body;
}

}  // namespace

std::string fixture::MpegAudio(int Seconds) {
  // 417 bytes a frame at 128 kbit/s and 44.1 kHz, 1152 samples each; the
  // bytes after each header are silence enough for a tag reader.
  std::string Frame = "\xFF\xFB\x90\x00";
  // The literal ends at its zero byte, so Frame holds three bytes until this fills in the fourth
  // header byte along with the rest of the frame.
  Frame.resize(417, '\0');
  // The division rounds down and the 1 makes up for it: one second gives 38 + 1 = 39 frames, or
  // 44928 samples. Zero seconds still gives one frame.
  const int Frames = Seconds * 44100 / 1152 + 1;
  std::string Out;
  for (int I = 0; I < Frames; ++I) Out += Frame;
  return Out;
}

std::string fixture::FlacAudio(int Seconds) {
  std::string Out = "fLaC";
  Out += '\x80';  // the last metadata block, STREAMINFO
  // The block length must match what follows: 2 + 2 + 3 + 3 + 8 + 16 = 34 bytes.
  PutBe(Out, 34, 3);
  PutBe(Out, 4096, 2);  // least and most samples a block
  PutBe(Out, 4096, 2);
  PutBe(Out, 0, 3);     // frame sizes unknown
  PutBe(Out, 0, 3);
  // 20 bits rate, 3 bits channels - 1, 5 bits bits per sample - 1, 36 bits samples.
  const std::uint64_t Packed = (std::uint64_t{44100} << 44) | (std::uint64_t{1} << 41) | (std::uint64_t{15} << 36) |
                               static_cast<std::uint64_t>(Seconds) * 44100;
  // The shifts are the widths of the fields to the right: the rate sits above 3 + 5 + 36 = 44
  // bits, the channels above 41, the sample size above 36. Together they fill the 8 bytes exactly.
  PutBe(Out, Packed, 8);
  Out += std::string(16, '\0');  // no MD5 of the audio
  Out += std::string("\xFF\xF8\x69\x08", 4) + std::string(60, '\0');
  return Out;
}

std::string fixture::OggVorbisAudio(int Seconds) {
  std::string Id = "\x01vorbis";
  PutLe(Id, 0, 4);       // version
  Id += '\x02';          // channels
  PutLe(Id, 44100, 4);
  PutLe(Id, 0, 4);       // bit rates: maximum, nominal, minimum
  PutLe(Id, 128000, 4);
  PutLe(Id, 0, 4);
  // Each half of the byte is a power of two: the low 8 gives 256 and the high 11 gives 2048.
  Id += '\xB8';          // block sizes 256 and 2048
  Id += '\x01';          // framing
  const std::string Comments = WithVendor("\x03vorbis") + "\x01";
  const std::string Setup = "\x05vorbis" + std::string(32, '\0');
  // Sequence numbers run on from page to page, and the identification packet has the first page to
  // itself. The last page's granule is the total sample count, which is what tells the length: 3
  // seconds give 132300.
  return OggPage(FirstPage, 0, 0, {Id}) + OggPage(0, 0, 1, {Comments, Setup}) +
         OggPage(LastPage, static_cast<std::uint64_t>(Seconds) * 44100, 2, {std::string(40, '\0')});
}

std::string fixture::OpusAudio(int Seconds) {
  constexpr int PreSkip = 312;
  std::string Head = "OpusHead";
  Head += '\x01';  // version
  Head += '\x02';  // channels
  PutLe(Head, PreSkip, 2);
  PutLe(Head, 48000, 4);
  PutLe(Head, 0, 2);  // output gain
  Head += '\0';       // channel mapping family
  // Opus granules count at 48 kHz and include the samples skipped at the start, so PreSkip is
  // added to keep the length exact: one second ends at 48312.
  return OggPage(FirstPage, 0, 0, {Head}) + OggPage(0, 0, 1, {WithVendor("OpusTags")}) +
         OggPage(LastPage, static_cast<std::uint64_t>(Seconds) * 48000 + PreSkip, 2, {std::string(40, '\0')});
}

std::string fixture::M4aAudio(int Seconds) {
  std::string FileType = "M4A ";
  PutBe(FileType, 0, 4);
  FileType += "M4A mp42isom";

  std::string MovieHeader;
  PutBe(MovieHeader, 0, 4 + 4 + 4);  // version, flags, creation, modification
  PutBe(MovieHeader, 1000, 4);       // time scale
  PutBe(MovieHeader, static_cast<std::uint64_t>(Seconds) * 1000, 4);
  PutBe(MovieHeader, 0x00010000, 4); // rate
  PutBe(MovieHeader, 0x0100, 2);     // volume
  // Reserved bytes, the matrix and the predefined fields, all zero. They keep the next track
  // number at its fixed place and the body at 100 bytes.
  MovieHeader += std::string(10 + 36 + 24, '\0');
  PutBe(MovieHeader, 2, 4);          // next track

  std::string MediaHeader;
  PutBe(MediaHeader, 0, 12);
  PutBe(MediaHeader, 44100, 4);
  // The length in this header's own time scale. It must agree with the movie header: 3 seconds are
  // 3000 there and 132300 here.
  PutBe(MediaHeader, static_cast<std::uint64_t>(Seconds) * 44100, 4);
  PutBe(MediaHeader, 0, 4);

  std::string Handler;
  PutBe(Handler, 0, 8);
  Handler += "soun" + std::string(12, '\0') + std::string(1, '\0');

  std::string Entry;
  PutBe(Entry, 0, 6);
  PutBe(Entry, 1, 2);       // data reference
  PutBe(Entry, 0, 8);       // version, revision, vendor
  PutBe(Entry, 2, 2);       // channels
  PutBe(Entry, 16, 2);      // bits per sample
  PutBe(Entry, 0, 4);       // compression, packet size
  // The rate is 16.16 fixed point. The unsigned literal matters, since 44100 shifted by 16 is
  // 2890137600, too large for a signed 32-bit int.
  PutBe(Entry, 44100u << 16, 4);
  std::string SampleDescriptions;
  PutBe(SampleDescriptions, 0, 4);
  PutBe(SampleDescriptions, 1, 4);
  SampleDescriptions += Atom("mp4a", Entry);

  const std::string Track =
      Atom("trak", Atom("mdia", Atom("mdhd", MediaHeader) + Atom("hdlr", Handler) +
                                    Atom("minf", Atom("stbl", Atom("stsd", SampleDescriptions)))));
  return Atom("ftyp", FileType) + Atom("moov", Atom("mvhd", MovieHeader) + Track) + Atom("mdat", std::string(64, '\0'));
}

// Only the size field changes; Bytes does not grow, so the caller has to make the file Size bytes
// long. Without an "mdat" atom nothing happens.
void fixture::StretchMediaData(std::string& Bytes, std::size_t Size) {
  const std::size_t At = Bytes.rfind("mdat");
  if (At == std::string::npos || At < 4) return;
  // The atom starts 4 bytes before its type. If that is offset 400 and Size is 1000000, the atom's
  // size becomes 999600. Size must lie past the atom's start, and the result must fit in 32 bits.
  const std::size_t AtomSize = Size - (At - 4);
  for (int I = 0; I < 4; ++I) Bytes[At - 4 + static_cast<std::size_t>(I)] = static_cast<char>((AtomSize >> (8 * (3 - I))) & 0xFF);
}

namespace {

// Returns the bytes where PutLe appends them, so that the DSF chunks can be put together in one
// expression. Bytes may be at most 8.
std::string LittleEndian(std::uint64_t Value, int Bytes) {
  std::string Out;
  for (int I = 0; I < Bytes; ++I) Out += static_cast<char>((Value >> (8 * I)) & 0xFF);
  return Out;
}

std::string BigEndian(std::uint64_t Value, int Bytes) {
  std::string Out;
  for (int I = Bytes - 1; I >= 0; --I) Out += static_cast<char>((Value >> (8 * I)) & 0xFF);
  return Out;
}

constexpr std::uint64_t DsdRate = 2822400;

std::string DsdiffChunk(const std::string& Id, const std::string& Data) {
  // The size leaves out the 12 bytes of header and the padding that keeps chunks at even lengths:
  // 5 bytes of data are written as size 5 and take up 18 bytes.
  return Id + BigEndian(Data.size(), 8) + Data + (Data.size() % 2 ? std::string(1, '\0') : std::string());
}

}  // namespace

namespace fixture {

std::string DsfAudio(int Seconds, const std::string& Id3v2) {
  const std::string Audio(8192, '\x69');  // two blocks of DSD silence
  // The 52 is the length of this whole chunk, its 12 header bytes included. The sample count
  // follows Seconds, while the audio stays at one 4096-byte block for each of the two channels.
  const std::string Format = "fmt " + LittleEndian(52, 8) + LittleEndian(1, 4) + LittleEndian(0, 4) +
                             LittleEndian(2, 4) + LittleEndian(2, 4) + LittleEndian(DsdRate, 4) +
                             LittleEndian(1, 4) + LittleEndian(DsdRate * static_cast<std::uint64_t>(Seconds), 8) +
                             LittleEndian(4096, 4) + LittleEndian(0, 4);
  const std::string Data = "data" + LittleEndian(12 + Audio.size(), 8) + Audio;
  // An offset of 0 says there is no tag. Otherwise the tag follows the 28-byte header, the format
  // chunk and the data chunk: 28 + 52 + 8204 = 8284.
  const std::uint64_t TagAt = Id3v2.empty() ? 0 : 28 + Format.size() + Data.size();
  const std::uint64_t Total = 28 + Format.size() + Data.size() + Id3v2.size();
  return "DSD " + LittleEndian(28, 8) + LittleEndian(Total, 8) + LittleEndian(TagAt, 8) + Format + Data + Id3v2;
}

std::string DsdiffAudio(int Seconds, const std::string& Id3v2) {
  const std::string Sound =
      DsdiffChunk("FS  ", BigEndian(DsdRate, 4)) + DsdiffChunk("CHNL", BigEndian(2, 2) + "SLFTSRGT");
  std::string Body = "DSD " + DsdiffChunk("FVER", BigEndian(0x01050000, 4)) + DsdiffChunk("PROP", "SND " + Sound);
  // The length is the sound's own: a second of stereo is 705,600 bytes.
  Body += DsdiffChunk("DSD ", std::string(DsdRate / 8 * 2 * static_cast<std::uint64_t>(Seconds), '\x69'));
  if (!Id3v2.empty()) Body += DsdiffChunk("ID3 ", Id3v2);
  // The outer size counts the form type "DSD " and all chunks with their padding, but not the 12
  // bytes in front of it.
  return "FRM8" + BigEndian(Body.size(), 8) + Body;
}

}  // namespace fixture

namespace {

// Texts as TagLib's property map names them; empty values left out.
TagLib::PropertyMap PropertiesOf(const TFixtureTexts& Texts) {
  TagLib::PropertyMap Map;
  const auto Put = [&Map](const char* Key, const std::string& Value) {
    // TagLib reads a std::string as Latin-1 unless told otherwise, which would garble names with
    // accents.
    if (!Value.empty()) Map.insert(Key, TagLib::StringList(TagLib::String(Value, TagLib::String::UTF8)));
  };
  Put("TITLE", Texts.Title);
  Put("ARTIST", Texts.Artist);
  Put("ALBUM", Texts.Album);
  Put("ALBUMARTIST", Texts.AlbumArtist);
  Put("TRACKNUMBER", Texts.TrackNumber);
  Put("DISCNUMBER", Texts.DiscNumber);
  Put("DISCTOTAL", Texts.DiscTotal);
  Put("DATE", Texts.Date);
  return Map;
}

}  // namespace

std::string Id3v2Bytes(const TFixtureTexts& Texts) {
  TagLib::ID3v2::Tag Tag;
  Tag.setProperties(PropertiesOf(Texts));
  const TagLib::ByteVector Bytes = Tag.render();
  // The length is passed along because a rendered tag holds zero bytes, at which a plain C string
  // would end.
  return std::string(Bytes.data(), Bytes.size());
}

void TagAudioFile(const std::string& Path, TFixtureTag Tag, const TFixtureTexts& Texts) {
  const TagLib::PropertyMap Map = PropertiesOf(Texts);

  bool Saved = false;
  if (Tag == TFixtureTag::Native) {
    // FileRef picks the file class that suits the format. The false skips reading the audio
    // properties, which tagging does not need.
    TagLib::FileRef File(Path.c_str(), false);
    if (File.isNull()) throw std::runtime_error("TagLib cannot open " + Path);
    File.file()->setProperties(Map);
    Saved = File.save();
  } else {
    TagLib::MPEG::File File(Path.c_str(), false);
    if (Tag == TFixtureTag::Ape) {
      File.APETag(true)->setProperties(Map);
      // StripOthers removes the other kinds of tag from the file, and DoNotDuplicate keeps TagLib
      // from copying values between ID3v1 and ID3v2, so that one kind of tag remains.
      Saved = File.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                        TagLib::File::DoNotDuplicate);
    } else {
      File.ID3v2Tag(true)->setProperties(Map);
      Saved = File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                        Tag == TFixtureTag::Id3v23 ? TagLib::ID3v2::v3 : TagLib::ID3v2::v4,
                        TagLib::File::DoNotDuplicate);
    }
  }
  if (!Saved) throw std::runtime_error("TagLib cannot tag " + Path);
}

std::uint32_t fixture::OggPageCrc(std::string_view Page) {
  static const auto Table = [] {
    std::array<std::uint32_t, 256> T{};
    for (std::uint32_t I = 0; I < 256; ++I) {
      // Each entry is the remainder of one byte taken top bit first. For 1, seven shifts bring the
      // bit to the top and the eighth drops it and leaves 0x04C11DB7. The table is built once, at
      // the first call.
      std::uint32_t R = I << 24;
      for (int J = 0; J < 8; ++J) R = (R & 0x80000000u) ? (R << 1) ^ 0x04C11DB7u : (R << 1);
      T[I] = R;
    }
    return T;
  }();
  std::uint32_t Crc = 0;
  for (unsigned char C : Page) Crc = (Crc << 8) ^ Table[((Crc >> 24) ^ C) & 0xFF];
  return Crc;
}

std::string CoverPicture(std::size_t Size) {
  std::string Picture(Size, '\0');
  // Neighbours differ by 37 modulo 256: 11, 48, 85 and so on. As 37 is odd, all 256 values come up
  // before the pattern repeats.
  for (std::size_t I = 0; I < Size; ++I) Picture[I] = static_cast<char>((I * 37 + 11) & 0xFF);
  return Picture;
}

void AddCover(const std::string& Path, std::size_t Size) {
  const std::string Bytes = CoverPicture(Size);
  const TagLib::ByteVector Picture(Bytes.data(), static_cast<unsigned int>(Bytes.size()));
  // Stays false for a path with none of the three endings, which are matched in lower case, so
  // such a path ends in the throw below.
  bool Saved = false;
  if (Path.ends_with(".mp3")) {
    TagLib::MPEG::File File(Path.c_str(), false);
    auto* Frame = new TagLib::ID3v2::AttachedPictureFrame;
    Frame->setMimeType("image/jpeg");
    Frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    Frame->setPicture(Picture);
    // The tag takes ownership of the frame, so it must not be deleted here. The same goes for the
    // picture given to the FLAC file.
    File.ID3v2Tag(true)->addFrame(Frame);
    Saved = File.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4,
                      TagLib::File::DoNotDuplicate);
  } else if (Path.ends_with(".flac")) {
    TagLib::FLAC::File File(Path.c_str(), false);
    auto* Block = new TagLib::FLAC::Picture;
    Block->setMimeType("image/jpeg");
    Block->setType(TagLib::FLAC::Picture::FrontCover);
    Block->setData(Picture);
    File.addPicture(Block);
    Saved = File.save();
  } else if (Path.ends_with(".m4a")) {
    TagLib::MP4::File File(Path.c_str(), false);
    const TagLib::MP4::CoverArt Cover(TagLib::MP4::CoverArt::JPEG, Picture);
    File.tag()->setItem("covr", TagLib::MP4::CoverArtList().append(Cover));
    Saved = File.save();
  }
  if (!Saved) throw std::runtime_error("TagLib cannot add a cover to " + Path);
}
