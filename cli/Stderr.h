#pragma once

#include <string>
#include <string_view>

namespace corvane {

// Everything written to stderr goes whole or as far as it can; there is
// nowhere left to report a failure there.
void WriteToStderr(std::string_view Text);

// An error line for a person: the program's name first, control bytes shown as "?".
void SayError(const std::string& Text);

}  // namespace corvane
