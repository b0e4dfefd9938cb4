#include "tags/Id3v2Pictures.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

constexpr long HeaderSize = 10;
constexpr std::uint8_t Unsynchronised = 0x80;
constexpr std::uint8_t ExtendedHeader = 0x40;

// Frame flags under which TagLib takes a frame's length from its payload
// and reads that much from the rest of the tag, past the frame's own size
// if the payload says so: compression (both versions) and a data length
// indicator (version 4).
std::uint8_t FlagsReadingPastTheFrame(int Version) { return Version == 4 ? 0x08 | 0x01 : 0x80; }

// Four bytes of seven bits each; none when a byte uses its eighth.
std::optional<long> Syncsafe(const unsigned char* At) {
  long Value = 0;
  for (int I = 0; I < 4; ++I) {
    if (At[I] & 0x80) return std::nullopt;
    Value = (Value << 7) | At[I];
  }
  return Value;
}

long BigEndian(const unsigned char* At) {
  return (static_cast<long>(At[0]) << 24) | (At[1] << 16) | (At[2] << 8) | At[3];
}

// The frames the run's texts come from.
bool IsNamingFrame(const unsigned char* Id) {
  for (const char* Naming : {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TPOS", "TXXX"})
    if (std::memcmp(Id, Naming, 4) == 0) return true;
  return false;
}

// Frame identifiers are four capital letters or digits.
bool IsFrameId(const unsigned char* At) {
  for (int I = 0; I < 4; ++I)
    if (!((At[I] >= 'A' && At[I] <= 'Z') || (At[I] >= '0' && At[I] <= '9'))) return false;
  return true;
}

}  // namespace

std::optional<TId3v2Header> ParseId3v2Header(const char* Bytes, long Length) {
  const auto* At = reinterpret_cast<const unsigned char*>(Bytes);
  if (Length != HeaderSize || std::memcmp(At, "ID3", 3) != 0 || At[3] < 2 || At[3] > 4 || At[4] == 0xFF)
    return std::nullopt;
  const std::optional<long> Size = Syncsafe(At + 6);
  if (!Size) return std::nullopt;
  return TId3v2Header{At[3], At[5], *Size};
}

TId3v2Body ReadId3v2BodyLeavingPictures(const TId3v2Header& Header, const TReadBodyAt& Read, long LeastSkipped,
                                        long MostBytes) {
  TId3v2Body Body;
  const long Size = Header.BodySize;
  const long Most = std::min(Size, MostBytes);
  // Bytes [At, At + Length) of the body as far as Most: read, or zeros.
  const auto Take = [&](long At, long Length, bool ReadBytes) {
    const long End = std::min(At + Length, Most);
    if (End <= At) return true;
    if (static_cast<long>(Body.Bytes.size()) < End) Body.Bytes.resize(static_cast<std::size_t>(End), '\0');
    return !ReadBytes || Read(Body.Bytes.data() + At, At, End - At) == End - At;
  };
  // Whether a frame header starts At, as TagLib tells one.
  const auto FrameIdAt = [&](long At) {
    unsigned char Id[4];
    return At >= 0 && Size - At >= 4 && Read(reinterpret_cast<char*>(Id), At, 4) == 4 && IsFrameId(Id);
  };
  const auto Failed = [&] {
    Body.Complete = false;
    return Body;
  };

  long At = 0;
  int Naming = 0;
  const bool Walkable = (Header.Version == 3 || Header.Version == 4) &&
                        (Header.Flags & (Unsynchronised | ExtendedHeader)) == 0;
  bool Walked = Walkable;
  while (Walkable && At < Most && Size - At >= HeaderSize) {
    unsigned char Frame[HeaderSize];
    if (Read(reinterpret_cast<char*>(Frame), At, HeaderSize) != HeaderSize) return Failed();
    // Padding: a reader stops at its first zero byte.
    if (Frame[0] == 0) {
      Take(At, HeaderSize, false);
      Body.LeftPadding = true;
      Body.NamingFrames = Naming;
      return Body;
    }
    std::optional<long> Payload = Header.Version == 4 ? Syncsafe(Frame + 4) : BigEndian(Frame + 4);
    // TagLib takes a version 2.4 size as a plain integer, as some taggers
    // write it, when only that size ends where another frame starts.
    if (Header.Version == 4 && Payload && *Payload > 127 && !FrameIdAt(At + HeaderSize + *Payload) &&
        FrameIdAt(At + HeaderSize + BigEndian(Frame + 4)))
      Payload = BigEndian(Frame + 4);
    // Not a frame this walk understands: the rest is read as it is.
    if (!IsFrameId(Frame) || !Payload || *Payload > Size - At - HeaderSize) {
      Walked = false;
      break;
    }
    // Such a frame may reach into a picture after it: from here on nothing is left.
    if (Frame[9] & FlagsReadingPastTheFrame(Header.Version)) {
      Walked = false;
      break;
    }
    Take(At, HeaderSize, false);
    std::memcpy(Body.Bytes.data() + At, Frame, static_cast<std::size_t>(std::min(HeaderSize, Most - At)));
    At += HeaderSize;
    const bool Whole = At + *Payload <= Most;
    const bool Picture = std::memcmp(Frame, "APIC", 4) == 0 && Frame[9] == 0 && *Payload >= LeastSkipped;
    if (Picture && Whole) Body.PicturesLeft.push_back(*Payload);
    // Chapters and their tables hold no text a playlist uses, and a file
    // may nest them without end, which TagLib follows a call a level.
    const bool Chapters = (std::memcmp(Frame, "CHAP", 4) == 0 || std::memcmp(Frame, "CTOC", 4) == 0) && Frame[9] == 0;
    if (!Take(At, *Payload, !Picture && !Chapters)) return Failed();
    if (Whole && IsNamingFrame(Frame)) ++Naming;
    At += *Payload;
  }
  if (!Take(At, Size - At, true)) return Failed();
  if (Walked) Body.NamingFrames = Naming;
  return Body;
}

}  // namespace corvane
