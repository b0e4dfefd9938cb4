#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// The length of the well-formed UTF-8 sequence that starts Text at At (1 to
// 4), or 0 when the byte there starts none: a stray continuation byte, an
// overlong form, a surrogate, a code point past U+10FFFF or a cut sequence.
std::size_t Utf8SequenceAt(std::string_view Text, std::size_t At);

}  // namespace corvane
