/*
 * Words errors and left-out files for a person. ErrorText builds on CauseText and adds only what
 * the message does not already say, while LeftOutText picks a fixed sentence by reason.
 */
#include "cli/ErrorText.h"

#include <cstring>

std::string corvane::CauseText(int Errno) {
  // Zero is caught first because strerror(0) still returns a text, which would read as a cause.
  return Errno == 0 ? std::string() : std::string(std::strerror(Errno));
}

std::string corvane::ErrorText(const std::string& Message, const std::string& Path, int Errno) {
  std::string Text = Message;
  // With "Stream write error: /m/a.m3u" as Message the path is found and not added again; only the
  // cause follows.
  if (!Path.empty() && Message.find(Path) == std::string::npos) Text += ": " + Path;
  const std::string Cause = CauseText(Errno);
  if (!Cause.empty() && Message.find(Cause) == std::string::npos) Text += ": " + Cause;
  return Text;
}

std::string corvane::LeftOutText(const TFileLeftOut& LeftOut) {
  std::string Text;
  switch (LeftOut.Reason) {
  case TLeftOutReason::LineBreak: Text = "a playlist line cannot hold a line break"; break;
  case TLeftOutReason::OutsideBase: Text = "it lies outside the --relative-to folder"; break;
  case TLeftOutReason::NotEncodable: Text = "its path holds a character the playlist's encoding cannot"; break;
  case TLeftOutReason::BackslashInName: Text = "its path holds a \"\\\", which the reader takes between folders"; break;
  case TLeftOutReason::UnplainPath: Text = "its folder's path holds . or .. parts, which --map and --relative-to cannot match"; break;
  case TLeftOutReason::OverEntryCap: Text = "the playlist already lists as many entries as --max-entries allows"; break;
  }
  // Only is set when one of the two playlists lost the file; unset, no suffix is added.
  if (LeftOut.Only)
    Text += LeftOut.Only == TDestination::CentralFolder ? " (central playlist)" : " (the folder's own playlist)";
  return Text;
}
