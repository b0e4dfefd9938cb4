/*
 * Cuts delimited text from the front and strips blank ends, byte by byte.
 */
#include "findfile/ssStringUtil.h"

namespace corvane {

void ExtractToken(std::string& S, std::string_view Delims, std::string& Token) {
  const std::size_t At = S.find_first_of(Delims);
  if (At == std::string::npos) {
    Token = S;
    S.clear();
    return;
  }
  // Must precede the erase: with ";" as delimiter, "a;b" gives "a" and leaves "b".
  Token.assign(S, 0, At);
  S.erase(0, At + 1);
}

std::string Trim(std::string_view S) {
  // Unsigned, so bytes above 127, negative in a signed char, don't count as blank.
  auto IsBlank = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  std::size_t First = 0;
  std::size_t Last = S.size();
  while (First < Last && IsBlank(S[First])) ++First;
  while (Last > First && IsBlank(S[Last - 1])) --Last;
  return std::string(S.substr(First, Last - First));
}

}  // namespace corvane
