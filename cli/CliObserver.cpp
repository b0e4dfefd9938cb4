/*
 * Turns the events of a run into output for two readers. What FOutput asks for goes to FOut as
 * JSON lines, paths or changes, and messages for a person go through SayError. Handlers that do
 * both write the JSON line before they look at FQuiet, so --quiet never thins out the JSON.
 * Meanwhile PlaylistWritten fills FSummary and FWritten, which the caller reads through Summary()
 * and Written().
 */
#include "cli/CliObserver.h"

#include "cli/ErrorText.h"
#include "cli/JsonText.h"
#include "cli/Stderr.h"
#include "cli/TerminalText.h"

#include <cstring>

namespace corvane {

void TCliObserver::FileCounted(int Files, int Playlists, const std::string& Folder) {
  FProgress.Show(Files, Playlists, Folder);
}

void TCliObserver::PlaylistWritten(const TPlaylistWritten& Playlist) {
  // A dry run adds no path here, so --check is never handed a playlist that was not written.
  if (!FDryRun) FWritten.push_back(Playlist.Path);
  switch (Playlist.Outcome) {
  case TWriteOutcome::New: ++FSummary.New; break;
  case TWriteOutcome::Replaced: ++FSummary.Replaced; break;
  case TWriteOutcome::Unchanged: ++FSummary.Unchanged; break;
  case TWriteOutcome::DryRun: ++FSummary.DryRun; break;
  }
  switch (FOutput) {
  case TMachineOutput::JsonLines: FOut.Write(JsonLine(Playlist)); break;
  // The char '\0' appends one NUL byte; the string literal "\0" would append nothing, and paths
  // would run together.
  case TMachineOutput::NulPaths: FOut.Write(Playlist.Path + '\0'); break;
  case TMachineOutput::Paths: WritePathLine(Playlist.Path); break;
  case TMachineOutput::None:
    // Lines for a person wherever they go: a line break would make one
    // path look like two. --print and -0 give the bytes.
    if (FDryRun) FOut.Write(ForTerminal(Playlist.Path) + "\n");
    break;
  }
}

void TCliObserver::FolderSkipped(const TFolderSkipped& Skipped) {
  if (FOutput == TMachineOutput::JsonLines) FOut.Write(JsonLine(Skipped));
  // A folder passed over because it holds a playlist is no trouble to report, so only the JSON
  // output mentions it.
  if (Skipped.Reason == TSkipReason::HoldsPlaylist || FQuiet) return;
  // The progress line goes first, so that the message does not land on top of it.
  FProgress.Clear();
  SayError("cannot read folder " + Skipped.Folder + ": " + std::strerror(Skipped.Errno));
}

void TCliObserver::FileLeftOut(const TFileLeftOut& LeftOut) {
  if (FOutput == TMachineOutput::JsonLines) FOut.Write(JsonLine(LeftOut));
  if (FQuiet) return;
  FProgress.Clear();
  SayError("left out " + LeftOut.Folder + LeftOut.Name + ": " + LeftOutText(LeftOut));
}

void TCliObserver::TagNotRead(const TTagNotRead& NotRead) {
  if (FOutput == TMachineOutput::JsonLines) FOut.Write(JsonLine(NotRead));
  if (FQuiet) return;
  FProgress.Clear();
  const char* Why = NotRead.Fault == TReaderFault::TimedOut      ? "the tag reader timed out on it"
                    : NotRead.Fault == TReaderFault::OutOfMemory ? "the tag reader ran out of memory on it"
                                                                 : "the tag reader crashed on it";
  SayError("tag not read from " + NotRead.Folder + NotRead.Name + ": " + Why);
}

// FQuiet is not asked here: a failure is told even under --quiet.
void TCliObserver::FolderFailed(const TFolderFailed& Failed) {
  if (FOutput == TMachineOutput::JsonLines) FOut.Write(JsonLine(Failed));
  FProgress.Clear();
  SayError(ErrorText(Failed.Message, Failed.Path, Failed.Errno));
}

void TCliObserver::SyncStep(const TSyncEvent& Event) {
  // After a removal there is no playlist left to hand on, so the path outputs pass over it; a
  // rename gives its new path.
  const bool Writes = Event.Action != TSyncAction::Remove;
  switch (FOutput) {
  case TMachineOutput::JsonLines: FOut.Write(JsonLine(Event)); break;
  case TMachineOutput::NulPaths:
    if (Writes) FOut.Write(Event.Path + '\0');
    break;
  case TMachineOutput::Paths:
    if (Writes) WritePathLine(Event.Path);
    break;
  case TMachineOutput::None:
    if (FSaysChanges) WritePathLine(SyncLine(Event));
    break;
  }
}

void TCliObserver::NameHeld(const std::string& Folder, const std::string& Path) {
  if (FOutput == TMachineOutput::JsonLines)
    FOut.Write(R"({"event":"name_held","folder":)" + JsonString(Folder) + R"(,"path":)" + JsonString(Path) +
               "}\n");
  if (FQuiet) return;
  FProgress.Clear();
  SayError("left alone " + Path + ": a playlist Corvane did not write has its name");
}

void TCliObserver::WritePathLine(const std::string& Path) {
  // Only a terminal gets the altered text. A pipe or file gets the path's own bytes, so a program
  // can open what it reads.
  FOut.Write((FOutToTerminal ? ForTerminal(Path) : Path) + "\n");
}

}  // namespace corvane
