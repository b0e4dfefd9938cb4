/*
 * Finds the ID3v2 tag and the playing time in DSF and DSDIFF files, all during construction. Each
 * format has its own reader, which checks the container's front, works out the length when asked
 * to, and locates the tag; both then hand the tag's offset and upper limit to one shared step that
 * checks it and lets TagLib parse it. Damage is reported through setValid(false), while a missing
 * tag or an unknown length just leaves the matching pointer null.
 */
#include "tags/DsdTags.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/tbytevector.h>

#include <cstdint>
#include <optional>

namespace corvane {

namespace {

// The length alone: the run asks nothing else of DSD audio.
class TDsdProperties : public TagLib::AudioProperties {
public:
  explicit TDsdProperties(int Seconds) : TagLib::AudioProperties(Average), FSeconds(Seconds) {}
  int length() const override { return FSeconds; }
  int bitrate() const override { return 0; }
  int sampleRate() const override { return 0; }
  int channels() const override { return 0; }

private:
  int FSeconds;
};

// Starts at the highest byte, which is stored last. The cast to unsigned char keeps bytes from
// 0x80 up from sign-extending over the value. Callers must make sure Offset + Length lies within
// Bytes.
std::uint64_t LittleEndian(const TagLib::ByteVector& Bytes, unsigned Offset, unsigned Length) {
  std::uint64_t Value = 0;
  for (unsigned I = Length; I-- > 0;) Value = (Value << 8) | static_cast<unsigned char>(Bytes[Offset + I]);
  return Value;
}

std::uint64_t BigEndian(const TagLib::ByteVector& Bytes, unsigned Offset, unsigned Length) {
  std::uint64_t Value = 0;
  for (unsigned I = 0; I < Length; ++I) Value = (Value << 8) | static_cast<unsigned char>(Bytes[Offset + I]);
  return Value;
}

// Whole seconds, rounded, of Samples at Rate; none when either is unknown.
std::optional<int> Seconds(std::uint64_t Samples, std::uint64_t Rate) {
  if (Rate == 0 || Samples == 0) return std::nullopt;
  // Adding half the rate rounds to nearest: 7056000 samples at 2822400 are 2.5 seconds and give
  // 8467200 / 2822400 = 3.
  const std::uint64_t Whole = (Samples + Rate / 2) / Rate;
  // Larger values would not fit the int that length() returns.
  if (Whole > 0x7FFFFFFF) return std::nullopt;
  return static_cast<int>(Whole);
}

}  // namespace

TDsdFile::TDsdFile(TKind Kind, TagLib::IOStream* Stream, bool ReadProperties) : TagLib::File(Stream) {
  if (!isOpen()) {
    setValid(false);
    return;
  }
  if (Kind == TKind::Dsf)
    ReadDsf(ReadProperties);
  else
    ReadDsdiff(ReadProperties);
}

// Defined here, where ID3v2::Tag is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TDsdFile::~TDsdFile() = default;

TagLib::Tag* TDsdFile::tag() const { return FTag.get(); }

TagLib::AudioProperties* TDsdFile::audioProperties() const { return FProperties.get(); }

void TDsdFile::ReadId3v2At(long Offset, long Limit) {
  const long Header = static_cast<long>(TagLib::ID3v2::Header::size());
  // Subtracting from Limit avoids overflowing Offset. With a limit of 100 and a ten-byte header,
  // 90 is the last offset accepted; a limit below 10 turns the right side negative and refuses
  // every offset.
  if (Offset < 0 || Offset > Limit - Header) {
    setValid(false);
    return;
  }
  seek(Offset);
  const TagLib::ByteVector Bytes = readBlock(static_cast<unsigned long>(Header));
  if (Bytes.size() != static_cast<unsigned>(Header) || !Bytes.startsWith("ID3")) {
    setValid(false);
    return;
  }
  const TagLib::ID3v2::Header Parsed(Bytes);
  // The complete size counts the header and any footer too, so it is measured from Offset, not
  // from the end of the header.
  if (static_cast<long>(Parsed.completeTagSize()) > Limit - Offset) {
    setValid(false);
    return;
  }
  FTag = std::make_unique<TagLib::ID3v2::Tag>(this, Offset, TagLib::ID3v2::FrameFactory::instance());
}

void TDsdFile::ReadDsf(bool ReadProperties) {
  // "DSD ", its size (28), the file's size, the metadata's offset; then
  // "fmt ", its size and the fields up to the sample count.
  constexpr unsigned FrontSize = 28 + 44;
  const long Length = length();
  seek(0);
  const TagLib::ByteVector Front = readBlock(FrontSize);
  // The first 28 bytes are enough to find the tag, so a file too short for the whole "fmt " part
  // is still accepted.
  if (Front.size() < 28 || !Front.startsWith("DSD ") || LittleEndian(Front, 4, 8) != 28) {
    setValid(false);
    return;
  }
  if (ReadProperties && Front.size() == FrontSize && Front.containsAt("fmt ", 28)) {
    const auto Rate = LittleEndian(Front, 56, 4), Samples = LittleEndian(Front, 64, 8);
    if (const auto Whole = Seconds(Samples, Rate)) FProperties = std::make_unique<TDsdProperties>(*Whole);
  }
  const std::uint64_t Metadata = LittleEndian(Front, 20, 8);
  if (Metadata == 0) return;
  // Compared while unsigned: a huge 64-bit offset cast to long first could turn negative.
  if (Metadata > static_cast<std::uint64_t>(Length)) {
    setValid(false);
    return;
  }
  ReadId3v2At(static_cast<long>(Metadata), Length);
}

void TDsdFile::ReadDsdiff(bool ReadProperties) {
  const long Length = length();
  seek(0);
  const TagLib::ByteVector Form = readBlock(16);
  if (Form.size() != 16 || !Form.startsWith("FRM8") || !Form.containsAt("DSD ", 12)) {
    setValid(false);
    return;
  }
  std::uint64_t Rate = 0, Channels = 0, SoundBytes = 0;
  std::optional<long> TagAt, TagEnd;
  // Each step moves at least one chunk header on, so the walk ends.
  for (long At = 16; At <= Length - 12;) {
    seek(At);
    const TagLib::ByteVector Head = readBlock(12);
    if (Head.size() != 12) break;
    const std::uint64_t Size = BigEndian(Head, 4, 8);
    const long Data = At + 12;
    if (Size > static_cast<std::uint64_t>(Length - Data)) {
      setValid(false);
      return;
    }
    const TagLib::ByteVector Id = Head.mid(0, 4);
    if (Id == "ID3 ") {
      // Only noted here and parsed after the walk, so a damaged chunk further on rejects the file
      // first; of several such chunks the last one counts.
      TagAt = Data;
      TagEnd = Data + static_cast<long>(Size);
    } else if (Id == "DSD " || Id == "DST ") {
      // Only the size is needed, so the sound data itself is never read.
      SoundBytes = Size;
    } else if (Id == "PROP" && ReadProperties && Size >= 4 && Size <= 4096) {
      // "SND " and its own chunks, which hold the rate and the channels.
      seek(Data);
      const TagLib::ByteVector Prop = readBlock(static_cast<unsigned long>(Size));
      // Starts after the four-byte "SND " type. A short read fails the size comparison, so no
      // sub-chunk of it is used.
      for (unsigned Sub = 4; Prop.size() == Size && Sub + 12 <= Prop.size();) {
        const std::uint64_t SubSize = BigEndian(Prop, Sub + 4, 8);
        if (SubSize > Prop.size() - Sub - 12) break;
        if (Prop.containsAt("FS  ", Sub) && SubSize >= 4) Rate = BigEndian(Prop, Sub + 12, 4);
        if (Prop.containsAt("CHNL", Sub) && SubSize >= 2) Channels = BigEndian(Prop, Sub + 12, 2);
        // Odd sizes are followed by a pad byte: a 4-byte "FS  " at 4 leads to 20, a 5-byte one
        // would lead to 22.
        Sub += 12 + static_cast<unsigned>(SubSize) + static_cast<unsigned>(SubSize & 1);
      }
    }
    const std::uint64_t Next = static_cast<std::uint64_t>(Data) + Size + (Size & 1);
    // A last chunk of odd size may lack its pad byte; that ends the walk without marking the file
    // damaged.
    if (Next > static_cast<std::uint64_t>(Length)) break;
    At = static_cast<long>(Next);
  }
  if (Channels > 0) {
    // One bit per sample, shared among the channels: 1411200 bytes in stereo are 5644800 samples
    // each, 2 seconds at 2822400.
    if (const auto Whole = Seconds(SoundBytes * 8 / Channels, Rate)) FProperties = std::make_unique<TDsdProperties>(*Whole);
  }
  // The limit is the chunk's end, so a tag that claims more than its chunk is damaged even if the
  // file goes on.
  if (TagAt) ReadId3v2At(*TagAt, *TagEnd);
}

}  // namespace corvane
