#pragma once

#include "findfile/SsFindFile.h"
#include "id3/Id3v1Tag.h"
#include "playlist/PlaylistEngine.h"
#include "playlist/RulesTagReader.h"
#include "playlist/RunWindow.h"

#include <string>

namespace corvane {

// The window's Start/Cancel button on top of the engine: the checks, the
// captions, the locked controls and the counters around one run.
class TRunPresenter : private TRunObserver {
public:
  // Tags reads under both rule sets.
  TRunPresenter(TFindFile& Finder, const TTagReader& Tags, TRunWindow& Window);
  // ClassicTags under the classic rules, TodaysTags under today's.
  TRunPresenter(TFindFile& Finder, const TTagReader& ClassicTags, const TTagReader& TodaysTags, TRunWindow& Window);

  // Start, or Cancel while a run is under way.
  void StartOrCancel();

  // The finder's per-file event (only the name and folder matter).
  void FileFound(const std::string& LongFileName, const std::string& Path);

  bool Running() const { return FState == TState::Running; }
  const TPlaylistEngine& Engine() const { return FEngine; }
  TPlaylistEngine& Engine() { return FEngine; }

private:
  void Start();
  void Cancel();
  void Finish(const TRunReport& Report);
  void ShowIdle();
  void FileCounted(int Files, int Playlists, const std::string& Folder) override;

  // What a click on the button means: Start when idle, Cancel while a run
  // goes on, nothing while a cancelled run is still unwinding (a run begun
  // inside it would revive the cancelled one) or while a run that ended in
  // an error handles the input that waited for it.
  enum class TState { Idle, Running, Cancelled, Ending };

  TRunWindow& FWindow;
  // Before the engine, which reads through it.
  TRulesTagReader FTags;
  TPlaylistEngine FEngine;
  TState FState = TState::Idle;
};

}  // namespace corvane
