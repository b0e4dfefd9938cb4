#include "playlist/ReaderProfiles.h"

namespace corvane {

namespace {

using enum TPlaylistExtension;

std::vector<TReaderProfile> MakeProfiles() {
  std::vector<TReaderProfile> Profiles;
  // Each row's reasons, and where they come from, are in docs/READERS.md.
  {
    TReaderProfile P;
    P.Name = "mpd";
    P.Readers = "MPD";
    P.Extension = M3u;
    P.LineEnd = TLineEnd::Lf;
    P.Entries = TEntryStyle::Plain;
    P.Paths = TPathStyle::Walked;
    P.Reads.Extensions = {M3u};
    P.Reads.Base = TReaderBase::MusicFolder;
    P.Reads.RefusesParentParts = true;
    P.Reads.RefusesOutsideBase = true;
    P.Reads.TakesFileUris = false;
    P.Reads.LosesSpacedParts = true;
    P.Reads.KeepsByteOrderMark = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "mopidy";
    P.Readers = "Mopidy (M3U backend)";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Relative;
    P.Reads.M3uEncoding = "ISO-8859-1";
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "navidrome";
    P.Readers = "Navidrome";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Relative;
    P.CentralOnly = true;
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "jellyfin";
    P.Readers = "Jellyfin";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Walked;
    P.CentralOnly = true;
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "plex";
    P.Readers = "Plex Media Server";
    P.Extension = M3u;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Walked;
    P.Entries = TEntryStyle::Extended;
    P.CentralOnly = true;
    P.Reads.TrimsSpaces = true;
    P.Reads.TakesFileUris = false;
    P.Reads.RefusesParentParts = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "kodi";
    P.Readers = "Kodi";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Relative;
    P.Entries = TEntryStyle::Extended;
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "dlna";
    P.Readers = "MiniDLNA, Gerbera";
    P.Extension = M3u;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Relative;
    P.CentralOnly = true;
    P.Reads.Extensions = {M3u};
    P.Reads.TrimsSpaces = true;
    P.Reads.TakesFileUris = false;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "vlc";
    P.Readers = "VLC";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Walked;
    P.Form = TPathForm::FileUri;
    P.Reads.LinesAreUrls = true;
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "gstreamer";
    P.Readers = "gst-play-1.0 and GStreamer players";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Walked;
    P.Form = TPathForm::FileUri;
    P.Reads.KeepsCarriageReturn = true;
    P.Reads.Base = TReaderBase::WorkingFolder;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "foobar2000";
    P.Readers = "foobar2000 on Windows";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::CrLf;
    P.Paths = TPathStyle::Relative;
    P.Separator = '\\';
    P.Reads.BackslashSeparates = true;
    P.Reads.M3uEncoding = "WINDOWS-1252";
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "rockbox";
    P.Readers = "Rockbox";
    P.Extension = M3u8;
    P.LineEnd = TLineEnd::CrLf;
    P.Paths = TPathStyle::Relative;
    P.FatTarget = true;
    P.Reads.M3uEncoding = "ISO-8859-1";
    P.Reads.BackslashSeparates = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "android";
    P.Readers = "Android's media store and players on it";
    P.Extension = M3u;
    P.LineEnd = TLineEnd::Lf;
    P.Paths = TPathStyle::Relative;
    P.FatTarget = true;
    P.Reads.TakesFileUris = false;
    P.Reads.BackslashSeparates = true;
    Profiles.push_back(P);
  }
  {
    TReaderProfile P;
    P.Name = "car";
    P.Readers = "a car stereo playing a USB stick";
    P.Extension = M3u;
    P.LineEnd = TLineEnd::CrLf;
    P.Paths = TPathStyle::Relative;
    P.Separator = '\\';
    P.Encoding = "WINDOWS-1252";
    P.FatTarget = true;
    P.Reads.M3uEncoding = "WINDOWS-1252";
    P.Reads.M3u8Encoding = "WINDOWS-1252";
    P.Reads.BackslashSeparates = true;
    P.Reads.TakesFileUris = false;
    P.Reads.TrimsSpaces = true;
    Profiles.push_back(P);
  }
  return Profiles;
}

}  // namespace

const std::vector<TReaderProfile>& ReaderProfiles() {
  static const std::vector<TReaderProfile> Profiles = MakeProfiles();
  return Profiles;
}

const TReaderProfile* FindReaderProfile(std::string_view Name) {
  for (const TReaderProfile& Profile : ReaderProfiles())
    if (Profile.Name == Name) return &Profile;
  return nullptr;
}

TReaderForm ReaderFormOf(const TReaderProfile& Profile) {
  TReaderForm Form;
  Form.Form = Profile.Form;
  Form.Separator = Profile.Separator;
  Form.Encoding = Profile.Encoding;
  if (Profile.FatTarget) {
    Form.FoldedCentralNames = true;
    Form.WindowsPathLimits = true;
  }
  return Form;
}

}  // namespace corvane
