#include "playlist/EntryLines.h"

#include "playlist/PlaylistLines.h"
#include "playlist/PlaylistWriter.h"
#include "playlist/TextEncoding.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// How SaveFolder reaches Folder: "" for the same folder, else a relative
// path ending with "/". Links are resolved on both sides, so the path is
// the one the file system takes; when no such path exists the walked
// folder is used as it is.
std::string FolderFrom(const std::string& SaveFolder, const std::string& Folder) {
  if (SaveFolder == Folder) return {};
  std::error_code Error;
  const std::filesystem::path Path = std::filesystem::relative(Folder, SaveFolder, Error);
  if (Error || Path.empty()) return Folder;
  const std::string Text = Path.generic_string();
  if (Text == ".") return {};
  // A folder that does not exist keeps the "/" it was given.
  return Text.ends_with('/') ? Text : Text + "/";
}

bool Unreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' ||
         C == '_' || C == '~';
}

// "D:/" and the like: where a mapping puts a library on Windows.
bool StartsWithDrive(std::string_view Text) {
  return Text.size() >= 3 && ((Text[0] >= 'A' && Text[0] <= 'Z') || (Text[0] >= 'a' && Text[0] <= 'z')) &&
         Text[1] == ':' && Text[2] == '/';
}

std::variant<std::string, TLeftOutReason> PrefixOf(const std::string& Folder, const std::string& SaveFolder,
                                                  TPathStyle Paths, const TReaderForm& Form, bool& Mapped) {
  // A mapping or base compares text: "/a/../b/" would slip past one given
  // as "/b/" and be written unmapped.
  if ((Form.RelativeTo || !Form.Maps.empty()) && !PlainPath(Folder)) return TLeftOutReason::UnplainPath;
  if (Form.RelativeTo) {
    // Both sides as the reader sees them, so the base may be given either way.
    const std::string Path = MappedPath(Folder, Form.Maps);
    const std::string Base = MappedPath(*Form.RelativeTo, Form.Maps);
    if (!Path.starts_with(Base)) return TLeftOutReason::OutsideBase;
    return Path.substr(Base.size());
  }
  const std::string Prefix = Paths == TPathStyle::Relative ? FolderFrom(SaveFolder, Folder) : Folder;
  if (!Prefix.starts_with('/')) return Prefix;
  Mapped = true;
  return MappedPath(Prefix, Form.Maps);
}

}  // namespace

std::string MappedPath(const std::string& Path, const std::vector<TPathMap>& Maps) {
  for (const TPathMap& Map : Maps)
    if (Path.starts_with(Map.From)) return Map.To + Path.substr(Map.From.size());
  return Path;
}

std::string PercentEncoded(std::string_view Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  std::string Encoded;
  Encoded.reserve(Text.size() + Text.size() / 2);
  for (const char Byte : Text) {
    const auto C = static_cast<unsigned char>(Byte);
    if (Unreserved(C) || C == '/') {
      Encoded += Byte;
    } else {
      Encoded += '%';
      Encoded += Hex[C >> 4];
      Encoded += Hex[C & 0xF];
    }
  }
  return Encoded;
}

bool PlainPath(std::string_view Text) {
  std::size_t From = Text.starts_with('/') ? 1 : 0;
  while (From < Text.size()) {
    const std::size_t To = std::min(Text.find('/', From), Text.size());
    const std::string_view Part = Text.substr(From, To - From);
    if (Part.empty() || Part == "." || Part == "..") return false;
    From = To + 1;
  }
  return true;
}

TEntryLines::TEntryLines(const std::string& Folder, const std::string& SaveFolder, TPathStyle Paths,
                         const TReaderForm& Form, std::optional<std::string> Encoding)
    : FForm(Form), FEncoding(std::move(Encoding)), FPrefix(PrefixOf(Folder, SaveFolder, Paths, Form, FOnDrive)),
      FFolderHasBackslash(Form.Separator == '\\' && Folder.find('\\') != std::string::npos) {
  if (FEncoding && IsUtf8Encoding(*FEncoding)) FEncoding.reset();
  const std::string* Prefix = std::get_if<std::string>(&FPrefix);
  FOnDrive = FOnDrive && Prefix && StartsWithDrive(*Prefix);
}

std::variant<std::string, TLeftOutReason> TEntryLines::Line(const std::string& Name) const {
  if (const TLeftOutReason* Reason = std::get_if<TLeftOutReason>(&FPrefix)) return *Reason;
  if (FFolderHasBackslash || (FForm.Separator == '\\' && Name.find('\\') != std::string::npos))
    return TLeftOutReason::BackslashInName;
  const std::string& Prefix = std::get<std::string>(FPrefix);
  std::string Line;
  if (FForm.Form == TPathForm::FileUri) {
    // An absolute path on a drive is file:///D:/..., its colon as it is.
    if (FOnDrive) Line = "file:///" + Prefix.substr(0, 2) + PercentEncoded(Prefix.substr(2) + Name);
    else Line = (Prefix.starts_with('/') ? "file://" : "") + PercentEncoded(Prefix + Name);
  } else {
    // A relative line starting with "#" would read as a comment, and one
    // starting with a space or tab loses it to readers that trim lines.
    const bool Guarded = !Prefix.starts_with('/') && (Prefix.empty() ? Name : Prefix).find_first_of(" \t#") == 0;
    Line = (Guarded ? "./" : "") + Prefix + Name;
    if (FForm.Separator != '/') std::replace(Line.begin(), Line.end(), '/', FForm.Separator);
  }
  if (!FEncoding) return Line;
  std::optional<std::string> Bytes = Encoded(Line, *FEncoding);
  if (!Bytes) return TLeftOutReason::NotEncodable;
  return std::move(*Bytes);
}

std::vector<std::string> FormedLines(const TFolderTracks& Tracks, const std::string& SaveFolder,
                                     const TPlaylistLayout& Layout, const TReaderForm& Form,
                                     const std::optional<std::string>& Encoding,
                                     const std::vector<std::string>& InfoLines, std::vector<TEntryLeftOut>& LeftOut) {
  const bool Extended = Layout.Entries == TEntryStyle::Extended;
  const TEntryLines Entries(Tracks.Folder, SaveFolder, Layout.Paths, Form, Encoding);
  const bool Recode = Encoding && !IsUtf8Encoding(*Encoding);
  std::vector<std::string> Lines;
  Lines.reserve(Tracks.Names.size() * (Extended ? 2 : 1) + 1);
  int Listed = 0;
  if (Extended) Lines.emplace_back("#EXTM3U");
  for (std::size_t I = 0; I < Tracks.Names.size(); ++I) {
    std::variant<std::string, TLeftOutReason> Line = Entries.Line(Tracks.Names[I]);
    if (Form.MaxEntries && Listed >= *Form.MaxEntries && std::holds_alternative<std::string>(Line))
      Line = TLeftOutReason::OverEntryCap;
    if (const TLeftOutReason* Reason = std::get_if<TLeftOutReason>(&Line)) {
      LeftOut.emplace_back(Tracks.Names[I], *Reason);
      continue;
    }
    if (Extended) {
      std::string Info = I < InfoLines.size() ? InfoLines[I] : "#EXTINF:-1," + Tracks.Names[I];
      Lines.push_back(Recode ? EncodedOrMarked(Info, *Encoding) : std::move(Info));
    }
    Lines.push_back(std::move(std::get<std::string>(Line)));
    ++Listed;
  }
  return Lines;
}

TPlaylistBody PlaylistBody(const TFolderTracks& Tracks, const std::string& SaveFolder, const TPlaylistLayout& Layout,
                           const TReaderForm& Form, const std::optional<std::string>& Encoding,
                           const std::vector<std::string>& InfoLines) {
  TPlaylistBody Body;
  const std::vector<std::string> Lines = FormedLines(Tracks, SaveFolder, Layout, Form, Encoding, InfoLines, Body.LeftOut);
  Body.Listed = static_cast<int>(Tracks.Names.size() - Body.LeftOut.size());
  Body.Text = (Form.Bom ? "\xEF\xBB\xBF" : "") + PlaylistText(Lines, Layout.LineEnd);
  return Body;
}

}  // namespace corvane
