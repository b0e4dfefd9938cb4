#pragma once

#include <string>

namespace corvane {

// ASCII-only case folding: bytes outside A..Z / a..z pass unchanged, so a
// name folds the same in every locale and a UTF-8 byte is never touched.
constexpr unsigned char AsciiUpper(unsigned char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<unsigned char>(C - ('a' - 'A')) : C;
}
constexpr char AsciiLower(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + ('a' - 'A')) : C;
}

inline std::string AsciiUppered(std::string Text) {
  for (char& C : Text) C = static_cast<char>(AsciiUpper(static_cast<unsigned char>(C)));
  return Text;
}
inline std::string AsciiLowered(std::string Text) {
  for (char& C : Text) C = AsciiLower(C);
  return Text;
}

}  // namespace corvane
