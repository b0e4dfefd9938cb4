#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Whether iconv knows Encoding (as "WINDOWS-1252", "ISO-8859-1", "UTF-8")
// as one a playlist can be written in: ASCII as ASCII (its line breaks
// and "#EXTM3U" are), and no suffix that changes what a failure does.
bool KnownEncoding(const std::string& Encoding);

// Whether Encoding is UTF-8 under one of its names.
bool IsUtf8Encoding(const std::string& Encoding);

// Utf8 in Encoding; none when a character (or a byte that is not UTF-8)
// has no form there, as a name written so would name another file.
std::optional<std::string> Encoded(std::string_view Utf8, const std::string& Encoding);

// As Encoded, but a character with no form there becomes "?": for text a
// person reads (a title), where a near spelling beats none.
std::string EncodedOrMarked(std::string_view Utf8, const std::string& Encoding);

// Text read as Encoding, in UTF-8; none when it is not valid there.
std::optional<std::string> DecodedToUtf8(std::string_view Text, const std::string& Encoding);

}  // namespace corvane
