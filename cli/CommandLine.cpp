#include "cli/CommandLine.h"

#include "playlist/EntryLines.h"
#include "playlist/ReaderProfiles.h"
#include "playlist/TextEncoding.h"
#include "playlist/CollectionRules.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <limits>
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

// ---- How playlists are written for the program that reads them ----

// The reader options as given; each set one wins over the profile's.
struct TReaderArguments {
  std::optional<std::string> Profile;
  std::optional<std::string> RelativeTo;
  std::vector<TPathMap> Maps;
  bool Uri = false, Bom = false, FoldedNames = false;
  std::optional<char> Separator;
  std::optional<std::string> Encoding, CentralEncoding;
  std::optional<TPlaylistExtension> CentralExtension;
  std::optional<std::string> Check;
  std::optional<int> MaxEntries;
};

// A folder's text as lines start with it: "/" at its end, once.
std::string AsFolderPrefix(std::string Folder) {
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder == "/" ? Folder : Folder + "/";
}

// Maps and bases are compared as text with the walked folders, which are
// plain: one written otherwise would never match.
TUsageError UnplainFolder(const std::string& Option, const std::string& Folder) {
  return TUsageError{Option + ": '" + Folder + "' names its folder with a \".\" or \"..\" part or a doubled \"/\""};
}

std::string ProfileNames() {
  std::string Text;
  for (const TReaderProfile& Profile : ReaderProfiles()) Text += (Text.empty() ? "" : ", ") + std::string(Profile.Name);
  return Text;
}

// Text as a whole decimal number from Least to Most, or none.
std::optional<int> NumberWithin(const std::string& Text, int Least, int Most) {
  int Value = 0;
  const auto [End, Failed] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Failed != std::errc() || End != Text.data() + Text.size() || Value < Least || Value > Most) return std::nullopt;
  return Value;
}

std::optional<TUsageError> CheckedEncoding(const std::string& Option, const std::string& Name) {
  if (KnownEncoding(Name)) return std::nullopt;
  return TUsageError{Option + ": unknown encoding '" + Name + "'"};
}

// Takes Arguments[I] when it is a reader option: true, or why its value
// cannot be used; false for any other argument.
std::variant<bool, TUsageError> TakeReaderOption(const std::vector<std::string>& Arguments, std::size_t& I,
                                                 bool& Missing, TReaderArguments& Reader) {
  const std::string& Argument = Arguments[I];
  if (auto Profile = ValueOf("--for", Arguments, I, Missing)) {
    if (!FindReaderProfile(*Profile))
      return TUsageError{"unknown reader '" + *Profile + "' for --for (known: " + ProfileNames() + ")"};
    Reader.Profile = *Profile;
  } else if (auto Base = ValueOf("--relative-to", Arguments, I, Missing)) {
    if (!Base->starts_with('/')) return TUsageError{"--relative-to takes an absolute folder, not '" + *Base + "'"};
    if (!PlainPath(AsFolderPrefix(*Base))) return UnplainFolder("--relative-to", *Base);
    Reader.RelativeTo = AsFolderPrefix(*Base);
  } else if (auto Map = ValueOf("--map", Arguments, I, Missing)) {
    const std::size_t Equals = Map->find('=');
    if (Equals == std::string::npos || !Map->starts_with('/') || Equals + 1 == Map->size())
      return TUsageError{"--map takes FROM=TO, FROM an absolute folder and TO not empty, not '" + *Map + "'"};
    if (!PlainPath(AsFolderPrefix(Map->substr(0, Equals)))) return UnplainFolder("--map", Map->substr(0, Equals));
    Reader.Maps.push_back({AsFolderPrefix(Map->substr(0, Equals)), AsFolderPrefix(Map->substr(Equals + 1))});
  } else if (Argument == "--uri") {
    Reader.Uri = true;
  } else if (auto Separator = ValueOf("--separator", Arguments, I, Missing)) {
    if (*Separator != "/" && *Separator != "\\") return TUsageError{"--separator takes / or \\, not '" + *Separator + "'"};
    Reader.Separator = Separator->front();
  } else if (Argument == "--bom") {
    Reader.Bom = true;
  } else if (auto Encoding = ValueOf("--encoding", Arguments, I, Missing)) {
    if (auto Error = CheckedEncoding("--encoding", *Encoding)) return *Error;
    Reader.Encoding = *Encoding;
  } else if (auto Central = ValueOf("--central-encoding", Arguments, I, Missing)) {
    if (auto Error = CheckedEncoding("--central-encoding", *Central)) return *Error;
    Reader.CentralEncoding = *Central;
  } else if (auto Extension = ValueOf("--central-ext", Arguments, I, Missing)) {
    if (*Extension == "m3u") Reader.CentralExtension = TPlaylistExtension::M3u;
    else if (*Extension == "m3u8") Reader.CentralExtension = TPlaylistExtension::M3u8;
    else return TUsageError{"--central-ext takes m3u or m3u8, not '" + *Extension + "'"};
  } else if (auto Cap = ValueOf("--max-entries", Arguments, I, Missing)) {
    const std::optional<int> Value = NumberWithin(*Cap, 1, std::numeric_limits<int>::max());
    if (!Value) return TUsageError{"--max-entries takes a number of entries from 1 up, not '" + *Cap + "'"};
    Reader.MaxEntries = *Value;
  } else if (Argument == "--fat-names") {
    Reader.FoldedNames = true;
  } else if (Argument == "--check" || Argument.starts_with("--check=")) {
    // A reader's name may follow as the next argument; anything else there is a ROOT or a playlist.
    std::string Profile = Argument.size() > 8 ? Argument.substr(8) : std::string();
    if (Profile.empty() && I + 1 < Arguments.size() && FindReaderProfile(Arguments[I + 1])) Profile = Arguments[++I];
    if (!Profile.empty() && !FindReaderProfile(Profile))
      return TUsageError{"unknown reader '" + Profile + "' for --check (known: " + ProfileNames() + ")"};
    Reader.Check = Profile;
  } else {
    return false;
  }
  return true;
}

// The profile's choices first, where the layout options left the layout
// as it was; then every reader option given.
std::optional<TUsageError> ApplyReaderArguments(const TReaderArguments& Reader, bool LineEndGiven, TCommandLine& Line) {
  TRunOptions& Options = Line.Options;
  const TReaderProfile* Profile = Reader.Profile ? FindReaderProfile(*Reader.Profile) : nullptr;
  TReaderForm& Form = Options.Reader;
  if (Profile) {
    Form = ReaderFormOf(*Profile);
    const TPlaylistLayout Default;
    if (Profile->Paths && Options.Layout.Paths == Default.Paths) Options.Layout.Paths = *Profile->Paths;
    if (Profile->Entries && Options.Layout.Entries == Default.Entries) Options.Layout.Entries = *Profile->Entries;
    if (Profile->Extension && Options.Layout.Extension == Default.Extension)
      Options.Layout.Extension = *Profile->Extension;
    if (Profile->LineEnd && !LineEndGiven) Options.Layout.LineEnd = *Profile->LineEnd;
  }
  Form.RelativeTo = Reader.RelativeTo;
  Form.Maps = Reader.Maps;
  // Longest first, so that a deeper folder's own mapping wins.
  std::stable_sort(Form.Maps.begin(), Form.Maps.end(),
                   [](const TPathMap& A, const TPathMap& B) { return A.From.size() > B.From.size(); });
  if (Reader.Uri) Form.Form = TPathForm::FileUri;
  if (Reader.Separator) Form.Separator = *Reader.Separator;
  if (Reader.Bom) Form.Bom = true;
  if (Reader.Encoding) Form.Encoding = Reader.Encoding;
  if (Reader.CentralEncoding) Form.CentralEncoding = Reader.CentralEncoding;
  if (Reader.CentralExtension) Form.CentralExtension = Reader.CentralExtension;
  if (Reader.FoldedNames) Form.FoldedCentralNames = Form.WindowsPathLimits = true;
  if (Reader.MaxEntries) Form.MaxEntries = Reader.MaxEntries;
  Line.Reader = Reader.Profile;
  Line.Check = Reader.Check;
  if (Form.Form == TPathForm::FileUri && Form.Separator != '/')
    return TUsageError{"--uri cannot be combined with a \\ separator: a URI separates folders with /"};
  const auto IsUtf8 = [](const std::optional<std::string>& Encoding) { return !Encoding || IsUtf8Encoding(*Encoding); };
  if (Form.Bom && (!IsUtf8(Form.Encoding) || !IsUtf8(Form.CentralEncoding)))
    return TUsageError{"--bom marks UTF-8 text only"};
  return std::nullopt;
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
  TReaderArguments Reader;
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
      const std::optional<int> Value = NumberWithin(*Levels, 1, 64);
      if (!Value) return TUsageError{"--parents takes a number of levels from 1 to 64, not '" + *Levels + "'"};
      Options.GatherParents = *Value;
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
    } else if (auto Taken = TakeReaderOption(Arguments, I, Missing, Reader); !std::holds_alternative<bool>(Taken)) {
      return std::get<TUsageError>(Taken);
    } else if (std::get<bool>(Taken)) {
    } else if (Argument == "--sync") {
      Line.Sync = true;
    } else if (Argument == "--watch") {
      Line.Sync = Line.Watch = true;
    } else if (auto Glob = ValueOf("--exclude", Arguments, I, Missing)) {
      if (Glob->empty()) return TUsageError{"--exclude needs a pattern"};
      Options.Exclusions.Patterns.push_back(*Glob);
    } else if (Argument == "--no-ignore-files") {
      Options.Exclusions.IgnoreFiles = false;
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
  UseCollectionRules(Options, Classic ? TCollectionRules::Classic : TCollectionRules::Today);
  if (LineEnd) Options.Layout.LineEnd = *LineEnd;
  // A sync replaces only what it can prove its own; --overwrite would ask it to replace a person's.
  if (Line.Sync && Options.WriteEvenIfExists)
    return TUsageError{std::string(Line.Watch ? "--watch" : "--sync") + " cannot be combined with --overwrite"};
  if (Line.Watch && Options.DryRun) return TUsageError{"--watch cannot be combined with --dry-run"};
  // A sync owns and removes playlists folder by folder of music; one over
  // several folders would need records of its own, and is not kept.
  if (Line.Sync && (Options.GatherAlbums || Options.GatherParents > 0))
    return TUsageError{std::string(Line.Watch ? "--watch" : "--sync") + " cannot be combined with " +
                       (Options.GatherParents > 0 ? "--parents" : Options.AlbumsOnly ? "--albums-only" : "--albums")};
  // The window leaves nothing out.
  if (Classic && !Options.Exclusions.Patterns.empty()) return TUsageError{"--exclude cannot be combined with --classic"};
  if (auto Error = ApplyReaderArguments(Reader, LineEnd.has_value(), Line)) return *Error;
  // A sync reads nothing back: the check would pass without looking.
  if (Line.Sync && Line.Check)
    return TUsageError{std::string(Line.Watch ? "--watch" : "--sync") + " cannot be combined with --check"};
  if (Roots.empty()) return TUsageError{"no ROOT folder given"};
  // Each argument is one folder, whatever it holds: a ";" in a name is part of it.
  Options.RootFolders = Roots;
  // The window's one root text, for whatever reads only that.
  for (const std::string& Root : Roots) Options.RootFolder += (Options.RootFolder.empty() ? "" : ";") + Root;
  return Line;
}
