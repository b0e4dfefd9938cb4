// Playlists read back as each reader reads them: every reason an entry is dropped.
#include "playlist/PlaylistCheck.h"

#include <gtest/gtest.h>

#include "TestName.h"

#include <set>
#include <string>

using namespace corvane;

namespace {

// The files that exist, as the check asks for them.
const std::set<std::string> Files{
    "/music/A/1.mp3",   "/music/A/ 2.mp3",    "/music/#Tags/1.mp3", "/music/A/100%20.mp3",
    "/music/Café/1.mp3", "/music/A/3.mp3 ",   "/music/A/ok.mp3", "/music/A/\t4.mp3",
    "/music/A/100%20 50%.mp3"};

// Rows fill these fields by position, so their order is part of every row. The last two have
// defaults, and a row that needs neither a music folder nor a mapping stops after Dropped.
struct TCheckCase {
  const char* Says;
  const char* Reader;  // a profile's name, or "" for plain M3U
  // Playlist is only a path, with no file behind it: its folder is what relative lines may resolve
  // against, and its extension can decide the encoding, as .m3u and .m3u8 do for mopidy. Bytes is
  // the raw content. A hex escape in a literal takes in every hex digit after it, so "\xBF"
  // followed by "A" has to be written as two literals.
  std::string Playlist, Bytes;
  // The reason of each entry dropped, in order.
  std::vector<TDropReason> Dropped;
  std::optional<std::string> MusicFolder = std::nullopt;
  // Each pair gives the folder on this machine, then the same folder as the reader sees it. With
  // {"/music/", "/srv/"}, the line /srv/A/1.mp3 is looked for at /music/A/1.mp3, while a line that
  // says /music/A/1.mp3 is dropped as Unmapped.
  std::vector<TPathMap> Maps = {};
};
// gtest calls this to show a row in its messages, so a failure prints the row's sentence.
void PrintTo(const TCheckCase& Row, std::ostream* Out) { *Out << Row.Says; }

class CheckedPlaylist : public testing::TestWithParam<TCheckCase> {};

TEST_P(CheckedPlaylist, DropsWhatItsReaderWould) {
  const TCheckCase& Row = GetParam();
  // Null means the plain M3U rules are used below, which is how the rows with an empty reader name
  // get them.
  const TReaderProfile* Profile = FindReaderProfile(Row.Reader);
  // The check asks this callback whether a file exists, so no row depends on the disk. Paths must
  // match byte for byte: "/music/A/ 2.mp3" is in the set and "/music/A/2.mp3" is not, which is how
  // a trimmed space shows.
  const TCheckContext Context{Row.MusicFolder, Row.Maps, [](const std::string& Path) { return Files.contains(Path); }};
  const TPlaylistCheck Check = CheckPlaylist(Row.Playlist, Row.Bytes, Profile ? Profile->Reads : PlainM3uRules(),
                                             Context);
  std::vector<TDropReason> Got;
  for (const TDroppedEntry& Drop : Check.Dropped) Got.push_back(Drop.Reason);
  // Only the reasons and their order are compared, not which line each came from. An entry dropped
  // without being expected fails the row just as a missed one does.
  EXPECT_EQ(Got, Row.Dropped);
}

using enum TDropReason;

// A reason that concerns the whole playlist is expected once, however many entries it has:
// NotListed stands alone for two lines. The percent rows turn on decoding exactly once. In a bare
// path vlc reads 100%20.mp3 as "100 .mp3", which is not in Files; in a uri 100%2520.mp3 becomes
// 100%20.mp3, which is. The "%." in "100%20 50%.mp3" starts no escape, so that whole path is taken
// as it stands.
INSTANTIATE_TEST_SUITE_P(Rows, CheckedPlaylist, testing::Values(
    TCheckCase{"comments blanks and other schemes name nothing", "", "/c/x.m3u",
               "#EXTM3U\n\n#EXTINF:1,A\nhttp://radio/stream\n/music/A/1.mp3\n", {}},
    TCheckCase{"a relative line resolves against the playlist's folder", "", "/music/A/x.m3u", "1.mp3\n./ 2.mp3\n", {}},
    TCheckCase{"most players trim a bare name's leading space", "", "/music/A/x.m3u", " 2.mp3\n", {TrimmedSpace}},
    TCheckCase{"a missing file is not found", "", "/c/x.m3u", "/music/A/9.mp3\n", {NotFound}},
    TCheckCase{"cr lf is read by most", "", "/c/x.m3u", "/music/A/1.mp3\r\n", {}},
    TCheckCase{"gstreamer keeps the cr", "gstreamer", "/c/x.m3u", "/music/A/1.mp3\r\n", {CarriageReturn}},
    TCheckCase{"gstreamer resolves no relative line", "gstreamer", "/music/A/x.m3u", "1.mp3\n", {RelativeLine}},
    TCheckCase{"a reader that trims loses a leading space", "dlna", "/music/A/x.m3u", " 2.mp3\n", {TrimmedSpace}},
    TCheckCase{"a reader that trims keeps a trailing space", "dlna", "/music/A/x.m3u", "3.mp3 \n", {}},
    TCheckCase{"a reader that trims loses a leading tab", "", "/music/A/x.m3u", "\t4.mp3\n", {TrimmedSpace}},
    TCheckCase{"dot slash keeps a leading space from the trim", "dlna", "/music/A/x.m3u", "./ 2.mp3\n", {}},
    TCheckCase{"dlna lists no m3u8", "dlna", "/music/A/x.m3u8", "1.mp3\nok.mp3\n", {NotListed}},
    TCheckCase{"vlc cuts a path at a hash", "vlc", "/c/x.m3u", "/music/#Tags/1.mp3\n", {UrlFragment}},
    TCheckCase{"vlc decodes a literal percent", "vlc", "/c/x.m3u", "/music/A/100%20.mp3\n", {PercentDecoded}},
    TCheckCase{"vlc takes every percent as text when one starts no escape", "vlc", "/c/x.m3u",
               "/music/A/100%20 50%.mp3\n", {}},
    TCheckCase{"vlc plays an encoded uri", "vlc", "/c/x.m3u8",
               "file:///music/%23Tags/1.mp3\nfile:///music/A/100%2520.mp3\nfile:///music/Caf%C3%A9/1.mp3\n", {}},
    TCheckCase{"mpd takes no uri", "mpd", "/c/x.m3u", "file:///music/A/1.mp3\n", {UriNotTaken}, "/music/"},
    TCheckCase{"mopidy reads m3u as latin-1", "mopidy", "/c/x.m3u", "/music/Café/1.mp3\n", {Misdecoded}},
    TCheckCase{"mopidy reads m3u8 as utf-8", "mopidy", "/c/x.m3u8", "/music/Café/1.mp3\n", {}},
    TCheckCase{"mopidy resolves a relative line against its base_dir", "mopidy", "/c/x.m3u8", "A/1.mp3\n", {},
               "/music/"},
    TCheckCase{"mopidy without its base_dir cannot resolve a relative line", "mopidy", "/music/A/x.m3u8", "1.mp3\n",
               {RelativeLine}},
    TCheckCase{"a car stereo reads no more than its cap", "car", "/music/x.m3u",
               [] {
                 std::string Lines;
                 // Each line resolves to /music/A/1.mp3, which exists, so the cap is the only
                 // reason left to drop any, and naming one file many times is no reason in itself.
                 // The count has to stay above the car profile's cap; the lines past it give one
                 // OverEntryCap together.
                 for (int I = 0; I < 1000; ++I) Lines += "A\\1.mp3\r\n";
                 return Lines;
               }(),
               {OverEntryCap}},
    TCheckCase{"a code page is read back to the file's name", "car", "/music/x.m3u", "Caf\xE9\\1.mp3\r\n", {}},
    TCheckCase{"utf-8 is not text to a reader expecting it", "", "/c/x.m3u", "/music/Caf\xE9/1.mp3\n",
               {NotDecodable}},
    TCheckCase{"mpd resolves relative lines against its music folder", "mpd", "/var/lib/mpd/playlists/x.m3u",
               "A/1.mp3\n#Tags/1.mp3\n", {}, "/music/"},
    TCheckCase{"mpd finds no name part that starts with a space", "mpd", "/c/x.m3u", "A/ 2.mp3\n./A/ 2.mp3\n",
               {SpacedPart, SpacedPart}, "/music/"},
    TCheckCase{"mpd refuses parent parts", "mpd", "/music/A/x.m3u", "../A/1.mp3\n", {ParentPart}, "/music/"},
    TCheckCase{"mpd refuses a path outside its music folder", "mpd", "/c/x.m3u", "/elsewhere/1.mp3\n", {OutsideBase},
               "/music/"},
    TCheckCase{"mpd without its music folder cannot resolve a relative line", "mpd", "/c/x.m3u", "A/1.mp3\n",
               {RelativeLine}},
    TCheckCase{"a mapped path is looked for where it was mapped from", "", "/c/x.m3u", "/srv/A/1.mp3\n", {}, std::nullopt,
               {{"/music/", "/srv/"}}},
    TCheckCase{"a path left unmapped names the library where the reader does not see it", "", "/c/x.m3u",
               "/music/A/1.mp3\n../music/A/1.mp3\n", {Unmapped, Unmapped}, std::nullopt, {{"/music/", "/srv/"}}},
    TCheckCase{"a playlist inside the mapped library resolves relative lines where the reader sees it", "",
               "/music/A/x.m3u", "1.mp3\n", {}, std::nullopt, {{"/music/", "/srv/"}}},
    TCheckCase{"a music folder seen elsewhere resolves relative lines there", "mpd", "/c/x.m3u", "A/1.mp3\n", {},
               "/srv/", {{"/music/", "/srv/"}}},
    TCheckCase{"a music folder given as this machine sees it is the same folder", "mpd", "/c/x.m3u",
               "A/1.mp3\n/srv/A/1.mp3\n", {}, "/music/", {{"/music/", "/srv/"}}},
    TCheckCase{"a uri of a drive is looked for where the drive was mapped from", "vlc", "/c/x.m3u8",
               "file:///D:/Music/A/1.mp3\n", {}, std::nullopt, {{"/music/", "D:/Music/"}}},
    TCheckCase{"windows separators and a drive mapping read back", "foobar2000", "/c/x.m3u8",
               "D:\\Music\\A\\1.mp3\r\n", {}, std::nullopt, {{"/music/", "D:\\Music/"}}},
    TCheckCase{"a byte order mark is no part of the first line", "", "/c/x.m3u8", "\xEF\xBB\xBF/music/A/1.mp3\n", {}},
    TCheckCase{"mpd keeps a byte order mark in the first line", "mpd", "/c/x.m3u",
               "\xEF\xBB\xBF" "A/1.mp3\nA/1.mp3\n", {ByteOrderMark}, "/music/"}),
    [](const auto& Info) { return TestName(Info.param.Says); });

}  // namespace
