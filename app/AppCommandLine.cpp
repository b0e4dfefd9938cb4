/*
 * Turns the argument list into the window's starting options or a usage error, in one
 * left-to-right pass that ends early at a help request or a bad value. The help text is the shared
 * usage line followed by a fixed block.
 */
#include "app/AppCommandLine.h"

using namespace corvane;

std::variant<TAppCommandLine, TAppUsageError> ParseAppCommandLine(const std::vector<std::string>& Arguments) {
  TAppCommandLine Line;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    if (Argument == "--help" || Argument == "-h") {
      Line.Help = true;
      return Line;
    }
    std::string Value;
    if (Argument == "--rules") {
      // The next argument is taken as the value whatever it looks like, so "--rules --help" is a
      // usage error, not a request for help.
      if (I + 1 >= Arguments.size()) return TAppUsageError{"--rules needs a value"};
      Value = Arguments[++I];
    } else if (Argument.starts_with("--rules=")) {
      // Eight is the length of "--rules=", so "--rules=today" leaves "today"; a bare "--rules="
      // leaves an empty value, which is refused below.
      Value = Argument.substr(8);
    } else {
      continue;
    }
    // A repeated option overwrites the earlier choice, so the last one wins.
    if (Value == "classic") Line.Rules = TCollectionRules::Classic;
    else if (Value == "today") Line.Rules = TCollectionRules::Today;
    else return TAppUsageError{"--rules takes classic or today, not '" + Value + "'"};
  }
  return Line;
}

std::string AppHelpText() {
  return std::string(AppUsageLine) + R"HELP(
Opens the window that makes one M3U playlist for every folder of music.

  --rules classic  start with the classic rules (the default): .mp3 files,
                   named after their ID3v1 tags, lines ending in CR LF
  --rules today    start with the rules for today's collections: every audio
                   type and tag format, albums, discs and play order, safe
                   names, lines ending in LF; the same as corvane-cli's
  -h, --help       show this and exit

The window's Rules menu changes the rules between runs. corvane-cli runs the
same engine from a terminal, with more choices: see man corvane-cli.
)HELP";
}
