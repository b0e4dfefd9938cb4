/*
 * Builds the JSON object for each kind of event, one a line and each with its own line end, so
 * callers write the result as it is. The "event" key tells the kinds apart. Text from outside,
 * such as paths and messages, passes through JsonString, which brings its own quotes; the fixed
 * words from the switch functions go in bare, between quotes held in the surrounding literals.
 * SyncLine is the exception: it words a sync change for a person.
 */
#include "cli/JsonEvents.h"

#include "cli/ErrorText.h"
#include "cli/JsonText.h"

#include <cstdio>

using namespace corvane;

namespace {

// Programs match on these words, so changing one breaks its readers. The words are not escaped on
// the way out and must stay free of quotes and backslashes. With no default label, a compiler that
// warns about switches can point out an enumerator without a word; the return after the switch
// serves only values outside the enumeration.
const char* DestinationText(corvane::TDestination Destination) {
  switch (Destination) {
  case corvane::TDestination::OwnFolder: return "own";
  case corvane::TDestination::CentralFolder: return "central";
  }
  return "own";
}

const char* OutcomeText(corvane::TWriteOutcome Outcome) {
  switch (Outcome) {
  case corvane::TWriteOutcome::New: return "new";
  case corvane::TWriteOutcome::Replaced: return "replaced";
  case corvane::TWriteOutcome::Unchanged: return "unchanged";
  case corvane::TWriteOutcome::DryRun: return "dry_run";
  }
  return "new";
}

const char* ReasonText(corvane::TSkipReason Reason) {
  switch (Reason) {
  case corvane::TSkipReason::HoldsPlaylist: return "holds_playlist";
  case corvane::TSkipReason::NoPermission: return "no_permission";
  case corvane::TSkipReason::Vanished: return "vanished";
  case corvane::TSkipReason::Unreachable: return "unreachable";
  }
  return "holds_playlist";
}

const char* KindText(corvane::TFileErrorKind Kind) {
  switch (Kind) {
  case corvane::TFileErrorKind::CreateFile: return "create_file";
  case corvane::TFileErrorKind::WriteFile: return "write_file";
  case corvane::TFileErrorKind::ListFolder: return "list_folder";
  case corvane::TFileErrorKind::ReadTag: return "read_tag";
  case corvane::TFileErrorKind::WriteOutput: return "write_output";
  }
  return "create_file";
}

// Gives the short word for a program; LeftOutText gives the sentence for the same reason, so a new
// reason needs an entry in both.
const char* LeftOutReasonText(corvane::TLeftOutReason Reason) {
  switch (Reason) {
  case corvane::TLeftOutReason::LineBreak: return "line_break";
  case corvane::TLeftOutReason::OutsideBase: return "outside_base";
  case corvane::TLeftOutReason::NotEncodable: return "not_encodable";
  case corvane::TLeftOutReason::BackslashInName: return "backslash_in_name";
  case corvane::TLeftOutReason::UnplainPath: return "unplain_path";
  case corvane::TLeftOutReason::OverEntryCap: return "over_entry_cap";
  }
  return "line_break";
}

// Returns a std::string so that a count can be joined with + to the literals around it.
std::string Number(int Value) {
  return std::to_string(Value);
}

} // namespace

std::string corvane::JsonLine(const TPlaylistWritten& Playlist) {
  return std::string(R"({"event":"playlist_written","path":)") + JsonString(Playlist.Path) +
         R"(,"folder":)" + JsonString(Playlist.Folder) + R"(,"destination":")" +
         DestinationText(Playlist.Destination) + R"(","tracks":)" + Number(Playlist.Tracks) + R"(,"outcome":")" +
         OutcomeText(Playlist.Outcome) + "\"}\n";
}

std::string corvane::JsonLine(const TFolderSkipped& Skipped) {
  return std::string(R"({"event":"folder_skipped","folder":)") + JsonString(Skipped.Folder) + R"(,"reason":")" +
         ReasonText(Skipped.Reason) + R"(","errno":)" + Number(Skipped.Errno) + "}\n";
}

std::string corvane::JsonLine(const TFileLeftOut& LeftOut) {
  // Folder and Name are joined with nothing between them, so Folder has to end in "/": "/m/" and
  // "a.mp3" give "/m/a.mp3". The "destination" key appears only when Only is set; without it the
  // file is missing from no one playlist in particular.
  return std::string(R"({"event":"file_left_out","folder":)") + JsonString(LeftOut.Folder) + R"(,"path":)" +
         JsonString(LeftOut.Folder + LeftOut.Name) + R"(,"reason":")" + LeftOutReasonText(LeftOut.Reason) + "\"" +
         (LeftOut.Only ? std::string(R"(,"destination":")") + DestinationText(*LeftOut.Only) + "\"" : std::string()) +
         "}\n";
}

std::string corvane::JsonLine(const TTagNotRead& NotRead) {
  // Any fault other than the two tested here is reported as "crashed".
  const char* Reason = NotRead.Fault == TReaderFault::TimedOut      ? "timed_out"
                       : NotRead.Fault == TReaderFault::OutOfMemory ? "out_of_memory"
                                                                    : "crashed";
  return std::string(R"({"event":"tag_not_read","folder":)") + JsonString(NotRead.Folder) + R"(,"path":)" +
         JsonString(NotRead.Folder + NotRead.Name) + R"(,"reason":")" + Reason + "\"}\n";
}

std::string corvane::JsonLine(const TFolderFailed& Failed) {
  // "kind" is the fixed word to match on, "reason" the run's own message, and "cause" the system's
  // text for "errno". With Errno 0 the cause is an empty string, but the key stays, so readers
  // find the same keys in every error.
  return std::string(R"({"event":"error","folder":)") + JsonString(Failed.Folder) + R"(,"path":)" +
         JsonString(Failed.Path) + R"(,"errno":)" + Number(Failed.Errno) + R"(,"kind":")" + KindText(Failed.Kind) +
         R"(","reason":)" + JsonString(Failed.Message) + R"(,"cause":)" + JsonString(CauseText(Failed.Errno)) + "}\n";
}

std::string corvane::JsonLine(const TRunSummary& Summary) {
  char Seconds[32];
  // Three decimals, so 1.23456 becomes 1.235. It is joined below without quotes and reads as a
  // JSON number.
  std::snprintf(Seconds, sizeof Seconds, "%.3f", Summary.Seconds);
  // The total is worked out here, not stored: 2 new, 1 replaced and 4 unchanged give 7. Dry-run
  // playlists have no key of their own and show up only in this total.
  const int Playlists = Summary.New + Summary.Replaced + Summary.Unchanged + Summary.DryRun;
  return R"({"event":"summary","files":)" + Number(Summary.Files) + R"(,"playlists":)" + Number(Playlists) +
         R"(,"new":)" + Number(Summary.New) + R"(,"replaced":)" + Number(Summary.Replaced) + R"(,"unchanged":)" +
         Number(Summary.Unchanged) + R"(,"skipped":)" + Number(Summary.Skipped) + R"(,"unreadable":)" +
         Number(Summary.Unreadable) + R"(,"failed":)" + Number(Summary.Failed) + R"(,"cancelled":)" +
         (Summary.Cancelled ? "true" : "false") + R"(,"seconds":)" + Seconds + "}\n";
}

namespace {

// Both the JSON line and SyncLine take their word from here, so a change shows in the two outputs
// alike.
const char* ActionText(corvane::TSyncAction Action) {
  switch (Action) {
  case corvane::TSyncAction::Write: return "write";
  case corvane::TSyncAction::Rewrite: return "rewrite";
  case corvane::TSyncAction::Rename: return "rename";
  case corvane::TSyncAction::Remove: return "remove";
  }
  return "write";
}

} // namespace

std::string corvane::JsonLine(const TSyncEvent& Event) {
  std::string Line = std::string(R"({"event":"sync","action":")") + ActionText(Event.Action) + R"(","path":)" +
                     JsonString(Event.Path);
  // Only a rename has an old path to tell, so readers must expect "from" to be absent for the
  // other actions.
  if (Event.Action == TSyncAction::Rename) Line += R"(,"from":)" + JsonString(Event.OldPath);
  return Line + R"(,"folder":)" + JsonString(Event.Folder) + R"(,"destination":")" +
         DestinationText(Event.Destination) + R"(","tracks":)" + Number(Event.Tracks) + R"(,"dry_run":)" +
         (Event.DryRun ? "true" : "false") + "}\n";
}

// The report does not carry the time taken, so the caller passes it in. The keys differ in places
// from the field names: "unchanged" is Kept, and "skipped", "unreadable" and "failed" count
// folders.
std::string corvane::JsonLine(const TSyncReport& Report, double Seconds) {
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3f", Seconds);
  return R"({"event":"sync_summary","files":)" + Number(Report.Files) + R"(,"written":)" + Number(Report.Written) +
         R"(,"rewritten":)" + Number(Report.Rewritten) + R"(,"renamed":)" + Number(Report.Renamed) +
         R"(,"removed":)" + Number(Report.Removed) + R"(,"unchanged":)" + Number(Report.Kept) +
         R"(,"folders_read":)" + Number(Report.FoldersRead) + R"(,"skipped":)" + Number(Report.FoldersSkipped) +
         R"(,"names_held":)" + Number(Report.NamesHeld) + R"(,"unreadable":)" + Number(Report.FoldersUnreadable) +
         R"(,"failed":)" + Number(Report.FoldersFailed) + R"(,"cancelled":)" + (Report.Cancelled ? "true" : "false") +
         R"(,"seconds":)" + Text + "}\n";
}

// Has no line end and leaves the paths unescaped; TCliObserver::WritePathLine sees to both. A
// rename names both ends, as in "rename /m/a.m3u -> /m/b.m3u", and the other actions give the word
// and one path.
std::string corvane::SyncLine(const TSyncEvent& Event) {
  if (Event.Action == TSyncAction::Rename) return "rename " + Event.OldPath + " -> " + Event.Path;
  return std::string(ActionText(Event.Action)) + " " + Event.Path;
}
