/*
 * Keeps a fixed table of playlist readers, where each row pairs the settings playlists are written
 * with and the rules by which that reader takes them in. The table is built on first use and then
 * stays unchanged, so a lookup by name can hand out a pointer into it. From a found profile a
 * TReaderForm is derived, which carries the path form, separator, encoding, entry cap and FAT
 * limits; extension, line ends, path style and reading rules stay in the profile.
 */
#include "playlist/ReaderProfiles.h"

#include <functional>

namespace corvane {

namespace {

using enum TPlaylistExtension;

using enum TLineEnd;
using enum TPathStyle;

// One profile: what every reader is told (extension, line ends, paths),
// then what Tune sets beyond it.
TReaderProfile Profile(std::string_view Name, std::string_view Readers, TPlaylistExtension Extension, TLineEnd LineEnd,
                       TPathStyle Paths, const std::function<void(TReaderProfile&, TReadRules&)>& Tune = nullptr) {
  TReaderProfile Made;
  Made.Name = Name;
  Made.Readers = Readers;
  Made.Extension = Extension;
  Made.LineEnd = LineEnd;
  Made.Paths = Paths;
  // Runs last, so a row can override the shared fields as well as add to them; the second argument
  // refers to Made's own Reads, not to a copy.
  if (Tune) Tune(Made, Made.Reads);
  return Made;
}

// Each row's reasons, and where they come from, are in docs/READERS.md.
std::vector<TReaderProfile> MakeProfiles() {
  return {
      Profile("mpd", "MPD", M3u, Lf, Walked,
              [](TReaderProfile& P, TReadRules& Reads) {
                // Not the same as leaving Entries unset, as the next row does: an unset field is
                // left to the other options.
                P.Entries = TEntryStyle::Plain;
                Reads.Extensions = {M3u};
                Reads.Base = TReaderBase::MusicFolder;
                Reads.RefusesParentParts = Reads.RefusesOutsideBase = true;
                Reads.TakesFileUris = false;
                Reads.LosesSpacedParts = Reads.KeepsByteOrderMark = true;
              }),
      Profile("mopidy", "Mopidy (M3U backend)", M3u8, Lf, Walked,
              [](TReaderProfile&, TReadRules& Reads) {
                // Touches only .m3u files; this row writes .m3u8, for which the assumed encoding
                // stays UTF-8.
                Reads.M3uEncoding = "ISO-8859-1";
                Reads.Base = TReaderBase::MusicFolder;
                Reads.TrimsLeadingSpace = true;
              }),
      Profile("navidrome", "Navidrome", M3u8, Lf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.CentralOnly = true;
                Reads.TrimsLeadingSpace = true;
              }),
      Profile("jellyfin", "Jellyfin", M3u8, Lf, Walked,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.CentralOnly = true;
                Reads.TrimsLeadingSpace = true;
              }),
      Profile("plex", "Plex Media Server", M3u, Lf, Walked,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.Entries = TEntryStyle::Extended;
                P.CentralOnly = true;
                Reads.TrimsLeadingSpace = Reads.RefusesParentParts = true;
                Reads.TakesFileUris = false;
              }),
      Profile("kodi", "Kodi", M3u8, Lf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.Entries = TEntryStyle::Extended;
                Reads.TrimsLeadingSpace = true;
              }),
      Profile("dlna", "MiniDLNA, Gerbera", M3u, Lf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.CentralOnly = true;
                Reads.Extensions = {M3u};
                Reads.TrimsLeadingSpace = true;
                Reads.TakesFileUris = false;
              }),
      Profile("vlc", "VLC", M3u8, Lf, Walked,
              [](TReaderProfile& P, TReadRules& Reads) {
                // Goes with LinesAreUrls: written as a plain path, "50%25.mp3" would be decoded to
                // "50%.mp3" and a "#" would cut the name short, while percent-encoding survives
                // the decoding.
                P.Form = TPathForm::FileUri;
                Reads.LinesAreUrls = Reads.TrimsLeadingSpace = true;
              }),
      Profile("gstreamer", "gst-play-1.0 and GStreamer players", M3u8, Lf, Walked,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.Form = TPathForm::FileUri;
                // Makes the row's Lf necessary: with CrLf the CR would count as part of each
                // entry.
                Reads.KeepsCarriageReturn = true;
                Reads.Base = TReaderBase::WorkingFolder;
              }),
      Profile("foobar2000", "foobar2000 on Windows", M3u8, CrLf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.Separator = '\\';
                // Must hold for the separator above to work: "Disc 1\01.mp3" resolves only where a
                // backslash splits folders.
                Reads.BackslashSeparates = true;
                Reads.M3uEncoding = "WINDOWS-1252";
              }),
      Profile("rockbox", "Rockbox", M3u8, CrLf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.FatTarget = true;
                Reads.M3uEncoding = "ISO-8859-1";
                Reads.BackslashSeparates = true;
              }),
      Profile("android", "Android's media store and players on it", M3u, Lf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.FatTarget = true;
                Reads.TakesFileUris = false;
                Reads.BackslashSeparates = true;
              }),
      Profile("car", "a car stereo playing a USB stick", M3u, CrLf, Relative,
              [](TReaderProfile& P, TReadRules& Reads) {
                P.Separator = '\\';
                P.Encoding = "WINDOWS-1252";
                P.FatTarget = true;
                // One cap for both sides: a folder of 1200 tracks lists 999 and leaves out 201.
                P.MaxEntries = Reads.MaxEntries = 999;
                Reads.M3uEncoding = Reads.M3u8Encoding = "WINDOWS-1252";
                Reads.BackslashSeparates = Reads.TrimsLeadingSpace = true;
                Reads.TakesFileUris = false;
              }),
  };
}

}  // namespace

const std::vector<TReaderProfile>& ReaderProfiles() {
  static const std::vector<TReaderProfile> Profiles = MakeProfiles();
  return Profiles;
}

// Names match exactly, case included, so "MPD" finds nothing where "mpd" does; callers must handle
// the null result.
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
  Form.MaxEntries = Profile.MaxEntries;
  // Without FatTarget both stay unset rather than false, so the target's file system is asked
  // instead.
  if (Profile.FatTarget) {
    Form.FoldedCentralNames = true;
    Form.WindowsPathLimits = true;
  }
  return Form;
}

}  // namespace corvane
