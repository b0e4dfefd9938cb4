#pragma once

#include "base/KeepWaiting.h"
#include "findfile/ListingSnapshot.h"
#include <memory>
#include <string>

namespace corvane {

// What a listing source answers for one folder and pattern.
struct TTakenListing {
  enum class TKind {
    Ready,         // Listing holds the folder's entries
    ListYourself,  // nothing known: read the folder as usual
    Stopped,       // the wait was given up; the folder lists nothing
  };
  TKind Kind = TKind::ListYourself;
  std::shared_ptr<const TListingSnapshot> Listing;
};

// Hands the finder listings read elsewhere (ahead of the walk, for
// instance). A source may wait for a listing under way, calling KeepWaiting
// between short waits, and must stop waiting when it returns false.
class TListingSource {
public:
  virtual ~TListingSource() = default;
  virtual TTakenListing Take(const std::string& Dir, const std::string& Pattern, const TKeepWaiting& KeepWaiting) = 0;
};

}  // namespace corvane
