#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Whether a tag text may end inside a character: taggers that put UTF-8 into
// the fixed-length fields cut a text that is too long at the field's end.
enum class TTagTextEnd { Complete, MayBeCut };

// Valid UTF-8 sequences pass unchanged; every byte outside them is taken as
// Windows-1252 and converted. A text that MayBeCut, holds UTF-8 beyond ASCII
// and is valid but for a sequence its end cut short loses that sequence.
std::string ToUtf8FromTagText(std::string_view Text, TTagTextEnd End = TTagTextEnd::Complete);

// One ID3v1 text field as shown text: cut at its first NUL, trimmed, bytes
// outside UTF-8 sequences read as Windows-1252 (a character cut by the end
// of a field filled to its last byte is dropped), and control bytes made
// '_', so it fits on one playlist line.
std::string TagFieldText(std::string_view Field);

}  // namespace corvane
