#pragma once

#include "playlist/RunOptions.h"
#include "tags/TrackTag.h"

#include <atomic>

namespace corvane {

// The tag reader of whichever rules the next run uses, for a run that
// offers both on one engine (the window): the classic reader (ID3v1) or
// today's (every tag format). Chosen before a run starts; the read-ahead's
// workers may still be finishing a read of the last run meanwhile.
class TRulesTagReader : public TTagReader {
public:
  TRulesTagReader(const TTagReader& Classic, const TTagReader& Todays) : FClassic(Classic), FTodays(Todays) {}

  void Use(TCollectionRules Rules) { FRules = Rules; }

  TTagOutcome Read(const std::string& Path, TTagDetail Detail) const override { return Current().Read(Path, Detail); }
  TTagOutcome ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const override {
    return Current().ReadOpened(std::move(File), Path, Detail);
  }
  std::optional<std::string> CannotRead() const override { return Current().CannotRead(); }
  std::vector<TByteRange> RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                          TTagDetail Detail) const override {
    return Current().RangesReadFirst(Name, Size, Detail);
  }

private:
  const TTagReader& Current() const { return FRules == TCollectionRules::Classic ? FClassic : FTodays; }

  const TTagReader& FClassic;
  const TTagReader& FTodays;
  std::atomic<TCollectionRules> FRules = TCollectionRules::Classic;
};

}  // namespace corvane
