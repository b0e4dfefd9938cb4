#include "tags/TagLibReader.h"

#include "base/UniqueFd.h"
#include "id3/Id3v1Tag.h"
#include "tags/AudioTypes.h"
#include "tags/DsdTags.h"
#include "tags/OpenRegularFile.h"
#include "tags/TagLibFields.h"
#include "tags/TagLibStream.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tiostream.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

namespace {

// ID3v1 from its raw bytes, read as the window reads its naming fields, so
// both programs agree on the texts; the track number (ID3v1.1) from TagLib.
TTagFields FromId3v1(TReadOnlyStream& Stream, const TagLib::ID3v1::Tag& Tag) {
  const std::string Raw = Stream.ReadAt(Stream.length() - 128, 128);
  if (Raw.size() != 128) return {};
  TId3v1Block Block{};
  std::memcpy(Block.data(), Raw.data(), Block.size());
  return FieldsOfId3v1(Block, Tag.track() > 0 ? std::optional<int>(static_cast<int>(Tag.track())) : std::nullopt);
}

// ---- Formats ----

// A file's tags: the richer ones in the order they count, and the ID3v1 tag
// when the file has one.
struct TFileTags {
  std::vector<const TagLib::Tag*> Rich;
  const TagLib::ID3v1::Tag* Id3v1 = nullptr;
};

template <typename TFile>
void AddApeAndId3v1(TFile& File, TFileTags& Tags) {
  if (File.hasAPETag()) Tags.Rich.push_back(File.APETag());
  if (File.hasID3v1Tag()) Tags.Id3v1 = File.ID3v1Tag();
}

TFileTags TagsOf(TagLib::File& File) {
  TFileTags Tags;
  if (auto* Mpeg = dynamic_cast<TagLib::MPEG::File*>(&File)) {
    if (Mpeg->hasID3v2Tag()) Tags.Rich.push_back(Mpeg->ID3v2Tag());
    AddApeAndId3v1(*Mpeg, Tags);
  } else if (auto* Flac = dynamic_cast<TagLib::FLAC::File*>(&File)) {
    if (Flac->hasXiphComment()) Tags.Rich.push_back(Flac->xiphComment());
    if (Flac->hasID3v2Tag()) Tags.Rich.push_back(Flac->ID3v2Tag());
    if (Flac->hasID3v1Tag()) Tags.Id3v1 = Flac->ID3v1Tag();
  } else if (auto* Ape = dynamic_cast<TagLib::APE::File*>(&File)) {
    AddApeAndId3v1(*Ape, Tags);
  } else if (auto* Mpc = dynamic_cast<TagLib::MPC::File*>(&File)) {
    AddApeAndId3v1(*Mpc, Tags);
  } else if (auto* WavPack = dynamic_cast<TagLib::WavPack::File*>(&File)) {
    AddApeAndId3v1(*WavPack, Tags);
  } else if (auto* TrueAudio = dynamic_cast<TagLib::TrueAudio::File*>(&File)) {
    if (TrueAudio->hasID3v2Tag()) Tags.Rich.push_back(TrueAudio->ID3v2Tag());
    if (TrueAudio->hasID3v1Tag()) Tags.Id3v1 = TrueAudio->ID3v1Tag();
  } else if (auto* Wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&File)) {
    if (Wav->hasID3v2Tag()) Tags.Rich.push_back(Wav->ID3v2Tag());
    if (Wav->hasInfoTag()) Tags.Rich.push_back(Wav->InfoTag());
  } else if (File.tag() != nullptr) {
    // One tag of the format's own: Vorbis comments, MP4, ASF, AIFF's ID3v2.
    Tags.Rich.push_back(File.tag());
  }
  return Tags;
}

using TOpen = std::function<std::unique_ptr<TagLib::File>(TagLib::IOStream*, bool)>;

template <typename TFile>
std::unique_ptr<TagLib::File> Open(TagLib::IOStream* Stream, bool Audio) {
  constexpr auto Style = TagLib::AudioProperties::Average;
  if constexpr (std::is_constructible_v<TFile, TagLib::IOStream*, TagLib::ID3v2::FrameFactory*, bool,
                                        TagLib::AudioProperties::ReadStyle>)
    return std::make_unique<TFile>(Stream, TagLib::ID3v2::FrameFactory::instance(), Audio, Style);
  else
    return std::make_unique<TFile>(Stream, Audio, Style);
}

// The readers to try for an extension, in order: an Ogg file's name does
// not always tell its codec.
const std::vector<TOpen>& ReadersFor(const std::string& Extension) {
  using namespace TagLib;
  // Made once: the lists are asked for at every read.
  static const std::vector<TOpen> None, Mpeg{Open<MPEG::File>}, Flac{Open<FLAC::File>},
      Ogg{Open<Ogg::Vorbis::File>, Open<Ogg::Opus::File>, Open<Ogg::FLAC::File>},
      Oga{Open<Ogg::FLAC::File>, Open<Ogg::Vorbis::File>, Open<Ogg::Opus::File>}, Opus{Open<Ogg::Opus::File>},
      Speex{Open<Ogg::Speex::File>}, Mp4{Open<MP4::File>}, Asf{Open<ASF::File>}, Ape{Open<APE::File>},
      Mpc{Open<MPC::File>}, WavPack{Open<WavPack::File>}, TrueAudio{Open<TrueAudio::File>},
      Aiff{Open<RIFF::AIFF::File>}, Wav{Open<RIFF::WAV::File>},
      // DSD audio: found here, parsed by TagLib's ID3v2 reader (DsdTags.h).
      Dsf{Open<TDsfFile>}, Dsdiff{Open<TDsdiffFile>};
  if (Extension == "mp3" || Extension == "mp2") return Mpeg;
  if (Extension == "flac") return Flac;
  if (Extension == "ogg") return Ogg;
  if (Extension == "oga") return Oga;
  if (Extension == "opus") return Opus;
  if (Extension == "spx") return Speex;
  if (Extension == "m4a" || Extension == "m4b" || Extension == "m4p" || Extension == "mp4") return Mp4;
  if (Extension == "wma") return Asf;
  if (Extension == "ape") return Ape;
  if (Extension == "mpc") return Mpc;
  if (Extension == "wv") return WavPack;
  if (Extension == "tta") return TrueAudio;
  if (Extension == "aif" || Extension == "aiff" || Extension == "aifc" || Extension == "afc") return Aiff;
  if (Extension == "wav") return Wav;
  if (Extension == "dsf") return Dsf;
  if (Extension == "dff") return Dsdiff;
  return None;
}

// Whether reading a file's tags looks at its end. Ogg pages, MP4 atoms and
// ASF objects are read from the front, and the end only for a duration
// (Ogg's last page); every other format may end in an ID3v1 or APE tag,
// or a RIFF chunk after the audio.
bool LooksAtTheEnd(const std::string& Extension) {
  static const std::array<std::string_view, 9> FrontOnly{"ogg", "oga", "opus", "spx", "m4a",
                                                         "m4b", "m4p", "mp4", "wma"};
  return std::find(FrontOnly.begin(), FrontOnly.end(), Extension) == FrontOnly.end();
}

// ---- The read ----

// In wider arithmetic: a length a damaged header makes near the largest
// int would overflow by the rounding and come out negative.
std::optional<int> RoundedSeconds(const TagLib::AudioProperties* Audio) {
  if (Audio == nullptr) return std::nullopt;
  // TagLib 1.x answers milliseconds only for its own formats; the DSD
  // readers (DsdTags.h) give their rounded seconds as the length.
  if (Audio->lengthInMilliseconds() <= 0 && Audio->length() > 0) return Audio->length();
  if (Audio->lengthInMilliseconds() <= 0) return std::nullopt;
  return static_cast<int>((static_cast<long long>(Audio->lengthInMilliseconds()) + 500) / 1000);
}

// The file through the first of Readers that takes it.
std::unique_ptr<TagLib::File> OpenWith(TReadOnlyStream& Stream, const std::vector<TOpen>& Readers, bool Audio) {
  std::unique_ptr<TagLib::File> File;
  for (const auto& Reader : Readers) {
    Stream.StartOver();
    File = Reader(&Stream, Audio);
    if (File->isValid() || Stream.Errno() != 0) break;
  }
  return File;
}

// Whether TagLib took every frame and block to be where the stream did:
// the pictures it found are exactly the ones the stream left unread, and
// it found as many frames of the run's texts as the stream walked past. An
// ID3v2 picture left is all zero and as long as its payload less four
// bytes (encoding, empty MIME type, type, empty description); a FLAC one
// is empty.
bool ReadAsLeft(TagLib::File& File, const TFileTags& Tags, const TReadOnlyStream& Stream) {
  std::vector<long> Found;
  int NamingFrames = 0;
  for (const TagLib::Tag* Tag : Tags.Rich) {
    const auto* Id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(Tag);
    if (Id3v2 == nullptr) continue;
    for (const char* Id : {"TIT2", "TPE1", "TALB", "TPE2", "TRCK", "TPOS", "TXXX"}) {
      const auto Frames = Id3v2->frameListMap().find(Id);
      if (Frames != Id3v2->frameListMap().end()) NamingFrames += static_cast<int>(Frames->second.size());
    }
    if (!Id3v2->frameListMap().contains("APIC")) continue;
    for (const TagLib::ID3v2::Frame* Frame : Id3v2->frameListMap()["APIC"]) {
      const auto* Picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(Frame);
      if (Picture == nullptr) continue;
      const TagLib::ByteVector Data = Picture->picture();
      if (std::all_of(Data.begin(), Data.end(), [](char Byte) { return Byte == 0; }))
        Found.push_back(static_cast<long>(Data.size()) + 4);
    }
  }
  std::vector<long> Left = Stream.Id3v2PicturesLeft();
  std::sort(Found.begin(), Found.end());
  std::sort(Left.begin(), Left.end());
  int BlocksFound = 0;
  if (auto* Flac = dynamic_cast<TagLib::FLAC::File*>(&File)) {
    for (const TagLib::FLAC::Picture* Picture : Flac->pictureList())
      BlocksFound += Picture->data().isEmpty() && Picture->mimeType().isEmpty() ? 1 : 0;
  } else if (auto* Mp4 = dynamic_cast<TagLib::MP4::File*>(&File)) {
    // A cover atom of zeros holds no cover: one found was read.
    const bool NoCover = !Mp4->tag()->contains("covr") || Mp4->tag()->item("covr").toCoverArtList().isEmpty();
    BlocksFound = NoCover ? Stream.BlockPicturesLeft() : -1;
  }
  const std::optional<int> Walked = Stream.Id3v2NamingFrames();
  return Found == Left && BlocksFound == Stream.BlockPicturesLeft() && (!Walked || *Walked == NamingFrames);
}

TTagOutcome ReadStream(TReadOnlyStream& Stream, const std::vector<TOpen>& Readers, TTagDetail Detail,
                       const std::string& Path) {
  const bool Audio = Detail == TTagDetail::WithDuration;
  std::unique_ptr<TagLib::File> File;
  TFileTags Tags;
  for (;;) {
    File = OpenWith(Stream, Readers, Audio);
    if (Stream.Errno() != 0) return MissForErrno(Stream.Errno(), Path);
    if (!File || !File->isValid()) return TTagMiss{TTagMissKind::Unreadable, 0};
    Tags = TagsOf(*File);
    if (!Stream.LeftUnread() || ReadAsLeft(*File, Tags, Stream)) break;
    // TagLib saw the frames elsewhere than the stream: every byte is read.
    Stream.ReadPictures();
  }

  TTagFields Merged;
  for (const auto* Tag : Tags.Rich) Merged.MergeFrom(FieldsOfTag(*Tag));
  if (!Merged.NamesTrack() && Tags.Id3v1 != nullptr) Merged.MergeFrom(FromId3v1(Stream, *Tags.Id3v1));
  if (Stream.Errno() != 0) return MissForErrno(Stream.Errno(), Path);

  TTrackTag Tag;
  Tag.Title = std::move(Merged.Title);
  Tag.Artist = std::move(Merged.Artist);
  Tag.FirstOfArtists = std::move(Merged.FirstOfArtists);
  Tag.Album = std::move(Merged.Album);
  Tag.AlbumArtist = std::move(Merged.AlbumArtist);
  Tag.Track = Merged.Track;
  Tag.Side = Merged.Side;
  Tag.Year = Merged.Year;
  Tag.Disc = Merged.Disc;
  Tag.DiscTotal = Merged.DiscTotal;
  if (Audio) Tag.DurationSeconds = RoundedSeconds(File->audioProperties());
  return Tag;
}

// The extension of Path's file name (Path may be the name alone) when
// TagLib reads that type; none otherwise.
std::optional<std::string> ReadableExtension(const std::string& Path) {
  std::optional<std::string> Extension = LowerExtension(Path.substr(Path.rfind('/') + 1));
  if (Extension && ReadersFor(*Extension).empty()) return std::nullopt;
  return Extension;
}

// Reads File, opened from Path, through the readers for its Extension.
TTagOutcome ReadFile(TOpenedFile File, const std::string& Path, TTagDetail Detail, const std::string& Extension) {
  TReadOnlyStream Stream(File.Fd.Get(), static_cast<long>(File.Status.st_size), FrontWindowFor(Extension),
                         ContainerOf(Extension), Path);
  if (File.Status.st_blocks * 512 >= File.Status.st_size) Stream.HasNoHoles();
  TTagOutcome Outcome = ReadStream(Stream, ReadersFor(Extension), Detail, Path);
  CloseOpenedFile(File);
  return Outcome;
}

}  // namespace

// Out of memory while TagLib builds a tag is taken as a damaged file.
TTagOutcome TTagLibReader::Read(const std::string& Path, TTagDetail Detail) const {
  try {
    const std::optional<std::string> Extension = ReadableExtension(Path);
    if (!Extension) {
      // A type listed without a tag reader (Matroska) is still no track
      // when the name is no regular file.
      struct stat Named {};
      if (::stat(Path.c_str(), &Named) == 0 && !S_ISREG(Named.st_mode)) return TTagMiss{TTagMissKind::NotAFile, 0};
      return TTagMiss{TTagMissKind::Unreadable, 0};
    }

    std::variant<TOpenedFile, TOpenFailure> Opened = OpenRegularFile(Path);
    if (const TOpenFailure* Failure = std::get_if<TOpenFailure>(&Opened)) {
      if (Failure->Kind == TOpenMiss::Failed) return MissForErrno(Failure->Errno, Path);
      return TTagMiss{Failure->Kind == TOpenMiss::NotAFile ? TTagMissKind::NotAFile : TTagMissKind::Unreadable, 0};
    }
    TOpenedFile File = std::move(std::get<TOpenedFile>(Opened));
    // A tag is a few small pieces at the ends of a file megabytes long: the
    // kernel's read-ahead would read (or, cold, fetch) far more than that.
    if (Detail == TTagDetail::Texts) ::posix_fadvise(File.Fd.Get(), 0, 0, POSIX_FADV_RANDOM);
    return ReadFile(std::move(File), Path, Detail, *Extension);
  } catch (...) {
    return TTagMiss{TTagMissKind::Unreadable, 0};
  }
}

TTagOutcome TTagLibReader::ReadOpened(TOpenedFile File, const std::string& Path, TTagDetail Detail) const {
  try {
    const std::optional<std::string> Extension = ReadableExtension(Path);
    if (!Extension) return TTagMiss{TTagMissKind::Unreadable, 0};
    return ReadFile(std::move(File), Path, Detail, *Extension);
  } catch (...) {
    return TTagMiss{TTagMissKind::Unreadable, 0};
  }
}

std::vector<TByteRange> TTagLibReader::RangesReadFirst(const std::string& Name, std::uint64_t Size,
                                                       TTagDetail Detail) const {
  const std::optional<std::string> Extension = ReadableExtension(Name);
  if (!Extension || Size == 0) return {};
  // The windows the stream reads first: the front, and the end where the
  // reader looks there.
  const long Length = static_cast<long>(std::min<std::uint64_t>(Size, std::numeric_limits<long>::max()));
  std::vector<long> Firsts{0L};
  if (Detail == TTagDetail::WithDuration || LooksAtTheEnd(*Extension)) Firsts.push_back(Length - 1);
  std::vector<TByteRange> Ranges;
  for (const long At : Firsts) {
    const auto [Start, End] = WindowAround(At, Length, FrontWindowFor(*Extension));
    const TByteRange Window{static_cast<std::uint64_t>(Start), static_cast<std::uint32_t>(End - Start)};
    if (Ranges.empty() || Ranges.back() != Window) Ranges.push_back(Window);
  }
  return Ranges;
}

}  // namespace corvane
