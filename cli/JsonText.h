#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Bytes as a JSON string, quotes included. File names are bytes that need
// not be UTF-8, and a reader must get back exactly those bytes: well-formed
// UTF-8 is kept as it is; '"', '\' and control characters are escaped; each
// byte that is not part of well-formed UTF-8 becomes "\udcXX" (a lone low
// surrogate U+DC80 to U+DCFF for byte XX, as Python's "surrogateescape"
// decodes it), so the name round-trips and no valid text is mistaken for it.
std::string JsonString(std::string_view Bytes);

}  // namespace corvane
