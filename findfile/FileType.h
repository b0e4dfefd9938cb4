#pragma once

#include <cstdint>
#include <initializer_list>

namespace corvane {

// File attributes as a one-byte set: bit n holds member n.
enum TFileAttr : std::uint8_t {
  ftReadOnly = 0,
  ftHidden = 1,
  ftSystem = 2,
  ftVolumeID = 3,
  ftDirectory = 4,
  ftArchive = 5,
  ftNormal = 6,
};

class TFileType {
public:
  constexpr TFileType() = default;
  constexpr TFileType(std::initializer_list<TFileAttr> Members) {
    for (TFileAttr M : Members) FBits |= Bit(M);
  }
  static constexpr TFileType FromByte(std::uint8_t Bits) { TFileType T; T.FBits = Bits; return T; }

  constexpr std::uint8_t Byte() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool Contains(TFileAttr M) const { return (FBits & Bit(M)) != 0; }
  constexpr void Include(TFileAttr M) { FBits |= Bit(M); }
  constexpr bool SharesMemberWith(TFileType Other) const { return (FBits & Other.FBits) != 0; }
  constexpr bool operator==(const TFileType&) const = default;

private:
  static constexpr std::uint8_t Bit(TFileAttr M) { return static_cast<std::uint8_t>(1u << M); }
  std::uint8_t FBits = 0;
};

// Local time as days since 30 December 1899 (fraction: time of day); 0 means none.
using TDateTime = double;

// Converts a file time (seconds and nanoseconds since the Unix epoch, UTC) to
// local time at two-second resolution; 0 outside 1980..2107 or when both
// parts are zero.
TDateTime FileTimeToDateTime(std::int64_t Seconds, std::int64_t Nanoseconds);

}  // namespace corvane
