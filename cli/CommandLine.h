#pragma once

#include "playlist/RunOptions.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

inline constexpr const char* UsageLine =
    "Usage: corvane-cli [--every] [--central DIR] [--folder-names] [--overwrite] [--dry-run] [--quiet]\n"
    "                   [--classic | --types LIST] [--relative] [--extended] [--eol crlf|lf] [--m3u8]\n"
    "                   [--keep-going] [--name FORMAT] [--albums | --albums-only] [--parents N]\n"
    "                   [--print | -0 | --json] [--sync | --watch] [--exclude GLOB]... [--no-ignore-files]\n"
    "                   ROOT...\n";

namespace corvane {

// What goes to standard output for another program to read.
enum class TMachineOutput {
  None,       // in a dry run, the playlists' paths; otherwise nothing
  Paths,      // every playlist's path, one a line
  NulPaths,   // every playlist's path, each ended by a NUL byte
  JsonLines,  // one JSON object a line for every event of the run
};

// Whether progress and the closing summary go to standard error.
enum class TChatter { Shown, Quiet };

}  // namespace corvane

// What the command line asks for. The run's rules are today's unless
// --classic asks for the window's: then the tags are read as the window
// reads them (ID3v1 only) and lines end as its lines do unless --eol says
// otherwise.
struct TCommandLine {
  enum class TAction { Run, Help, Version };
  TAction Action = TAction::Run;
  // Roots are in Options.RootFolders, each taken whole.
  corvane::TRunOptions Options;
  corvane::TChatter Chatter = corvane::TChatter::Shown;
  corvane::TMachineOutput Output = corvane::TMachineOutput::None;
  // --for: the reader the playlists are written for, if named.
  std::optional<std::string> Reader;
  // --check: read playlists back as this reader would (its name; empty
  // for the --for one, or plain M3U rules without either).
  std::optional<std::string> Check;
  // Keep the playlists Corvane owns in line with the tree, once or, with
  // Watch, from now on.
  bool Sync = false;
  bool Watch = false;
};

// Why a command line cannot be used.
struct TUsageError {
  std::string Text;
};

std::variant<TCommandLine, TUsageError> ParseCommandLine(const std::vector<std::string>& Arguments);
