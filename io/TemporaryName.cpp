/*
 * Makes and recognises temporary names from one shared prefix, length and alphabet, so a change to
 * any of them reaches both the maker and the test.
 */
#include "io/TemporaryName.h"

#include <random>

namespace corvane {

namespace {
constexpr std::string_view Prefix = ".corvane-";
constexpr std::size_t RandomLength = 10;
constexpr std::string_view Digits = "abcdefghijklmnopqrstuvwxyz0123456789";
}  // namespace

std::string RandomTemporaryName() {
  // One per thread: files may be written on several at once.
  static thread_local std::mt19937_64 Generator{std::random_device{}()};
  std::string Name(Prefix);
  for (std::size_t I = 0; I < RandomLength; ++I) Name += Digits[Generator() % Digits.size()];
  return Name;
}

bool IsTemporaryName(std::string_view Name) {
  // The length goes first: only 9 + 10 = 19 characters pass, so the loop below checks exactly ten.
  if (Name.size() != Prefix.size() + RandomLength || Name.substr(0, Prefix.size()) != Prefix) return false;
  for (const char C : Name.substr(Prefix.size()))
    if (Digits.find(C) == std::string_view::npos) return false;
  return true;
}

}  // namespace corvane
