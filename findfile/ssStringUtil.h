#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Splits off the text before the first character of Delims: Token gets it and
// S keeps what follows the delimiter. With no delimiter in S, Token gets all
// of S and S becomes empty.
void ExtractToken(std::string& S, std::string_view Delims, std::string& Token);

// Removes every byte of value 32 or less (spaces, NUL, control characters)
// from both ends; bytes inside stay.
std::string Trim(std::string_view S);

}  // namespace corvane
