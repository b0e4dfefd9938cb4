#pragma once

#include "findfile/SsFindFile.h"
#include "id3/Id3v1Tag.h"
#include "playlist/PlaylistNaming.h"
#include "playlist/RunWindow.h"

#include <exception>
#include <string>
#include <vector>

// One Start/Cancel button's run: walks the root folders with the finder,
// collects each folder's files and writes one playlist per folder.
class TPlaylistRun {
public:
  TPlaylistRun(TFindFile& FindFile1, TId3v1Tag& Id3v1Tag1, TRunWindow& Window);

  // Start, or Cancel while a run is under way.
  void Button3Click();

  // The finder's per-file event (only the name and folder matter).
  void FindFile1FileFound(const std::string& LongFileName, const std::string& Path);

  // Writes the playlist of the folder in PlaylistLines (entry 0 the folder,
  // then its files); afterwards the list holds just the playlist's lines.
  void FlushFolder();

  std::string PlaylistName(const std::string& Folder) const;

  bool Running() const { return FRunning; }

  // Run state, shared by the run and the collector.
  std::vector<std::string> PlaylistLines;
  std::string CurrentFolder;
  std::string TagName{EmptyTagName};
  std::string CentralFolder;
  int Mp3Count = 0;
  int PlaylistCount = 0;
  bool PlaylistExists = false;

private:
  void Start();
  void Cancel();
  void Finish(std::exception_ptr Error);
  void FlushLastFolder(std::exception_ptr& Error);
  void ReturnToIdle();
  void WritePlaylistTo(const std::string& Folder);

  TFindFile& FFindFile1;
  TId3v1Tag& FId3v1Tag1;
  TRunWindow& FWindow;
  TRunOptions FOptions;
  bool FRunning = false;
  bool FCancelled = false;
};

// The first problem with the options of a Start, or an empty text.
std::string CheckRunOptions(const TRunOptions& Options);
