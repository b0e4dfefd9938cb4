#pragma once

#include "findfile/SsFindFile.h"
#include "readahead/ReadAheadIo.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TReadAheadOptions {
  int Workers = 2;
  // Folders held ahead of the walk at most, listed or being listed.
  std::size_t FoldersAhead = 64;
  // The finder's masks, in the order it scans them; listings for them are
  // cut ahead, and tags are read from the files they match.
  std::vector<std::string> Masks;
  bool ReadTags = true;
  std::shared_ptr<TReadAheadIo> Io;  // the plain file system when empty
};

// How often the read-ahead could answer, for tests and the benchmark.
struct TReadAheadCounts {
  long ListingsTaken = 0;
  long TagsTaken = 0;
  long Misses = 0;  // asked, but nothing usable: the caller did the work itself
};

// Lists folders and reads tags ahead of a walk, on a few worker threads,
// nearest first in walk order. It learns the walk's order by listing the
// folders it is asked for and queueing their subfolders right behind them.
// Every answer is checked against the file system before it is given: a
// folder or file whose stamp moved since it was read is a miss, and the
// caller then does what it does without a read-ahead.
//
// Stop (also by destruction) returns at once: workers still inside a slow
// call are left to finish it on their own and never touch the caller again.
class TReadAhead : public TListingSource {
public:
  explicit TReadAhead(TReadAheadOptions Options);
  ~TReadAhead() override;
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The walk has reached Dir (ending with "/") and wants its entries for
  // Pattern. Folders the prediction passed over are dropped.
  TTakenListing Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) override;

  // Like Take for a folder the walk has reached or just left, without
  // moving the walk's place.
  TTakenListing Look(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting);

  // The tag of Name in the folder Dir when it was read ahead and neither has
  // changed since; nothing tells the caller to read it itself.
  std::optional<TTagText> Tag(const std::string& Dir, const std::string& Name, const TKeepWaiting& KeepWaiting);

  void Stop();

  TReadAheadCounts Counts() const;

  struct TShared;

private:
  std::shared_ptr<TShared> FShared;
};
