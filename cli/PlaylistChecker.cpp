/*
 * Reads playlists back from disk, judges each by one reader's rules and reports the entries that
 * reader would lose. The command line picks a single profile, which gives both the rules for the
 * check and the name in messages and totals. Each playlist is loaded whole and handed to
 * CheckPlaylist; its drops go out as JSON events, as lines for a person, or both. The closing
 * functions format the gathered counts and need the same command line again.
 */
#include "cli/PlaylistChecker.h"

#include "cli/JsonText.h"
#include "playlist/PlaylistCheck.h"
#include "playlist/ReaderProfiles.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

// These codes go into the JSON event between quotes without passing through JsonString, so each
// must stay free of quotes, backslashes and control characters.
const char* ReasonCode(TDropReason Reason) {
  switch (Reason) {
  case TDropReason::NotListed: return "not_listed";
  case TDropReason::NotDecodable: return "not_decodable";
  case TDropReason::UriNotTaken: return "uri_not_taken";
  case TDropReason::RelativeLine: return "relative_line";
  case TDropReason::ParentPart: return "parent_part";
  case TDropReason::OutsideBase: return "outside_base";
  case TDropReason::Unmapped: return "unmapped";
  case TDropReason::OverEntryCap: return "over_entry_cap";
  case TDropReason::CarriageReturn: return "carriage_return";
  case TDropReason::ByteOrderMark: return "byte_order_mark";
  case TDropReason::TrimmedSpace: return "trimmed_space";
  case TDropReason::SpacedPart: return "spaced_part";
  case TDropReason::UrlFragment: return "url_fragment";
  case TDropReason::PercentDecoded: return "percent_decoded";
  case TDropReason::Misdecoded: return "misdecoded";
  case TDropReason::NotFound: return "not_found";
  }
  return "not_found";
}

// Each text ends a line that starts with "READER would drop", so "it" stands for the reader.
const char* ReasonText(TDropReason Reason) {
  switch (Reason) {
  case TDropReason::NotListed: return "it lists no playlist with this extension";
  case TDropReason::NotDecodable: return "the line is not text in the encoding it assumes";
  case TDropReason::UriNotTaken: return "it takes no file:// URI";
  case TDropReason::RelativeLine: return "it resolves a relative line against no folder it knows (see --relative-to)";
  case TDropReason::ParentPart: return "it refuses \"..\" in a path";
  case TDropReason::OutsideBase: return "it refuses a path outside its music folder";
  case TDropReason::Unmapped: return "it sees the library only where --map puts it";
  case TDropReason::OverEntryCap: return "it reads no more entries of a playlist";
  case TDropReason::CarriageReturn: return "it keeps the CR of the line end as part of the name";
  case TDropReason::ByteOrderMark: return "it keeps the byte order mark as part of the first line";
  case TDropReason::TrimmedSpace: return "it drops the spaces a line starts with";
  case TDropReason::SpacedPart: return "it finds no file whose name starts, or whose folder's ends, with a space";
  case TDropReason::UrlFragment: return "it takes \"#\" as the start of a URL fragment";
  case TDropReason::PercentDecoded: return "it decodes the \"%\" in the name as an escape";
  case TDropReason::Misdecoded: return "its encoding reads the name as other characters";
  case TDropReason::NotFound: return "no such file";
  }
  return "no such file";
}

// The whole file, or the errno of the read that failed.
std::variant<std::string, int> ReadWhole(const std::string& Path) {
  const TUniqueFd Fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!Fd.IsOpen()) return errno;
  std::string Text;
  char Buffer[65536];
  for (;;) {
    const ssize_t Read = ::read(Fd.Get(), Buffer, sizeof Buffer);
    // An interrupted read moved no bytes, so it is tried again with Text unchanged.
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return errno;
    // Only the end of the file returns the text; a read that fails halfway gives its errno and the
    // bytes gathered are discarded.
    if (Read == 0) return Text;
    Text.append(Buffer, static_cast<std::size_t>(Read));
  }
}

// A non-empty --check decides alone; an absent or empty one leaves the choice to --for. Null, as
// when neither is given, makes CheckPlaylists use the plain M3U rules and CheckedReaderName say
// "m3u".
const TReaderProfile* CheckedProfile(const TCommandLine& Line) {
  if (Line.Check && !Line.Check->empty()) return FindReaderProfile(*Line.Check);
  return Line.Reader ? FindReaderProfile(*Line.Reader) : nullptr;
}

}  // namespace

std::string CheckedReaderName(const TCommandLine& Line) {
  const TReaderProfile* Profile = CheckedProfile(Line);
  return Profile ? std::string(Profile->Name) : std::string("m3u");
}

// An unreadable playlist is counted and the loop goes on. What Out.Write returns is not looked at:
// once the output is no longer open it takes nothing more, while the counting and the lines
// through Say continue.
TCheckSummary CheckPlaylists(const std::vector<std::string>& Playlists, const TCommandLine& Line,
                             TOutputWriter& Out, const std::function<void(const std::string&)>& Say) {
  const TReaderProfile* Profile = CheckedProfile(Line);
  const TReadRules& Rules = Profile ? Profile->Reads : PlainM3uRules();
  const std::string Reader = CheckedReaderName(Line);
  const bool Json = Line.Output == TMachineOutput::JsonLines;
  const bool Quiet = Line.Chatter == TChatter::Quiet;
  const TCheckContext Context{Line.Options.Reader.RelativeTo, Line.Options.Reader.Maps, RegularFileExists};
  TCheckSummary Summary;
  for (const std::string& Path : Playlists) {
    std::variant<std::string, int> Bytes = ReadWhole(Path);
    if (const int* Errno = std::get_if<int>(&Bytes)) {
      ++Summary.Unreadable;
      if (Json)
        Out.Write(R"({"event":"check_error","playlist":)" + JsonString(Path) + R"(,"errno":)" +
                  std::to_string(*Errno) + "}\n");
      // Said even when quiet, since this playlist was not checked at all.
      Say("cannot read playlist " + Path + ": " + std::strerror(*Errno));
      continue;
    }
    ++Summary.Playlists;
    const TPlaylistCheck Check = CheckPlaylist(Path, std::get<std::string>(Bytes), Rules, Context);
    Summary.Entries += Check.Entries;
    for (const TDroppedEntry& Drop : Check.Dropped) {
      Summary.Dropped += Drop.Line == 0 ? Check.Entries : 1;
      if (Json)
        Out.Write(R"({"event":"entry_dropped","playlist":)" + JsonString(Path) + R"(,"line":)" +
                  std::to_string(Drop.Line) + R"(,"entry":)" + JsonString(Drop.Entry) + R"(,"path":)" +
                  JsonString(Drop.Resolved) + R"(,"reason":")" + ReasonCode(Drop.Reason) + "\"}\n");
      // Quiet silences only the lines for a person; the event is already written.
      if (Quiet) continue;
      if (Drop.Line == 0)
        Say(Reader + " would drop all of " + Path + ": " + ReasonText(Drop.Reason));
      else
        Say(Reader + " would drop " + Path + ":" + std::to_string(Drop.Line) + " " + Drop.Entry +
            ": " + ReasonText(Drop.Reason));
    }
  }
  return Summary;
}

// Gives text such as "checked 3 playlists as m3u reads them: 40 entries, 2 would be dropped",
// without a line break.
std::string CheckSummaryLine(const TCheckSummary& Summary, const TCommandLine& Line) {
  std::string Text = "checked " + std::to_string(Summary.Playlists) + " playlists as " + CheckedReaderName(Line) +
                     " reads them: " + std::to_string(Summary.Entries) + " entries, " +
                     std::to_string(Summary.Dropped) + " would be dropped";
  if (Summary.Unreadable > 0) Text += ", " + std::to_string(Summary.Unreadable) + " playlists unreadable";
  return Text;
}

// Unlike the line for a person, the event carries the unreadable count even at 0, so its fields
// are the same for every check.
std::string CheckSummaryJson(const TCheckSummary& Summary, const TCommandLine& Line) {
  return R"({"event":"check_summary","reader":)" + JsonString(CheckedReaderName(Line)) + R"(,"playlists":)" +
         std::to_string(Summary.Playlists) + R"(,"entries":)" + std::to_string(Summary.Entries) + R"(,"dropped":)" +
         std::to_string(Summary.Dropped) + R"(,"unreadable":)" + std::to_string(Summary.Unreadable) + "}\n";
}

}  // namespace corvane
