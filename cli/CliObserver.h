#pragma once

#include "cli/CommandLine.h"
#include "cli/JsonEvents.h"
#include "cli/OutputWriter.h"
#include "cli/ProgressLine.h"
#include "playlist/SyncRun.h"

#include <string>
#include <vector>

namespace corvane {

// What the run tells the person at the terminal and the program reading
// standard output.
class TCliObserver : public TSyncObserver {
public:
  TCliObserver(const TCommandLine& Line, TOutputWriter& Out, TProgressLine& Progress, bool OutToTerminal)
      : FOutput(Line.Output), FDryRun(Line.Options.DryRun), FSaysChanges(Line.Options.DryRun || Line.Watch),
        FQuiet(Line.Chatter == TChatter::Quiet),
        FOutToTerminal(OutToTerminal), FOut(Out), FProgress(Progress) {}

  void FileCounted(int Files, int Playlists, const std::string& Folder) override;
  void PlaylistWritten(const TPlaylistWritten& Playlist) override;
  void FolderSkipped(const TFolderSkipped& Skipped) override;
  void FileLeftOut(const TFileLeftOut& LeftOut) override;
  void TagNotRead(const TTagNotRead& NotRead) override;
  void FolderFailed(const TFolderFailed& Failed) override;
  // A sync's change: listed in a dry run and by a watch, a path for --print.
  void SyncStep(const TSyncEvent& Event) override;
  void NameHeld(const std::string& Folder, const std::string& Path) override;

  TRunSummary& Summary() { return FSummary; }
  // Every playlist written, for --check to read back.
  const std::vector<std::string>& Written() const { return FWritten; }

private:
  void WritePathLine(const std::string& Path);

  TMachineOutput FOutput;
  bool FDryRun, FSaysChanges, FQuiet, FOutToTerminal;
  TOutputWriter& FOut;
  TProgressLine& FProgress;
  TRunSummary FSummary;
  std::vector<std::string> FWritten;
};

}  // namespace corvane
