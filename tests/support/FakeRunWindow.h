/*
 * Stands in for the run's window by turning each call into plain member state: messages pile up in
 * call order, while labels, status, caption and flags keep just the latest value. A test fills
 * Opts beforehand and reads the other members afterwards.
 */
#pragma once

#include "playlist/RunWindow.h"

#include <string>
#include <vector>

// A window for the run that remembers what it was told, for tests without widgets.
class TFakeWindow : public corvane::TRunWindow {
public:
  corvane::TRunOptions Opts;
  std::vector<std::string> Messages;
  std::string Status = "Working", Caption = "Start", Mp3Label, PlaylistLabel;
  bool Busy = false, Locked = false;

  corvane::TRunOptions Options() const override { return Opts; }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
  void ShowProgress(int Mp3, int Playlists) override { Mp3Label = std::to_string(Mp3); PlaylistLabel = std::to_string(Playlists); }
  void ShowPlaylistCount(int Playlists) override { PlaylistLabel = std::to_string(Playlists); }
  // Final counts land in the same two labels as progress, so the labels alone don't tell which
  // call came last.
  void ShowFinalCounts(int Mp3, int Playlists) override { ShowProgress(Mp3, Playlists); }
  void ShowStatus(const std::string& Text) override { Status = Text; }
  void ShowBusy(bool B) override { Busy = B; }
  void LockOptions() override { Locked = true; }
  void UnlockOptions() override { Locked = false; }
  void SetButtonCaption(const std::string& Text) override { Caption = Text; }
};
