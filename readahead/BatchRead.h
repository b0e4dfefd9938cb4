#pragma once

#include <cstdint>
#include <vector>

namespace corvane {

// A piece of an open file to bring into memory.
struct TRangeRead {
  int Fd = -1;
  std::uint64_t Offset = 0;
  std::uint32_t Length = 0;
};

// Reads every range, and waits for them, through one io_uring submission per
// few dozen: the disk sees them all at once, and the kernel tells a virtual
// disk about a whole batch in one notification where a pread per range
// costs one each, which on a cold virtual disk was half the kernel's time.
// What is read goes to the page cache, where the caller's own reads then
// find it; the bytes themselves are thrown away. False when the kernel
// offers no io_uring (an old kernel, a sandbox that forbids it): nothing was
// read, and the caller's reads go to the disk as before.
bool ReadTogether(const std::vector<TRangeRead>& Reads);

// Whether ReadTogether can read on this thread, asked before opening what
// it would read.
bool CanReadTogether();

}  // namespace corvane
