/*
 * Builds a JSON string in one pass, taking a whole UTF-8 sequence or a single malformed byte at
 * each step.
 */
#include "cli/JsonText.h"

#include "cli/Utf8.h"

#include <cstdio>

using namespace corvane;

std::string corvane::JsonString(std::string_view Bytes) {
  std::string Json = "\"";
  Json.reserve(Bytes.size() + 2);
  const auto Escape = [&](const char* Format, unsigned Value) {
    // The longest escape is six characters, which with the closing NUL fits in eight.
    char Text[8];
    std::snprintf(Text, sizeof Text, Format, Value);
    Json += Text;
  };
  for (std::size_t At = 0; At < Bytes.size();) {
    const std::size_t Length = Utf8SequenceAt(Bytes, At);
    const unsigned char Byte = static_cast<unsigned char>(Bytes[At]);
    if (Length == 0) {
      Escape("\\udc%02x", Byte);
      ++At;
      continue;
    }
    if (Length > 1) {
      Json.append(Bytes.substr(At, Length));
    } else if (Byte == '"' || Byte == '\\') {
      Json += '\\';
      Json += static_cast<char>(Byte);
    } else if (Byte == '\n') {
      Json += "\\n";
    } else if (Byte == '\t') {
      Json += "\\t";
    } else if (Byte < 0x20 || Byte == 0x7F) {
      Escape("\\u%04x", Byte);
    } else {
      Json += static_cast<char>(Byte);
    }
    At += Length;
  }
  return Json + "\"";
}
