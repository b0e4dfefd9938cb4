#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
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

// What reading a tag's body leaving its pictures gave.
struct TId3v2Body {
  // The body from its start: every frame walked, pictures as zeros, ending
  // where the padding starts (with ten zero bytes of it, which a reader
  // takes for padding and a footer's size may be taken off) and never
  // longer than the most asked for.
  std::string Bytes;
  // The payload sizes of the pictures left as zeros, in order.
  std::vector<long> PicturesLeft;
  // How many frames of the texts the run uses (TIT2, TPE1, TALB, TPE2,
  // TRCK, TPOS, TXXX) the walk went past, when it walked every frame in
  // Bytes; none when part was read as it is.
  std::optional<int> NamingFrames;
  // Padding after the frames was not read.
  bool LeftPadding = false;
  // False when a read came back short.
  bool Complete = true;
};

// Reads the body of the tag Header heads (BodySize bytes, MostBytes at
// most) frame by frame, leaving unread the pictures (APIC frames without
// compression or other frame flags) of at least LeastSkipped bytes, the
// chapters (CHAP and CTOC frames, which a hostile file nests without end)
// and the padding. A cover is often hundreds of kilobytes where the rest of
// the tag is a few hundred bytes, and nothing the run needs is in it; a
// damaged or hostile tag may declare hundreds of megabytes of either.
// Tags whose frames cannot be walked without undoing unsynchronisation
// (version 2.2, unsynchronised or with an extended header) are read whole,
// as is everything from a frame header that does not look like one or from
// a compressed frame or one with a data length indicator, whose payload
// TagLib may read past the frame's size. Frame sizes are read as TagLib
// reads them, plain integers in a version 2.4 tag included.
TId3v2Body ReadId3v2BodyLeavingPictures(const TId3v2Header& Header, const TReadBodyAt& Read, long LeastSkipped,
                                        long MostBytes);

}  // namespace corvane
