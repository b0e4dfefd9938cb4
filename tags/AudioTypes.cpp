/*
 * Decides by file name alone which files count as audio, and narrows that to the types a user
 * lists. One fixed list of extensions backs both uses: lookups lower-case the extension first, and
 * a parsed filter can hold only extensions from that list. Keeping a file therefore means passing
 * the general audio test and then being in the filter's set.
 */
#include "tags/AudioTypes.h"

#include "base/AsciiCase.h"

#include <algorithm>

namespace corvane {

namespace {

bool IsKnown(std::string_view Extension) {
  const auto& All = AudioExtensions();
  return std::find(All.begin(), All.end(), Extension) != All.end();
}

}  // namespace

const std::vector<std::string_view>& AudioExtensions() {
  // mp2 is not among TagLib's own file-name guesses, but its MPEG reader
  // reads it as it reads mp3. Matroska audio and WebM are listed without
  // a tag reader: their folder names the playlist.
  static const std::vector<std::string_view> Extensions = {
      "mp3", "mp2", "flac", "ogg", "oga", "opus", "spx", "m4a", "m4b", "m4p", "mp4", "wma",
      "ape", "mpc", "wv",   "tta", "aif", "aiff", "aifc", "afc", "wav", "dsf", "dff", "mka",
      "webm"};
  return Extensions;
}

std::optional<std::string> LowerExtension(std::string_view Name) {
  const auto Dot = Name.rfind('.');
  // A leading dot marks a hidden name and a trailing one leaves no text, so both give none;
  // "a.b.MP3" gives "mp3".
  if (Dot == std::string_view::npos || Dot == 0 || Dot + 1 == Name.size()) return std::nullopt;
  std::string Extension(Name.substr(Dot + 1));
  std::transform(Extension.begin(), Extension.end(), Extension.begin(), AsciiLower);
  return Extension;
}

bool IsAudioFileName(std::string_view Name) {
  if (Name.starts_with("._")) return false;
  const auto Extension = LowerExtension(Name);
  return Extension && IsKnown(*Extension);
}

std::variant<TAudioTypeFilter, TUnknownAudioType> TAudioTypeFilter::Parse(
    std::string_view List) {
  std::set<std::string> Kept;
  std::size_t At = 0;
  while (At < List.size()) {
    const auto End = List.find_first_of(", ", At);
    std::string_view Word = List.substr(At, End == std::string_view::npos ? std::string_view::npos : End - At);
    At = End == std::string_view::npos ? List.size() : End + 1;
    // Neighbouring separators give empty words: in "flac, .ogg" the comma at 4 ends "flac" and the
    // space at 5 ends nothing.
    if (Word.empty()) continue;
    std::string_view Bare = Word;
    if (Bare.starts_with("*.")) Bare.remove_prefix(2);
    else if (Bare.starts_with(".")) Bare.remove_prefix(1);
    std::string Extension(Bare);
    std::transform(Extension.begin(), Extension.end(), Extension.begin(), AsciiLower);
    // The error carries the word with its dot and case, not the stripped form.
    if (!IsKnown(Extension)) return TUnknownAudioType{std::string(Word)};
    Kept.insert(std::move(Extension));
  }
  if (Kept.empty()) return TUnknownAudioType{};
  return TAudioTypeFilter(std::move(Kept));
}

bool TAudioTypeFilter::Keeps(std::string_view Name) const {
  if (!IsAudioFileName(Name)) return false;
  // The dereference relies on the check above, which fails for names without an extension.
  return FExtensions.contains(*LowerExtension(Name));
}

}  // namespace corvane
