/*
 * Puts a folder's tracks into play order by building a sort key from each tag and falling back to
 * the file names when two keys tie. Sorting calls the pairwise comparison, which looks at the keys
 * first, then at the names with digit runs as numbers, then at the listing order. The functions
 * here keep no state between calls.
 */
#include "tags/TrackOrder.h"

#include "findfile/DirListing.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace corvane {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

unsigned char UpperAscii(char C) {
  const auto Byte = static_cast<unsigned char>(C);
  return Byte >= 'a' && Byte <= 'z' ? static_cast<unsigned char>(Byte - 'a' + 'A') : Byte;
}

// The run of digits at At without its leading zeros; At moves past the run.
std::string_view DigitRun(std::string_view Text, std::size_t& At) {
  const std::size_t Start = At;
  while (At < Text.size() && IsDigit(Text[At])) ++At;
  std::string_view Run = Text.substr(Start, At - Start);
  while (Run.size() > 1 && Run.front() == '0') Run.remove_prefix(1);
  return Run;
}

// Where a file stands before its name is looked at: disc, then numbered
// before unnumbered, then the number.
std::tuple<int, int, int> Place(const TTrackEntry& Entry) {
  const auto& Tag = Entry.Tag;
  const std::optional<int> Disc = Tag ? Tag->Disc : std::nullopt;
  const std::optional<int> Track = Tag ? Tag->Track : std::nullopt;
  // Track 3 without a disc gives {1, 0, 3}, which sorts before {1, 1, 0}, a file with disc 1 but
  // no number.
  if (Track) return {Disc.value_or(1), 0, *Track};
  if (Disc) return {*Disc, 1, 0};
  return {INT_MAX, 1, 0};
}

}  // namespace

int CompareNatural(std::string_view A, std::string_view B) {
  std::size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    if (IsDigit(A[I]) && IsDigit(B[J])) {
      const std::string_view RunA = DigitRun(A, I), RunB = DigitRun(B, J);
      // With leading zeros gone the longer run is the larger number, so long runs need no
      // conversion that could overflow: "10" beats "9" by size alone.
      if (RunA.size() != RunB.size()) return RunA.size() < RunB.size() ? -1 : 1;
      if (const int Order = RunA.compare(RunB); Order != 0) return Order < 0 ? -1 : 1;
      continue;
    }
    const unsigned char CA = IsDigit(A[I]) ? '0' : UpperAscii(A[I]);
    const unsigned char CB = IsDigit(B[J]) ? '0' : UpperAscii(B[J]);
    if (CA != CB) return CA < CB ? -1 : 1;
    ++I;
    ++J;
  }
  if (I < A.size()) return 1;
  if (J < B.size()) return -1;
  return 0;
}

bool TrackSortsBefore(const TTrackEntry& A, const TTrackEntry& B) {
  const auto PlaceA = Place(A), PlaceB = Place(B);
  if (PlaceA != PlaceB) return PlaceA < PlaceB;
  if (const int Order = CompareNatural(A.Name, B.Name); Order != 0) return Order < 0;
  return NameSortsBefore(A.Name, B.Name);
}

void SortTracks(std::vector<TTrackEntry>& Tracks) { std::sort(Tracks.begin(), Tracks.end(), TrackSortsBefore); }

}  // namespace corvane
