#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Text as it may reach a terminal: a control byte (C0, DEL, or a C1 control
// written in UTF-8) would move the cursor, retitle the window or restyle
// what follows, and a byte that is not UTF-8 may start such a sequence on
// some terminals; each shows as "?". Everything else is kept.
std::string ForTerminal(std::string_view Text);

// Terminal text cut to at most Columns columns by dropping its start, which
// becomes "..."; the end of a folder's path says most. Every character that
// is not ASCII counts two columns, as wide ones take, so the cut line never
// wraps whatever the terminal's font.
std::string LastColumns(std::string_view Text, int Columns);

// Terminal text broken into lines of at most Columns columns (counted as
// LastColumns counts them), joined by "\n": a line breaks after a ", "
// that stands outside parentheses, a part longer than a line at its spaces,
// so that no word is cut. A word longer than a line stays whole.
std::string WrapToColumns(std::string_view Text, int Columns);

}  // namespace corvane
