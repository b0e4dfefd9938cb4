#include "findfile/Wildcard.h"

namespace corvane {

namespace {

bool SameByte(char P, char N) {
  return AsciiUpper(static_cast<unsigned char>(P)) == AsciiUpper(static_cast<unsigned char>(N));
}

// Greedy match that, on a mismatch, retries from the most recent "*" with one
// more byte swallowed. Only the last star needs remembering, so the work is
// bounded by |Pattern| * |Name| and there is no recursion to blow up.
bool MatchStarsAndMarks(std::string_view Pattern, std::string_view Name) {
  std::size_t P = 0;
  std::size_t N = 0;
  std::size_t StarP = std::string_view::npos;
  std::size_t StarN = 0;
  while (N < Name.size()) {
    if (P < Pattern.size() && Pattern[P] == '*') {
      StarP = P++;
      StarN = N;
    } else if (P < Pattern.size() && (Pattern[P] == '?' || SameByte(Pattern[P], Name[N]))) {
      ++P;
      ++N;
    } else if (StarP != std::string_view::npos) {
      P = StarP + 1;
      N = ++StarN;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && Pattern[P] == '*') ++P;
  return P == Pattern.size();
}

}  // namespace

bool WildcardMatch(std::string_view Pattern, std::string_view Name) {
  if (Pattern.empty()) return false;
  if (MatchStarsAndMarks(Pattern, Name)) return true;
  if (Pattern.size() >= 2 && Pattern.substr(Pattern.size() - 2) == ".*") {
    const std::string_view Stem = Pattern.substr(0, Pattern.size() - 2);
    return !Stem.empty() && MatchStarsAndMarks(Stem, Name);
  }
  return false;
}

bool SameTextAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (std::size_t I = 0; I < A.size(); ++I)
    if (!SameByte(A[I], B[I])) return false;
  return true;
}

}  // namespace corvane
