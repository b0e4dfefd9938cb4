#pragma once

#include <cctype>
#include <string>

// Turns a row description into a valid test name.
inline std::string TestName(const std::string& Text) {
  std::string Name;
  for (char C : Text) Name += (std::isalnum(static_cast<unsigned char>(C)) ? C : '_');
  return Name;
}
