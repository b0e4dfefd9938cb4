#include "playlist/PlaylistCheck.h"

#include "playlist/EntryLines.h"
#include "playlist/TextEncoding.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace corvane {

namespace {

bool IsSpace(char C) { return C == ' ' || C == '\t'; }

std::string_view WithoutLeadingSpace(std::string_view Text) {
  while (!Text.empty() && IsSpace(Text.front())) Text.remove_prefix(1);
  return Text;
}

std::string_view Trimmed(std::string_view Text) {
  while (!Text.empty() && IsSpace(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsSpace(Text.back())) Text.remove_suffix(1);
  return Text;
}

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

// Whether every "%" in Text starts a "%XX" escape: VLC 3.0 decodes a line
// only then, and takes every "%" as text once one is not.
bool AllPercentsEscape(std::string_view Text) {
  for (std::size_t I = Text.find('%'); I != std::string_view::npos; I = Text.find('%', I + 1))
    if (I + 2 >= Text.size() || HexValue(Text[I + 1]) < 0 || HexValue(Text[I + 2]) < 0) return false;
  return true;
}

std::string PercentDecoded(std::string_view Text) {
  std::string Decoded;
  Decoded.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '%' && I + 2 < Text.size() && HexValue(Text[I + 1]) >= 0 && HexValue(Text[I + 2]) >= 0) {
      Decoded += static_cast<char>(HexValue(Text[I + 1]) * 16 + HexValue(Text[I + 2]));
      I += 2;
    } else {
      Decoded += Text[I];
    }
  }
  return Decoded;
}

// A scheme such as "http:" before anything else: a URL, not a path. A
// drive letter ("C:") is a path.
bool HasScheme(std::string_view Line) {
  const std::size_t Colon = Line.find(':');
  if (Colon == std::string_view::npos || Colon < 2) return false;
  return std::all_of(Line.begin(), Line.begin() + static_cast<std::ptrdiff_t>(Colon), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
           C == '.';
  });
}

// A part starting with a space or tab, or a folder's ending with a space.
bool HasSpacedPart(std::string_view Path) {
  std::size_t From = 0;
  while (From < Path.size()) {
    const std::size_t To = std::min(Path.find('/', From), Path.size());
    const std::string_view Part = Path.substr(From, To - From);
    if (!Part.empty() && (IsSpace(Part.front()) || (To < Path.size() && Part.back() == ' '))) return true;
    From = To + 1;
  }
  return false;
}

bool HasParentPart(std::string_view Path) {
  std::size_t From = 0;
  while (From <= Path.size()) {
    const std::size_t To = std::min(Path.find('/', From), Path.size());
    if (Path.substr(From, To - From) == "..") return true;
    From = To + 1;
  }
  return false;
}

std::string FolderOf(const std::string& Path) {
  const std::size_t Slash = Path.rfind('/');
  return Slash == std::string::npos ? std::string("./") : Path.substr(0, Slash + 1);
}

// Path without its "." parts, as every reader reads them; ".." stays for
// the file system, which resolves it through links.
std::string WithoutDotParts(const std::string& Path) {
  std::string Plain;
  Plain.reserve(Path.size());
  std::size_t From = 0;
  while (From <= Path.size()) {
    const std::size_t To = std::min(Path.find('/', From), Path.size());
    const std::string_view Part = std::string_view(Path).substr(From, To - From);
    if (Part != ".") {
      Plain += Part;
      if (To < Path.size()) Plain += '/';
    }
    From = To + 1;
  }
  return Plain;
}

std::string AsRead(std::string Text, const TReadRules& Rules) {
  if (Rules.BackslashSeparates) std::replace(Text.begin(), Text.end(), '\\', '/');
  return Text;
}

// The longest map whose To (as the reader reads it) starts Path, or none.
const TPathMap* MapSeenAt(const std::string& Path, const TReadRules& Rules, const std::vector<TPathMap>& Maps) {
  const TPathMap* Longest = nullptr;
  for (const TPathMap& Map : Maps)
    if (Path.starts_with(AsRead(Map.To, Rules)) && (!Longest || Map.To.size() > Longest->To.size())) Longest = &Map;
  return Longest;
}

// The path a line names as the reader sees it: "\\" taken as "/" where the
// reader does, a relative line put below Base (the reader's own view of
// the folder it resolves against). A line starting with a map's To is
// whole, as a drive letter is.
std::string SeenPath(std::string Line, const TReadRules& Rules, const std::string& Base,
                     const std::vector<TPathMap>& Maps) {
  Line = AsRead(std::move(Line), Rules);
  if (!Line.starts_with('/') && !MapSeenAt(Line, Rules, Maps)) Line = Base + Line;
  return WithoutDotParts(Line);
}

// Where a path the reader sees is on this machine: the mapping undone.
std::string LocalPath(const std::string& Seen, const TReadRules& Rules, const std::vector<TPathMap>& Maps) {
  if (const TPathMap* Map = MapSeenAt(Seen, Rules, Maps))
    return WithoutDotParts(Map->From + Seen.substr(AsRead(Map->To, Rules).size()));
  return Seen;
}

// Whether the reader is told of a path where only this machine has it:
// inside a mapped From, reached by no To.
// ".." parts are taken as written there, as a central playlist's lines
// climb out of its folder into the library.
bool Unmapped(const std::string& Seen, const TReadRules& Rules, const std::vector<TPathMap>& Maps) {
  if (Maps.empty() || MapSeenAt(Seen, Rules, Maps)) return false;
  const std::string Plain = HasParentPart(Seen) ? std::filesystem::path(Seen).lexically_normal().generic_string() : Seen;
  return std::any_of(Maps.begin(), Maps.end(), [&](const TPathMap& Map) { return Plain.starts_with(Map.From); });
}

class TLineCheck {
public:
  TLineCheck(const std::string& Playlist, const TReadRules& Rules, const TCheckContext& Context,
             const std::string& Encoding)
      : FRules(Rules), FContext(Context), FEncoding(Encoding),
        FMusicFolder(Context.MusicFolder ? MappedPath(*Context.MusicFolder, Context.Maps) : std::string()),
        FPlaylistFolder(MappedPath(FolderOf(Playlist), Context.Maps)) {}

  // Why the reader would drop Raw (the line's bytes up to its LF), or
  // none; Resolved gets the path it opens.
  std::optional<TDropReason> Check(std::string_view Raw, std::string& Resolved) const {
    std::string_view Line = Raw;
    const bool EndsInCr = Line.ends_with('\r');
    if (EndsInCr && !FRules.KeepsCarriageReturn) Line.remove_suffix(1);
    const std::string_view Kept = FRules.TrimsLeadingSpace ? WithoutLeadingSpace(Line) : Line;
    std::optional<std::string> Text = DecodedToUtf8(Kept, FEncoding);
    if (!Text) return TDropReason::NotDecodable;
    std::string Path;
    bool Mangled = false;
    if (Text->starts_with("file://")) {
      if (!FRules.TakesFileUris) return TDropReason::UriNotTaken;
      std::string_view Rest = std::string_view(*Text).substr(7);
      if (Rest.starts_with("localhost/")) Rest.remove_prefix(9);
      Path = PercentDecoded(Rest);
      // "file:///D:/..." names a drive's path, "D:/...".
      if (Path.size() >= 4 && Path[0] == '/' && Path[2] == ':' && Path[3] == '/' &&
          ((Path[1] >= 'A' && Path[1] <= 'Z') || (Path[1] >= 'a' && Path[1] <= 'z')))
        Path.erase(0, 1);
    } else if (FRules.LinesAreUrls) {
      const std::string_view Before = std::string_view(*Text).substr(0, Text->find('#'));
      Path = AllPercentsEscape(*Text) ? PercentDecoded(Before) : std::string(Before);
      Mangled = Path != *Text;
    } else {
      Path = *Text;
    }
    const bool Relative = !Path.starts_with('/') && !(FRules.BackslashSeparates && Path.starts_with('\\'));
    if (Relative && FRules.Base == TReaderBase::WorkingFolder) return TDropReason::RelativeLine;
    const bool FromMusicFolder = Relative && FRules.Base == TReaderBase::MusicFolder;
    if (FromMusicFolder && !FContext.MusicFolder) return TDropReason::RelativeLine;
    const std::string& Base = FromMusicFolder ? FMusicFolder : FPlaylistFolder;
    if (FRules.RefusesParentParts && HasParentPart(Path)) return TDropReason::ParentPart;
    if (FRules.LosesSpacedParts && HasSpacedPart(Path)) return TDropReason::SpacedPart;
    const std::string Seen = SeenPath(Path, FRules, Base, FContext.Maps);
    Resolved = LocalPath(Seen, FRules, FContext.Maps);
    if (FRules.RefusesOutsideBase && FContext.MusicFolder && !Seen.starts_with(FMusicFolder))
      return TDropReason::OutsideBase;
    if (Unmapped(Seen, FRules, FContext.Maps)) return TDropReason::Unmapped;
    if (FContext.Exists(Resolved)) return std::nullopt;
    return WhyNotFound(Raw, Line, Kept, EndsInCr, Mangled, Base);
  }

private:
  // What the reader did to a line that names a file as written, if it did.
  TDropReason WhyNotFound(std::string_view Raw, std::string_view Line, std::string_view Kept, bool EndsInCr,
                          bool Mangled, const std::string& Base) const {
    const auto ExistsAsWritten = [&](std::string_view Text) {
      return FContext.Exists(LocalPath(SeenPath(std::string(Text), FRules, Base, FContext.Maps), FRules, FContext.Maps));
    };
    std::string_view Written = Raw;
    if (EndsInCr) Written.remove_suffix(1);
    if (EndsInCr && FRules.KeepsCarriageReturn && ExistsAsWritten(Written)) return TDropReason::CarriageReturn;
    if (Kept.size() != Line.size() && ExistsAsWritten(Line)) return TDropReason::TrimmedSpace;
    if (Mangled && ExistsAsWritten(Kept))
      return Kept.find('#') != std::string_view::npos ? TDropReason::UrlFragment : TDropReason::PercentDecoded;
    const bool Ascii = std::all_of(Kept.begin(), Kept.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
    if (!Ascii && ExistsAsWritten(Kept)) return TDropReason::Misdecoded;
    return TDropReason::NotFound;
  }

  const TReadRules& FRules;
  const TCheckContext& FContext;
  const std::string& FEncoding;
  // Folders as the reader sees them: a playlist inside the library is
  // seen where its mapping puts it, and the music folder may be given
  // either way.
  std::string FMusicFolder;
  std::string FPlaylistFolder;
};

}  // namespace

const TReadRules& PlainM3uRules() {
  // Most players trim a line (mpv, VLC, Audacious, Gerbera).
  static const TReadRules Rules = [] {
    TReadRules Plain;
    Plain.TrimsLeadingSpace = true;
    return Plain;
  }();
  return Rules;
}

bool RegularFileExists(const std::string& Path) {
  struct stat Status{};
  return ::stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode);
}

TPlaylistCheck CheckPlaylist(const std::string& Path, std::string_view Bytes, const TReadRules& Rules,
                             const TCheckContext& Context) {
  TPlaylistCheck Check;
  const bool M3u8 = Path.ends_with(".m3u8");
  const TPlaylistExtension Extension = M3u8 ? TPlaylistExtension::M3u8 : TPlaylistExtension::M3u;
  const bool Listed = Rules.Extensions.empty() ||
                      std::find(Rules.Extensions.begin(), Rules.Extensions.end(), Extension) != Rules.Extensions.end();
  const std::string& Encoding = M3u8 ? Rules.M3u8Encoding : Rules.M3uEncoding;
  const bool Marked = Bytes.starts_with("\xEF\xBB\xBF");
  if (Marked) Bytes.remove_prefix(3);
  const TLineCheck Lines(Path, Rules, Context, Encoding);
  int Number = 0;
  for (std::size_t From = 0; From < Bytes.size();) {
    const std::size_t End = std::min(Bytes.find('\n', From), Bytes.size());
    const std::string_view Raw = Bytes.substr(From, End - From);
    From = End + 1;
    ++Number;
    const std::string_view Text = Trimmed(Raw.ends_with('\r') ? Raw.substr(0, Raw.size() - 1) : Raw);
    // Comments, directives and blank lines name nothing; nor does another
    // scheme's URL, which no local file can answer for.
    if (Text.empty() || Text.starts_with('#')) continue;
    if (HasScheme(Text) && !Text.starts_with("file:")) continue;
    ++Check.Entries;
    if (!Listed) continue;
    std::string Resolved;
    if (Rules.MaxEntries && Check.Entries > *Rules.MaxEntries)
      Check.Dropped.push_back({Number, std::string(Raw), {}, TDropReason::OverEntryCap});
    else if (Marked && Rules.KeepsByteOrderMark && Number == 1)
      Check.Dropped.push_back({Number, std::string(Raw), {}, TDropReason::ByteOrderMark});
    else if (const std::optional<TDropReason> Reason = Lines.Check(Raw, Resolved))
      Check.Dropped.push_back({Number, std::string(Raw), Resolved, *Reason});
  }
  if (!Listed && Check.Entries > 0) Check.Dropped.push_back({0, Path, {}, TDropReason::NotListed});
  return Check;
}

}  // namespace corvane
