#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// An ID3v2 tag's header, the ten bytes before its frames.
struct TId3v2Header {
  int Version = 0;  // 2, 3 or 4
  std::uint8_t Flags = 0;
  long BodySize = 0;  // the frames and padding after the header
};

// The header in Bytes, when they are one.
std::optional<TId3v2Header> ParseId3v2Header(const char* Bytes, long Length);

// Reads Length bytes at Offset of the tag's body into To; fewer when the
// file ends or a read fails.
using TReadBodyAt = std::function<long(char* To, long Offset, long Length)>;

// Reads the body of the tag Header heads into To (BodySize bytes, zero
// before the call) frame by frame, leaving unread the pictures (APIC
// frames without compression or other frame flags) of at least
// LeastSkipped bytes: their payloads stay zero, and their sizes are added
// to Skipped in order. A cover is often hundreds of kilobytes where the
// rest of the tag is a few hundred bytes, and nothing the run needs is in
// it. Padding is left unread too. Tags whose frames cannot be walked
// without undoing unsynchronisation (version 2.2, unsynchronised or with
// an extended header) are read whole, as is everything from a frame header
// that does not look like one or from a compressed frame or one with a data
// length indicator, whose payload TagLib may read past the frame's size.
// False when a read came back short.
bool ReadId3v2BodyLeavingPictures(const TId3v2Header& Header, char* To, const TReadBodyAt& Read,
                                  long LeastSkipped, std::vector<long>& Skipped);

}  // namespace corvane
