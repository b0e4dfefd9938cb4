#include "tags/Id3v2Pictures.h"

#include <cstring>

namespace corvane {

namespace {

constexpr long kHeaderSize = 10;
constexpr std::uint8_t kUnsynchronised = 0x80;
constexpr std::uint8_t kExtendedHeader = 0x40;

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

// Frame identifiers are four capital letters or digits.
bool IsFrameId(const unsigned char* At) {
  for (int I = 0; I < 4; ++I)
    if (!((At[I] >= 'A' && At[I] <= 'Z') || (At[I] >= '0' && At[I] <= '9'))) return false;
  return true;
}

}  // namespace

std::optional<TId3v2Header> ParseId3v2Header(const char* Bytes, long Length) {
  const auto* At = reinterpret_cast<const unsigned char*>(Bytes);
  if (Length != kHeaderSize || std::memcmp(At, "ID3", 3) != 0 || At[3] < 2 || At[3] > 4 || At[4] == 0xFF)
    return std::nullopt;
  const std::optional<long> Size = Syncsafe(At + 6);
  if (!Size) return std::nullopt;
  return TId3v2Header{At[3], At[5], *Size};
}

bool ReadId3v2BodyLeavingPictures(const TId3v2Header& Header, char* To, const TReadBodyAt& Read,
                                  long LeastSkipped, std::vector<long>& Skipped) {
  const long Size = Header.BodySize;
  long At = 0;
  const bool Walkable = (Header.Version == 3 || Header.Version == 4) &&
                        (Header.Flags & (kUnsynchronised | kExtendedHeader)) == 0;
  while (Walkable && Size - At >= kHeaderSize) {
    if (Read(To + At, At, kHeaderSize) != kHeaderSize) return false;
    const auto* Frame = reinterpret_cast<const unsigned char*>(To + At);
    // Padding: a reader stops at its first zero byte.
    if (Frame[0] == 0) return true;
    const std::optional<long> Payload = Header.Version == 4 ? Syncsafe(Frame + 4) : BigEndian(Frame + 4);
    At += kHeaderSize;
    // Not a frame this walk understands: the rest is read as it is.
    if (!IsFrameId(Frame) || !Payload || *Payload > Size - At) break;
    // Such a frame may reach into a picture after it: from here on nothing is left.
    if (Frame[9] & FlagsReadingPastTheFrame(Header.Version)) break;
    const bool Picture = std::memcmp(Frame, "APIC", 4) == 0 && Frame[9] == 0 && *Payload >= LeastSkipped;
    if (Picture) Skipped.push_back(*Payload);
    else if (Read(To + At, At, *Payload) != *Payload) return false;
    At += *Payload;
  }
  return Read(To + At, At, Size - At) == Size - At;
}

}  // namespace corvane
