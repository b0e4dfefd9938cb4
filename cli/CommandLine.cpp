#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <optional>
#include <string_view>
#include <variant>

using namespace corvane;

namespace {

// "--name=value" or "--name value"; none when Argument is another option.
std::optional<std::string> ValueOf(const std::string& Name, const std::vector<std::string>& Arguments,
                                   std::size_t& I, bool& Missing) {
  const std::string& Argument = Arguments[I];
  if (Argument == Name) {
    if (I + 1 >= Arguments.size()) {
      Missing = true;
      return std::nullopt;
    }
    return Arguments[++I];
  }
  if (Argument.starts_with(Name + "=")) return Argument.substr(Name.size() + 1);
  return std::nullopt;
}

// "" or " " would name no folder, or the working folder by accident of a
// shell variable left empty.
bool IsBlank(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(), [](unsigned char C) { return std::isspace(C) != 0; });
}

// The types --types takes, for the message that refuses another.
std::string KnownTypes() {
  std::string Text;
  for (const std::string_view Extension : AudioExtensions()) Text += (Text.empty() ? "" : ", ") + std::string(Extension);
  return Text;
}

} // namespace

std::variant<TCommandLine, TUsageError> ParseCommandLine(const std::vector<std::string>& Arguments) {
  TCommandLine Line;
  TRunOptions& Options = Line.Options;
  std::vector<std::string> Roots;
  bool OnlyRoots = false;
  bool Print = false, Null = false, Json = false;
  bool Classic = false;
  std::optional<TLineEnd> LineEnd;
  std::optional<std::string> TypesList;
  std::optional<std::string> NameText;
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    bool Missing = false;
    if (OnlyRoots || Argument.empty() || Argument[0] != '-' || Argument == "-") {
      if (IsBlank(Argument)) return TUsageError{"empty ROOT folder '" + Argument + "'"};
      Roots.push_back(Argument);
    } else if (Argument == "--") {
      OnlyRoots = true;
    } else if (Argument == "--help" || Argument == "-h") {
      Line.Action = TCommandLine::TAction::Help;
      return Line;
    } else if (Argument == "--version") {
      Line.Action = TCommandLine::TAction::Version;
      return Line;
    } else if (Argument == "--every") {
      Options.SaveToEveryFolder = true;
    } else if (auto Central = ValueOf("--central", Arguments, I, Missing)) {
      Options.CentralFolder = *Central;
    } else if (Argument == "--folder-names") {
      Options.Naming = TNaming::ByFolder;
    } else if (Argument == "--overwrite") {
      Options.WriteEvenIfExists = true;
    } else if (Argument == "--dry-run") {
      Options.DryRun = true;
    } else if (Argument == "--quiet" || Argument == "-q") {
      Line.Chatter = corvane::TChatter::Quiet;
    } else if (Argument == "--relative") {
      Options.Layout.Paths = TPathStyle::Relative;
    } else if (Argument == "--extended") {
      Options.Layout.Entries = TEntryStyle::Extended;
    } else if (auto End = ValueOf("--eol", Arguments, I, Missing)) {
      if (*End == "lf") LineEnd = TLineEnd::Lf;
      else if (*End == "crlf") LineEnd = TLineEnd::CrLf;
      else return TUsageError{"--eol takes crlf or lf, not '" + *End + "'"};
    } else if (Argument == "--classic") {
      Classic = true;
    } else if (auto Types = ValueOf("--types", Arguments, I, Missing)) {
      TypesList = *Types;
    } else if (Argument == "--albums") {
      Options.GatherAlbums = true;
    } else if (Argument == "--albums-only") {
      Options.GatherAlbums = Options.AlbumsOnly = true;
    } else if (auto Levels = ValueOf("--parents", Arguments, I, Missing)) {
      int Value = 0;
      const auto [End, Failed] = std::from_chars(Levels->data(), Levels->data() + Levels->size(), Value);
      if (Failed != std::errc() || End != Levels->data() + Levels->size() || Value < 1 || Value > 64)
        return TUsageError{"--parents takes a number of levels from 1 to 64, not '" + *Levels + "'"};
      Options.GatherParents = Value;
    } else if (auto Format = ValueOf("--name", Arguments, I, Missing)) {
      NameText = *Format;
    } else if (Argument == "--m3u8") {
      Options.Layout.Extension = TPlaylistExtension::M3u8;
    } else if (Argument == "--keep-going" || Argument == "-k") {
      Options.KeepGoing = true;
    } else if (Argument == "--print") {
      Print = true;
    } else if (Argument == "--null" || Argument == "-0") {
      Null = true;
    } else if (Argument == "--json") {
      Json = true;
    } else if (Missing) {
      return TUsageError{Argument + " needs a value"};
    } else {
      return TUsageError{"unknown option '" + Argument + "'"};
    }
  }
  // -0 only changes how --print separates paths; JSON is another output.
  if (Json && (Print || Null)) return TUsageError{"--json cannot be combined with --print or -0"};
  if (Json) Line.Output = corvane::TMachineOutput::JsonLines;
  else if (Null) Line.Output = corvane::TMachineOutput::NulPaths;
  else if (Print) Line.Output = corvane::TMachineOutput::Paths;
  // The window lists .mp3 files only; a choice of types belongs to today's rules.
  if (Classic && TypesList) return TUsageError{"--types cannot be combined with --classic"};
  if (TypesList) {
    auto Parsed = TAudioTypeFilter::Parse(*TypesList);
    if (const auto* Unknown = std::get_if<TUnknownAudioType>(&Parsed))
      return TUsageError{(Unknown->Word.empty() ? std::string("--types names no audio type")
                                                : "unknown audio type '" + Unknown->Word + "' in --types") +
                         " (known: " + KnownTypes() + ")"};
    Options.Types = std::get<TAudioTypeFilter>(std::move(Parsed));
  }
  if (NameText) {
    // The window names after ID3v1 or the folder alone.
    if (Classic) return TUsageError{"--name cannot be combined with --classic"};
    if (Options.Naming == TNaming::ByFolder) return TUsageError{"--name cannot be combined with --folder-names"};
    auto Parsed = TNameFormat::Parse(*NameText);
    if (const auto* Why = std::get_if<std::string>(&Parsed)) return TUsageError{*Why};
    Options.NameFormat = std::get<TNameFormat>(std::move(Parsed));
  }
  // The window writes one playlist per folder of music.
  if (Classic && Options.GatherAlbums)
    return TUsageError{std::string(Options.AlbumsOnly ? "--albums-only" : "--albums") +
                       " cannot be combined with --classic"};
  if (Classic && Options.GatherParents > 0) return TUsageError{"--parents cannot be combined with --classic"};
  Options.Rules = Classic ? TCollectionRules::Classic : TCollectionRules::Today;
  // The window's lines end in CR LF; today's players and tools expect LF.
  Options.Layout.LineEnd = LineEnd.value_or(Classic ? TLineEnd::CrLf : TLineEnd::Lf);
  if (Roots.empty()) return TUsageError{"no ROOT folder given"};
  // Each argument is one folder, whatever it holds: a ";" in a name is part of it.
  Options.RootFolders = Roots;
  // The window's one root text, for whatever reads only that.
  for (const std::string& Root : Roots) Options.RootFolder += (Options.RootFolder.empty() ? "" : ";") + Root;
  return Line;
}
