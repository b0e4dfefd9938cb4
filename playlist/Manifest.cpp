/*
 * Writes and reads the record of written playlists as sealed text. FormatManifest emits the
 * header, one tab-separated line per entry, and a digest over all of it; ParseManifest checks that
 * seal before it looks at any entry, and one bad entry rejects the whole file. LoadManifest adds
 * the file reading and sorts failures into states, while SaveManifest replaces the file
 * atomically. The writing and parsing helpers mirror each other, so a change to the field order or
 * spelling must be made on both sides.
 */
#include "playlist/Manifest.h"

#include "base/UniqueFd.h"
#include "playlist/WriteFileAtomically.h"

#include <openssl/evp.h>

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Compared byte for byte when parsing, so a file with another number here is refused as a whole.
constexpr std::string_view Header = "corvane-manifest 1\n";
constexpr std::string_view EndWord = "end\t";
// A manifest larger than this is nobody's: a million playlists fit in far less.
constexpr std::uint64_t LargestManifest = std::uint64_t{1} << 30;
constexpr int FieldCount = 10;

// Tabs separate fields and a line break ends an entry; a path may hold
// either (or any other byte), so those and "%" travel as "%XX".
void AppendEscaped(std::string& Out, std::string_view Text) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  for (const char C : Text) {
    // Where char is signed, bytes from 0x80 up would be negative, pass the test for control bytes
    // and index Hex out of range. As unsigned they are copied unchanged.
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte < 0x20 || Byte == 0x7f || C == '%') {
      Out += '%';
      // High half first: a tab, 0x09, becomes "%09" and "%" becomes "%25".
      Out += Hex[Byte >> 4];
      Out += Hex[Byte & 15];
    } else {
      Out += C;
    }
  }
}

// Takes upper case only, as AppendEscaped writes it; -1 marks any other character.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::optional<std::string> Unescaped(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const auto Byte = static_cast<unsigned char>(Text[I]);
    // AppendEscaped leaves no raw control byte, so one found here means the text is damaged.
    if (Byte < 0x20 || Byte == 0x7f) return std::nullopt;
    if (Text[I] != '%') {
      Out += Text[I];
      continue;
    }
    // Both digits must exist: "%4" is refused, while in "%41" the last index, 2, is still below
    // the size of 3.
    if (I + 2 >= Text.size()) return std::nullopt;
    const int High = HexValue(Text[I + 1]), Low = HexValue(Text[I + 2]);
    if (High < 0 || Low < 0) return std::nullopt;
    Out += static_cast<char>(High * 16 + Low);
    I += 2;
  }
  return Out;
}

// Lower case only, matching what DigestOf produces, so digests can be compared as plain text.
bool IsDigest(std::string_view Text) {
  if (Text.size() != 64) return false;
  for (const char C : Text)
    if (!((C >= '0' && C <= '9') || (C >= 'a' && C <= 'f'))) return false;
  return true;
}

template <typename T>
std::optional<T> Number(std::string_view Text) {
  T Value{};
  if (Text.empty()) return std::nullopt;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  // The whole text must be the number: "12x", a leading space and a value too large for T are all
  // refused, as is "-1" for an unsigned T.
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  return Value;
}

// Empty parts are kept, so "a\t\t" gives "a" and two empty parts, and an empty line gives one. The
// parts are views into Line and last only as long as its bytes do.
std::vector<std::string_view> Split(std::string_view Line, char Separator) {
  std::vector<std::string_view> Parts;
  std::size_t From = 0;
  while (true) {
    const std::size_t At = Line.find(Separator, From);
    Parts.push_back(Line.substr(From, At == std::string_view::npos ? std::string_view::npos : At - From));
    if (At == std::string_view::npos) return Parts;
    From = At + 1;
  }
}

// The order is device, inode, seconds, nanoseconds, size; StampFrom reads the parts by these
// positions.
std::string StampText(const std::optional<TChangeStamp>& Stamp) {
  if (!Stamp) return "-";
  return std::to_string(Stamp->Id.Device) + ":" + std::to_string(Stamp->Id.Inode) + ":" +
         std::to_string(Stamp->ChangeSeconds) + ":" + std::to_string(Stamp->ChangeNanoseconds) + ":" +
         std::to_string(Stamp->Size);
}

// "-" for none; a stamp of five numbers; anything else damaged (outer none).
std::optional<std::optional<TChangeStamp>> StampFrom(std::string_view Text) {
  // The outer value is present and the inner one empty: a valid field that says there is no stamp.
  if (Text == "-") return std::optional<TChangeStamp>();
  const std::vector<std::string_view> Parts = Split(Text, ':');
  if (Parts.size() != 5) return std::nullopt;
  const auto Device = Number<std::uint64_t>(Parts[0]), Inode = Number<std::uint64_t>(Parts[1]);
  const auto Seconds = Number<std::int64_t>(Parts[2]), Nanoseconds = Number<std::int64_t>(Parts[3]);
  const auto Size = Number<std::uint64_t>(Parts[4]);
  // Seconds may be negative, for times before 1970, but nanoseconds must lie within one second, 0
  // to 999999999.
  if (!Device || !Inode || !Seconds || !Nanoseconds || !Size || *Nanoseconds < 0 || *Nanoseconds >= 1000000000)
    return std::nullopt;
  return std::optional<TChangeStamp>(TChangeStamp{{*Device, *Inode}, *Seconds, *Nanoseconds, *Size});
}

std::optional<TManifestEntry> EntryFrom(std::string_view Line) {
  const std::vector<std::string_view> Fields = Split(Line, '\t');
  // Nine fields of content and the empty one after the last tab. The exact count makes the fixed
  // indexes below valid.
  if (Fields.size() != FieldCount) return std::nullopt;
  TManifestEntry Entry;
  if (Fields[0] == "o") Entry.Destination = TDestination::OwnFolder;
  else if (Fields[0] == "c") Entry.Destination = TDestination::CentralFolder;
  else return std::nullopt;
  const auto Size = Number<std::uint64_t>(Fields[1]);
  if (!Size) return std::nullopt;
  Entry.Size = *Size;
  if (Fields[2] != "-" && !IsDigest(Fields[2])) return std::nullopt;
  // "-" leaves Digest empty, the form FormatManifest turns back into "-".
  if (Fields[2] != "-") Entry.Digest = Fields[2];
  if (Fields[3] != "-") {
    if (!IsDigest(Fields[3])) return std::nullopt;
    Entry.PendingDigest = std::string(Fields[3]);
  }
  // Every entry names some bytes that are Corvane's.
  if (Entry.Digest.empty() && !Entry.PendingDigest) return std::nullopt;
  const auto Stamp = StampFrom(Fields[4]);
  if (!Stamp) return std::nullopt;
  Entry.Stamp = *Stamp;
  if (Fields[5] != "-" && !IsDigest(Fields[5])) return std::nullopt;
  if (Fields[5] != "-") Entry.FolderDigest = Fields[5];
  auto Path = Unescaped(Fields[6]), Folder = Unescaped(Fields[7]), BaseName = Unescaped(Fields[8]);
  // An absolute path and a folder with its closing slash are required; an empty base name is let
  // through.
  if (!Path || !Folder || !BaseName || Path->empty() || Path->front() != '/' || Folder->empty() ||
      Folder->back() != '/')
    return std::nullopt;
  Entry.Path = std::move(*Path);
  Entry.Folder = std::move(*Folder);
  Entry.BaseName = std::move(*BaseName);
  // The last field is empty: each line ends with a tab so a cut line is seen.
  if (!Fields[9].empty()) return std::nullopt;
  return Entry;
}

}  // namespace

std::string DigestOf(std::string_view Bytes) {
  unsigned char Digest[EVP_MAX_MD_SIZE];
  unsigned int Length = 0;
  // A failed digest gives an empty string. ParseManifest compares it with 64 characters, so the
  // file then counts as damaged.
  if (EVP_Digest(Bytes.data(), Bytes.size(), Digest, &Length, EVP_sha256(), nullptr) != 1) return {};
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Text;
  for (unsigned int I = 0; I < Length; ++I) {
    Text += Hex[Digest[I] >> 4];
    Text += Hex[Digest[I] & 15];
  }
  return Text;
}

std::string FormatManifest(const TManifest& Manifest) {
  // Sized first: a large tree's manifest is megabytes, and doubling its
  // way there would hold one and a half times that again for a moment.
  std::size_t Size = Header.size() + 128;
  // An estimate for each entry: three digests, 80 bytes for numbers and separators, and the
  // unescaped names. Many escapes can exceed it, and the string then simply grows.
  for (const TManifestEntry& Entry : Manifest.Entries)
    Size += 3 * 64 + 80 + Entry.Path.size() + Entry.Folder.size() + Entry.BaseName.size();
  std::string Out;
  Out.reserve(Size);
  Out += Header;
  for (const TManifestEntry& Entry : Manifest.Entries) {
    Out += Entry.Destination == TDestination::OwnFolder ? "o\t" : "c\t";
    Out += std::to_string(Entry.Size) + '\t';
    Out += (Entry.Digest.empty() ? std::string("-") : Entry.Digest) + '\t';
    Out += Entry.PendingDigest.value_or("-") + '\t';
    Out += StampText(Entry.Stamp) + '\t';
    Out += (Entry.FolderDigest.empty() ? std::string("-") : Entry.FolderDigest) + '\t';
    AppendEscaped(Out, Entry.Path);
    Out += '\t';
    AppendEscaped(Out, Entry.Folder);
    Out += '\t';
    AppendEscaped(Out, Entry.BaseName);
    // The tab before the line break produces the empty tenth field that EntryFrom demands.
    Out += "\t\n";
  }
  // Taken before the closing line is added, so the digest covers the header and every entry but
  // not itself.
  const std::string Seal = DigestOf(Out);
  Out += EndWord;
  Out += Seal;
  Out += '\n';
  return Out;
}

std::optional<TManifest> ParseManifest(std::string_view Bytes) {
  if (!Bytes.starts_with(Header) || !Bytes.ends_with('\n')) return std::nullopt;
  // The seal: "end", a tab, 64 hex digits and the line break close the file.
  constexpr std::size_t SealLine = 4 + 64 + 1;
  // The header's 19 bytes and the seal's 69 make 88 the least size. Without this test the
  // subtraction below could wrap around, or the header and seal could overlap.
  if (Bytes.size() < Header.size() + SealLine) return std::nullopt;
  const std::string_view Body = Bytes.substr(0, Bytes.size() - SealLine);
  const std::string_view Seal = Bytes.substr(Body.size());
  if (!Seal.starts_with(EndWord) || Seal.substr(4, 64) != DigestOf(Body)) return std::nullopt;
  TManifest Manifest;
  std::string_view Lines = Body.substr(Header.size());
  // A body with only the header skips the loop and gives a valid manifest without entries.
  while (!Lines.empty()) {
    const std::size_t End = Lines.find('\n');
    if (End == std::string_view::npos) return std::nullopt;
    std::optional<TManifestEntry> Entry = EntryFrom(Lines.substr(0, End));
    if (!Entry) return std::nullopt;
    Manifest.Entries.push_back(std::move(*Entry));
    Lines.remove_prefix(End + 1);
  }
  return Manifest;
}

TLoadedManifest LoadManifest(const TFolderHandle& Folder) {
  if (!Folder.IsOpen()) return {{}, TManifestState::Unreadable};
  // O_NOFOLLOW refuses a symbolic link under this name, and O_NONBLOCK keeps the open from waiting
  // for a writer if the name is a named pipe.
  const TUniqueFd File(::openat(Folder.Fd(), ManifestFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // Only a missing file counts as Absent; a refused link or a denied permission is Unreadable.
  if (!File.IsOpen()) return {{}, errno == ENOENT ? TManifestState::Absent : TManifestState::Unreadable};
  struct stat Info{};
  // Asks about the opened descriptor, not the name, so the checks hold for the very file that is
  // read below.
  if (::fstat(File.Get(), &Info) != 0) return {{}, TManifestState::Unreadable};
  if (!S_ISREG(Info.st_mode) || static_cast<std::uint64_t>(Info.st_size) > LargestManifest)
    return {{}, TManifestState::Damaged};
  std::string Bytes;
  char Buffer[65536];
  while (true) {
    const ssize_t Read = ::read(File.Get(), Buffer, sizeof Buffer);
    // A signal interrupted the read before any byte came, so it is simply tried again.
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return {{}, TManifestState::Unreadable};
    if (Read == 0) break;
    Bytes.append(Buffer, static_cast<std::size_t>(Read));
    // Checked again because the file may have grown since its size was taken; this bounds the
    // memory used.
    if (Bytes.size() > LargestManifest) return {{}, TManifestState::Damaged};
  }
  std::optional<TManifest> Parsed = ParseManifest(Bytes);
  if (!Parsed) return {{}, TManifestState::Damaged};
  return {std::move(*Parsed), TManifestState::Read};
}

void SaveManifest(const TFolderHandle& Folder, const TManifest& Manifest) {
  WriteFileAtomically(Folder, ManifestFileName, FormatManifest(Manifest), TExisting::Replace);
}

}  // namespace corvane
