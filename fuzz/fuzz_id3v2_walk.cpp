// The ID3v2 frame walk that leaves pictures unread: the first ten bytes
// as a tag header, the rest as its body (zeros past the input's end, as a
// sparse file gives them), with a small most-bytes bound.
#include "tags/Id3v2Pictures.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 10) return 0;
  const auto Header = corvane::ParseId3v2Header(reinterpret_cast<const char*>(Data), 10);
  if (!Header) return 0;
  const auto* Body = reinterpret_cast<const char*>(Data) + 10;
  const long Length = static_cast<long>(Size - 10);
  const auto Read = [&](char* To, long Offset, long Wanted) {
    if (Offset < 0 || Wanted < 0 || Offset + Wanted > Header->BodySize) std::abort();
    const long Have = std::clamp(Length - Offset, 0L, Wanted);
    if (Have > 0) std::memcpy(To, Body + Offset, static_cast<std::size_t>(Have));
    std::memset(To + Have, 0, static_cast<std::size_t>(Wanted - Have));
    return Wanted;
  };
  const corvane::TId3v2Body Read_ = corvane::ReadId3v2BodyLeavingPictures(*Header, Read, 64, 1 << 20);
  if (static_cast<long>(Read_.Bytes.size()) > std::min(Header->BodySize, 1L << 20)) std::abort();
  return 0;
}
