/*
 * Sends text to stderr with plain write calls, continuing after a partial write, and prefixes
 * error lines.
 */
#include "cli/Stderr.h"

#include "cli/TerminalText.h"

#include <cerrno>
#include <unistd.h>

namespace corvane {

namespace {

constexpr const char* Prefix = "corvane-cli: ";

}  // namespace

void WriteToStderr(std::string_view Text) {
  while (!Text.empty()) {
    const ssize_t Written = ::write(STDERR_FILENO, Text.data(), Text.size());
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return;
    Text.remove_prefix(static_cast<std::size_t>(Written));
  }
}

void SayError(const std::string& Text) {
  // The line break is added after ForTerminal, which would turn it into "?".
  WriteToStderr(Prefix + corvane::ForTerminal(Text) + "\n");
}

}  // namespace corvane
