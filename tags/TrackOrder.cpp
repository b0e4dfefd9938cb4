#include "tags/TrackOrder.h"

#include "base/AsciiCase.h"
#include "findfile/DirListing.h"

#include <algorithm>
#include <climits>
#include <set>
#include <tuple>

namespace corvane {

namespace {

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The run of digits at At without its leading zeros; At moves past the run.
std::string_view DigitRun(std::string_view Text, std::size_t& At) {
  const std::size_t Start = At;
  while (At < Text.size() && IsDigit(Text[At])) ++At;
  std::string_view Run = Text.substr(Start, At - Start);
  while (Run.size() > 1 && Run.front() == '0') Run.remove_prefix(1);
  return Run;
}

// The side and number a file's name starts with: "03 - Song", "3. Song",
// "B2 Song". Four digits are a year, not a track.
std::optional<std::pair<int, int>> NameNumber(std::string_view Name) {
  int Side = 0;
  std::size_t At = 0;
  if (!Name.empty() && Name[0] >= 'A' && Name[0] <= 'Z') {
    Side = Name[0] - 'A' + 1;
    At = 1;
  }
  const std::size_t Digits = At;
  int Number = 0;
  while (At < Name.size() && IsDigit(Name[At]) && At - Digits < 3) Number = Number * 10 + (Name[At++] - '0');
  if (At == Digits || At == Name.size()) return std::nullopt;
  if (std::string_view(" .-_)").find(Name[At]) == std::string_view::npos) return std::nullopt;
  return std::pair{Side, Number};
}

// How a file's tag and name place it, before the folder is looked at.
struct TNumbered {
  std::optional<int> Disc;
  std::optional<int> Track;
  int Side = 0;  // 0: the number names no side
};

TNumbered NumberOf(const TTrackEntry& Entry) {
  TNumbered Out;
  if (Entry.Tag) {
    Out.Disc = Entry.Tag->Disc;
    Out.Track = Entry.Tag->Track;
    Out.Side = Entry.Tag->Side.value_or(0);
  }
  if (!Out.Track)
    if (const auto FromName = NameNumber(Entry.Name)) std::tie(Out.Side, Out.Track) = *FromName;
  return Out;
}

// Where a file stands before its name is looked at: disc, then numbered,
// hidden, disc-only, then side and number.
using TPlace = std::tuple<int, int, int, int>;

}  // namespace

int CompareNatural(std::string_view A, std::string_view B) {
  std::size_t I = 0, J = 0;
  while (I < A.size() && J < B.size()) {
    if (IsDigit(A[I]) && IsDigit(B[J])) {
      const std::string_view RunA = DigitRun(A, I), RunB = DigitRun(B, J);
      if (RunA.size() != RunB.size()) return RunA.size() < RunB.size() ? -1 : 1;
      if (const int Order = RunA.compare(RunB); Order != 0) return Order < 0 ? -1 : 1;
      continue;
    }
    const unsigned char CA = IsDigit(A[I]) ? '0' : AsciiUpper(static_cast<unsigned char>(A[I]));
    const unsigned char CB = IsDigit(B[J]) ? '0' : AsciiUpper(static_cast<unsigned char>(B[J]));
    if (CA != CB) return CA < CB ? -1 : 1;
    ++I;
    ++J;
  }
  if (I < A.size()) return 1;
  if (J < B.size()) return -1;
  return 0;
}

void SortTracks(std::vector<TTrackEntry>& Tracks) {
  std::vector<TNumbered> Numbers;
  std::set<int> Discs;
  for (const TTrackEntry& Entry : Tracks) {
    Numbers.push_back(NumberOf(Entry));
    if (Numbers.back().Disc) Discs.insert(*Numbers.back().Disc);
  }
  const int FolderDisc = Discs.size() == 1 ? *Discs.begin() : 1;
  // Discs whose numbers repeat (sides numbered each from 1) go by name.
  std::set<std::tuple<int, int, int>> Seen;
  std::set<int> ByName;
  for (const TNumbered& Number : Numbers)
    if (Number.Track && !Seen.insert({Number.Disc.value_or(FolderDisc), Number.Side, *Number.Track}).second)
      ByName.insert(Number.Disc.value_or(FolderDisc));

  std::vector<std::pair<TPlace, std::size_t>> Placed;
  for (std::size_t I = 0; I < Tracks.size(); ++I) {
    const TNumbered& Number = Numbers[I];
    const int Disc = Number.Disc.value_or(FolderDisc);
    TPlace Place{INT_MAX, 3, 0, 0};
    if (Number.Track && ByName.contains(Disc)) Place = {Disc, 0, 0, 0};
    else if (Number.Track && *Number.Track == 0) Place = {Disc, 1, Number.Side, 0};
    else if (Number.Track) Place = {Disc, 0, Number.Side, *Number.Track};
    else if (Number.Disc) Place = {Disc, 2, 0, 0};
    Placed.emplace_back(Place, I);
  }
  std::sort(Placed.begin(), Placed.end(), [&Tracks](const auto& A, const auto& B) {
    if (A.first != B.first) return A.first < B.first;
    const std::string &NameA = Tracks[A.second].Name, &NameB = Tracks[B.second].Name;
    if (const int Order = CompareNatural(NameA, NameB); Order != 0) return Order < 0;
    return NameSortsBefore(NameA, NameB);
  });
  std::vector<TTrackEntry> Sorted;
  Sorted.reserve(Tracks.size());
  for (const auto& [Place, Index] : Placed) Sorted.push_back(std::move(Tracks[Index]));
  Tracks = std::move(Sorted);
}

}  // namespace corvane
