#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// The extensions (lower case, without the dot) of the audio formats whose
// tags the TagLib reader reads: MPEG audio, FLAC, Ogg Vorbis/Opus/Speex/FLAC,
// MP4 audio, ASF audio, Monkey's Audio, Musepack, WavPack, TrueAudio, AIFF,
// WAV, and DSD audio (DSF, DSDIFF), whose ID3v2 tags the reader finds
// itself; and Matroska audio (mka) and WebM (webm, what audio downloads
// come as), listed though no tag of either is read: their folder names
// the playlist. A WebM video is listed as an mp4 one is, since the name
// does not tell them from audio. Tracker modules and the video extensions
// TagLib also opens are left out: they hold no album to name a playlist
// after.
const std::vector<std::string_view>& AudioExtensions();

// Name's extension, lower-cased (ASCII), when it has one: "a.FLAC" gives
// "flac"; ".flac" and "flac" give none.
std::optional<std::string> LowerExtension(std::string_view Name);

// Whether a file name is one of AudioExtensions(), in any case. A name
// starting "._" is never audio: it is the resource fork another system left
// beside the real file.
bool IsAudioFileName(std::string_view Name);

// A word of a types list that names no audio format, as given.
struct TUnknownAudioType {
  std::string Word;
  bool operator==(const TUnknownAudioType&) const = default;
};

// The audio types a user keeps to, e.g. from "mp3" or "flac, .ogg,OPUS".
class TAudioTypeFilter {
public:
  // Words are separated by commas or spaces; each may start with "." or
  // "*." and is taken in any case. Every word must be one of
  // AudioExtensions(); the first that is not is the error, and a list
  // without any word names no type either (an empty Word).
  static std::variant<TAudioTypeFilter, TUnknownAudioType> Parse(std::string_view List);

  // Whether Name is audio (IsAudioFileName) of one of the kept types.
  bool Keeps(std::string_view Name) const;

  // The kept extensions, lower case, sorted.
  const std::set<std::string>& Extensions() const { return FExtensions; }

private:
  explicit TAudioTypeFilter(std::set<std::string> Extensions) : FExtensions(std::move(Extensions)) {}
  std::set<std::string> FExtensions;
};

}  // namespace corvane
